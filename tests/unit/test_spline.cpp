#include <sys/mman.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/params.h"
#include "numeric/kernels.h"
#include "numeric/spline.h"
#include "support.h"

namespace {

class Spline : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sw.write_log = 0;
    }
};

TEST_F(Spline, NaturalSplineSecondDerivativesByHand) {
    // Unit spacing: (2/3) M1 + (1/6) M2 = d1 with M0 = Mn = 0.
    // {0,1,0}: M1 = -3.  {0,1,0,1}: M1 = -4, M2 = 4.
    const float x[] = {0, 1, 2, 3};
    const float y3[] = {0, 1, 0};
    const float y4[] = {0, 1, 0, 1};
    float m3[3], m4[4];
    EXPECT_EQ(spl_init(x, y3, 3, m3), 3);
    EXPECT_FLOAT_EQ(m3[0], 0.0f);
    EXPECT_FLOAT_EQ(m3[1], -3.0f);
    EXPECT_FLOAT_EQ(m3[2], 0.0f);
    EXPECT_EQ(spl_init(x, y4, 4, m4), 4);
    EXPECT_FLOAT_EQ(m4[0], 0.0f);
    EXPECT_FLOAT_EQ(m4[1], -4.0f);
    EXPECT_FLOAT_EQ(m4[2], 4.0f);
    EXPECT_FLOAT_EQ(m4[3], 0.0f);

    // Midway in [0,1]: 0.5 + (-(3/8) * M1) / 6 = 0.75; at a knot the data value.
    const float at[] = {0.5f, 1.0f, 2.5f};
    float v[3];
    EXPECT_EQ(spl_inter(x, y4, m4, 4, at, 3, v), 3);
    EXPECT_FLOAT_EQ(v[0], 0.75f);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 0.25f);
}

TEST_F(Spline, LinearDataReproducedInsideAndBeyondTheTable) {
    // Natural spline through a line is the line; points outside use the end intervals.
    const float x[] = {0.0f, 0.3f, 1.0f, 1.7f, 4.0f};
    float y[5], m[5];
    for (int i = 0; i < 5; ++i) y[i] = 2.0f * x[i] + 1.0f;
    spl_init(x, y, 5, m);
    const float at[] = {-2.0f, 0.0f, 0.3f, 0.65f, 1.7f, 3.9f, 4.0f, 6.0f};
    float v[8];
    spl_inter(x, y, m, 5, at, 8, v);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(v[k], 2.0f * at[k] + 1.0f, 1e-5) << at[k];

    // Two points: no bisection, the single interval throughout.
    const float x2[] = {1.0f, 3.0f}, y2[] = {5.0f, 1.0f}, m2[] = {0.0f, 0.0f};
    const float at2[] = {0.0f, 2.0f, 5.0f};
    float v2[3];
    spl_inter(x2, y2, m2, 2, at2, 3, v2);
    EXPECT_FLOAT_EQ(v2[0], 7.0f);
    EXPECT_FLOAT_EQ(v2[1], 3.0f);
    EXPECT_FLOAT_EQ(v2[2], -3.0f);
}

TEST_F(Spline, IntegralIdentities) {
    // A constant over an uneven grid: c * (max - min).
    const float xc[] = {0.5f, 1.0f, 2.5f, 3.0f, 7.0f};
    const float yc[] = {3.0f, 3.0f, 3.0f, 3.0f, 3.0f};
    EXPECT_FLOAT_EQ(int_tabulated(xc, yc, 5), 19.5f);

    // y = x^2 on 0..4: plain Boole's rule, exact for a quadratic.
    const float xq[] = {0, 1, 2, 3, 4};
    const float yq[] = {0, 1, 4, 9, 16};
    EXPECT_FLOAT_EQ(int_tabulated(xq, yq, 5), 64.0f / 3.0f);

    struct Abc {
        float a, b, c;
    } cases[] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, 1, 0}, {2.5f, -2.5f, 10}};
    for (const auto& t : cases) {
        // Two points {0, 2}: linear spline, a + b.
        const float x2[] = {0, 2};
        const float y2[] = {t.a, t.b};
        EXPECT_NEAR(int_tabulated(x2, y2, 2), t.a + t.b, 1e-5);
        // Three points {0, 1, 2}: the spline's integral, not Simpson's.
        const float x3[] = {0, 1, 2};
        const float y3[] = {t.a, t.b, t.c};
        EXPECT_NEAR(int_tabulated(x3, y3, 3), (17 * t.a + 56 * t.b + 17 * t.c) / 45, 1e-5);
    }
}

