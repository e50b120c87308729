#pragma once
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/complex.h"
#include "numeric/kernels.h"
#include "numeric/stats.h"
#include "wavelet/condition.h"

#include "separation/rules.h"

extern thread_local constinit float wmax, wmin;
extern thread_local constinit float thr_high, thr_low;
// thr_high, thr_low and thr_mask as bounds on the sum of squares (rules.h),
// set by select_strong.
extern thread_local constinit float high_ss, low_ss, mask_ss;
// Each row's own thr_high and thr_low and their bounds: the same on every
// row, or with --SIGNIF= each scale's significance levels.
extern thread_local constinit float row_thr_high[kMaxDil], row_thr_low[kMaxDil];
extern thread_local constinit float row_high_ss[kMaxDil], row_low_ss[kMaxDil];
extern thread_local constinit float minv;
extern thread_local constinit Cpx strong_fill;  // what every rejected coefficient of the strong signal becomes

// Kurtosis of every scale's amplitudes from their moment sums (with H or L;
// see amplitude_sums) into kurt; one progress step per scale either way.
void kurtosis_from_sums(const MomentSums* sums, float* kurt);
// Reads siga: kurto (H or L) from its amplitudes, wmin/wmax (and their line).
void amplitude_pass();
// Asks for epss on stderr/stdin while it lies outside (0, 1).
void threshold_prompt();
// Sets thr_high = wmax * epss and thr_low = wmax * epsw (thr_low is read by
// the weak selection), or with --SIGNIF= each scale's levels, and strong_fill. The coefficients themselves are chosen
// later, column by column, by strong_coefficient.
void select_strong();

// Which coefficients may serve as the fill under switch N.
enum FillCandidates { FILL_AT_MOST_HIGH, FILL_INSIDE_BAND, FILL_OUTSIDE_BAND };
// The candidate of smallest modulus (its modulus into minv), or 0 + 0i
// without switch N or without any candidate.
Cpx smallest_candidate(FillCandidates which);

// A kept coefficient: kept_part of both parts.
inline Cpx kept_coefficient(Cpx c, float scale) { return Cpx{kept_part(c.re, scale), kept_part(c.im, scale)}; }

// The phase rule (--MASKFN=): the mask coefficient's modulus above thr_mask
// and the two phases less than the angle apart.
inline bool phase_keeps(Cpx c, Cpx mask) {
    return strong_keeps(cmag_squared(mask), mask_ss) && std::fabs(cphase_deg(c) - cphase_deg(mask)) < params.angle;
}
// The weak side of the phase rule: the mask modulus at most thr_mask or the
// phases the angle apart or more. Not the mere negation: a NaN compares false
// both ways.
inline bool phase_rejects(Cpx c, Cpx mask) {
    return cmag_squared(mask) <= mask_ss || std::fabs(cphase_deg(c) - cphase_deg(mask)) >= params.angle;
}

// Which rule the strong selection applies to row k: with an X list only the
// listed dilations are candidates, else the phase rule under --MASKFN=, else the
// plain rule.
inline RowRule strong_row_rule(int k) {
    if (xused) return dilzero[k] == 0 ? RULE_STRONG : RULE_NONE;
    return sw.psf ? RULE_PHASE : RULE_STRONG;
}

// Whether the strong selection keeps the coefficient of scale k at point t.
inline bool is_strong(int k, int t) {
    const RowRule rule = strong_row_rule(k);
    if (rule == RULE_PHASE) return phase_keeps(siga[k][t], sigm[k][t]);
    return rule == RULE_STRONG && strong_keeps(cmag_squared(siga[k][t]), row_high_ss[k]);
}

// Strong-signal coefficient of scale k at point t: the scaled coefficient
// where the selection keeps it, the fill elsewhere. The reconstruction asks
// for it column by column instead of keeping a whole table of them.
inline Cpx strong_coefficient(int k, int t) {
    return is_strong(k, t) ? kept_coefficient(siga[k][t], scales[k]) : strong_fill;
}
