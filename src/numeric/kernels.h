#pragma once
// The loops that run once per coefficient, built twice: for any x86-64
// (isa_base) and for CPUs with AVX2 and FMA (isa_v3). Both run the same IEEE
// operations in the same order, so they give the same bits; the wider one is
// chosen at run time when the CPU has it. The wrappers below are what the
// rest of the program calls; tests call the two sets directly.
#include <cstddef>
#include <cstdint>

#include "numeric/complex.h"
#include "numeric/stats.h"

struct SplinePlan;

// How a row of coefficients is selected (separation/rules.h): nothing kept,
// the strong rule, the weak band-pass or band-stop rule, or the phase rule
// (which select_row leaves to the scalar code: it needs the mask).
enum RowRule { RULE_NONE, RULE_STRONG, RULE_BAND, RULE_STOP, RULE_PHASE };

namespace isa_base {
#include "numeric/kernel_decls.inc"
}
namespace isa_v3 {
#include "numeric/kernel_decls.inc"
}

// Whether this CPU runs the isa_v3 kernels (AVX2 and FMA). The environment
// variable KELVOR_BASELINE_ISA set to 1 keeps to isa_base, for comparisons.
bool use_isa_v3();

#define KELVOR_DISPATCH(name, params, args) \
    inline void name params { use_isa_v3() ? isa_v3::name args : isa_base::name args; }
KELVOR_DISPATCH(moduli, (const Cpx* row, int n, float* out), (row, n, out))
KELVOR_DISPATCH(square_extremes, (const Cpx* row, int n, float* hi, float* lo), (row, n, hi, lo))
KELVOR_DISPATCH(copy_square_extremes, (const Cpx* from, int n, Cpx* to, float* hi, float* lo),
                (from, n, to, hi, lo))
KELVOR_DISPATCH(select_row,
                (const Cpx* row, int groups, float scale, RowRule rule, float high, float low, float fill,
                 float* dest, std::size_t stride, uint32_t* kept),
                (row, groups, scale, rule, high, low, fill, dest, stride, kept))
KELVOR_DISPATCH(select_row_both,
                (const Cpx* row, int groups, float scale, RowRule strong_rule, RowRule weak_rule, float high,
                 float low, float strong_fill, float weak_fill, float* strong_dest, float* weak_dest,
                 std::size_t stride, uint32_t* weak_kept),
                (row, groups, scale, strong_rule, weak_rule, high, low, strong_fill, weak_fill, strong_dest,
                 weak_dest, stride, weak_kept))
KELVOR_DISPATCH(scaled_amplitudes, (const Cpx* row, int n, float root, float* amp), (row, n, root, amp))
KELVOR_DISPATCH(moment_sums8, (const float* rows, int n, MomentSums* sums), (rows, n, sums))
KELVOR_DISPATCH(spline_lanes,
                (const SplinePlan* plan, const float* y, float* work_u, float* work_y2, float* work_z, float* out),
                (plan, y, work_u, work_y2, work_z, out))
KELVOR_DISPATCH(residual_sums, (const float* values, int n, float mean, float* sums), (values, n, mean, sums))
KELVOR_DISPATCH(band_product,
                (const Cpx* spectrum, const float* filt, int lo, int hi, float fN, bool power_of_two, Cpx* fin),
                (spectrum, filt, lo, hi, fN, power_of_two, fin))
KELVOR_DISPATCH(filter_values,
                (int j0, int j1, int N, float s, float w0, float sigma, double amp, double cutoff, float* out),
                (j0, j1, N, s, w0, sigma, amp, cutoff, out))
// Returns a value, so written out rather than by KELVOR_DISPATCH.
inline int compact_row(const Cpx* row, int groups, float bound, int first_block, float* re, float* sums,
                       int32_t* blocks, float* hi, float* lo, bool stream) {
    return use_isa_v3() ? isa_v3::compact_row(row, groups, bound, first_block, re, sums, blocks, hi, lo, stream)
                        : isa_base::compact_row(row, groups, bound, first_block, re, sums, blocks, hi, lo, stream);
}
KELVOR_DISPATCH(select_compact_both,
                (const float* re, int first_block, int groups, const float* sums, const int32_t* blocks,
                 long* cursor, long end, float scale, RowRule strong_rule, RowRule weak_rule, float high, float low,
                 float weak_fill, float* strong_dest, uint8_t* strong_written, float* weak_dest, std::size_t stride,
                 uint32_t* weak_kept),
                (re, first_block, groups, sums, blocks, cursor, end, scale, strong_rule, weak_rule, high, low,
                 weak_fill, strong_dest, strong_written, weak_dest, stride, weak_kept))
#undef KELVOR_DISPATCH
