// The per-coefficient kernels exist twice, for any x86-64 and for AVX2 with
// FMA; the program picks one at run time. Both must give the same bits as the
// scalar rules, on the same inputs (the wide set only where the CPU has it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cli/params.h"
#include "numeric/fused.h"
#include "numeric/kernels.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "support.h"

namespace {

bool cpu_has_v3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Values that stress the rules: zeros of both signs, subnormals, huge parts,
// infinities, NaN, and ordinary numbers.
std::vector<float> awkward_values(std::size_t n, unsigned seed) {
    const float special[] = {0.0f, -0.0f, 1.0f, -3.0f, 4097.0f, 59.0f, 1e-30f, -2.5e-38f, 1.4e-45f, 1.7e19f,
                             -3.3e-7f, 0.1f, INFINITY, -INFINITY, NAN, 3.4e38f};
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 2.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i % 7 == 3 ? special[rng() % (sizeof special / sizeof special[0])] : normal(rng);
    return v;
}

// fused_mul_add against the math library's fmaf, which rounds once: random
// bit patterns (all exponents, subnormals, infinities, NaNs) and operands
// whose product nearly cancels the addend or lies half-way between floats.
TEST(Kernels, FusedMultiplyAddRoundsOnce) {
    std::mt19937 rng(7);
    long checked = 0;
    auto check = [&](float a, float b, float c) {
        const float want = std::fmaf(a, b, c), got = fused_mul_add(a, b, c);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << a << " " << b << " " << c;
        } else {
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << std::hexfloat << a << " " << b << " " << c;
        }
        ++checked;
    };
    for (int i = 0; i < 2000000; ++i) check(from_bits(rng()), from_bits(rng()), from_bits(rng()));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 2000000; ++i) {
        const float a = unit(rng), b = unit(rng);
        const float p = a * b;
        // -p cancels all but the product's rounding error; -p plus a few ulp, or
        // a shifted addend, puts the exact result next to a rounding boundary.
        check(a, b, -p);
        check(a, b, std::nextafter(-p, 1.0f));
        check(a, b, std::ldexp(p, static_cast<int>(rng() % 60) - 30));
        check(a * 0x1p-120f, b * 0x1p-10f, std::ldexp(unit(rng), -140));  // subnormal results
    }
    const float edge[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.4e-45f, -1.4e-45f, 1.1754942e-38f, 3.4028235e38f,
                          -3.4028235e38f, INFINITY, -INFINITY, NAN, 0x1.000002p0f, 0x1.fffffep-1f};
    for (float a : edge)
        for (float b : edge)
            for (float c : edge) check(a, b, c);
    EXPECT_GT(checked, 8000000);
}

struct KernelOutputs {
    std::vector<float> moduli, extremes, amplitudes, strong, weak, spline, sums;
    std::vector<Cpx> product;
    std::vector<uint32_t> kept;
};

// Every kernel of one set on the same inputs.
template <class Set>
KernelOutputs run_kernels(Set set) {
    KernelOutputs o;
    const std::vector<float> parts = awkward_values(2 * 203, 11);
    std::vector<Cpx> row(203);
    for (std::size_t t = 0; t < row.size(); ++t) row[t] = Cpx{parts[2 * t], parts[2 * t + 1]};
    const int n = static_cast<int>(row.size());

    o.moduli.resize(n);
    set.moduli(row.data(), n, o.moduli.data());
    float hi = -3.4028235e38f, lo = 3.4028235e38f;
    set.modulus_extremes(row.data(), n, &hi, &lo);
    set.modulus_extremes(row.data() + 5, 12, &hi, &lo);
    o.extremes = {hi, lo};
    o.amplitudes.resize(n);
    set.scaled_amplitudes(row.data(), n, 1.7320508f, o.amplitudes.data());

    // 25 blocks of eight, written at a stride as the integration lays them out.
    const std::size_t stride = 24;
    o.strong.assign(25 * stride, -1.0f);
    o.weak.assign(25 * stride, -1.0f);
    o.kept = {0, 0};
    set.plain_select_row(row.data(), 25, 3.5f, true, 1.5f, 0.25f, 0.125f, o.strong.data(), stride, &o.kept[0]);
    set.plain_select_row(row.data(), 25, 3.5f, false, 1.5f, 0.25f, -0.0f, o.weak.data(), stride, &o.kept[1]);

    // Eight integrals over an uneven grid of 13 abscissae.
    std::vector<float> x(13);
    for (int i = 0; i < 13; ++i) x[i] = 1.5f * std::pow(1.31f, static_cast<float>(i));
    SplinePlan plan;
    spline_plan(x.data(), 13, &plan);
    EXPECT_TRUE(plan.usable);
    const std::vector<float> y = awkward_values(13 * 8, 12);
    std::vector<float> finite_y(y);
    for (float& v : finite_y)
        if (!std::isfinite(v) || std::fabs(v) > 1e30f) v = 0.5f;
    o.spline.resize(16);
    set.spline_lanes(&plan, y.data(), plan.ul.data(), plan.y2l.data(), plan.zl.data(), o.spline.data());
    set.spline_lanes(&plan, finite_y.data(), plan.ul.data(), plan.y2l.data(), plan.zl.data(), o.spline.data() + 8);

    std::vector<float> values = awkward_values(1001, 13);
    for (float& v : values)
        if (!std::isfinite(v)) v = 1.0f;
    o.sums.resize(5);
    set.residual_sums(values.data(), 1001, 0.0625f, o.sums.data());

    std::vector<float> filt = awkward_values(n, 14);
    o.product.assign(n, Cpx{-1.0f, -1.0f});
    set.band_product(row.data(), filt.data(), 3, n - 4, 406.0f, o.product.data());
    return o;
}

