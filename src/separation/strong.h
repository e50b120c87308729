#pragma once
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/complex.h"
#include "numeric/stats.h"
#include "wavelet/condition.h"

extern float wmax, wmin;
extern float thr_high, thr_low;
extern float minv;
extern Cpx strong_fill;  // what every rejected coefficient of the strong signal becomes

// Amplitudes of columns first .. first + npoints - 1 of every row, scaled by
// the root of the scale, and with H or L their kurtosis into kurt; one
// progress step per scale.
void scale_kurtosis(const Rows<Cpx>& rows, int first, float* kurt);
// Reads siga: kurto (H or L) from its amplitudes, wmin/wmax (and their line).
void amplitude_pass();
// Asks for epss on stderr/stdin while it lies outside (0, 1).
void threshold_prompt();
// Sets thr_high = wmax * epss and thr_low = wmax * epsw (thr_low is read by
// the weak selection) and strong_fill. The coefficients themselves are chosen
// later, column by column, by strong_coefficient.
void select_strong();

// Which coefficients may serve as the fill under switch N.
enum FillCandidates { FILL_AT_MOST_HIGH, FILL_INSIDE_BAND, FILL_OUTSIDE_BAND };
// The candidate of smallest modulus (its modulus into minv), or 0 + 0i
// without switch N or without any candidate.
Cpx smallest_candidate(FillCandidates which);

// A kept coefficient: ((1 / scale) * c) / recon_const, three single steps.
inline Cpx kept_coefficient(Cpx c, float scale) {
    const float inv = 1.0f / scale;
    return Cpx{(inv * c.re) / recon_const, (inv * c.im) / recon_const};
}

// Strong-signal coefficient of scale k at point t: the scaled coefficient
// where the selection keeps it, the fill elsewhere. The reconstruction asks
// for it column by column instead of keeping a whole table of them.
inline Cpx strong_coefficient(int k, int t) {
    const Cpx c = siga[k][t];
    bool strong;
    if (xused) {
        strong = cmag(c) > thr_high && dilzero[k] == 0;
    } else if (sw.psf) {
        const Cpx m = sigm[k][t];
        strong = cmag(m) > thr_mask && std::fabs(cphase_deg(c) - cphase_deg(m)) < params.angle;
    } else {
        strong = cmag(c) > thr_high;
    }
    return strong ? kept_coefficient(c, scales[k]) : strong_fill;
}
