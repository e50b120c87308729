#include "separation/strong.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/stats.h"
#include "wavelet/condition.h"

float wmax = 0.0f, wmin = 0.0f;
float thr_high = 0.0f, thr_low = 0.0f;
float minv = 0.0f;

namespace {

// A kept coefficient: ((1 / scale) * c) / recon_const, three single steps.
inline Cpx scaled(Cpx c, float inv_scale) {
    return Cpx{(inv_scale * c.re) / recon_const, (inv_scale * c.im) / recon_const};
}

}  // namespace

void amplitude_pass() {
    const int F = params.ndil;
    const int P = params.npoints;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) amor[k][t] = cmag(siga[k][t]) / kAmpDivisor;
    const bool kurtosis = sw.write_kts || sw.write_ktw;
    for (int k = 0; k < F; ++k) {
        progress_advance();
        const float root = static_cast<float>(std::sqrt(static_cast<double>(scales[k])));
        float* row = amor[k].get();
        for (int t = 0; t < P; ++t) row[t] = row[t] * root;
        if (kurtosis) {
            Moments m;
            moment(row, P, &m);
            kurto[k] = m.kurtosis;
        }
    }

    wmax = -FLT_MAX;
    wmin = FLT_MAX;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) {
            float m = cmag(siga[k][t]);
            if (m > wmax) wmax = m;
            if (m < wmin) wmin = m;
        }
    if (sw.quiet == 0) std::printf("\nwmin:%-15.7G wmax:%-15.7G\n", wmin, wmax);
}

void threshold_prompt() {
    while (params.epss <= 0.0f || params.epss >= 1.0f) {
        std::fputs("\b \nInput threshold (0-1): ", stderr);
        std::fflush(stderr);
        float value = 0.0f;
        // Without a number to read the question could never be answered:
        // end the run rather than ask forever.
        if (std::scanf("%f", &value) != 1) {
            report_msg("PANIC: No threshold value could be read from standard input.\n");
            fatal_exit(5);
        }
        params.epss = value;
        if (params.epss <= 0.0f || params.epss >= 1.0f)
            std::fprintf(stderr,
                         "Wrong value on threshold parameter. Must be between 0 and %.1f: Value=%.1f\n", 1.0,
                         static_cast<double>(params.epss));
    }
}

void select_strong() {
    const int F = params.ndil;
    const int P = params.npoints;
    thr_high = wmax * params.epss;
    thr_low = wmax * params.epsw;

    // Rejected coefficients get the fill value; with no candidate it stays 0 + 0i.
    Cpx fill{0.0f, 0.0f};
    if (sw.use_minv) {
        minv = FLT_MAX;
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                float m = cmag(siga[k][t]);
                bool candidate = xused ? (m <= thr_high && dilzero[k] != 0) : (m <= thr_high);
                if (candidate && m < minv) {
                    minv = m;
                    fill = siga[k][t];
                }
            }
        if (!xused && sw.debug) std::printf("minv high:%f\n", minv);
    }

    for (int k = 0; k < F; ++k) {
        const float inv_scale = 1.0f / scales[k];
        for (int t = 0; t < P; ++t) {
            const Cpx c = siga[k][t];
            bool strong;
            if (xused) {
                strong = cmag(c) > thr_high && dilzero[k] == 0;
            } else if (sw.psf) {
                strong = cmag(sigm[k][t]) > thr_mask &&
                         std::fabs(cphase_deg(c) - cphase_deg(sigm[k][t])) < params.angle;
            } else {
                strong = cmag(c) > thr_high;
            }
            sig3[k][t] = strong ? scaled(c, inv_scale) : fill;
        }
    }
}
