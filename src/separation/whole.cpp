// The whole series of a data file, tile by tile, in memory bounded by P and F.
//
// Tile j keeps the coefficients of its P central samples [jP, jP + P). It is
// transformed over N = ML + P + MR samples, ML and MR at least kConeWidths
// times sigma times the largest scale: the wavelet of scale s falls off as
// exp(-d^2 / (2 (sigma s)^2)) with the distance d, so what lies beyond the
// margins (and the wrap-around of the FFT) weighs less than
// exp(-kConeWidths^2 / 2) ~ 4e-6 of the wavelet's peak. Outside the record
// the series is reflected about its end samples, period 2L, as the one-window
// run's symmetric extension reflects its window; a record of P samples thus
// gives that run's coefficients up to the same weight.
//
// Passes: the first reads the rows (with their checks), copies the samples
// into an unlinked binary spool and finds the largest modulus over the
// central samples of all tiles; the threshold follows from it (or from the
// prompt). The second reads the spool, transforms again, selects and
// integrates on the central samples and writes .sis, .siw and .sir. So the
// threshold costs a second transform of every tile: twice the time of one
// pass, and no memory.
#include "separation/whole.h"

#include <fftw3.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "io/results.h"
#include "io/resultset.h"
#include "io/scalogram.h"
#include "io/stream.h"
#include "memory/workarrays.h"
#include "numeric/kernels.h"
#include "numeric/stats.h"
#include "separation/reconstruct.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"
#include "wavelet/planning.h"

namespace {

constexpr double kConeWidths = 5.0;
// Longest transform of a tile: margins beyond it mean a scale table no
// record could use (a huge sigma or dyadic scales of a large P).
constexpr long kMaxTransform = 1L << 26;
const char kRemainderExt[] = ".sir";
// Largest .scl.npy written without --SCALOGRAM=LARGE: F x L single floats
// grow with the record (10^7 samples at F 256 are 10 GB).
constexpr long long kScalogramLimit = 1LL << 31;

struct Tiling {
    int P = 0;   // central samples of a tile
    int ML = 0;  // left margin
    int MR = 0;  // right margin (ML or ML + 1)
    int N = 0;   // transform length ML + P + MR
    int F = 0;   // scales
};

bool smooth_length(long n) {
    for (long f : {2L, 3L, 5L, 7L})
        while (n % f == 0) n /= f;
    return n == 1;
}

Tiling plan_tiles() {
    Tiling t;
    t.P = params.npoints;
    t.F = run_scales(scales);
    float smax = 0.0f;
    for (int k = 0; k < t.F; ++k) smax = std::max(smax, scales[k]);
    const double margin = std::ceil(kConeWidths * static_cast<double>(params.sigma) * static_cast<double>(smax));
    if (!(margin < static_cast<double>(kMaxTransform))) {
        report_msg("PANIC: --WHOLE: the margins of a tile would exceed %ld samples\n", kMaxTransform);
        fatal_exit(5);
    }
    long n = t.P + 2 * static_cast<long>(margin);
    while (!smooth_length(n)) ++n;
    if (n > kMaxTransform) {
        report_msg("PANIC: --WHOLE: the margins of a tile would exceed %ld samples\n", kMaxTransform);
        fatal_exit(5);
    }
    t.N = static_cast<int>(n);
    t.ML = (t.N - t.P) / 2;
    t.MR = t.N - t.P - t.ML;
    return t;
}

// ---- the samples of a record, as a window that slides along it

// An unlinked binary copy of the record's samples, in TMPDIR (else /tmp):
// nothing remains of it at any end of the process.
struct Spool {
    std::FILE* fp = nullptr;
    const char* what = "";
};

[[noreturn]] void spool_failed(const Spool& s, int err) {
    report_msg("PANIC: Can not write temporary file of %s (%s)\n", s.what, std::strerror(err));
    fatal_exit(5);
}

void spool_open(Spool* s, const char* what) {
    s->what = what;
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/.kelvor-spool-XXXXXX";
    // The name goes at once; no signal may come between.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = mkstemp(name.data());
    const int err = errno;
    if (fd >= 0) unlink(name.c_str());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) spool_failed(*s, err);
    s->fp = fdopen(fd, "w+b");
    if (!s->fp) {
        close(fd);
        spool_failed(*s, errno);
    }
}