TEST_F(Spline, SmoothFunctionOnUnevenGrid) {
    // sin over 0..pi on a grid crowded towards 0: exact integral 2.
    const int n = 61;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / (n - 1);
        x[i] = static_cast<float>(M_PI * t * t);
        y[i] = static_cast<float>(std::sin(static_cast<double>(x[i])));
    }
    EXPECT_NEAR(int_tabulated(x.data(), y.data(), n), 2.0f, 1e-5);

    // exp over 0..1 on an irregular grid (n - 1 not a multiple of 4).
    const float xe[] = {0.0f, 0.07f, 0.2f, 0.31f, 0.5f, 0.56f, 0.8f, 0.9f, 1.0f};
    std::vector<float> ye;
    for (int i = 0; i < 9; ++i) ye.push_back(std::exp(xe[i]));
    EXPECT_NEAR(int_tabulated(xe, ye.data(), 9), static_cast<float>(M_E - 1.0), 1e-4);
}

TEST_F(Spline, FatalCases) {
    const float x[] = {0.0f, 1.0f, 1.0f, 2.0f};
    const float y[] = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::string tab = literal("\nPANIC: Division by 0: int_tabulated()\nFile:main Line:391\n");
    EXPECT_EXIT(int_tabulated(x, y, 1), testing::ExitedWithCode(5), tab);
    EXPECT_EXIT(int_tabulated(x, y, 0), testing::ExitedWithCode(5), tab);

    // Equal neighbours anywhere among three or more points: refused in the set-up.
    const std::string init = literal("\nPANIC: Division by 0: spl_init()\nFile:main Line:313\n");
    const float first[] = {1.0f, 1.0f, 2.0f};
    const float last[] = {0.0f, 1.0f, 2.0f, 2.0f};
    EXPECT_EXIT(int_tabulated(x + 1, y, 3), testing::ExitedWithCode(5), init);
    EXPECT_EXIT(int_tabulated(first, y, 3), testing::ExitedWithCode(5), init);
    EXPECT_EXIT(int_tabulated(last, y, 4), testing::ExitedWithCode(5), init);

    // Two equal points: the set-up tests nothing, the evaluation finds no width.
    const float same[] = {1.0f, 1.0f};
    EXPECT_EXIT(int_tabulated(same, y, 2), testing::ExitedWithCode(2),
                literal("\nPANIC: Bad inputvector: xa spl_inter()\nFile:main Line:366\n"));
}

TEST_F(Spline, ScratchFailures) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space cap conflicts with the sanitizer's shadow memory";
#endif
    const float one[] = {0.0f};
    float out[1];
    // The set-up's scratch is requested before any abscissa is read.
    EXPECT_EXIT((cap_address_space(), spl_init(one, one, 100000001, out)),
                testing::ExitedWithCode(2),
                literal("\nPANIC: Not enough memory... File:main Line:313\n\nspl_init() 400000000"));

    // 100000001 points give 100000000 segments, so 100000001 grid floats.
    const int n = 100000001;
    // Zero pages from the kernel: the abscissae cost no memory until written.
    const std::size_t bytes = sizeof(float) * n;
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const float* x = static_cast<const float*>(map);
    EXPECT_EXIT((cap_address_space(), int_tabulated(x, x, n)),
                testing::ExitedWithCode(2),
                literal("\nPANIC: Not enough memory... File:main Line:391\n\n"
                        "int_tabulated() 400000004"));
    munmap(map, bytes);
}

}  // namespace

