// Result values formatted without printf: every byte as "%-15.7G\n" gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/valuetext.h"

namespace {

std::string by_printf(float v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%-15.7G\n", static_cast<double>(v));
    return std::string(buf, static_cast<std::size_t>(n));
}

// Returns exactly the byte count value_line reports, so the test never depends on a terminator in
// buf, and buf only needs kValueLineMax bytes.
std::string by_value_line(float v) {
    char buf[kValueLineMax];
    return std::string(buf, static_cast<std::size_t>(value_line(buf, v)));
}

// memcpy reinterprets the bits without an aliasing violation, so every pattern becomes a float,
// including NaN payloads and denormals.
float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST(ValueText, EdgeCases) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { float v; const char* text; } cases[] = {
        {0.0f, "0              \n"},
        {-0.0f, "-0             \n"},
        {inf, "INF            \n"},
        {-inf, "-INF           \n"},
        {nan, "NAN            \n"},
        {-nan, "-NAN           \n"},
        {1.0f, "1              \n"},
        {0.5f, "0.5            \n"},
        {-2.0f, "-2             \n"},
        {1234567.8f, "1234568        \n"},
        {9999999.0f, "9999999        \n"},
        {9999999.5f, "1E+07          \n"},     // rounds up into the exponent form
        {10000000.0f, "1E+07          \n"},
        {12345675.0f, "1.234568E+07   \n"},    // tie, to the even digit
        {12345665.0f, "1.234566E+07   \n"},
        {1048576.5f, "1048576        \n"},     // tie in the fixed form
        {1048577.5f, "1048578        \n"},
        {0.0001f, "0.0001         \n"},
        {0.00001f, "1E-05          \n"},
        {9.9999997e-6f, "1E-05          \n"},
        {-0.00012345678f, "-0.0001234568  \n"},
        {3.4028235e38f, "3.402823E+38   \n"},
        {1.17549435e-38f, "1.175494E-38   \n"},
        {1e-45f, "1.401298E-45   \n"},       // smallest denormal
        {-1.1754942e-38f, "-1.175494E-38  \n"},  // largest denormal
    };
    // Each case is checked against both the literal text and printf, so a wrong literal in the
    // table also fails.
    for (const auto& c : cases) {
        EXPECT_EQ(by_value_line(c.v), c.text) << c.v;
        EXPECT_EQ(by_value_line(c.v), by_printf(c.v)) << c.v;
    }
}

// Around every power of ten and every rounding boundary 9.9999995e+N, where
// %G changes form or the exponent steps, and around every power of two.
TEST(ValueText, BoundariesOfEveryDecadeAndBinade) {
    std::vector<float> probes;
    for (int e = -46; e <= 39; ++e) {
        // 9.9999995 sits where seven significant digits round up into the next decade, e.g.
        // 9.9999995e6 prints as 1E+07; the product is formed in double, then rounded to float.
        for (double m : {1.0, 9.9999995, 9.999999, 5.0, 1.0000005, 2.5}) {
            const float v = static_cast<float>(m * std::pow(10.0, e));
            probes.push_back(v);
        }
    }
    // Covers 2^-149, the smallest denormal, up to 2^127, the top binade.
    for (int e = -149; e <= 127; ++e) probes.push_back(std::ldexp(1.0f, e));
    const float inf = std::numeric_limits<float>::infinity();
    for (float p : probes) {
        float v = p;
        // Starting 8 steps below and taking 16 steps covers p-8 ulp through p+7 ulp. Near zero the
        // walk stops at 0.0f, so zero is simply repeated.
        for (int i = 0; i < 8; ++i) v = std::nextafter(v, 0.0f);
        // Probes such as 1e39 round to infinity; stepping down from it gives FLT_MAX and below,
        // and isfinite ends the walk before infinity.
        for (int i = 0; i < 16 && std::isfinite(v); ++i, v = std::nextafter(v, inf)) {
            ASSERT_EQ(by_value_line(v), by_printf(v)) << "bits " << std::hexfloat << v;
            // All probes are non-negative, so the negated copy exercises the sign path.
            ASSERT_EQ(by_value_line(-v), by_printf(-v)) << "bits " << std::hexfloat << -v;
        }
    }
}

TEST(ValueText, RandomBitPatterns) {
    // A fixed seed makes any failing pattern reproducible.
    std::mt19937 rng(20261212);
    char a[kValueLineMax], b[64];
    for (int i = 0; i < 2000000; ++i) {
        const float v = from_bits(static_cast<uint32_t>(rng()));
        const int n = value_line(a, v);
        const int m = std::snprintf(b, sizeof b, "%-15.7G\n", static_cast<double>(v));
        // The lengths are compared first, because b also holds snprintf's terminator and a does
        // not.
        ASSERT_TRUE(n == m && std::memcmp(a, b, static_cast<std::size_t>(n)) == 0)
            << "bits " << std::hexfloat << v << ": " << std::string(a, n) << " vs " << b;
    }
}

}  // namespace
