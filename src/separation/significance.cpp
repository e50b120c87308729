#include "separation/significance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/fused.h"

thread_local double bg_variance = 0.0, bg_alpha = 0.0;
thread_local float thr_scale[kMaxDil], thr_scale_low[kMaxDil];

namespace {

// An estimate of 1 would leave no power off bin 0: the largest lag-1
// coefficient taken from a window.
constexpr double kMaxEstimatedAlpha = 1.0 - 0x1p-20;

// Filter value of scale s at bin j by the filter bank's own steps (the
// argument in single precision, the exponential in double, the product
// rounded to single), so the sums below see the values the transform uses.
double bank_filter(int j, int N, float s, float w0, float sigma, double amp) {
    const float omega = (twopi * static_cast<float>(j)) / static_cast<float>(N);
    const double a = sigma * fused_mul_add(omega, s, -w0);
    if (a * a > 1500.0) return 0.0;  // exp underflows to 0 far below a float
    return static_cast<float>(amp * std::exp(-0.5 * a * a));
}

// P(a X^2 + b Y^2 > t) for independent standard normal X, Y: with X, Y in
// polar form, R^2 is exponential with mean 2 and the angle uniform, so it is
// the mean over the angle of exp(-t / (2 (a cos^2 + b sin^2))). The integrand
// is smooth and periodic: the midpoint rule converges at once.
double survival(double t, double a, double b) {
    constexpr int kSteps = 1024;
    const double half_pi = 1.5707963267948966;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double theta = (i + 0.5) * half_pi / kSteps;
        const double c = std::cos(theta), s = std::sin(theta);
        const double g = a * c * c + b * s * s;
        if (g > 0.0) sum += std::exp(-t / (2.0 * g));
    }
    return sum / kSteps;
}

}  // namespace

void window_background(const float* x, int n, double* variance, double* lag1) {
    double mean = 0.0;
    for (int i = 0; i < n; ++i) mean += x[i];
    mean = n > 0 ? mean / n : 0.0;
    double ss = 0.0, lagged = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = x[i] - mean;
        ss += d * d;
        if (i + 1 < n) lagged += d * (x[i + 1] - mean);
    }
    *variance = n > 0 ? ss / n : 0.0;
    *lag1 = ss > 0.0 ? lagged / ss : 0.0;
}

double ar1_spectrum(double omega, double alpha) {
    return (1.0 - alpha * alpha) / (1.0 + alpha * alpha - 2.0 * alpha * std::cos(omega));
}

// The transform forms W(t) = (1/N) sum_j f_j X_j exp(2 pi i j t / N) with the
// real filter f (f_0 = 0) and X the spectrum of the series extended to N.
// Away from the ends of the window (outside the cone of influence) the
// coefficient sees a stationary stretch, whose bins are uncorrelated with
// E|X_j|^2 = N S_j, and X_{N-j} = conj(X_j) since the series is real:
//   E|W|^2 = (1/N) sum_j f_j^2 S_j,   E[W^2] = (1/N) sum_j f_j f_{N-j} S_j.
// The second is 0 unless the filter reaches past bin N/2 (only the smallest
// scales), where the real and imaginary parts get unequal variances.
double bin_spectrum(int N, double alpha, double* spectrum) {
    const double pi = 3.14159265358979323846;
    double ms = 0.0;
    for (int j = 0; j < N; ++j) {
        spectrum[j] = ar1_spectrum(2.0 * pi * j / N, alpha);
        if (j > 0) ms += spectrum[j];
    }
    return ms / N;
}

