#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/params.h"
#include "numeric/filter.h"
#include "support.h"

namespace {

const double kThreshold = 0.2f;  // the output filters' fixed threshold, single 0.2

std::vector<float> filtered(std::vector<float> v, int type) {
    filter_output(v.data(), static_cast<int>(v.size()), type, kThreshold);
    return v;
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sw.write_log = 0;
    }
};

TEST_F(Filter, ThresholdFilterRemovesSpikes) {
    struct Case {
        std::vector<float> in, out;
    } cases[] = {
        {{0, 10, 0}, {0, 0, 0}},           // equal neighbours: any deviation goes
        {{0, 1, 2}, {0, 1, 2}},            // on the line: kept
        {{0, 5, 2}, {0, 1, 2}},            // 4 > 0.2 * 2
        {{0, 1.3f, 2}, {0, 1.3f, 2}},      // 0.3 < 0.2 * 2: kept
        {{0, 10, 10, 0}, {0, 5, 2.5f, 0}}, // the second step sees the replaced 5
        {{3, -7}, {3, -7}},                // too short to change
        {{9}, {9}},
    };
    for (int type : {1, 4, 7}) {
        for (const auto& c : cases) {
            const auto got = filtered(c.in, type);
            ASSERT_EQ(got.size(), c.out.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_FLOAT_EQ(got[i], c.out[i]) << "type " << type << " index " << i;
        }
    }
}

TEST_F(Filter, TypeThreeLeavesSeriesUnchanged) {
    const std::vector<float> v = {0, 10, 0, -3.5f, 8, 8, 1e-3f};
    EXPECT_EQ(filtered(v, 3), v);
}

TEST_F(Filter, ButterworthTwoValuesByHand) {
    // (1, 2): forward a0 = 0.0976311, 2 a0 + a1 - b1 a0 = 0.4825718;
    // backward a0 * 0.4825718 = 0.0471140, then a0 x0 + a1 x1 - b1 * 0.0471140.
    struct Case {
        float p, q, out0, out1;
    } cases[] = {
        {1.0f, 2.0f, 0.14817932f, 0.047113996f},
        {4.0f, -3.0f, 0.2841635f, 0.0836059f},
    };
    for (const auto& c : cases) {
        const auto got = filtered({c.p, c.q}, 2);
        EXPECT_FLOAT_EQ(got[0], c.out0);
        EXPECT_FLOAT_EQ(got[1], c.out1);
    }
    // A single value passes the first step of each pass: a0 * (a0 * 5).
    EXPECT_FLOAT_EQ(filtered({5.0f}, 2)[0], 0.047659133f);
}

TEST_F(Filter, ButterworthResponse) {
    const int n = 400;
    std::vector<float> dc(n, 5.0f), nyq(n), cut(n);
    for (int i = 0; i < n; ++i) {
        nyq[i] = (i % 2) ? -1.0f : 1.0f;
        cut[i] = static_cast<float>(std::cos(2.0 * M_PI * i / 8.0));
    }
    dc = filtered(dc, 2);
    nyq = filtered(nyq, 2);
    cut = filtered(cut, 2);
    // Away from the ends: gain 1 at zero frequency, 0 at Nyquist, and, run both
    // ways, |H|^2 = 1/2 at the cut-off (an eighth of the sampling rate), no phase shift.
    for (int i = 100; i < 300; ++i) {
        EXPECT_NEAR(dc[i], 5.0f, 5e-6);
        EXPECT_NEAR(nyq[i], 0.0f, 1e-6);
        EXPECT_NEAR(cut[i], 0.5 * std::cos(2.0 * M_PI * i / 8.0), 1e-5);
    }
    // Zero initial state: both ends start up far from the constant.
    EXPECT_LT(dc[0], 4.0f);
    EXPECT_LT(dc[n - 1], 1.0f);
}

TEST_F(Filter, ButterworthScratchFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space cap conflicts with the sanitizer's shadow memory";
#endif
    // The copy is requested before the series is read.
    const int n = 100000000;
    float v[1] = {0.0f};
    EXPECT_EXIT((cap_address_space(), filter_output(v, n, 2, kThreshold)),
                testing::ExitedWithCode(2),
                literal("\nPANIC: Not enough memory... File:main Line:1000\n\ndcopy[] 400000000"));
}

}  // namespace