void spool_put(Spool* s, float v) {
    if (std::fwrite(&v, sizeof v, 1, s->fp) != 1) spool_failed(*s, errno);
}

void spool_rewind(Spool* s) {
    if (std::fflush(s->fp) != 0 || std::fseek(s->fp, 0, SEEK_SET) != 0) spool_failed(*s, errno);
}

void spool_close(Spool* s) {
    if (s->fp) std::fclose(s->fp);
    s->fp = nullptr;
}

// Where the samples of a pass come from: the rows of the data file (copied
// into the spool on the way, the first K skipped) or the spool.
struct Source {
    RowStream* rows = nullptr;  // null: read the spool
    Spool* spool = nullptr;
    long skip = 0;
};

bool pull(Source* src, float* v) {
    if (!src->rows) {
        if (std::fread(v, sizeof *v, 1, src->spool->fp) == 1) return true;
        if (std::ferror(src->spool->fp)) spool_failed(*src->spool, errno);
        return false;
    }
    for (;;) {
        if (!stream_next(src->rows, v)) return false;
        if (src->skip > 0) {
            --src->skip;
            continue;
        }
        spool_put(src->spool, *v);
        return true;
    }
}

struct Record {
    Array<float> buf;
    long cap = 0;
    long base = 0;     // record index of buf[0]
    long have = 0;     // samples held from base on
    long length = -1;  // L, once the end has been read
    long limit = -1;   // L where it is known beforehand (a later pass, a mask)
};

[[noreturn]] void mask_too_short(long rows) {
    report_msg("PANIC: Too few datapoints: %ld  Start: %d  Number: %d  maskFile: %s\a\n", rows, params.nskip,
               params.npoints, params.maskfn.c_str());
    fatal_exit(5);
}

// Makes samples [lo, hi) available (hi clipped at the record's end), with
// nothing kept below lo. A record with a limit ends there; its source must
// reach it.
void slide(Record* r, long lo, long hi, Source* src) {
    lo = std::max(0L, lo);
    if (lo > r->base) {
        const long drop = std::min(lo - r->base, r->have);
        std::memmove(r->buf.get(), r->buf.get() + drop, static_cast<std::size_t>(r->have - drop) * sizeof(float));
        r->have -= drop;
        r->base += drop;
    }
    while (r->length < 0 && r->base + r->have < hi) {
        if (r->limit >= 0 && r->base + r->have >= r->limit) {
            r->length = r->limit;
            break;
        }
        float v;
        if (!pull(src, &v)) {
            if (r->limit >= 0) mask_too_short(r->base + r->have);
            r->length = r->base + r->have;
            break;
        }
        r->buf[r->have++] = v;
    }
}

void restart(Record* r, long limit) {
    r->base = 0;
    r->have = 0;
    r->length = -1;
    r->limit = limit;
}

// The segment of the tile from a: samples a - ML .. a - ML + N - 1 of the
// record extended by reflection.
float sample_at(const Record& r, long i);
void fill_segment(const Record& r, long a, int ML, int N, float* seg) {
    for (int j = 0; j < N; ++j) seg[j] = sample_at(r, a - ML + j);
}

// Sample i of the record extended by reflection about its end samples.
float sample_at(const Record& r, long i) {
    if (r.length > 0) {
        const long period = 2 * r.length;
        long j = i % period;
        if (j < 0) j += period;
        if (j >= r.length) j = period - 1 - j;
        i = j;
    } else if (i < 0) {
        i = -i - 1;
    }
    return r.buf[i - r.base];
}

// ---- the transform of one tile

struct TileTransform {
    int N = 0;
    Array<Cpx> in, spectrum, out;
    Array<float> segment;
    Array<float> bank;  // F rows of N bins, written only inside each band
    int lo[kMaxDil] = {}, hi[kMaxDil] = {};
    fftwf_plan forward = nullptr, backward = nullptr;
};
TileTransform tt;

void release_transform() {
    std::unique_lock<std::mutex> planner(fftw_planner_lock);
    if (tt.forward) fftwf_destroy_plan(tt.forward);
    if (tt.backward) fftwf_destroy_plan(tt.backward);
    planner.unlock();
    tt.forward = tt.backward = nullptr;
    tt.in.reset();
    tt.spectrum.reset();
    tt.out.reset();
    tt.segment.reset();
    tt.bank.reset();
}

