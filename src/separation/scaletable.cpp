#include "separation/scaletable.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/stats.h"

thread_local int nmin = -1, nmax = -1;

namespace {

// The scale whose wavelet frequency lies nearest to freq; of equal distances
// the lower index. -1 when no distance is finite (no scale, or every one
// infinite or not a number).
int nearest_scale(float freq) {
    int best = -1;
    float distance = FLT_MAX;
    for (int k = 0; k < params.ndil; ++k) {
        const float d = std::fabs(wfreq[k] - freq);
        if (d < distance) {
            best = k;
            distance = d;
        }
    }
    return best;
}

}  // namespace

void build_scale_table() {
    const int F = params.ndil;
    const float g1000 = w0_over_2pi * 1000.0f;
    for (int k = 0; k < F; ++k) wfreq[k] = (g1000 / scales[k]) / params.dt;

    nmin = nearest_scale(kFreqLow);
    nmax = nearest_scale(kFreqHigh);
    if (nmin < 0 || nmax < 0) {
        report_msg("PANIC: Error when computing nmin/nmax: %d/%d\n", nmin, nmax);
        fatal_exit(5);
    }
}

void sdev_normalise() {
    const int F = params.ndil;
    const int P = params.npoints;
    if (sw.debug) std::fputs("sdev norm ", stdout);
    note_alloc(4L * P);
    auto moduli = obtain<float>(P, "sdev data %ld", SITE_SDEV_MODULI);
    note_alloc(4L * F);
    sdev = obtain<float>(F, "sdev %ld", SITE_SDEV);
    for (int k = 0; k < F; ++k) {
        for (int t = 0; t < P; ++t) moduli[t] = cmag(siga[k][t]);
        Moments m;
        moment(moduli.get(), P, &m);
        // An overflowed deviation would divide the row to zeros: it is left
        // undefined instead, so the check of the largest modulus ends the run.
        sdev[k] = std::isfinite(m.sdev) ? m.sdev : NAN;
    }
    if (sw.sdevnorm > 1) {
        if (sw.debug) std::puts("mult");
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                siga[k][t].re = siga[k][t].re * sdev[k];
                siga[k][t].im = siga[k][t].im * sdev[k];
            }
    } else {
        if (sw.debug) std::puts("div");
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                siga[k][t].re = siga[k][t].re / sdev[k];
                siga[k][t].im = siga[k][t].im / sdev[k];
            }
    }
}
