#include "separation/reconstruct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

thread_local float smax = 0.0f, smin = 0.0f;

namespace {

enum Selection { STRONG, WEAK };

// Columns of a pass: kBlocksPerPass blocks of kSplineLanes.
constexpr int kBlocksPerPass = 64;

// Every integral of a reconstruction shares the scale table as abscissae
// (the plan), and the integrals of a pass run in the lanes. Both are made on
// their thread's first reconstruction (thread records, memory/workarrays.h).
thread_local SplinePlan* kept_plan = nullptr;
thread_local std::vector<float>* kept_lanes = nullptr;
SplinePlan& the_plan() {
    if (!kept_plan) kept_plan = new SplinePlan;
    return *kept_plan;
}
std::vector<float>& the_lanes() {
    if (!kept_lanes) kept_lanes = new std::vector<float>;
    return *kept_lanes;
}
void release_lanes() {
    delete kept_plan;
    kept_plan = nullptr;
    delete kept_lanes;
    kept_lanes = nullptr;
}
const ThreadRecordRelease lanes_release(release_lanes);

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
// runs rather than one cache line each. Every rule but the phase rule runs
// in lanes (select_row), with the same rule definitions as the column path.
void block_reals(Selection which, int t0, int groups, float* dest) {
    constexpr int L = kSplineLanes;
    const int F = params.ndil;
    const std::size_t stride = static_cast<std::size_t>(F) * L;
    uint32_t strong_kept = 0;  // counted for the weak selection only
    for (int k = 0; k < F; ++k) {
        float* d = dest + static_cast<std::size_t>(k) * L;
        const RowRule rule = which == STRONG ? strong_row_rule(k) : weak_row_rule(k);
        if (rule != RULE_PHASE) {
            const Cpx fill = which == STRONG ? strong_fill : weak_fill;
            select_row(&siga[k][t0], groups, scales[k], rule, row_high_ss[k], row_low_ss[k], fill.re, d, stride,
                       which == STRONG ? &strong_kept : &histl[k]);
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
        SplinePlan& plan = the_plan();
        int_planned_lanes(&plan, block, result);
        return;
    }
    const int F = params.ndil;
    for (int l = 0; l < kSplineLanes; ++l) {
        for (int k = 0; k < F; ++k) iv[k] = block[static_cast<std::size_t>(k) * kSplineLanes + l];
        result[l] = int_logscale(scales, iv.get(), F) / logint_gain;
    }
}

// The rows of siga lie far apart and each pass reads a short run of every
// one, too short for the hardware to see it coming: the run of the row
// kRowsAhead scales on is asked for while this one is selected. Only the
// timing changes.
constexpr int kRowsAhead = 4;
void prefetch_run(int k, int t0, int groups) {
    if (k >= params.ndil) return;
    const char* run = compact.active ? reinterpret_cast<const char*>(compact.re + static_cast<long>(k) * params.npoints + t0)
                                     : reinterpret_cast<const char*>(&siga[k][t0]);
    const std::size_t bytes = static_cast<std::size_t>(groups) * kSplineLanes * (compact.active ? sizeof(float) : sizeof(Cpx));
    for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(run + b);
}

// Row k's next listed block of the compact form, as the passes reach it.
thread_local long compact_cursor[kMaxDil];

// Which blocks of the pass hold strong values in compact form (see
// select_compact_both); the strong lanes are +0 everywhere else.
thread_local uint8_t strong_written[kBlocksPerPass];
// How many of the lanes from the start are known to be +0, as a pass in
// compact form leaves the strong ones: the next such pass need not clear
// them first.
thread_local std::size_t lanes_zero = 0;

// block_reals of both selections at once, each row read once: strong values
// into strong_dest, weak ones into weak_dest.
void block_reals_both(int t0, int groups, float* strong_dest, float* weak_dest) {
    constexpr int L = kSplineLanes;
    const int F = params.ndil;
    const std::size_t stride = static_cast<std::size_t>(F) * L;
    for (int k = 0; k < F; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * L;
        prefetch_run(k + kRowsAhead, t0, groups);
        const RowRule strong_rule = strong_row_rule(k), weak_rule = weak_row_rule(k);
        if (compact.active) {
            // No phase rule here: the mask rules the compact form out.
            select_compact_both(compact.re + static_cast<long>(k) * params.npoints + t0, t0 / L, groups, compact.sums,
                                compact.blocks, &compact_cursor[k], compact.first[k + 1], scales[k], strong_rule,
                                weak_rule, row_high_ss[k], row_low_ss[k], weak_fill.re, strong_dest + at, strong_written,
                                weak_dest + at, stride, &histl[k]);
            continue;
        }
        if (strong_rule != RULE_PHASE && weak_rule != RULE_PHASE) {
            select_row_both(&siga[k][t0], groups, scales[k], strong_rule, weak_rule, row_high_ss[k], row_low_ss[k],
                            strong_fill.re, weak_fill.re, strong_dest + at, weak_dest + at, stride, &histl[k]);
            continue;
        }
        for (int g = 0; g < groups; ++g) {
            const int tg = t0 + g * L;
            for (int l = 0; l < L; ++l) {
                strong_dest[at + g * stride + l] = strong_coefficient(k, tg + l).re;
                weak_dest[at + g * stride + l] = weak_coefficient(k, tg + l).re;
            }
        }
    }
}

// Whether every value of y[0..n-1] is +0 (bit pattern 0). Looked at in
// runs of 64 values, ending at the first run with a bit set: a block of
// kept values shows one at once. The answer is the same.
bool all_positive_zero(const float* y, std::size_t n) {
    constexpr std::size_t kRun = 64;
    for (std::size_t at = 0; at < n; at += kRun) {
        const std::size_t end = std::min(n, at + kRun);
        uint32_t bits = 0;
        for (std::size_t i = at; i < end; ++i) {
            uint32_t b;
            std::memcpy(&b, &y[i], sizeof b);
            bits |= b;
        }
        if (bits != 0) return false;
    }
    return true;
}

// The integrals of one pass's blocks: full blocks of kSplineLanes columns at
// out[t0 ...] from the ordinates at lanes (laid out by block_reals). A
// block whose ordinates are all +0 has the integrals of the all-+0 block:
// the same operations on the same values, worked out once per plan in
// zero_result and taken for every such block (most of a strong selection's).
void integrate_blocks(const float* lanes_at, int full, const float* zero_result, float* out) {
    constexpr int L = kSplineLanes;
    const std::size_t size = static_cast<std::size_t>(params.ndil) * L;
    float result[L];
    for (int g = 0; g < full; ++g) {
        const float* block = lanes_at + g * size;
        if (all_positive_zero(block, size))
            std::copy(zero_result, zero_result + L, result);
        else
            integrate_block(block, result);
        std::copy(result, result + L, out + g * L);
    }
}

// integrate_blocks for the strong lanes of the compact form: a block with
// no strong value written is all +0 and has the all-+0 block's integrals;
// one with is integrated and put back to +0 for the next pass.
void integrate_strong_written(float* lanes_at, int full, const float* zero_result, float* out) {
    const std::size_t size = static_cast<std::size_t>(params.ndil) * kSplineLanes;
    for (int g = 0; g < full; ++g) {
        if (!strong_written[g]) {
            std::copy(zero_result, zero_result + kSplineLanes, out + g * kSplineLanes);
            continue;
        }
        float* block = lanes_at + g * size;
        integrate_blocks(block, 1, zero_result, out + g * kSplineLanes);
        std::fill(block, block + size, 0.0f);
        strong_written[g] = 0;
    }
}

// The last, partial block of a pass from column tl: spare lanes repeat a
// real column; their results are dropped.
void integrate_tail(Selection which, int tl, int used, float* out) {
    constexpr int L = kSplineLanes;
    const int F = params.ndil;
    float* block = the_lanes().data();
    float result[L];
    for (int l = 0; l < used; ++l) column_reals(which, tl + l, block + l, L);
    for (int l = used; l < L; ++l)
        for (int k = 0; k < F; ++k) block[static_cast<std::size_t>(k) * L + l] = block[static_cast<std::size_t>(k) * L];
    integrate_block(block, result);
    for (int l = 0; l < used; ++l) out[tl + l] = result[l];
}

// The lane scratch for `sets` selections of a pass, and the all-+0 block's integrals.
void prepare_lanes(int sets, float* zero_result) {
    std::vector<float>& lanes = the_lanes();
    const int F = params.ndil;
    constexpr int L = kSplineLanes;
    const std::size_t size = static_cast<std::size_t>(sets) * kBlocksPerPass * F * L;
    {
        // Scratch of the integrals, like int_tabulated's own buffers.
        AllocScope scope("int_tabulated() %ld", 4L * kBlocksPerPass * F * L, SITE_INT_TABULATED);
        lanes.resize(size);
    }
    std::fill(lanes.begin(), lanes.begin() + static_cast<std::ptrdiff_t>(F) * L, 0.0f);
    integrate_block(lanes.data(), zero_result);
}

// out[t] = integral over the scales of the selected coefficients of column t,
// with one progress step per point. The integrals run kSplineLanes columns
// at a time; each lane does exactly what one int_tabulated call would.
void integrate_columns(Selection which, float* out) {
    SplinePlan& plan = the_plan();
    std::vector<float>& lanes = the_lanes();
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
    constexpr int G = kBlocksPerPass;
    float zero_result[L];
    prepare_lanes(1, zero_result);
    lanes_zero = 0;
    for (int t0 = 0; t0 < P; t0 += G * L) {
        const int span = std::min(G * L, P - t0);
        for (int l = 0; l < span; ++l) progress_advance();
        const int full = span / L;
        block_reals(which, t0, full, lanes.data());
        integrate_blocks(lanes.data(), full, zero_result, out + t0);
        if (span > full * L) integrate_tail(which, t0 + full * L, span - full * L, out);
    }
}

// The weak integrals were formed together with the strong ones.
thread_local bool weak_formed = false;

// Where the weak integrals go: interg before the second stage of switch A.
float* weak_integrals() { return sw.integrate2d ? interg.get() : sigl.get(); }

// integrate_columns for both selections in one pass over the coefficients,
// when the integrals run in blocks (so nothing but progress is written
// meanwhile):
// the strong integrals into sigh with their progress steps, the weak ones
// ready for reconstruct_weak, which writes their progress steps in turn.
// The weak fill is the one select_weak will find: nothing it reads changes
// in between.
bool integrate_both() {
    SplinePlan& plan = the_plan();
    std::vector<float>& lanes = the_lanes();
    const int F = params.ndil;
    const int P = params.npoints;
    if (!sw.logint) spline_plan(scales, F, &plan);
    if (!sw.logint && !plan.usable) return false;
    weak_fill = weak_fill_coefficient();
    constexpr int L = kSplineLanes;
    constexpr int G = kBlocksPerPass;
    float zero_result[L];
    prepare_lanes(2, zero_result);
    float* strong_lanes = lanes.data();
    float* weak_lanes = lanes.data() + static_cast<std::size_t>(G) * F * L;
    float* strong_out = sigh.get();
    float* weak_out = weak_integrals();
    if (compact.active) {
        for (int k = 0; k < F; ++k) compact_cursor[k] = compact.first[k];
        // The strong lanes start at +0 (select_compact_both); no strong fill
        // but +0 comes with the compact form.
        const std::size_t strong_size = static_cast<std::size_t>(G) * F * L;
        if (lanes_zero < strong_size) std::fill(strong_lanes, strong_lanes + strong_size, 0.0f);
        std::fill(strong_written, strong_written + G, 0);
    }
    lanes_zero = compact.active ? static_cast<std::size_t>(G) * F * L : 0;
    for (int t0 = 0; t0 < P; t0 += G * L) {
        const int span = std::min(G * L, P - t0);
        for (int l = 0; l < span; ++l) progress_advance();
        const int full = span / L;
        block_reals_both(t0, full, strong_lanes, weak_lanes);
        if (compact.active)
            integrate_strong_written(strong_lanes, full, zero_result, strong_out + t0);
        else
            integrate_blocks(strong_lanes, full, zero_result, strong_out + t0);
        integrate_blocks(weak_lanes, full, zero_result, weak_out + t0);
        if (span > full * L) {
            integrate_tail(STRONG, t0 + full * L, span - full * L, strong_out);
            integrate_tail(WEAK, t0 + full * L, span - full * L, weak_out);
        }
    }
    return true;
}

// Amplitude moment sums of the latest re-transform, per scale.
thread_local MomentSums retransform_sums[kMaxDil];

// A re-transform's amplitudes over the window columns h .. h + n - 1 (where
// the whole row would have them) feed only the kurtosis: their moment sums
// are formed scale by scale as the transform goes, and no coefficient is
// kept. Without H or L the transform is not computed at all: its progress
// and debug lines are written all the same.
void retransform(const float* signal) {
    const int n = params.npoints;
    sym_extend(signal);
    if (sw.write_kts || sw.write_ktw)
        transform_sig_sums(n / 2, n, retransform_sums);
    else
        transform_lines_only();
}

}  // namespace

// Why the compact form selects alike, block by block: a block not listed has
// every sum of squares in [+0, its row's bound], and the bound is at most
// high_ss. With low_ss = +0 (no W) every rule decides alike on all of
// [+0, high_ss]: not strong, inside the band, not outside it; and so as on
// +0, which select_compact_both takes for them. Listed blocks carry their
// exact sums. The real parts are the coefficients' own.
bool compact_selection_possible() {
    if (sw.psf || sw.signif || sw.use_minv || sw.sdevnorm || sw.scalogram || sw.write_kts || sw.write_ktw) return false;
    if (params.epsw != 0.0f || !(params.epss > 0.0f && params.epss < 1.0f)) return false;
    const int P = params.npoints;
    if (P % kSplineLanes != 0 || P > points_allocated) return false;
    if (sw.logint) return true;
    // integrate_both's plan is usable for more than two strictly increasing
    // scales without debug level 3: no equal neighbours, every pivot above 1,
    // every bracket of positive width.
    if (sw.debug > 2) return false;
    float table[kMaxDil];
    const int n = run_scales(table);
    if (n <= 2) return false;
    for (int k = 1; k < n; ++k)
        if (!(table[k] > table[k - 1])) return false;
    return true;
}

void reconstruct_strong() {
    weak_formed = integrate_both();
    if (!weak_formed) integrate_columns(STRONG, sigh.get());
}

void retransform_strong() { retransform(sigh.get()); }

void strong_amplitudes() {
    kurtosis_from_sums(retransform_sums, kurth.get());
    smax = maxmin(sigh.get(), params.npoints, &smin);
    if (sw.debug) std::printf("\nsmax:%-15.7G smin:%-15.7G\n", smax, smin);
}

void reconstruct_weak() {
    const int P = params.npoints;
    if (weak_formed)
        for (int t = 0; t < P; ++t) progress_advance();
    else
        integrate_columns(WEAK, weak_integrals());
    weak_formed = false;
    if (!sw.integrate2d) return;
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
    kurtosis_from_sums(retransform_sums, kurtl.get());
}
