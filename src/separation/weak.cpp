#include "separation/weak.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/stats.h"
#include "separation/strong.h"
#include "wavelet/condition.h"

void select_weak() {
    const int F = params.ndil;
    const int P = params.npoints;

    // Rejected coefficients get the fill value; with no candidate it stays 0 + 0i.
    Cpx fill{0.0f, 0.0f};
    if (sw.use_minv) {
        minv = FLT_MAX;
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                float m = cmag(siga[k][t]);
                bool inside = thr_low < m && m < thr_high;
                bool outside = m > thr_high || m < thr_low;
                bool candidate;
                if (xused)
                    candidate = (sw.bandstop ? inside : outside) && dilzero[k] != 0;
                else
                    candidate = sw.bandstop ? inside : outside;
                if (candidate && m < minv) {
                    minv = m;
                    fill = siga[k][t];
                }
            }
        if (!xused && sw.debug) std::printf("minv low/bp/bs:%f\n", minv);
    }

    if (!xused && sw.bandstop && sw.debug) std::puts("bandstop");
    for (int k = 0; k < F; ++k) {
        const float inv_scale = 1.0f / scales[k];
        for (int t = 0; t < P; ++t) {
            const Cpx c = siga[k][t];
            const float m = cmag(c);
            bool weak;
            if (xused && sw.bandstop) {
                weak = (m > thr_high || m < thr_low) && dilzero[k] == 0;
            } else if (xused) {
                weak = thr_low <= m && m <= thr_high && dilzero[k] == 0;
            } else if (sw.bandstop) {
                weak = m > thr_high || m < thr_low;
            } else if (sw.psf) {
                weak = cmag(sigm[k][t]) <= thr_mask ||
                       std::fabs(cphase_deg(c) - cphase_deg(sigm[k][t])) >= params.angle;
            } else {
                weak = thr_low <= m && m <= thr_high;
            }
            if (weak) {
                ++histl[k];
                sig4[k][t] = Cpx{(inv_scale * c.re) / recon_const, (inv_scale * c.im) / recon_const};
            } else {
                sig4[k][t] = fill;
            }
        }
    }
}
