#include "separation/weak.h"

#include <cfloat>
#include <cstdio>

Cpx weak_fill{0.0f, 0.0f};

void select_weak() {
    const int F = params.ndil;
    const int P = params.npoints;

    // With no candidate the fill stays 0 + 0i.
    weak_fill = Cpx{0.0f, 0.0f};
    if (sw.use_minv) {
        minv = FLT_MAX;
        for (int k = 0; k < F; ++k) {
            if (xused && dilzero[k] == 0) continue;  // only listed dilations offer candidates
            for (int t = 0; t < P; ++t) {
                const float m = cmag(siga[k][t]);
                const bool candidate = sw.bandstop ? (thr_low < m && m < thr_high) : (m > thr_high || m < thr_low);
                if (candidate && m < minv) {
                    minv = m;
                    weak_fill = siga[k][t];
                }
            }
        }
        if (!xused && sw.debug) std::printf("minv low/bp/bs:%f\n", minv);
    }
    if (!xused && sw.bandstop && sw.debug) std::puts("bandstop");
}