struct BaseSet {
    void moduli(const Cpx* r, int n, float* out) { isa_base::moduli(r, n, out); }
    void modulus_extremes(const Cpx* r, int n, float* hi, float* lo) { isa_base::modulus_extremes(r, n, hi, lo); }
    void scaled_amplitudes(const Cpx* r, int n, float root, float* a) { isa_base::scaled_amplitudes(r, n, root, a); }
    void plain_select_row(const Cpx* r, int g, float s, bool st, float h, float l, float f, float* d,
                          std::size_t stride, uint32_t* k) {
        isa_base::plain_select_row(r, g, s, st, h, l, f, d, stride, k);
    }
    void spline_lanes(const SplinePlan* p, const float* y, float* u, float* y2, float* z, float* out) {
        isa_base::spline_lanes(p, y, u, y2, z, out);
    }
    void residual_sums(const float* v, int n, float m, float* s) { isa_base::residual_sums(v, n, m, s); }
    void band_product(const Cpx* s, const float* f, int lo, int hi, float fN, Cpx* o) {
        isa_base::band_product(s, f, lo, hi, fN, o);
    }
};
struct V3Set {
    void moduli(const Cpx* r, int n, float* out) { isa_v3::moduli(r, n, out); }
    void modulus_extremes(const Cpx* r, int n, float* hi, float* lo) { isa_v3::modulus_extremes(r, n, hi, lo); }
    void scaled_amplitudes(const Cpx* r, int n, float root, float* a) { isa_v3::scaled_amplitudes(r, n, root, a); }
    void plain_select_row(const Cpx* r, int g, float s, bool st, float h, float l, float f, float* d,
                          std::size_t stride, uint32_t* k) {
        isa_v3::plain_select_row(r, g, s, st, h, l, f, d, stride, k);
    }
    void spline_lanes(const SplinePlan* p, const float* y, float* u, float* y2, float* z, float* out) {
        isa_v3::spline_lanes(p, y, u, y2, z, out);
    }
    void residual_sums(const float* v, int n, float m, float* s) { isa_v3::residual_sums(v, n, m, s); }
    void band_product(const Cpx* s, const float* f, int lo, int hi, float fN, Cpx* o) {
        isa_v3::band_product(s, f, lo, hi, fN, o);
    }
};

// The base set against the scalar rules it stands for.
TEST(Kernels, BaseSetFollowsTheScalarRules) {
    reset_run_state();
    const KernelOutputs o = run_kernels(BaseSet{});
    const std::vector<float> parts = awkward_values(2 * 203, 11);
    for (int t = 0; t < 203; ++t) {
        const Cpx c{parts[2 * t], parts[2 * t + 1]};
        const float m = cmag(c);
        ASSERT_EQ(std::memcmp(&m, &o.moduli[t], sizeof m), 0) << t;
        const float a = (m / kAmpDivisor) * 1.7320508f;
        ASSERT_EQ(std::memcmp(&a, &o.amplitudes[t], sizeof a), 0) << t;
        if (t < 200) {
            const std::size_t at = static_cast<std::size_t>(t / 8) * 24 + t % 8;
            const float kept = ((1.0f / 3.5f) * c.re) / recon_const;
            const float strong = m > 1.5f ? kept : 0.125f;
            const float weak = 0.25f <= m && m <= 1.5f ? kept : -0.0f;
            ASSERT_EQ(std::memcmp(&strong, &o.strong[at], sizeof strong), 0) << t;
            ASSERT_EQ(std::memcmp(&weak, &o.weak[at], sizeof weak), 0) << t;
        }
    }
}

TEST(Kernels, BothSetsGiveTheSameBytes) {
    if (!cpu_has_v3()) GTEST_SKIP() << "this CPU has no AVX2/FMA: only the base set can run";
    reset_run_state();
    const KernelOutputs base = run_kernels(BaseSet{}), v3 = run_kernels(V3Set{});
    EXPECT_TRUE(same_bytes(base.moduli, v3.moduli));
    EXPECT_TRUE(same_bytes(base.extremes, v3.extremes));
    EXPECT_TRUE(same_bytes(base.amplitudes, v3.amplitudes));
    EXPECT_TRUE(same_bytes(base.strong, v3.strong));
    EXPECT_TRUE(same_bytes(base.weak, v3.weak));
    EXPECT_TRUE(same_bytes(base.kept, v3.kept));
    EXPECT_TRUE(same_bytes(base.spline, v3.spline));
    EXPECT_TRUE(same_bytes(base.sums, v3.sums));
    EXPECT_TRUE(same_bytes(base.product, v3.product));
}

}  // namespace
