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

// Whether every lane of a comparison's mask is set.
inline bool all_lanes(lanes8i mask) {
#if defined(KELVOR_LANES_V3)
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xff;
#else
    int set = 0;
    for (int l = 0; l < 8; ++l) set += mask[l] != 0;
    return set == 8;
#endif
}

// Whether any lane of a comparison's mask is set.
inline bool any_lane(lanes8i mask) {
#if defined(KELVOR_LANES_V3)
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
#else
    int set = 0;
    for (int l = 0; l < 8; ++l) set |= mask[l];
    return set != 0;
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

// Square root in double rounded to single, lane by lane. Double carries more
// than twice float's precision plus two bits, so rounding the double root
// to float gives the correctly rounded float root (compared over all 2^32
// floats: no difference; GCC narrows the scalar form the same way): the
// single-precision root instruction gives the same bits.
inline lanes8 root8(lanes8 ss) {
#if defined(KELVOR_LANES_V3)
    return _mm256_sqrt_ps(ss);
#else
    lanes8 r;
    for (int l = 0; l < 8; ++l) r[l] = static_cast<float>(std::sqrt(static_cast<double>(ss[l])));
    return r;
#endif
}

// cmag of eight coefficients.
inline lanes8 cmag8(lanes8 re, lanes8 im) { return root8(sumsq8(re, im)); }

// p[l * stride] for the eight lanes l.
inline lanes8 gather8(const float* p, std::size_t stride) {
    lanes8 v;
    for (int l = 0; l < 8; ++l) v[l] = p[l * stride];
    return v;
}

// col[c][l] = p[l * stride + c]: eight columns of eight rows, turned.
inline void transpose8(const float* p, std::size_t stride, lanes8* col) {
#if defined(KELVOR_LANES_V3)
    __m256 r[8];
    for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_ps(p + l * stride);
    const __m256 a0 = _mm256_unpacklo_ps(r[0], r[1]), a1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 a2 = _mm256_unpacklo_ps(r[2], r[3]), a3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 a4 = _mm256_unpacklo_ps(r[4], r[5]), a5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 a6 = _mm256_unpacklo_ps(r[6], r[7]), a7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 b0 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b1 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b2 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b3 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b4 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b5 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b6 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b7 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(3, 2, 3, 2));
    col[0] = _mm256_permute2f128_ps(b0, b4, 0x20);
    col[1] = _mm256_permute2f128_ps(b1, b5, 0x20);
    col[2] = _mm256_permute2f128_ps(b2, b6, 0x20);
    col[3] = _mm256_permute2f128_ps(b3, b7, 0x20);
    col[4] = _mm256_permute2f128_ps(b0, b4, 0x31);
    col[5] = _mm256_permute2f128_ps(b1, b5, 0x31);
    col[6] = _mm256_permute2f128_ps(b2, b6, 0x31);
    col[7] = _mm256_permute2f128_ps(b3, b7, 0x31);
#else
    for (int c = 0; c < 8; ++c) col[c] = gather8(p + c, stride);
#endif
}
