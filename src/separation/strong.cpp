#include "separation/strong.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cli/hints.h"
#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "memory/workarrays.h"
#include "numeric/kernels.h"
#include "numeric/stats.h"
#include "separation/significance.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"

thread_local float wmax = 0.0f, wmin = 0.0f;
thread_local float thr_high = 0.0f, thr_low = 0.0f;
thread_local float high_ss = 0.0f, low_ss = 0.0f, mask_ss = 0.0f;
thread_local float row_thr_high[kMaxDil], row_thr_low[kMaxDil];
thread_local float row_high_ss[kMaxDil], row_low_ss[kMaxDil];
thread_local float minv = 0.0f;
thread_local Cpx strong_fill{0.0f, 0.0f};

namespace {

thread_local MomentSums data_sums[kMaxDil];

}  // namespace

void kurtosis_from_sums(const MomentSums* sums, float* kurt) {
    const int F = params.ndil;
    const int P = params.npoints;
    // The amplitudes feed only the kurtosis: without H or L nothing reads
    // them and their sums were not formed.
    const bool kurtosis = sw.write_kts || sw.write_ktw;
    for (int k = 0; k < F; ++k) {
        progress_advance();
        if (!kurtosis) continue;
        Moments m;
        moment_from_sums(sums[k], P, &m);
        kurt[k] = m.kurtosis;
    }
}

void amplitude_pass() {
    const int F = params.ndil;
    const int P = params.npoints;
    if (sw.write_kts || sw.write_ktw)
        for (int k = 0; k < F; ++k)
            amplitude_sums(&siga[k][0], P, static_cast<float>(std::sqrt(static_cast<double>(scales[k]))), k, F,
                           data_sums);

    // Extremes of the sums of squares, then their roots: the root never
    // decreases as its argument grows, so these are the extreme moduli. A
    // modulus that is a number never equals -FLT_MAX, and only an infinite
    // one reaches FLT_MAX, so the start values stay exactly when the
    // one-by-one scan of the moduli would keep them. A NaN among the sums
    // comes out as NaN.
    // The transform that wrote siga gathered them as it went, unless the
    // sdev normalisation (switch Z) has rescaled siga since.
    float top = -1.0f, bottom = INFINITY;
    if (sw.sdevnorm || !written_extremes(siga, &top, &bottom))
        for (int k = 0; k < F; ++k) square_extremes(&siga[k][0], P, &top, &bottom);
    const auto root = [](float ss) { return static_cast<float>(std::sqrt(static_cast<double>(ss))); };
    wmax = top >= 0.0f || std::isnan(top) ? root(top) : -FLT_MAX;
    wmin = bottom < INFINITY || std::isnan(bottom) ? root(bottom) : FLT_MAX;
    // Overflowed coefficients would select nothing and give all-zero
    // results; checked before the kurtosis, whose moments they spoil too.
    const bool finite = std::isfinite(wmax);
    if (finite || !(sw.write_kts || sw.write_ktw)) kurtosis_from_sums(data_sums, kurto.get());
    progress_flush();
    if (sw.quiet == 0) std::printf("\nwmin:%-15.7G wmax:%-15.7G\n", wmin, wmax);
    if (!finite) {
        // A NaN's sign is no part of the message.
        report_msg("PANIC: Largest modulus of the transform is not finite (%G): %s\n",
                   std::fabs(static_cast<double>(wmax)),
                   frec.filename.c_str());
        fatal_exit(5);
    }
}

void threshold_prompt() {
    // Asked until 0 < epss < 1: a NaN typed in is asked for again as well.
    progress_flush();
    if (sw.signif) return;  // no fraction is needed
    while (!(params.epss > 0.0f && params.epss < 1.0f)) {
        std::fputs("\b \nInput threshold (0-1): ", stderr);
        std::fflush(stderr);
        float value = 0.0f;
        // Without a number to read the question could never be answered:
        // end the run rather than ask forever.
        if (std::scanf("%f", &value) != 1) {
            report_msg("PANIC: No threshold value could be read from standard input.\n");
            hint_threshold_input();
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
    thr_high = wmax * params.epss;
    thr_low = wmax * params.epsw;
    high_ss = squared_at_most(thr_high);
    low_ss = squared_at_least(thr_low);
    mask_ss = squared_at_most(thr_mask);
    if (sw.signif) {
        // No single threshold: each scale has its own.
        thr_high = thr_low = 0.0f;
        significance_thresholds();
        for (int k = 0; k < params.ndil; ++k) {
            row_thr_high[k] = thr_scale[k];
            row_thr_low[k] = thr_scale_low[k];
            row_high_ss[k] = squared_at_most(thr_scale[k]);
            row_low_ss[k] = squared_at_least(thr_scale_low[k]);
        }
    } else {
        for (int k = 0; k < params.ndil; ++k) {
            row_thr_high[k] = thr_high;
            row_thr_low[k] = thr_low;
            row_high_ss[k] = high_ss;
            row_low_ss[k] = low_ss;
        }
    }

    strong_fill = smallest_candidate(FILL_AT_MOST_HIGH);
    if (sw.use_minv && !xused && sw.debug) std::printf("minv high:%f\n", minv);
}

Cpx smallest_candidate(FillCandidates which) {
    // With no candidate (or without switch N) the fill is 0 + 0i.
    Cpx fill{0.0f, 0.0f};
    if (!sw.use_minv) return fill;
    const int F = params.ndil;
    const int P = params.npoints;
    minv = FLT_MAX;
    for (int k = 0; k < F; ++k) {
        if (xused && dilzero[k] == 0) continue;  // with an X list only listed dilations offer candidates
        for (int t = 0; t < P; ++t) {
            const float m = cmag(siga[k][t]);
            bool candidate;
            const float high = row_thr_high[k], low = row_thr_low[k];
            if (which == FILL_AT_MOST_HIGH)
                candidate = m <= high;
            else if (which == FILL_INSIDE_BAND)
                candidate = low < m && m < high;
            else
                candidate = m > high || m < low;
            // Strictly smaller: of equal minima the first found stays.
            if (candidate && m < minv) {
                minv = m;
                fill = siga[k][t];
            }
        }
    }
    return fill;
}
