#pragma once
#include "separation/strong.h"

extern thread_local constinit Cpx weak_fill;  // what every rejected coefficient of the weak signal becomes

// Sets weak_fill (reads the thresholds select_strong set) and writes its debug
// lines; the coefficients are chosen by weak_coefficient as they are integrated.
void select_weak();
// The fill coefficient select_weak finds (sets minv as it does), without its lines.
Cpx weak_fill_coefficient();

// Which rule the weak selection applies to row k: with an X list only the
// listed dilations, band-stop under J, else the phase rule under --MASKFN=, else
// band-pass.
inline RowRule weak_row_rule(int k) {
    if (xused) return dilzero[k] != 0 ? RULE_NONE : sw.bandstop ? RULE_STOP : RULE_BAND;
    if (sw.bandstop) return RULE_STOP;
    return sw.psf ? RULE_PHASE : RULE_BAND;
}

// Whether the weak selection keeps the coefficient of scale k at point t.
inline bool is_weak(int k, int t) {
    const float ss = cmag_squared(siga[k][t]);
    switch (weak_row_rule(k)) {
    case RULE_BAND:
        return band_keeps(ss, row_low_ss[k], row_high_ss[k]);
    case RULE_STOP:
        return stop_keeps(ss, row_low_ss[k], row_high_ss[k]);
    case RULE_PHASE:
        return phase_rejects(siga[k][t], sigm[k][t]);
    default:
        return false;
    }
}

// Weak-signal coefficient of scale k at point t, counting it in histl when kept.
inline Cpx weak_coefficient(int k, int t) {
    if (is_weak(k, t)) {
        ++histl[k];
        return kept_coefficient(siga[k][t], scales[k]);
    }
    return weak_fill;
}