void expected_power(int N, float w0, float sigma, float s, const double* spectrum, double* power, double* pseudo) {
    const double amp = std::sqrt(static_cast<double>(twopi)) * static_cast<double>(sigma);
    const double pi = 3.14159265358979323846;
    // Only the bins where the filter's exponent exceeds -kReach^2 / 2 (and a
    // bin to spare each side): beyond, f^2 is below e^-100 of its peak and
    // leaves no trace in the sums, whatever the spectrum's range (at most
    // 2^42 for the largest alpha).
    constexpr double kReach = 10.0;
    const double per_bin = 2.0 * pi * static_cast<double>(s) / N;
    const double lo = (w0 - kReach / sigma) / per_bin - 1.0, hi = (w0 + kReach / sigma) / per_bin + 1.0;
    const int first = lo < 1.0 ? 1 : static_cast<int>(lo);
    const int last = hi > N - 1 ? N - 1 : static_cast<int>(hi);
    if (first > last) {
        *power = *pseudo = 0.0;
        return;
    }
    std::vector<double> f(static_cast<std::size_t>(last - first + 1));
    double pw = 0.0, ps = 0.0;
    for (int j = first; j <= last; ++j) {
        f[j - first] = bank_filter(j, N, s, w0, sigma, amp);
        pw += f[j - first] * f[j - first] * spectrum[j];
    }
    // f_{N-j} is 0 unless N - j lies in the band too.
    for (int j = std::max(first, N - last); j <= std::min(last, N - first); ++j)
        ps += f[j - first] * f[N - j - first] * spectrum[j];
    *power = pw / N;
    *pseudo = ps / N;
}

// Real and imaginary parts are independent normals with variances
// (power + pseudo) / 2 and (power - pseudo) / 2. With pseudo 0 their squares
// add up to power * chi^2_2 / 2, an exponential variable: the closed form.
// At the smallest scale (filter centred on bin N/2) pseudo = power: the
// coefficient is real, |W|^2 is power * chi^2_1, and the closed form would
// let too many coefficients through (for p = 0.95 about 8.3 % instead of
// 5 %): there the level is found from the survival function itself.
double exceedance_level(double power, double pseudo, double p) {
    const double target = 1.0 - p;
    if (!(power > 0.0)) return 0.0;
    if (!(pseudo > 1e-9 * power)) return -power * std::log(target);
    const double a = 0.5 * (power + pseudo), b = std::max(0.0, 0.5 * (power - pseudo));
    // survival(t) <= exp(-t / (2a)): the level lies below -2a ln(1 - p).
    double lo = 0.0, hi = -2.0 * a * std::log(target);
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (survival(mid, a, b) > target)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

void significance_thresholds() {
    const int F = params.ndil;
    const int n = params.npoints - 2 * params.nmir;
    double lag1 = 0.0;
    // The data columns only: --MIRROR's tapered margins are not the series.
    window_background(sigx2.get() + params.nmir, n, &bg_variance, &lag1);
    if (sw.white_noise)
        bg_alpha = 0.0;
    else if (params.alpha >= 0.0f)
        bg_alpha = params.alpha;
    else
        bg_alpha = std::clamp(lag1, 0.0, kMaxEstimatedAlpha);
    const int N = params.nfft;
    std::vector<double> spectrum(static_cast<std::size_t>(N));
    // The model's mean square over bins 1 .. N-1 is the window's.
    const double rescale = bin_spectrum(N, bg_alpha, spectrum.data());
    const double unit = rescale > 0.0 ? bg_variance / rescale : 0.0;
    for (int k = 0; k < F; ++k) {
        double power, pseudo;
        expected_power(N, params.w0, params.sigma, scales[k], spectrum.data(), &power, &pseudo);
        // Switch Z rescaled every coefficient of the row: so is its threshold.
        double factor = 1.0;
        if (sw.sdevnorm > 1)
            factor = sdev[k];
        else if (sw.sdevnorm)
            factor = 1.0 / static_cast<double>(sdev[k]);
        const auto level = [&](double p) {
            return static_cast<float>(std::sqrt(exceedance_level(power * unit, pseudo * unit, p)) * factor);
        };
        thr_scale[k] = level(params.signif);
        thr_scale_low[k] = params.epsw > 0.0f ? level(params.epsw) : 0.0f;
    }
    if (sw.debug) {
        std::printf("\nsignif p:%g noise:%s alpha:%.6g (%s) variance:%.7g\n", static_cast<double>(params.signif),
                    sw.white_noise ? "white" : "red", bg_alpha,
                    sw.white_noise ? "white" : params.alpha >= 0.0f ? "given" : "estimated", bg_variance);
        std::printf("thr_scale first:%.7g middle:%.7g last:%.7g\n", static_cast<double>(thr_scale[0]),
                    static_cast<double>(thr_scale[F / 2]), static_cast<double>(thr_scale[F - 1]));
    }
}