// The filters of the run's scales on N bins, as the one-window transform
// works them out: amp * exp(-a^2 / 2), bin 0 left at 0.
void build_bank(const Tiling& t) {
    const int N = t.N;
    const double amp = std::sqrt(static_cast<double>(twopi)) * static_cast<double>(params.sigma);
    const double cutoff = std::log(0x1p-151 / amp) - 1.0;
    const double reach = std::sqrt(-2.0 * cutoff) / static_cast<double>(params.sigma);
    for (int k = 0; k < t.F; ++k) {
        const double s = scales[k];
        const double per = static_cast<double>(N) / (static_cast<double>(twopi) * s);
        const double jl = std::floor((static_cast<double>(params.w0) - reach) * per) - 2.0;
        const double jh = std::ceil((static_cast<double>(params.w0) + reach) * per) + 2.0;
        const int j0 = static_cast<int>(std::max(1.0, jl));
        const int j1 = static_cast<int>(std::min(static_cast<double>(N - 1), jh));
        float* row = tt.bank.get() + static_cast<long>(k) * N;
        tt.lo[k] = 1;
        tt.hi[k] = 0;
        if (j0 > j1) continue;
        filter_values(j0, j1, N, scales[k], params.w0, params.sigma, amp, cutoff, row + j0);
        int first = -1, last = 0;
        for (int j = j0; j <= j1; ++j)
            if (row[j] != 0.0f) {
                if (first < 0) first = j;
                last = j;
            }
        if (first >= 0) {
            tt.lo[k] = first;
            tt.hi[k] = last;
        }
    }
}

void prepare_transform(const Tiling& t) {
    const int N = t.N;
    tt.N = N;
    note_alloc(8L * N * 3);
    tt.in = obtain<Cpx>(N, "fftin %ld", SITE_FFTIN);
    tt.spectrum = obtain<Cpx>(N, "tsig %ld", SITE_TSIG);
    tt.out = obtain<Cpx>(N, "fftout %ld", SITE_FFTOUT);
    note_alloc(4L * N);
    tt.segment = obtain<float>(N, "sig %ld", SITE_SIG);
    note_alloc(4L * N * t.F);
    tt.bank = obtain<float>(static_cast<long>(N) * t.F, "morl[][] %ld", SITE_MORL);
    auto* in = reinterpret_cast<fftwf_complex*>(tt.in.get());
    auto* bins = reinterpret_cast<fftwf_complex*>(tt.spectrum.get());
    auto* out = reinterpret_cast<fftwf_complex*>(tt.out.get());
    {
        std::lock_guard<std::mutex> planner(fftw_planner_lock);
        tt.forward = fftwf_plan_dft_1d(N, in, bins, FFTW_FORWARD, FFTW_ESTIMATE);
        tt.backward = fftwf_plan_dft_1d(N, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!tt.forward || !tt.backward) fail_alloc("fftw plan %ld", 8L * N, SITE_WLETMOR);
    build_bank(t);
}

// Transforms the segment; row(k, c) receives scale k's coefficients at the
// central samples (c[0] is the tile's first).
template <class Row>
void transform_tile(const Tiling& t, Row&& row) {
    const int N = t.N;
    const float* seg = tt.segment.get();
    // The mean goes first, for the precision of the sums: bin 0 of every
    // filter is 0, so it changes no coefficient.
    double sum = 0.0;
    for (int j = 0; j < N; ++j) sum += seg[j];
    const float mean = static_cast<float>(sum / N);
    Cpx* in = tt.in.get();
    for (int j = 0; j < N; ++j) in[j] = Cpx{seg[j] - mean, 0.0f};
    fftwf_execute(tt.forward);
    const Cpx* bins = tt.spectrum.get();
    for (int j = 0; j < N; ++j) in[j] = Cpx{0.0f, 0.0f};
    const float fN = static_cast<float>(N);
    const bool power_of_two = (N & (N - 1)) == 0;
    int prev_lo = 1, prev_hi = 0;
    for (int k = 0; k < t.F; ++k) {
        for (int j = prev_lo; j <= prev_hi; ++j) in[j] = Cpx{0.0f, 0.0f};
        band_product(bins, tt.bank.get() + static_cast<long>(k) * N, tt.lo[k], tt.hi[k], fN, power_of_two, in);
        prev_lo = tt.lo[k];
        prev_hi = tt.hi[k];
        fftwf_execute(tt.backward);
        row(k, tt.out.get() + t.ML);
    }
}

// Visits every tile of a pass: visit(start, valid) after the tile's segment
// is in tt.segment; valid is the count of its central samples inside the record.
// limit: the record's length where a pass before found it, else -1.
template <class Visit>
void tile_pass(const Tiling& t, Record* rec, Source* src, long limit, Visit&& visit) {
    restart(rec, limit);
    for (long a = 0;; a += t.P) {
        slide(rec, a - t.P - t.MR - 1, a + t.P + t.MR, src);
        if (rec->length >= 0 && a >= rec->length) break;
        fill_segment(*rec, a, t.ML, t.N, tt.segment.get());
        const long valid = rec->length >= 0 ? std::min<long>(t.P, rec->length - a) : t.P;
        visit(a, static_cast<int>(valid));
    }
}

// The mask beside the data (--MASKFN=): slid to the data's tile, ending
// where the data end (limit) and read that far at least.
void mask_tile(const Tiling& t, Record* mask, Source* src, long a, long data_length) {
    if (data_length >= 0 && mask->limit < 0) mask->limit = data_length;
    slide(mask, a - t.P - t.MR - 1, a + t.P + t.MR, src);
    const long need = data_length >= 0 ? std::min(a + t.P + t.MR, data_length) : a + t.P + t.MR;
    if (mask->base + mask->have < need) mask_too_short(mask->base + mask->have);
    fill_segment(*mask, a, t.ML, t.N, tt.segment.get());
}

// ---- per-scale statistics over the whole record

// Power sums of the moduli of one scale, in double: they add up across
// tiles in any order. The kurtosis and the standard deviation do not
// depend on the divisor and the root the one-window run scales the
// amplitudes by.
struct ScaleSums {
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    long n = 0;
};

void add_moduli(ScaleSums* m, const Cpx* c, int count) {
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int t = 0; t < count; ++t) {
        const double a = cmag(c[t]);
        const double a2 = a * a;
        s1 += a;
        s2 += a2;
        s3 += a2 * a;
        s4 += a2 * a2;
    }
    m->s1 += s1;
    m->s2 += s2;
    m->s3 += s3;
    m->s4 += s4;
    m->n += count;
}

