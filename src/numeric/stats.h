#pragma once
#include <cmath>

#include "numeric/complex.h"
#include "numeric/fused.h"

struct Moments {
    float mean;
    float variance;
    float skewness;
    float kurtosis;  // fourth standardised moment minus 3
    float adev;
    float sdev;
};

// Largest of values[0..n-1]; stores the smallest in *min. Strict tests, so a
// NaN never becomes an extreme; n <= 0 leaves the start values.
float maxmin(const float* values, int n, float* min);

// First four moments, mean absolute and standard deviation, single precision.
// Ends the run (status 5) for n <= 1 or a variance <= 0.
void moment(const float* values, int n, Moments* out);

// The sums moment forms from its n values, each added in index order: the
// values, then over the residuals r = value - sum / n: |r|, r, r^2, r^2 r, r^2 r^2.
struct MomentSums {
    float sum, sabs, s1, s2, s3, s4;
};
MomentSums moment_sums(const float* values, int n);
// moment_sums of one scale's amplitudes (cmag(row[t]) / kAmpDivisor) * root,
// t < n, into sums[k]. Called for k = 0 .. count - 1 in turn: the scales are
// gathered eight at a time and summed side by side in lanes, each lane in
// index order, so sums[k] is complete once k is the last of its eight or count - 1.
void amplitude_sums(const Cpx* row, int n, float root, int k, int count, MomentSums* sums);
// The rest of moment for sums formed beforehand: the same lines, checks and
// results as moment(values, n, out) would give at this point.
void moment_from_sums(const MomentSums& sums, int n, Moments* out);

// Modulus, fused single sum of squares, root in double rounded to single.
// Inline: it runs for every coefficient several times per file.
inline float cmag(Cpx c) {
    const float ss = fused_mul_add(c.re, c.re, c.im * c.im);
    return static_cast<float>(std::sqrt(static_cast<double>(ss)));
}
// Square roots in double rounded to single never decrease as their argument
// grows (checked over every float by test_stats), so a test of cmag against a
// threshold t is a test of the fused sum of squares against a bound found
// once:  cmag > t  <=>  ss > squared_at_most(t),  cmag <= t  <=>  ss <=
// squared_at_most(t),  cmag >= t  <=>  ss >= squared_at_least(t),  cmag < t
// <=>  ss < squared_at_least(t), NaNs and infinities included.
// Largest ss in [+0, +inf] whose root is <= t (-1 when none is, NaN for NaN t).
float squared_at_most(float t);
// Smallest ss in [+0, +inf] whose root is >= t (NaN for NaN t).
float squared_at_least(float t);
// The sum of squares that cmag takes the root of.
inline float cmag_squared(Cpx c) { return fused_mul_add(c.re, c.re, c.im * c.im); }

// Phase in degrees, atan2 in double, -180 .. 180.
float cphase_deg(Cpx c);
