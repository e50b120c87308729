#include "numeric/stats.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/lanes.h"

float maxmin(const float* values, int n, float* min) {
    float lo = 3.4028235e38f;
    float hi = -3.4028235e38f;
    *min = lo;
    // Strict comparisons: a NaN never replaces an extreme.
    for (int i = 0; i < n; ++i) {
        if (lo > values[i]) lo = values[i];
        if (hi < values[i]) hi = values[i];
    }
    *min = lo;
    if (sw.debug > 2) std::fprintf(stderr, "maxmin() max:%-15.7G min:%-15.7G\n", hi, lo);
    return hi;
}

void moment(const float* values, int n, Moments* out) {
    if (n <= 1) {
        report_msg("PANIC: moment() not defined for scalar data.\n");
        location_line(556);
        fatal_exit(5);
    }
    const long bytes = static_cast<long>(n) * 4;
    note_alloc(bytes);
    auto r = obtain<float>(n, "moment() %ld", 556);
    const float fn = static_cast<float>(n);

    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += values[i];
    const float mean = sum / fn;
    // One pass for the five sums over the residuals: each sum still adds its
    // terms in index order, but the five chains overlap instead of following
    // one another.
    float sabs = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float ri = values[i] - mean;
        r[i] = ri;
        sabs += std::fabs(ri);
        const float r2 = ri * ri;
        s2 += r2;
        s3 = std::fmaf(r2, ri, s3);
        s4 = std::fmaf(r2, r2, s4);
        // The residual sum corrects the rounding of the mean (two-pass estimate).
        s1 += ri;
    }
    const float adev = sabs / fn;
    const float fn1 = static_cast<float>(n - 1);
    const float vp = s2 / fn1;
    const float vc = (s2 - s1 * s1 / fn) / fn1;
    const float variance = (vp + vc) * 0.5f;
    // A NaN variance passes on into the results.
    if (variance <= 0.0f) {
        report_msg("PANIC: Skewness and Kurtosis not defined for a variance of 0.\n");
        location_line(599);
        fatal_exit(5);
    }
    const float sdev = static_cast<float>(std::sqrt(static_cast<double>(variance)));

    out->mean = mean;
    out->variance = variance;
    out->skewness = s3 / (((fn * sdev) * sdev) * sdev);
    out->kurtosis = s4 / ((((fn * sdev) * sdev) * sdev) * sdev) - 3.0f;
    out->adev = adev;
    out->sdev = sdev;
    if (sw.debug > 3) std::fprintf(stderr, "Freeing %ld bytes memory.\n", bytes);
}

float cphase_deg(Cpx c) {
    clear_upper_lanes();
    const double ph = std::atan2(static_cast<double>(c.im), static_cast<double>(c.re));
    return static_cast<float>(ph * 180.0 / 3.141592653589793);
}