// Variance (over n - 1) and kurtosis minus 3 of one scale's moduli, as
// moment() defines them; ends the run where they are not defined.
void finish_sums(const ScaleSums& m, float* sdev_out, float* kurt_out) {
    const double n = static_cast<double>(m.n);
    const double mean = m.s1 / n;
    const double r2 = m.s2 - n * mean * mean;
    const double r4 = m.s4 - 4.0 * mean * m.s3 + 6.0 * mean * mean * m.s2 - 3.0 * n * mean * mean * mean * mean;
    const double variance = m.n > 1 ? r2 / (n - 1.0) : 0.0;
    if (!(variance > 0.0)) {
        report_msg("PANIC: Skewness and Kurtosis not defined for a variance of 0.\n");
        location_line(SITE_MOMENT_VARIANCE);
        fatal_exit(5);
    }
    if (sdev_out) *sdev_out = static_cast<float>(std::sqrt(variance));
    if (kurt_out) *kurt_out = static_cast<float>(r4 / (n * variance * variance) - 3.0);
}

ScaleSums data_sums[kMaxDil], retransform_sums[kMaxDil];

// A spooled signal tiled and transformed again: the kurtosis of its moduli per scale.
void retransform_kurtosis(const Tiling& t, Record* rec, Spool* spool, float* kurt) {
    spool_rewind(spool);
    for (int k = 0; k < t.F; ++k) retransform_sums[k] = ScaleSums{};
    Source src{nullptr, spool, 0};
    tile_pass(t, rec, &src, rec->length, [&](long, int valid) {
        transform_tile(t, [&](int k, const Cpx* c) { add_moduli(&retransform_sums[k], c, valid); });
    });
    for (int k = 0; k < t.F; ++k) finish_sums(retransform_sums[k], nullptr, &kurt[k]);
}

// ---- the result files

struct Outputs {
    std::FILE* strong = nullptr;
    std::FILE* weak = nullptr;
    std::FILE* remainder = nullptr;
};

