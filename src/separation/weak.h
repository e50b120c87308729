#pragma once
#include "separation/strong.h"

extern Cpx weak_fill;  // what every rejected coefficient of the weak signal becomes

// Sets weak_fill (reads the thresholds select_strong set) and writes its debug
// lines; the coefficients are chosen by weak_coefficient as they are integrated.
void select_weak();

// Whether the weak selection keeps the coefficient of scale k at point t.
inline bool is_weak(int k, int t) {
    const Cpx c = siga[k][t];
    if (xused && sw.bandstop) {
        const float m = cmag(c);
        return (m > thr_high || m < thr_low) && dilzero[k] == 0;
    }
    if (xused) {
        const float m = cmag(c);
        return thr_low <= m && m <= thr_high && dilzero[k] == 0;
    }
    if (sw.bandstop) {
        const float m = cmag(c);
        return m > thr_high || m < thr_low;
    }
    if (sw.psf) {
        const Cpx m = sigm[k][t];
        return cmag(m) <= thr_mask || std::fabs(cphase_deg(c) - cphase_deg(m)) >= params.angle;
    }
    const float m = cmag(c);
    return thr_low <= m && m <= thr_high;
}

// Weak-signal coefficient of scale k at point t, counting it in histl when kept.
inline Cpx weak_coefficient(int k, int t) {
    if (is_weak(k, t)) {
        ++histl[k];
        return kept_coefficient(siga[k][t], scales[k]);
    }
    return weak_fill;
}
