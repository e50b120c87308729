#include "separation/reconstruct.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"

float smax = 0.0f, smin = 0.0f;

namespace {

// Every integral of a reconstruction shares the scale table as abscissae.
SplinePlan plan;

// Integral over the scales of the real parts of coefficient column t.
float integrate_scales(const Rows<Cpx>& rows, int t) {
    const int F = params.ndil;
    for (int k = 0; k < F; ++k) iv[k] = rows[k][t].re;
    return int_planned(&plan, scales, iv.get());
}

// Amplitudes of the window columns of a re-transform, scaled by the root of
// the scale, and the kurtosis of every scale when a kurtosis file is wanted.
void retransform_amplitudes(float* kurt) {
    const int F = params.ndil;
    const int P = params.npoints;
    const int h = P / 2;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) amor[k][t] = cmag(sig2[k][h + t]) / kAmpDivisor;
    const bool kurtosis = sw.write_kts || sw.write_ktw;
    for (int k = 0; k < F; ++k) {
        progress_advance();
        const float root = static_cast<float>(std::sqrt(static_cast<double>(scales[k])));
        float* row = amor[k].get();
        for (int t = 0; t < P; ++t) row[t] = row[t] * root;
        if (kurtosis) {
            Moments m;
            moment(row, P, &m);
            kurt[k] = m.kurtosis;
        }
    }
}

}  // namespace

void reconstruct_strong() {
    const int P = params.npoints;
    spline_plan(scales, params.ndil, &plan);
    for (int t = 0; t < P; ++t) {
        progress_advance();
        sigh[t] = integrate_scales(sig3, t);
    }
}

namespace {

// Only the window columns of a re-transform are read, and they stay where
// the whole row would have put them: sig2[k][h + t].
void retransform(const float* signal) {
    sym_extend(signal);
    const int n = params.npoints;
    transform_sig_into(sig2, n / 2, n, n / 2);
}

}  // namespace

void retransform_strong() { retransform(sigh.get()); }

void strong_amplitudes() {
    retransform_amplitudes(kurth.get());
    smax = maxmin(sigh.get(), params.npoints, &smin);
    if (sw.debug) std::printf("\nsmax:%-15.7G smin:%-15.7G\n", smax, smin);
}

void reconstruct_weak() {
    const int P = params.npoints;
    spline_plan(scales, params.ndil, &plan);
    if (!sw.integrate2d) {
        for (int t = 0; t < P; ++t) {
            progress_advance();
            sigl[t] = integrate_scales(sig4, t);
        }
        return;
    }
    for (int t = 0; t < P; ++t) {
        progress_advance();
        interg[t] = integrate_scales(sig4, t);
    }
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
    retransform_amplitudes(kurtl.get());
}
