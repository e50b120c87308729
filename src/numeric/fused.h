#pragma once
// a * b + c rounded once, for code built for any x86-64.
#include <cstdint>
#include <cstring>

// Without the FMA instruction std::fmaf is a call into the math library.
// This computes the same single-rounded result inline: the product of two
// floats is exact in double, the double sum's error is exact (two-sum), and
// an inexact sum is moved to the odd neighbour on the side of the exact value
// (round to odd). Rounding that to float is then the correct rounding of
// a * b + c, because double carries more than two bits beyond float at every
// exponent floats reach. Infinities and NaNs pass through the plain sum.
inline float fused_mul_add(float a, float b, float c) {
#if defined(__FMA__)
    return __builtin_fmaf(a, b, c);
#else
    const double p = static_cast<double>(a) * static_cast<double>(b);
    const double cd = c;
    double s = p + cd;
    const double bv = s - p;
    const double e = (p - (s - bv)) + (cd - bv);
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    if ((e > 0.0 || e < 0.0) && (bits & 1u) == 0) {
        bits += ((e > 0.0) == (s > 0.0)) ? 1 : static_cast<uint64_t>(-1);
        std::memcpy(&s, &bits, sizeof s);
    }
    return static_cast<float>(s);
#endif
}

#if defined(__AVX__)
#include <immintrin.h>
#endif

// glibc's exp and atan2 wrappers are legacy SSE code: entered while the
// upper halves of the AVX registers are in use, they run several times
// slower. Called right before such a library call; a no-op without AVX.
inline void clear_upper_lanes() {
#if defined(__AVX__)
    _mm256_zeroupper();
#endif
}
