#include "numeric/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

MomentSums moment_sums(const float* values, int n) {
    MomentSums m{};
    for (int i = 0; i < n; ++i) m.sum += values[i];
    const float mean = m.sum / static_cast<float>(n);
    float sums[5];
    residual_sums(values, n, mean, sums);
    m.sabs = sums[0];
    m.s1 = sums[1];
    m.s2 = sums[2];
    m.s3 = sums[3];
    m.s4 = sums[4];
    return m;
}

namespace {

// amplitude_sums' rows, kept for the next call.
thread_local Held<float> amplitude_rows;
thread_local long amplitude_rows_n = 0;
void release_amplitude_rows() {
    amplitude_rows.reset();
    amplitude_rows_n = 0;
}
const ThreadRecordRelease amplitude_rows_release(release_amplitude_rows);

}  // namespace

void amplitude_sums(const Cpx* row, int n, float root, int k, int count, MomentSums* sums) {
    // Eight rows of n amplitudes; zeroed when obtained, so rows past count hold numbers.
    Held<float>& rows = amplitude_rows;
    long& rows_n = amplitude_rows_n;
    if (rows_n != n) {
        rows = obtain<float>(8L * n, "moment() %ld", SITE_MOMENT);
        std::fill(rows.get(), rows.get() + 8L * n, 0.0f);
        rows_n = n;
    }
    scaled_amplitudes(row, n, root, rows.get() + static_cast<long>(k % 8) * n);
    if (k % 8 == 7 || k == count - 1) {
        MomentSums eight[8];
        moment_sums8(rows.get(), n, eight);
        for (int l = 0; l <= k % 8; ++l) sums[k - k % 8 + l] = eight[l];
    }
}

namespace {

// The checks and the scratch note that come before any value is read. A
// scratch of n values is obtained as always: its note and its out-of-memory
// end are part of the output. Nothing reads residuals back, so it is
// released at once, never written.
void moment_start(int n) {
    if (n <= 1) {
        report_msg("PANIC: moment() not defined for scalar data.\n");
        location_line(SITE_MOMENT);
        fatal_exit(5);
    }
    note_alloc(static_cast<long>(n) * 4);
    obtain<float>(n, "moment() %ld", SITE_MOMENT);
}

// The rest of moment, from its sums.
void moment_finish(const MomentSums& sums, int n, Moments* out) {
    const float fn = static_cast<float>(n);
    const float mean = sums.sum / fn;
    const float sabs = sums.sabs, s1 = sums.s1, s2 = sums.s2, s3 = sums.s3, s4 = sums.s4;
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
    if (sw.debug > 3) std::fprintf(stderr, "Freeing %ld bytes memory.\n", static_cast<long>(n) * 4);
}

}  // namespace

void moment(const float* values, int n, Moments* out) {
    moment_start(n);
    moment_finish(moment_sums(values, n), n, out);
}

void moment_from_sums(const MomentSums& sums, int n, Moments* out) {
    moment_start(n);
    moment_finish(sums, n, out);
}

namespace {

float root_of_bits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}
float from_bits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
constexpr uint32_t kInfBits = 0x7f800000u;  // +inf; non-negative floats ascend with their bits

}  // namespace

float squared_at_most(float t) {
    if (std::isnan(t)) return t;
    if (!(root_of_bits(0) <= t)) return -1.0f;
    if (root_of_bits(kInfBits) <= t) return from_bits(kInfBits);
    uint32_t lo = 0, hi = kInfBits;  // root(lo) <= t < root(hi)
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (root_of_bits(mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return from_bits(lo);
}

float squared_at_least(float t) {
    if (std::isnan(t)) return t;
    if (root_of_bits(0) >= t) return 0.0f;
    uint32_t lo = 0, hi = kInfBits;  // root(lo) < t <= root(hi) = inf
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (root_of_bits(mid) >= t)
            hi = mid;
        else
            lo = mid;
    }
    return from_bits(hi);
}

float cphase_deg(Cpx c) {
    clear_upper_lanes();
    const double ph = std::atan2(static_cast<double>(c.im), static_cast<double>(c.re));
    return static_cast<float>(ph * 180.0 / 3.141592653589793);
}
