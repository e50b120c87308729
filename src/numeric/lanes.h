#pragma once
// Eight single-precision lanes for the loops that run once per coefficient.
// Every lane performs exactly the IEEE operations of the scalar code it
// replaces (element-wise +, -, *, /, fused multiply-add, square root in
// double), so results are the same bit for bit; only the count of
// instructions changes. Without AVX2/FMA the helpers fall back to scalar code.
#include <cmath>
#include <cstring>

#include "numeric/complex.h"
#include "numeric/stats.h"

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

typedef float lanes8 __attribute__((vector_size(32)));
typedef int lanes8i __attribute__((vector_size(32)));

inline lanes8 load8(const float* p) {
    lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(float* p, lanes8 v) { std::memcpy(p, &v, sizeof v); }
inline lanes8 splat8(float v) { return lanes8{v, v, v, v, v, v, v, v}; }

// a * b + c rounded once, lane by lane.
inline lanes8 fma8(lanes8 a, lanes8 b, lanes8 c) {
#if defined(__AVX2__) && defined(__FMA__)
    return _mm256_fmadd_ps(a, b, c);
#else
    lanes8 r;
    for (int l = 0; l < 8; ++l) r[l] = std::fmaf(a[l], b[l], c[l]);
    return r;
#endif
}

// Real and imaginary parts of c[0..7].
inline void split8(const Cpx* c, lanes8* re, lanes8* im) {
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 a = _mm256_loadu_ps(&c[0].re);
    const __m256 b = _mm256_loadu_ps(&c[4].re);
    // The shuffles leave the pairs in the order 0 1 4 5 2 3 6 7; the
    // 64-bit permutation puts them back in order.
    const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    *re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
    *im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
#else
    for (int l = 0; l < 8; ++l) {
        (*re)[l] = c[l].re;
        (*im)[l] = c[l].im;
    }
#endif
}

// cmag of eight coefficients: fused single sum of squares, root in double.
inline lanes8 cmag8(lanes8 re, lanes8 im) {
    const lanes8 ss = fma8(re, re, im * im);
#if defined(__AVX2__) && defined(__FMA__)
    const __m256d lo = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(ss)));
    const __m256d hi = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(ss, 1)));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
#else
    lanes8 r;
    for (int l = 0; l < 8; ++l) r[l] = static_cast<float>(std::sqrt(static_cast<double>(ss[l])));
    return r;
#endif
}

// out[t] = cmag(row[t]) for t < n, eight at a time.
inline void moduli(const Cpx* row, int n, float* out) {
    int t = 0;
    for (; t + 8 <= n; t += 8) {
        lanes8 re, im;
        split8(row + t, &re, &im);
        store8(out + t, cmag8(re, im));
    }
    for (; t < n; ++t) out[t] = cmag(row[t]);
}
