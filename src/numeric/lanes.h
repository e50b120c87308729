// Eight single-precision lanes for the loops that run once per coefficient.
// Every lane performs exactly the IEEE operations of the scalar code it
// replaces (element-wise +, -, *, /, fused multiply-add, square root in
// double), so results are the same bit for bit; only the count of
// instructions changes.
//
// Included by numeric/kernels.cpp once per instruction set, each time inside
// that set's namespace (no include guard on purpose): with KELVOR_LANES_V3
// defined the helpers use AVX2 and FMA instructions, otherwise plain code
// that any x86-64 runs. The includer has included <cmath>, <cstring> and
// <immintrin.h> beforehand, and numeric/complex.h and numeric/fused.h.

typedef float lanes8 __attribute__((vector_size(32)));
typedef int lanes8i __attribute__((vector_size(32)));

inline lanes8 load8(const float* p) {
    lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(float* p, lanes8 v) { std::memcpy(p, &v, sizeof v); }
inline lanes8 splat8(float v) { return lanes8{v, v, v, v, v, v, v, v}; }

// a * b + c rounded once.
inline float fma1(float a, float b, float c) {
#if defined(KELVOR_LANES_V3)
    return __builtin_fmaf(a, b, c);
#else
    return fused_mul_add(a, b, c);
#endif
}

// a * b + c rounded once, lane by lane.
inline lanes8 fma8(lanes8 a, lanes8 b, lanes8 c) {
#if defined(KELVOR_LANES_V3)
    return _mm256_fmadd_ps(a, b, c);
#else
    lanes8 r;
    for (int l = 0; l < 8; ++l) r[l] = fused_mul_add(a[l], b[l], c[l]);
    return r;
#endif
}

// Before a call into glibc's SSE exp or atan2 (see clear_upper_lanes).
inline void leave_wide_lanes() {
#if defined(KELVOR_LANES_V3)
    _mm256_zeroupper();
#endif
}

// Real and imaginary parts of c[0..7].
inline void split8(const Cpx* c, lanes8* re, lanes8* im) {
#if defined(KELVOR_LANES_V3)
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

// The fused single sum of squares of cmag, eight at a time.
inline lanes8 sumsq8(lanes8 re, lanes8 im) { return fma8(re, re, im * im); }

// Square root in double rounded to single, lane by lane.
inline lanes8 root8(lanes8 ss) {
#if defined(KELVOR_LANES_V3)
    const __m256d lo = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(ss)));
    const __m256d hi = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(ss, 1)));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
#else
    lanes8 r;
    for (int l = 0; l < 8; ++l) r[l] = static_cast<float>(std::sqrt(static_cast<double>(ss[l])));
    return r;
#endif
}

// cmag of eight coefficients.
inline lanes8 cmag8(lanes8 re, lanes8 im) { return root8(sumsq8(re, im)); }
