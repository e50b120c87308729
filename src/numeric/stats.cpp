#include "numeric/stats.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/kernels.h"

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
        location_line(SITE_MOMENT);
        fatal_exit(5);
    }
    // A scratch of n values is obtained and released as always: its notes and
    // its out-of-memory end are part of the output. Nothing reads residuals
    // back, so it is never written (and its pages never cost memory).
    const long bytes = static_cast<long>(n) * 4;
    note_alloc(bytes);
    const auto unused = obtain<float>(n, "moment() %ld", SITE_MOMENT);
    const float fn = static_cast<float>(n);

    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += values[i];
    const float mean = sum / fn;
    float sums[5];
    residual_sums(values, n, mean, sums);
    const float sabs = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
    const float adev = sabs / fn;
    const float fn1 = static_cast<float>(n - 1);
    const float vp = s2 / fn1;
    const float vc = (s2 - s1 * s1 / fn) / fn1;
    const float variance = (vp + vc) * 0.5f;
    // A NaN variance passes on into the results.
    if (variance <= 0.0f) {
        report_msg("PANIC: Skewness and Kurtosis not defined for a variance of 0.\n");
        location_line(SITE_MOMENT_VARIANCE);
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
