#include "separation/reconstruct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/kernels.h"
#include "numeric/logint.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "separation/strong.h"
#include "separation/transfer.h"
#include "separation/weak.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"

float smax = 0.0f, smin = 0.0f;

namespace {

enum Selection { STRONG, WEAK };

// Every integral of a reconstruction shares the scale table as abscissae.
SplinePlan plan;
std::vector<float> lanes;

// Real parts of the selected coefficients of column t, one per scale, into
// dest[k * stride]. The weak selection counts what it keeps as it goes.
void column_reals(Selection which, int t, float* dest, int stride) {
    const int F = params.ndil;
    if (which == STRONG)
        for (int k = 0; k < F; ++k) dest[k * stride] = strong_coefficient(k, t).re;
    else
        for (int k = 0; k < F; ++k) dest[k * stride] = weak_coefficient(k, t).re;
}

// The same for `groups` full blocks of kSplineLanes columns from t0, each
// laid out for int_planned_lanes at dest + g * F * kSplineLanes. A scale's
// row is read for all the blocks at once, so the rows are walked in long
// runs rather than one cache line each. The plain strong and band-pass weak
// rules, the common case, are loops over the lanes that become vector code.
void block_reals(Selection which, int t0, int groups, float* dest) {
    constexpr int L = kSplineLanes;
    const int F = params.ndil;
    const bool plain = !xused && !sw.psf && (which == STRONG || !sw.bandstop);
    const std::size_t stride = static_cast<std::size_t>(F) * L;
    for (int k = 0; k < F; ++k) {
        float* d = dest + static_cast<std::size_t>(k) * L;
        if (plain) {
            const Cpx fill = which == STRONG ? strong_fill : weak_fill;
            plain_select_row(&siga[k][t0], groups, scales[k], which == STRONG, thr_high, thr_low, fill.re, d,
                             stride, &histl[k]);
            continue;
        }
        for (int g = 0; g < groups; ++g) {
            const int tg = t0 + g * L;
            for (int l = 0; l < L; ++l)
                d[g * stride + l] =
                    which == STRONG ? strong_coefficient(k, tg + l).re : weak_coefficient(k, tg + l).re;
        }
    }
}

// The integrals of one block of kSplineLanes columns (ordinate k of column l
// at block[k * kSplineLanes + l]): the planned spline rule, or with --LOGINT
// the weighted sum in ln s on the transform's own scales.
void integrate_block(const float* block, float* result) {
    if (!sw.logint) {
        int_planned_lanes(&plan, block, result);
        return;
    }
    const int F = params.ndil;
    for (int l = 0; l < kSplineLanes; ++l) {
        for (int k = 0; k < F; ++k) iv[k] = block[static_cast<std::size_t>(k) * kSplineLanes + l];
        result[l] = int_logscale(scales, iv.get(), F) / logint_gain;
    }
}

// out[t] = integral over the scales of the selected coefficients of column t,
// with one progress step per point. The integrals run kSplineLanes columns
// at a time; each lane does exactly what one int_tabulated call would.
void integrate_columns(Selection which, float* out) {
    const int F = params.ndil;
    const int P = params.npoints;
    if (!sw.logint) spline_plan(scales, F, &plan);
    if (!sw.logint && !plan.usable) {
        // Per-call debug lines or a fatal end of int_tabulated must come
        // right after the progress step of their point.
        for (int t = 0; t < P; ++t) {
            progress_advance();
            column_reals(which, t, iv.get(), 1);
            out[t] = int_tabulated(scales, iv.get(), F);
        }
        return;
    }
    constexpr int L = kSplineLanes;
    constexpr int G = 64;  // blocks per pass over the rows
    {
        // Scratch of the integrals, like int_tabulated's own buffers.
        AllocScope scope("int_tabulated() %ld", 4L * G * F * L, SITE_INT_TABULATED);
        lanes.resize(static_cast<std::size_t>(G) * F * L);
    }
    float result[L];
    for (int t0 = 0; t0 < P; t0 += G * L) {
        const int span = std::min(G * L, P - t0);
        for (int l = 0; l < span; ++l) progress_advance();
        const int full = span / L;
        block_reals(which, t0, full, lanes.data());
        for (int g = 0; g < full; ++g) {
            integrate_block(lanes.data() + static_cast<std::size_t>(g) * F * L, result);
            for (int l = 0; l < L; ++l) out[t0 + g * L + l] = result[l];
        }
        const int used = span - full * L;
        if (used == 0) continue;
        // The last, partial block: spare lanes repeat a real column; their results are dropped.
        const int tl = t0 + full * L;
        float* block = lanes.data();
        for (int l = 0; l < used; ++l) column_reals(which, tl + l, block + l, L);
        for (int l = used; l < L; ++l)
            for (int k = 0; k < F; ++k) block[static_cast<std::size_t>(k) * L + l] = block[static_cast<std::size_t>(k) * L];
        integrate_block(block, result);
        for (int l = 0; l < used; ++l) out[tl + l] = result[l];
    }
}

// A re-transform keeps only the window columns, where the whole row would
// have put them: sig2[k][h + t]. Its amplitudes feed only the kurtosis, so
// without H or L the transform is not computed at all: its progress and
// debug lines are written all the same.
void retransform(const float* signal) {
    const int n = params.npoints;
    sym_extend(signal);
    if (sw.write_kts || sw.write_ktw)
        transform_sig_into(sig2, n / 2, n, n / 2);
    else
        transform_lines_only();
}

}  // namespace

void reconstruct_strong() { integrate_columns(STRONG, sigh.get()); }

void retransform_strong() { retransform(sigh.get()); }

void strong_amplitudes() {
    scale_kurtosis(sig2, params.npoints / 2, kurth.get());
    smax = maxmin(sigh.get(), params.npoints, &smin);
    if (sw.debug) std::printf("\nsmax:%-15.7G smin:%-15.7G\n", smax, smin);
}

void reconstruct_weak() {
    const int P = params.npoints;
    if (!sw.integrate2d) {
        integrate_columns(WEAK, sigl.get());
        return;
    }
    integrate_columns(WEAK, interg.get());
    // Second stage: a smoothing over time with weights that add up to 2.
    static const float x2[2] = {0.0f, 2.0f};
    static const float x3[3] = {0.0f, 1.0f, 2.0f};
    {
        const float y[2] = {interg[0], interg[1]};
        sigl[0] = int_tabulated(x2, y, 2);
    }
    for (int t = 1; t <= P - 2; ++t) {
        const float y[3] = {interg[t - 1], interg[t], interg[t + 1]};
        sigl[t] = int_tabulated(x3, y, 3);
    }
    {
        const float y[2] = {interg[P - 2], interg[P - 1]};
        sigl[P - 1] = int_tabulated(x2, y, 2);
    }
}

void retransform_weak() {
    retransform(sigl.get());
    scale_kurtosis(sig2, params.npoints / 2, kurtl.get());
}