// The planned integral must reproduce int_tabulated bit for bit, for tables
// whose size is and is not a multiple of 4 intervals, geometric or irregular.
TEST_F(Spline, PlannedIntegralIsBitIdentical) {
    unsigned state = 7u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xffff) / 65536.0f;
    };
    for (int n : {3, 4, 5, 8, 16, 33, 256}) {
        std::vector<float> x(n), y(n);
        float v = 1.5915494f;
        for (int i = 0; i < n; ++i) {
            x[i] = v;
            v = v * (1.01f + 0.05f * next());
        }
        SplinePlan plan;
        spline_plan(x.data(), n, &plan);
        ASSERT_TRUE(plan.usable) << n;
        std::vector<float> lanes(static_cast<std::size_t>(n) * kSplineLanes);
        float side_by_side[kSplineLanes];
        for (int rep = 0; rep < 20; ++rep) {
            for (int i = 0; i < n; ++i) y[i] = (next() - 0.5f) * 10.0f / x[i];
            const float want = int_tabulated(x.data(), y.data(), n);
            const float got = int_planned(&plan, x.data(), y.data());
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "n " << n << ": " << want << " vs " << got;
            // The same ordinates in lane rep % 8 of a block of eight integrals.
            const int lane = rep % kSplineLanes;
            for (int i = 0; i < n; ++i)
                for (int l = 0; l < kSplineLanes; ++l)
                    lanes[static_cast<std::size_t>(i) * kSplineLanes + l] = l == lane ? y[i] : next();
            int_planned_lanes(&plan, lanes.data(), side_by_side);
            ASSERT_EQ(std::memcmp(&want, &side_by_side[lane], sizeof want), 0) << "n " << n << " lane " << lane;
        }
    }
    // Tables that int_tabulated refuses are left to it.
    const float same[3] = {0.0f, 1.0f, 1.0f};
    SplinePlan plan;
    spline_plan(same, 3, &plan);
    EXPECT_FALSE(plan.usable);
}

// Ordinates that are 0 outside a few runs of kept scales, as a selection
// leaves them: the elimination and the substitution decay through the
// subnormal floats there. Every lane of both instruction sets against
// int_tabulated, bit for bit, with kept values from ordinary down to
// subnormal.
TEST_F(Spline, SparseOrdinatesDecayingThroughSubnormals) {
    const int n = 257;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.19f * std::pow(1.0235f, static_cast<float>(i));
    SplinePlan plan;
    spline_plan(x.data(), n, &plan);
    ASSERT_TRUE(plan.usable);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float magnitudes[] = {3.0f, 1e-3f, 1e-12f, 1e-25f, 1e-33f, 1e-37f, 3e-39f, 1e-44f};
    std::vector<float> block(static_cast<std::size_t>(n) * kSplineLanes);
    std::vector<std::vector<float>> ys(kSplineLanes, std::vector<float>(n));
    long subnormal_steps = 0;
    for (int rep = 0; rep < 24; ++rep) {
        for (int l = 0; l < kSplineLanes; ++l) {
            std::vector<float>& y = ys[l];
            std::fill(y.begin(), y.end(), 0.0f);
            const int runs = static_cast<int>(rng() % 4);  // lanes with no run at all too
            for (int r = 0; r < runs; ++r) {
                const int at = static_cast<int>(rng() % n), len = 1 + static_cast<int>(rng() % 12);
                const float size = magnitudes[(rep + l + r) % 8];
                for (int i = at; i < std::min(n, at + len); ++i) y[i] = size * unit(rng);
            }
            for (int i = 0; i < n; ++i) block[static_cast<std::size_t>(i) * kSplineLanes + l] = y[i];
        }
        for (int set = 0; set < 2; ++set) {
            if (set == 1 && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) continue;
            float out[kSplineLanes];
            (set ? isa_v3::spline_lanes : isa_base::spline_lanes)(&plan, block.data(), plan.ul.data(),
                                                                  plan.y2l.data(), plan.zl.data(), out);
            for (float v : plan.y2l) subnormal_steps += std::fpclassify(v) == FP_SUBNORMAL;
            for (int l = 0; l < kSplineLanes; ++l) {
                const float want = int_tabulated(x.data(), ys[l].data(), n);
                ASSERT_EQ(std::memcmp(&want, &out[l], sizeof want), 0)
                    << "set " << set << " rep " << rep << " lane " << l << ": " << want << " vs " << out[l];
            }
        }
    }
    // The fixture does reach the subnormal floats.
    EXPECT_GT(subnormal_steps, 0);
}
