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

// Modulus, fused single sum of squares, root in double rounded to single.
// Inline: it runs for every coefficient several times per file.
inline float cmag(Cpx c) {
    const float ss = fused_mul_add(c.re, c.re, c.im * c.im);
    return static_cast<float>(std::sqrt(static_cast<double>(ss)));
}
// Phase in degrees, atan2 in double, -180 .. 180.
float cphase_deg(Cpx c);
