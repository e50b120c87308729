// Significance levels: the expected power of a scale's coefficient against
// the time-domain sum over the transform's own impulse response, and the
// level of a circular and a non-circular coefficient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "separation/significance.h"
#include "wavelet/morlet.h"
#include "support.h"

namespace {

// Autocovariance at lag tau of a unit-variance AR(1) process wrapped onto a
// circle of N points: the process whose bins the spectrum sums describe exactly.
double wrapped_autocovariance(int tau, int N, double alpha) {
    double sum = 0.0;
    for (int r = -4; r <= 4; ++r) sum += std::pow(alpha, std::abs(tau + r * N));
    return sum;
}

// White and red backgrounds, geometric and dyadic scales, sigma other than 1.
TEST(Significance, ExpectedPowerAgainstImpulseResponse) {
    const struct { int P; int ndil; bool dyadic; float w0, sigma; double alpha; } cases[] = {
        {128, 12, false, 5.0f, 1.0f, 0.0},
        {128, 12, false, 5.0f, 1.0f, 0.6},
        {128, 12, false, 6.0f, 0.8f, 0.9},
        {96, 7, true, 5.0f, 1.2f, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("P=" + std::to_string(c.P) + " alpha=" + std::to_string(c.alpha));
        reset_run_state();
        sw.write_log = 0;
        sw.quiet = 3;
        params.npoints = params.preq = c.P;
        params.nfft = 2 * c.P;
        params.ndil = c.ndil;
        allocate_work_arrays();
        const int N = params.nfft;
        // The transform of a unit impulse is each scale's impulse response h.
        std::fill(sig.get(), sig.get() + N, 0.0f);
        sig[0] = 1.0f;
        const int count = c.dyadic ? wletmor2(sig.get(), N, c.w0, c.sigma, 1, scales)
                                   : wletmor(sig.get(), N, c.w0, c.ndil, min_period, window_cycles, c.sigma, 1,
                                             scales);
        std::vector<double> spectrum(N);
        const double rescale = bin_spectrum(N, c.alpha, spectrum.data());
        std::vector<double> gamma(N);
        for (int tau = 0; tau < N; ++tau) gamma[tau] = wrapped_autocovariance(tau, N, c.alpha);
        for (int k = 0; k < count; ++k) {
            // E|W|^2 = sum h(u) conj h(v) gamma(u - v), E[W^2] = sum h(u) h(v) gamma(u - v).
            double power = 0.0, pseudo = 0.0;
            for (int u = 0; u < N; ++u)
                for (int v = 0; v < N; ++v) {
                    const Cpx a = sig2[k][u], b = sig2[k][v];
                    const double g = gamma[(u - v + N) % N];
                    power += (double(a.re) * b.re + double(a.im) * b.im) * g;
                    pseudo += (double(a.re) * b.re - double(a.im) * b.im) * g;
                }
            double p, q;
            expected_power(N, c.w0, c.sigma, scales[k], spectrum.data(), &p, &q);
            EXPECT_NEAR(p, power, 2e-5 * power) << "k=" << k;
            EXPECT_NEAR(q, pseudo, 2e-5 * power) << "k=" << k;
        }
        // The mean square without bin 0: gamma(0) less the mean's share.
        double mean_part = 0.0;
        for (int tau = 0; tau < N; ++tau) mean_part += gamma[tau];
        EXPECT_NEAR(rescale, gamma[0] - mean_part / N, 1e-9);
        // The smallest geometric scale is centred on bin N/2: its coefficient is
        // real (pseudo = power); two octaves up it is circular.
        if (!c.dyadic) {
            double p, q;
            expected_power(N, c.w0, c.sigma, scales[0], spectrum.data(), &p, &q);
            EXPECT_NEAR(q / p, 1.0, 1e-3);
            expected_power(N, c.w0, c.sigma, 4.0f * scales[0], spectrum.data(), &p, &q);
            EXPECT_LT(std::fabs(q / p), 1e-9);
        }
    }
}

// Closed form for a circular coefficient; the chi-square level with one
// degree of freedom for a real one; between them, a sampled quantile.
TEST(Significance, ExceedanceLevel) {
    for (double p : {0.5, 0.9, 0.95, 0.99}) {
        EXPECT_DOUBLE_EQ(exceedance_level(2.5, 0.0, p), -2.5 * std::log(1.0 - p));
    }
    const struct { double p, chi2_1; } real_cases[] = {{0.9, 2.705543454095404}, {0.95, 3.841458820694124},
                                                        {0.99, 6.634896601021214}};
    for (const auto& c : real_cases) EXPECT_NEAR(exceedance_level(1.7, 1.7, c.p), 1.7 * c.chi2_1, 1e-6);

    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    const double power = 1.0, pseudo = 0.6;  // variances 0.8 and 0.2
    std::vector<double> v(400000);
    for (double& x : v) {
        const double a = normal(rng), b = normal(rng);
        x = 0.8 * a * a + 0.2 * b * b;
    }
    std::sort(v.begin(), v.end());
    for (double p : {0.9, 0.95}) {
        const double sampled = v[static_cast<std::size_t>(p * v.size())];
        EXPECT_NEAR(exceedance_level(power, pseudo, p), sampled, 0.01 * sampled) << "p=" << p;
    }
    EXPECT_EQ(exceedance_level(0.0, 0.0, 0.95), 0.0);
}

TEST(Significance, WindowBackground) {
    const float x[] = {3.0f, 1.0f, 3.0f, 1.0f, 3.0f, 1.0f};
    double var, lag1;
    window_background(x, 6, &var, &lag1);
    EXPECT_DOUBLE_EQ(var, 1.0);
    EXPECT_DOUBLE_EQ(lag1, -5.0 / 6.0);
    const float flat[] = {2.0f, 2.0f, 2.0f};
    window_background(flat, 3, &var, &lag1);
    EXPECT_EQ(var, 0.0);
    EXPECT_EQ(lag1, 0.0);
}

}  // namespace
