/*
 * Checks the statistics helpers against values worked out by hand: the extremes from maxmin; the
 * mean, variance, skewness, kurtosis, mean absolute deviation and standard deviation from moment;
 * and the modulus and phase of a Cpx. The shared sw switches steer side output, so some tests set
 * sw.debug to reach or avoid the stderr lines. Fatal inputs run under EXPECT_EXIT, which checks
 * both the exit status and the PANIC text: 5 for undefined moments, 2 for a failed scratch
 * request.
 */
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/params.h"
#include "numeric/stats.h"
#include "support.h"

namespace {

// Several tests below change the shared sw, so each test starts from the state that
// reset_run_state gives.
class Stats : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sw.write_log = 0;  // keep the tests from writing a logfile
    }
};

// maxmin returns the maximum and writes the minimum through its pointer. NaN entries are passed
// over. With no values, the start values come back: -FLT_MAX as the maximum and +FLT_MAX as the
// minimum.
TEST_F(Stats, MaxminFindsExtremesAndSkipsNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> v;
        float max, min;
    } cases[] = {
        {{3.0f, -1.0f, 7.0f}, 7.0f, -1.0f},
        {{nan, 2.0f, -5.0f, nan}, 2.0f, -5.0f},
        {{-4.0f}, -4.0f, -4.0f},
        {{}, -3.4028235e38f, 3.4028235e38f},  // no values: start values stay
    };
    for (const auto& c : cases) {
        // Preset to 0 so that the empty case shows maxmin writing its start value into mn.
        float mn = 0.0f;
        EXPECT_EQ(maxmin(c.v.data(), static_cast<int>(c.v.size()), &mn), c.max);
        EXPECT_EQ(mn, c.min);
    }
}

// The summary line is written at debug level 3 and is absent at 2.
TEST_F(Stats, MaxminDebugLineAboveLevelTwo) {
    const float v[] = {3.0f, -1.0f, 7.0f};
    float mn;
    sw.debug = 2;
    testing::internal::CaptureStderr();
    maxmin(v, 3, &mn);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    sw.debug = 3;
    testing::internal::CaptureStderr();
    maxmin(v, 3, &mn);
    // Each value left-aligned in a field of 15.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "maxmin() max:7" + std::string(14, ' ') + " min:-1" + std::string(13, ' ') + "\n");
}

TEST_F(Stats, MomentsOfHandDerivedSeries) {
    // 1,2,3,4: residuals +-1.5, +-0.5.  0,0,0,4: mean 1, residuals -1,-1,-1,3,
    // s2 = 12, s3 = 24, s4 = 84, variance 4, so skewness 24/32, kurtosis 84/64 - 3.
    struct Case {
        std::vector<float> v;
        // Moments is filled in the order mean, variance, skewness, kurtosis, adev, sdev. The
        // variance divides by n - 1, giving 5/3 for 1,2,3,4. Skewness and kurtosis divide by n
        // times a power of that variance.
        Moments m;
    } cases[] = {
        {{1, 2, 3, 4}, {2.5f, 1.6666666f, 0.0f, -2.0775f, 1.0f, 1.2909944f}},
        {{0, 0, 0, 4}, {1.0f, 4.0f, 0.75f, -1.6875f, 1.5f, 2.0f}},
    };
    for (const auto& c : cases) {
        Moments m{};
        moment(c.v.data(), static_cast<int>(c.v.size()), &m);
        EXPECT_FLOAT_EQ(m.mean, c.m.mean);
        EXPECT_FLOAT_EQ(m.variance, c.m.variance);
        EXPECT_NEAR(m.skewness, c.m.skewness, 1e-6);
        EXPECT_NEAR(m.kurtosis, c.m.kurtosis, 5e-5);
        EXPECT_FLOAT_EQ(m.adev, c.m.adev);
        EXPECT_FLOAT_EQ(m.sdev, c.m.sdev);
    }
}

// At debug level 4 the scratch of four floats (16 bytes) is reported when reserved and when freed.
// At level 3 nothing is written.
TEST_F(Stats, MomentMemoryNotesAboveLevelThree) {
    const float v[] = {1, 2, 3, 4};
    Moments m;
    sw.debug = 4;
    testing::internal::CaptureStderr();
    moment(v, 4, &m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Reserving 16 bytes memory.\nFreeing 16 bytes memory.\n");
    sw.debug = 3;
    testing::internal::CaptureStderr();
    moment(v, 4, &m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A single NaN among the values carries through to the variance and to everything derived from it.
TEST_F(Stats, MomentNaNVariancePassesThrough) {
    const float v[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    Moments m;
    moment(v, 3, &m);
    EXPECT_TRUE(std::isnan(m.variance));
    EXPECT_TRUE(std::isnan(m.sdev));
    EXPECT_TRUE(std::isnan(m.kurtosis));
}

// One or zero values exit with status 5. Two equal values give a variance of 0, and the skewness
// and kurtosis check exits with the same status.
TEST_F(Stats, MomentFatalCases) {
    const float v[] = {2.0f, 2.0f};
    Moments m;
    EXPECT_EXIT(moment(v, 1, &m), testing::ExitedWithCode(5),
                literal("\nPANIC: moment() not defined for scalar data.\nFile:main Line:556\n"));
    EXPECT_EXIT(moment(v, 0, &m), testing::ExitedWithCode(5),
                literal("PANIC: moment() not defined for scalar data.\n"));
    EXPECT_EXIT(moment(v, 2, &m), testing::ExitedWithCode(5),
                literal("\nPANIC: Skewness and Kurtosis not defined for a variance of 0.\n"
                        "File:main Line:599\n"));
}

// The 400000000 in the message is n times 4 bytes per float. The cap is applied inside the
// EXPECT_EXIT child, so the test process keeps its address space.
TEST_F(Stats, MomentScratchFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space cap conflicts with the sanitizer's shadow memory";
#endif
    // The scratch request fails before any value is read.
    const int n = 100000000;
    const float v[] = {0.0f};
    Moments m;
    EXPECT_EXIT((cap_address_space(), moment(v, n, &m)), testing::ExitedWithCode(2),
                literal("\nPANIC: Not enough memory... File:main Line:556\n\nmoment() 400000000"));
}

// The phase is in degrees and follows the signs of both parts, as atan2 does: (-1,-1) gives -135,
// not 45. The origin gives 0.
TEST_F(Stats, ComplexModulusAndPhase) {
    struct Case {
        Cpx c;
        float mag, deg;
    } cases[] = {
        {{3.0f, 4.0f}, 5.0f, 53.130104f},
        {{-1.0f, 0.0f}, 1.0f, 180.0f},
        {{0.0f, -1.0f}, 1.0f, -90.0f},
        {{0.0f, 0.0f}, 0.0f, 0.0f},
        {{1.0f, 1.0f}, 1.4142135f, 45.0f},
        {{-1.0f, -1.0f}, 1.4142135f, -135.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(cmag(c.c), c.mag);
        EXPECT_FLOAT_EQ(cphase_deg(c.c), c.deg);
    }
}

// EXPECT_EQ rather than EXPECT_FLOAT_EQ, because the two candidate roots are one ulp apart
// (0.00048828125 at 4097), which the four-ulp tolerance would accept.
TEST_F(Stats, ModulusSumOfSquaresRoundedOnce) {
    // 4097^2 + 59^2 = 16788890 is exact in single only when re*re is not rounded
    // on its own; its root rounds to 4097.4248046875. Rounding 4097^2 first
    // would give 16788888 and 4097.42431640625.
    EXPECT_EQ(cmag(Cpx{4097.0f, 59.0f}), 4097.4248046875f);
}

}  // namespace