std::FILE* create_result(const char* ext) {
    std::FILE* fp = results_create(result_name(frec().filename, ext), "PANIC: Can not create file: %s\n");
    if (sw.copy_comment) std::fputs(frec().commentline.c_str(), fp);
    return fp;
}

// ---- the scalogram, streamed: F x L moduli in column order

struct Scalogram {
    std::FILE* npy = nullptr;
    long length = 0;
};

// Nine significant digits give every single-precision value back exactly.
void put_number(std::FILE* fp, double v) {
    if (std::isfinite(v))
        std::fprintf(fp, "%.9g", v);
    else
        std::fputs("null", fp);
}

void put_quoted(std::FILE* fp, const std::string& text) {
    std::fputc('"', fp);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            std::fprintf(fp, "\\%c", c);
        else if (c < 0x20)
            std::fprintf(fp, "\\u%04x", c);
        else
            std::fputc(c, fp);
    }
    std::fputc('"', fp);
}

template <class Fn>
void put_list(std::FILE* fp, long n, Fn value) {
    std::fputc('[', fp);
    for (long i = 0; i < n; ++i) {
        if (i) std::fputs(", ", fp);
        value(i);
    }
    std::fputc(']', fp);
}

// Refused beyond the limit unless --SCALOGRAM=LARGE: at once by the count
// the file declares, or before pass 2 by the rows it has, so nothing of the
// result set has been moved in.
void scalogram_limit(const Tiling& t, long length) {
    const long long bytes = 4LL * t.F * length;
    if (bytes > kScalogramLimit && sw.scalogram < 2) {
        report_msg("PANIC: --SCALOGRAM of %s would be %lld bytes (%d scales x %ld samples), above the limit of %lld "
                   "bytes; --SCALOGRAM=LARGE writes it all the same\n",
                   frec().filename.c_str(), bytes, t.F, length, kScalogramLimit);
        fatal_exit(5);
    }
}

void scalogram_begin(Scalogram* sc, const Tiling& t, long length) {
    scalogram_limit(t, length);
    sc->length = length;
    sc->npy = results_create(result_name(frec().filename, ".scl.npy"), "PANIC: Can not create file: %s\n\n");
    // Format 1.0 in Fortran order: element (k, t) at t * F + k, so the
    // columns of each tile follow each other.
    std::string header = "{'descr': '<f4', 'fortran_order': True, 'shape': (";
    header += std::to_string(t.F) + ", " + std::to_string(length) + "), }";
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    const auto hlen = static_cast<uint16_t>(header.size());
    const unsigned char head[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<unsigned char>(hlen & 0xff),
                                    static_cast<unsigned char>(hlen >> 8)};
    std::fwrite(head, 1, sizeof head, sc->npy);
    std::fwrite(header.data(), 1, header.size(), sc->npy);
}

// The moduli of the tile's valid columns from siga (as the selections see
// them), transposed through amor's block (F rows of 2P: room for P x F).
void scalogram_tile(Scalogram* sc, const Tiling& t, int valid) {
    float* block = &amor[0][0];
    for (int k = 0; k < t.F; ++k) {
        const Cpx* row = siga[k];
        for (int i = 0; i < valid; ++i) block[static_cast<long>(i) * t.F + k] = cmag(row[i]);
    }
    std::fwrite(block, sizeof(float), static_cast<std::size_t>(valid) * t.F, sc->npy);
}

