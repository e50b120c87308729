#include "numeric/logint.h"

#include <cmath>

// y dx = y x d(ln x): on a geometric table ln x is evenly spaced, so the
// integral is a weighted sum of y x with one step du for every interval.
// For an integrand that fades out at both ends of the table (a sine inside
// the band of a wavelet transform) the trapezoid rule is exact up to an
// error that falls faster than any power of du; its equal inner weights
// also keep a coarse table free of the odd/even ripple of higher rules.
float int_logscale(const float* x, const float* y, int n) {
    if (n < 2) return 0.0f;
    const float du = static_cast<float>(std::log(static_cast<double>(x[n - 1]) / static_cast<double>(x[0])) /
                                        static_cast<double>(n - 1));
    // The inner points in eight partial sums, each in index order, added
    // pairwise at the end: a fixed order of plain products and sums (no
    // fused step, which would be a library call on CPUs without FMA), the
    // same on every machine, and a loop that runs as vectors.
    constexpr int kParts = 8;
    float part[kParts] = {};
    int k = 1;
    for (; k + kParts <= n - 1; k += kParts)
        for (int j = 0; j < kParts; ++j) part[j] = part[j] + y[k + j] * x[k + j];
    for (int j = 0; k < n - 1; ++k, ++j) part[j] = part[j] + y[k] * x[k];
    const float inner = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
    const float ends = 0.5f * (y[0] * x[0]) + 0.5f * (y[n - 1] * x[n - 1]);
    return (ends + inner) * du;
}
