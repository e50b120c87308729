// The transfer function of the integral over scales: how a sine comes back
// from a full reconstruction, worked out from the filter's formula.
#include "separation/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/params.h"
#include "numeric/logint.h"
#include "numeric/spline.h"
#include "separation/strong.h"
#include "wavelet/morlet.h"

thread_local float logint_gain = 1.0f;

namespace {

// The bank's filter where the product of bin frequency and scale is v.
double filter_at(double v) {
    const double a = static_cast<double>(params.sigma) * (v - static_cast<double>(params.w0));
    return std::sqrt(static_cast<double>(twopi)) * static_cast<double>(params.sigma) * std::exp(-0.5 * a * a);
}

// Real part of the coefficient of scale s for cos(omega t) at a crest: half
// the filter at omega plus half at its mirror bin 2 pi - omega, which the
// bank does not fold away.
double crest(double s, double omega) {
    return 0.5 * (filter_at(s * omega) + filter_at(s * (static_cast<double>(twopi) - omega)));
}

// The unit gain of the log-scale rule, from the filter's formula. For
// cos(omega t) the kept coefficient of scale s is y(s) = crest(s, omega) /
// (s recon_const). The rule integrates y ds = y s d(ln s), so it returns
//   (1 / recon_const) * integral of crest(e^u, omega) du  over u = ln s,
// and moving omega only shifts the Gaussian along u: the result is the same
// for every sine whose Gaussian lies inside the table. It is taken for the
// sine at the centre of the band, omega = w0 / sqrt(s_first s_last), by
// Simpson's rule fine enough for the Gaussian's width 1 / (sigma w0) in u.
// On the geometric table the rule's own sum equals this integral to single
// precision. dt does not enter: the bank and the scales are in samples.
float unit_gain(double s_first, double s_last) {
    const double a = std::log(s_first), b = std::log(s_last);
    const double omega = static_cast<double>(params.w0) / std::sqrt(s_first * s_last);
    const double width = 1.0 / (1.0 + static_cast<double>(params.sigma) * static_cast<double>(params.w0));
    const double steps = std::min(std::ceil(std::fabs(b - a) / width * 32.0), 4194304.0);
    const long m = 2 * (static_cast<long>(steps) / 2 + 1);
    const double h = (b - a) / static_cast<double>(m);
    double sum = crest(s_first, omega) + crest(s_last, omega);
    for (long i = 1; i < m; ++i) sum += (i % 2 ? 4.0 : 2.0) * crest(std::exp(a + h * static_cast<double>(i)), omega);
    const double gain = sum * h / 3.0 / static_cast<double>(recon_const);
    // A table of equal scales has no integral at all: its results stay 0.
    return std::isfinite(gain) && gain != 0.0 ? static_cast<float>(gain) : 1.0f;
}

// A rule's result for a unit cosine of angular frequency omega (radians per
// sample), from the coefficients the selection would keep.
void kept_ordinates(const float* table, int n, double omega, float* iv) {
    for (int k = 0; k < n; ++k) {
        const Cpx c{static_cast<float>(crest(table[k], omega)), 0.0f};
        iv[k] = kept_coefficient(c, table[k]).re;
    }
}
float sine_gain(const float* table, int n, double omega, bool logint, float* iv) {
    kept_ordinates(table, n, omega, iv);
    if (logint) return int_logscale(table, iv, n) / logint_gain;
    return int_tabulated(table, iv, n);
}

// The gains of a rule for periods from 6 to pmax samples, 32 to the octave,
// which resolves the resampled rule's ripple at every size; sorted.
std::vector<float> band_gains(const float* table, int n, int pmax, bool logint) {
    std::vector<float> gains, iv(n);
    const int count = static_cast<int>(std::ceil(std::log2(pmax / 6.0) * 32.0)) + 1;
    const auto omega = [&](int i) {
        const double period = i + 1 == count ? pmax : 6.0 * std::exp2(i / 32.0);
        return static_cast<double>(twopi) / period;
    };
    // The resampled rule's integrals all share the scale table: kSplineLanes
    // of them side by side, each lane bit for bit what int_tabulated gives.
    SplinePlan plan;
    if (!logint) spline_plan(table, n, &plan);
    if (plan.usable) {
        constexpr int L = kSplineLanes;
        std::vector<float> lanes(static_cast<std::size_t>(n) * L);
        float out[L];
        for (int i0 = 0; i0 < count; i0 += L) {
            const int m = std::min(L, count - i0);
            for (int l = 0; l < L; ++l) {
                kept_ordinates(table, n, omega(i0 + std::min(l, m - 1)), iv.data());  // spare lanes repeat a sine
                for (int k = 0; k < n; ++k) lanes[static_cast<std::size_t>(k) * L + l] = iv[k];
            }
            int_planned_lanes(&plan, lanes.data(), out);
            gains.insert(gains.end(), out, out + m);
        }
    } else {
        for (int i = 0; i < count; ++i) gains.push_back(sine_gain(table, n, omega(i), logint, iv.data()));
    }
    std::sort(gains.begin(), gains.end());
    return gains;
}

float median_of(const std::vector<float>& sorted) {
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[mid] : 0.5f * (sorted[mid - 1] + sorted[mid]);
}

}  // namespace

void check_scale_integral() {
    float table[kMaxDil];
    const int n = run_scales(table);
    logint_gain = unit_gain(table[0], table[n - 1]);

    const int pmax = params.npoints / 8;
    if (pmax < 6) return;  // no band to check
    // int_tabulated ends the run on equal neighbours; the pipeline will say so itself.
    for (int k = 1; k < n; ++k)
        if (!(table[k] > table[k - 1])) return;

    // These integrals are not the run's: their per-call debug lines stay out.
    const int16_t debug = sw.debug;
    sw.debug = 0;
    const std::vector<float> gains = band_gains(table, n, pmax, sw.logint);
    const float median = median_of(gains);
    const float lo = gains.front(), hi = gains.back();
    const bool departs = lo < 0.9f * median || hi > 1.1f * median;
    const bool warn = departs && !sw.logint && sw.quiet == 0;
    // The octaves of switch Y are too sparse for any rule to be flat: the
    // warning then quotes what --LOGINT gives instead of calling it exact.
    std::vector<float> octaves;
    if (warn && sw.logscale) octaves = band_gains(table, n, pmax, true);
    sw.debug = debug;

    if (sw.debug) {
        if (sw.logint) std::printf("Log-scale integral: unit gain %.6f\n", static_cast<double>(logint_gain));
        std::printf("Scale integral (%s): gain %.4f to %.4f, median %.4f, for periods of 6 to %d samples\n",
                    sw.logint ? "--LOGINT" : "resampled", static_cast<double>(lo), static_cast<double>(hi),
                    static_cast<double>(median), pmax);
    }
    if (!warn) return;
    std::fprintf(stderr,
                 "INFO: The integral over scales rebuilds sines of period 6 to %d samples with a gain of %.3f to "
                 "%.3f; ",
                 pmax, static_cast<double>(lo), static_cast<double>(hi));
    if (sw.logscale)
        std::fprintf(stderr, "--LOGINT gives %.3f to %.3f on these octaves.\n", static_cast<double>(octaves.front()),
                     static_cast<double>(octaves.back()));
    else
        std::fputs("--LOGINT integrates exactly.\n", stderr);
}