void scalogram_json(const Scalogram& sc, const Tiling& t) {
    std::FILE* fp = results_create(result_name(frec().filename, ".scl.json"), "PANIC: Can not create file: %s\n\n");
    const int F = t.F;
    auto key = [fp](const char* k) { std::fprintf(fp, "  \"%s\": ", k); };
    auto end = [fp] { std::fputs(",\n", fp); };
    std::fputs("{\n", fp);
    key("file");
    put_quoted(fp, frec().filename);
    end();
    key("switches");
    put_list(fp, static_cast<long>(switch_args.size()), [&](long i) { put_quoted(fp, switch_args[i]); });
    end();
    key("environment");
    if (switch_env.empty())
        std::fputs("null", fp);
    else
        put_quoted(fp, switch_env);
    end();
    key("shape");
    std::fprintf(fp, "[%d, %ld]", F, sc.length);
    end();
    key("whole");
    std::fputs("true", fp);
    end();
    key("tile");
    std::fprintf(fp, "%d", t.P);
    end();
    key("margins");
    std::fprintf(fp, "[%d, %d]", t.ML, t.MR);
    end();
    key("P");
    std::fprintf(fp, "%ld", sc.length);
    end();
    key("P_requested");
    std::fprintf(fp, "%d", params.preq);
    end();
    key("K");
    std::fprintf(fp, "%d", params.nskip);
    end();
    key("nmir");
    std::fputs("0", fp);
    end();
    key("dt");
    put_number(fp, params.dt);
    end();
    key("w0");
    put_number(fp, params.w0);
    end();
    key("sigma");
    put_number(fp, params.sigma);
    end();
    key("scales");
    put_list(fp, F, [&](long k) { put_number(fp, scales[k]); });
    end();
    key("time_scales");
    put_list(fp, F, [&](long k) { put_number(fp, scales[k] * params.dt); });
    end();
    key("frequencies");
    put_list(fp, F, [&](long k) { put_number(fp, wfreq[k] / 1000.0f); });
    end();
    key("periods");
    put_list(fp, F, [&](long k) { put_number(fp, 1000.0 / static_cast<double>(wfreq[k])); });
    end();
    key("wmax");
    put_number(fp, wmax);
    end();
    key("thr_high");
    put_number(fp, thr_high);
    end();
    key("thr_low");
    put_number(fp, thr_low);
    end();
    key("thr_mask");
    if (sw.psf)
        put_number(fp, thr_mask);
    else
        std::fputs("null", fp);
    end();
    key("V");
    put_number(fp, params.epss);
    end();
    key("W");
    put_number(fp, params.epsw);
    end();
    key("mode");
    put_quoted(fp, sw.psf ? "phase-sensitive" : sw.bandstop ? "band-stop" : params.epsw > 0.0f ? "band-pass" : "plain");
    end();
    key("dyadic");
    std::fputs(sw.logscale ? "true" : "false", fp);
    end();
    key("normalise");
    std::fprintf(fp, "%d", sw.sdevnorm);
    end();
    key("zeroed_dilations");
    std::fputc('[', fp);
    bool first = true;
    for (int d = 1; xused && d <= F; ++d)
        if (dilzero[d - 1]) {
            std::fprintf(fp, first ? "%d" : ", %d", d);
            first = false;
        }
    std::fputc(']', fp);
    end();
    key("oldformat");
    std::fputs(sw.oldformat ? "true" : "false", fp);
    end();
    key("efold_per_scale");
    put_number(fp, std::sqrt(2.0) * params.sigma);
    end();
    // Only the record's two ends are reflected: inside, every tile has real samples.
    const double L = static_cast<double>(sc.length);
    key("coi");
    put_list(fp, sc.length, [&](long i) {
        const double d = std::fmin(static_cast<double>(i) + 0.5, L - static_cast<double>(i) - 0.5);
        put_number(fp, coi_period(d, params.dt, params.sigma, params.w0));
    });
    std::fputs("\n}\n", fp);
    results_close(fp);
}

// Large relative to the data (a tile, a second transform, the spool): said once.
void report_plan(const Tiling& t) {
    if (sw.quiet != 0) return;
    progress_flush();
    std::fprintf(stderr, "\nWHOLE: tiles of %d samples, margins %d + %d, transform length %d, %d scales\n", t.P, t.ML,
                 t.MR, t.N, t.F);
}

}  // namespace

void check_whole_switches() {
    const char* refused = nullptr;
    if (sw.mirror) refused = "--MIRROR";
    else if (sw.checksize) refused = "--CHECKSIZE";
    else if (sw.addmean) refused = "--MEAN";
    else if (params.filtertype != 0) refused = "R";
    else if (sw.integrate2d) refused = "A";
    else if (sw.use_minv) refused = "N";
    else if (sw.signif) refused = "--SIGNIF=";
    if (!refused) return;
    report_msg("PANIC: Switch %s can not be used with --WHOLE\n", refused);
    fatal_exit(4);
}

