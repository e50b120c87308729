// The scalogram files of --SCALOGRAM: the coefficient moduli in NumPy's .npy
// format and a JSON description beside them.
#include "io/scalogram.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/resultset.h"
#include "memory/workarrays.h"
#include "numeric/kernels.h"
#include "separation/significance.h"
#include "separation/strong.h"
#include "wavelet/condition.h"

std::vector<std::string> switch_args;
std::string switch_env;

namespace {

const char kNpyExt[] = ".scl.npy";
const char kJsonExt[] = ".scl.json";

// One file of the data file's result set: it appears with the others, whole.
std::FILE* create(const char* ext) {
    return results_create(result_name(frec.filename, ext), "PANIC: Can not create file: %s\n\n");
}

// Nine significant digits give every single-precision value back exactly.
std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes there), or 0:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

// A JSON string for any bytes: well-formed UTF-8 as it is, every other byte
// above 127 as the character of the same number (\u0080 to \u00ff, as
// Latin-1 would read it), so the file is valid JSON whatever a name holds.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t len = utf8_length(bytes + i, n - i)) {
            out.append(text, i, len);
            i += len;
            continue;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        ++i;
    }
    return out + "\"";
}

template <class Fn>
std::string list(int n, Fn value) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += value(i);
    }
    return out + "]";
}

const char* mode_name() {
    if (sw.psf) return "phase-sensitive";
    if (sw.bandstop) return "band-stop";
    if (params.epsw > 0.0f) return "band-pass";
    return "plain";
}

void write_npy(int F, int P) {
    std::FILE* fp = create(kNpyExt);
    // Format 1.0: magic, version, header length, then a Python literal
    // padded with blanks so that the data start on a 64-byte boundary.
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (";
    header += std::to_string(F);
    header += ", ";
    header += std::to_string(P);
    header += "), }";
    const std::size_t preamble = 10;
    while ((preamble + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    const uint16_t hlen = static_cast<uint16_t>(header.size());
    const unsigned char head[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<unsigned char>(hlen & 0xff),
                                    static_cast<unsigned char>(hlen >> 8)};
    std::fwrite(head, 1, sizeof head, fp);
    std::fwrite(header.data(), 1, header.size(), fp);
    // The moduli the selections compare with their thresholds, row by row
    // (little-endian single precision, the machine's own order).
    float* row = &amor[0][0];
    for (int k = 0; k < F; ++k) {
        moduli(&siga[k][0], P, row);
        std::fwrite(row, sizeof(float), static_cast<std::size_t>(P), fp);
    }
    results_close(fp);
}

void write_json(int F, int P) {
    std::FILE* fp = create(kJsonExt);
    const double dt = params.dt;
    std::string j = "{\n";
    auto field = [&j](const char* key, const std::string& value, bool last = false) {
        j += "  ";
        j += quoted(key);
        j += ": ";
        j += value;
        j += last ? "\n" : ",\n";
    };
    field("file", quoted(frec.filename));
    field("switches", list(static_cast<int>(switch_args.size()), [](int i) { return quoted(switch_args[i]); }));
    field("environment", switch_env.empty() ? "null" : quoted(switch_env));
    field("shape", list(2, [F, P](int i) { return std::to_string(i ? P : F); }));
    field("P", std::to_string(P));
    field("P_requested", std::to_string(params.preq));
    field("K", std::to_string(params.nskip));
    field("nmir", std::to_string(params.nmir));
    field("dt", number(params.dt));
    field("w0", number(params.w0));
    field("sigma", number(params.sigma));
    field("scales", list(F, [](int k) { return number(scales[k]); }));
    // As in .ts and .frq, in single precision.
    field("time_scales", list(F, [](int k) { return number(scales[k] * params.dt); }));
    field("frequencies", list(F, [](int k) { return number(wfreq[k] / 1000.0f); }));
    field("periods", list(F, [](int k) { return number(1000.0 / static_cast<double>(wfreq[k])); }));
    field("wmax", number(wmax));
    // Under --SIGNIF= no fraction V and no single threshold: the levels per scale.
    field("thr_high", sw.signif ? "null" : number(thr_high));
    field("thr_low", sw.signif ? "null" : number(thr_low));
    field("thr_mask", sw.psf ? number(thr_mask) : "null");
    field("V", sw.signif ? "null" : number(params.epss));
    field("W", number(params.epsw));
    if (sw.signif) {
        field("signif", number(params.signif));
        field("noise", quoted(sw.white_noise ? "white" : "red"));
        field("alpha", number(bg_alpha));
        field("variance", number(bg_variance));
        field("thr_scale", list(F, [](int k) { return number(thr_scale[k]); }));
        field("thr_scale_low", params.epsw > 0.0f ? list(F, [](int k) { return number(thr_scale_low[k]); }) : "null");
    }
    field("mode", quoted(mode_name()));
    field("dyadic", sw.logscale ? "true" : "false");
    field("normalise", std::to_string(sw.sdevnorm));
    std::string zeroed = "[";
    if (xused)
        for (int d = 1; d <= kMaxDil; ++d)
            if (dilzero[d - 1] && d <= F) zeroed += (zeroed.size() > 1 ? ", " : "") + std::to_string(d);
    field("zeroed_dilations", zeroed + "]");
    field("oldformat", sw.oldformat ? "true" : "false");
    field("efold_per_scale", number(std::sqrt(2.0) * params.sigma));
    field("coi", list(P, [&](int t) {
              const double d = coi_distance(t, P, params.nmir, params.preq);
              return number(coi_period(d, dt, params.sigma, params.w0));
          }), true);
    j += "}\n";
    std::fwrite(j.data(), 1, j.size(), fp);
    results_close(fp);
}

}  // namespace

// The filter of scale s is sqrt(2 pi) sigma exp(-(sigma (s w - w0))^2 / 2)
// in angular frequency w (per sample); its inverse transform is
// exp(i w0 t / s) under the envelope exp(-t^2 / (2 sigma^2 s^2)), so the
// power of a coefficient feels a sample t away with exp(-t^2 / (sigma s)^2),
// down by e^-2 at sqrt(2) sigma s. A coefficient is inside the cone when
// that e-folding time reaches the reflected data: the symmetric extension
// repeats the end samples (its mirror lies half a sample outside the
// window), --MIRROR reflects about the end samples themselves. The scale s
// stands for the period 2 pi s dt / w0.
double coi_distance(int t, int n, int nmir, int p) {
    if (nmir > 0) return std::fmax(0.0, std::fmin(t - nmir, nmir + p - 1 - t));
    return std::fmin(t + 0.5, n - t - 0.5);
}

double coi_period(double distance, double dt, double sigma, double w0) {
    const double pi = 3.14159265358979323846;
    return 2.0 * pi * distance * dt / (std::sqrt(2.0) * sigma * w0);
}

void write_scalogram() {
    const int F = params.ndil;
    const int P = params.npoints;
    write_npy(F, P);
    write_json(F, P);
}
