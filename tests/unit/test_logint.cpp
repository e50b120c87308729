// The log-scale integral of --LOGINT against integrals known in closed form,
// on geometric tables like the transform's scales.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/logint.h"

namespace {

// n points from a to b in geometric progression, as single-precision floats.
std::vector<float> geometric(double a, double b, int n) {
    std::vector<float> x(n);
    for (int k = 0; k < n; ++k) x[k] = static_cast<float>(a * std::pow(b / a, static_cast<double>(k) / (n - 1)));
    return x;
}

TEST(LogScaleIntegral, ClosedFormsOnGeometricTables) {
    struct Case {
        const char* what;
        double a, b;
        int n;
        double (*f)(double);
        double exact;
        double rel;  // tolerance, relative to the exact value
    };
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        // y x constant in ln x: the rule is exact up to rounding, even on octaves.
        {"1/x on 1..100", 1.0, 100.0, 257, [](double x) { return 1.0 / x; }, std::log(100.0), 2e-6},
        {"1/x on octaves 2..16384", 2.0, 16384.0, 14, [](double x) { return 1.0 / x; }, std::log(8192.0), 2e-6},
        // Powers: trapezoid error (du^2 / 12) (p + 1)^2, about 1e-4 here.
        {"x on 0.5..200", 0.5, 200.0, 300, [](double x) { return x; }, (200.0 * 200.0 - 0.25) / 2, 2e-4},
        {"x^-3 on 1..10", 1.0, 10.0, 101, [](double x) { return 1.0 / (x * x * x); }, (1.0 - 0.01) / 2, 2e-4},
        // A bump in ln x that fades out inside the table, like a sine's
        // coefficients across the scales: exact to single precision.
        {"Gaussian in ln x", 0.01, 1e4, 200,
         [](double x) { return std::exp(-0.5 * std::pow((std::log(x) - 2.0) / 0.3, 2)) / x; },
         std::sqrt(2 * pi) * 0.3, 2e-6},
        {"x times a Gaussian in ln x", 0.01, 1e4, 200,
         [](double x) { return std::exp(-0.5 * std::pow((std::log(x) - 2.0) / 0.3, 2)); },
         std::sqrt(2 * pi) * 0.3 * std::exp(2.0 + 0.5 * 0.09), 2e-6},
    };
    for (const Case& c : cases) {
        const std::vector<float> x = geometric(c.a, c.b, c.n);
        std::vector<float> y(c.n);
        for (int k = 0; k < c.n; ++k) y[k] = static_cast<float>(c.f(x[k]));
        EXPECT_NEAR(int_logscale(x.data(), y.data(), c.n), c.exact, c.rel * c.exact) << c.what;
    }
}

TEST(LogScaleIntegral, NoIntervalGivesZero) {
    const float x[] = {2.0f};
    const float y[] = {5.0f};
    EXPECT_EQ(int_logscale(x, y, 1), 0.0f);
    EXPECT_EQ(int_logscale(x, y, 0), 0.0f);
}

}  // namespace