void separate_whole() {
    const Tiling t = plan_tiles();
    params.ndil = t.F;
    report_plan(t);
    prepare_transform(t);
    if (sw.write_hw)
        for (int k = 0; k < t.F; ++k) histl[k] = 0;

    RowStream rows;
    rows.fp = frec().datafp;
    rows.name = frec().filename.c_str();
    stream_begin(&rows);
    if (sw.scalogram) scalogram_limit(t, rows.declared - params.nskip);
    Spool spool;
    spool_open(&spool, frec().filename.c_str());

    Record rec;
    rec.cap = 2L * t.P + 2L * t.MR + 2;
    note_alloc(4L * rec.cap);
    rec.buf = obtain<float>(rec.cap, "data %ld", SITE_DATA);

    // --MASKFN=: the mask file is read beside the data, row for row.
    RowStream mask_rows;
    Spool mask_spool;
    Record mask;
    if (sw.psf) {
        mask_rows.fp = open_series(params.maskfn.c_str());
        if (!mask_rows.fp) {
            report_msg("PANIC: Can not find/open maskfile: %s\n\n", params.maskfn.c_str());
            fatal_exit(4);
        }
        mask_rows.name = params.maskfn.c_str();
        mask_rows.mask = true;
        stream_begin(&mask_rows);
        spool_open(&mask_spool, mask_rows.name);
        mask.cap = rec.cap;
        note_alloc(4L * mask.cap);
        mask.buf = obtain<float>(mask.cap, "maskdata %ld", SITE_MASKDATA);
    }

    Outputs out;
    out.strong = frec().resfp;
    if (sw.debug) std::fputs("! Signal Strong\n", out.strong);
    out.weak = create_result(ext_table[EXT_SIW]);
    if (sw.debug) std::fputs("! Signal Weak\n", out.weak);
    out.remainder = create_result(kRemainderExt);
    if (sw.debug) std::fputs("! Signal Remainder\n", out.remainder);

    // Pass 1: the rows, the spool, the extreme moduli of every scale and
    // (Z, H, L) their power sums.
    const bool kurtosis = sw.write_kts || sw.write_ktw;
    const bool sums = sw.sdevnorm || kurtosis;
    float tops[kMaxDil], bottoms[kMaxDil];
    for (int k = 0; k < t.F; ++k) {
        tops[k] = -1.0f;
        bottoms[k] = INFINITY;
        data_sums[k] = ScaleSums{};
    }
    float mask_top = -1.0f, mask_bottom = INFINITY;
    {
        Source src{&rows, &spool, params.nskip};
        Source mask_src{&mask_rows, &mask_spool, params.nskip};
        restart(&mask, -1);
        tile_pass(t, &rec, &src, -1, [&](long a, int valid) {
            transform_tile(t, [&](int k, const Cpx* c) {
                square_extremes(c, valid, &tops[k], &bottoms[k]);
                if (sums) add_moduli(&data_sums[k], c, valid);
            });
            if (!sw.psf) return;
            mask_tile(t, &mask, &mask_src, a, rec.length);
            transform_tile(t, [&](int, const Cpx* c) { square_extremes(c, valid, &mask_top, &mask_bottom); });
        });
    }
    const long L = rec.length;
    progress_flush();
    if (sw.quiet == 0) std::fputs("\n", stderr);
    if (!sw.oldformat && rows.rows != rows.declared)
        std::fprintf(stderr,
                     "INFO: Not correct no. of datapoints: %ld:%ld  Start: %d  File: %s\n"
                     "If the datafile does not have no. of datapoints on the first line use swith -O.\n",
                     rows.rows, rows.declared, params.nskip, rows.name);
    if (L < 2) {
        report_msg("PANIC: Too few datapoints: %ld  Start: %d  Number: %d  File: %s\a\n", rows.rows, params.nskip,
                   params.npoints, rows.name);
        fatal_exit(5);
    }
    const auto root = [](float ss) { return static_cast<float>(std::sqrt(static_cast<double>(ss))); };
    // With Z every scale is divided (or multiplied) by the standard
    // deviation of its moduli over the whole record; the extremes follow.
    if (sw.sdevnorm) {
        note_alloc(4L * t.F);
        sdev = obtain<float>(t.F, "sdev %ld", SITE_SDEV);
    }
    wmax = -FLT_MAX;
    wmin = FLT_MAX;
    for (int k = 0; k < t.F; ++k) {
        if (sums) finish_sums(data_sums[k], sw.sdevnorm ? &sdev[k] : nullptr, &kurto[k]);
        float hi = tops[k] >= 0.0f ? root(tops[k]) : -FLT_MAX;
        float lo = bottoms[k] < INFINITY ? root(bottoms[k]) : FLT_MAX;
        if (sw.sdevnorm > 1) {
            hi = tops[k] >= 0.0f ? hi * sdev[k] : hi;
            lo = bottoms[k] < INFINITY ? lo * sdev[k] : lo;
        } else if (sw.sdevnorm) {
            hi = tops[k] >= 0.0f ? hi / sdev[k] : hi;
            lo = bottoms[k] < INFINITY ? lo / sdev[k] : lo;
        }
        wmax = std::max(wmax, hi);
        wmin = std::min(wmin, lo);
    }
    if (sw.quiet == 0) std::printf("\nwmin:%-15.7G wmax:%-15.7G\n", wmin, wmax);
    if (!std::isfinite(wmax)) {
        report_msg("PANIC: Largest modulus of the transform is not finite (%G): %s\n", static_cast<double>(wmax),
                   frec().filename.c_str());
        fatal_exit(5);
    }
    if (sw.psf) {
        maskmax = mask_top >= 0.0f ? root(mask_top) : -FLT_MAX;
        if (!std::isfinite(maskmax)) {
            report_msg("PANIC: Largest modulus of the transform is not finite (%G): %s\n",
                       static_cast<double>(maskmax), params.maskfn.c_str());
            fatal_exit(5);
        }
        thr_mask = maskmax * params.epss;
    }
    threshold_prompt();
    build_scale_table();
    Scalogram sc;
    if (sw.scalogram) scalogram_begin(&sc, t, L);

    // Pass 2: separation on the central samples of every tile; with H or
    // L the strong and weak signals are spooled for their own transforms.
    spool_rewind(&spool);
    Spool strong_spool, weak_spool;
    if (sw.write_kts) spool_open(&strong_spool, "the strong signal");
    if (sw.write_ktw) spool_open(&weak_spool, "the weak signal");
    if (sw.psf) spool_rewind(&mask_spool);
    {
        Source src{nullptr, &spool, 0};
        Source mask_src{nullptr, &mask_spool, 0};
        restart(&mask, L);
        compact.active = false;
        tile_pass(t, &rec, &src, L, [&](long a, int valid) {
            transform_tile(t, [&](int k, const Cpx* c) {
                Cpx* row = siga[k];
                std::copy(c, c + t.P, row);
                if (sw.sdevnorm > 1)
                    for (int i = 0; i < t.P; ++i) row[i] = Cpx{row[i].re * sdev[k], row[i].im * sdev[k]};
                else if (sw.sdevnorm)
                    for (int i = 0; i < t.P; ++i) row[i] = Cpx{row[i].re / sdev[k], row[i].im / sdev[k]};
            });
            if (sw.psf) {
                mask_tile(t, &mask, &mask_src, a, L);
                transform_tile(t, [&](int k, const Cpx* c) { std::copy(c, c + t.P, sigm[k]); });
            }
            params.ndil = t.F;
            select_strong();
            reconstruct_strong();
            select_weak();
            reconstruct_weak();
            if (sw.scalogram) scalogram_tile(&sc, t, valid);
            for (int i = 0; i < valid; ++i) {
                const float x = sample_at(rec, a + i);
                const float s = sigh[i], w = sigl[i];
                write_value(out.strong, s);
                write_value(out.weak, w);
                write_value(out.remainder, (x - s) - w);
                if (sw.write_kts) spool_put(&strong_spool, s);
                if (sw.write_ktw) spool_put(&weak_spool, w);
            }
        });
    }
    spool_close(&spool);
    spool_close(&mask_spool);
    mask.buf.reset();
    if (mask_rows.fp) std::fclose(mask_rows.fp);
    if (sw.write_kts) retransform_kurtosis(t, &rec, &strong_spool, kurth.get());
    if (sw.write_ktw) retransform_kurtosis(t, &rec, &weak_spool, kurtl.get());
    spool_close(&strong_spool);
    spool_close(&weak_spool);
    rec.buf.reset();
    release_transform();

    results_close(out.weak);
    results_close(out.remainder);
    write_scale_files();
    if (sw.write_hw) write_hist_file();
    write_kurtosis_files();
    if (sw.scalogram) {
        results_close(sc.npy);
        scalogram_json(sc, t);
    }
    progress_flush();
    results_commit();
    RoughClean();
}
