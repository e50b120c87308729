// The transfer function of the integral over scales: how a sine comes back
// from a full reconstruction, worked out from the filter's formula.
#include "separation/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cli/messages.h"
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
    const double x = -0.5 * a * a;
    // exp is exactly 0 below about -745.2: most of a sine's scales, and the
    // mirror bin nearly everywhere, are that far out.
    if (x < -746.0) return 0.0;
    return std::sqrt(static_cast<double>(twopi)) * static_cast<double>(params.sigma) * std::exp(x);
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
float log_gain(const float* table, int n, const float* iv) { return int_logscale(table, iv, n) / logint_gain; }

// Both rules' gains for the sines of one band, each list sorted.
struct BandGains {
    std::vector<float> resampled, logscale;
};

// Sorted; a rule with a gain that is not a number (a degenerate wavelet) has
// none: one NaN stands for its range, which no comparison passes.
void sort_gains(std::vector<float>* gains) {
    if (std::all_of(gains->begin(), gains->end(), [](float g) { return std::isfinite(g); }))
        std::sort(gains->begin(), gains->end());
    else
        gains->assign(1, std::numeric_limits<float>::quiet_NaN());
}

// Periods from pmin to pmax samples, 32 to the octave, which resolves the
// resampled rule's ripple at every size. Both rules integrate the same
// ordinates, which cost more than the log-scale rule's sum.
BandGains band_gains(const float* table, int n, int pmin, int pmax) {
    BandGains g;
    std::vector<float> iv(n);
    const int count = static_cast<int>(std::ceil(std::log2(pmax / static_cast<double>(pmin)) * 32.0)) + 1;
    const auto omega = [&](int i) {
        const double period = i + 1 == count ? pmax : pmin * std::exp2(i / 32.0);
        return static_cast<double>(twopi) / period;
    };
    // The resampled rule's integrals all share the scale table: kSplineLanes
    // of them side by side, each lane bit for bit what int_tabulated gives.
    SplinePlan plan;
    spline_plan(table, n, &plan);
    if (plan.usable) {
        constexpr int L = kSplineLanes;
        std::vector<float> lanes(static_cast<std::size_t>(n) * L);
        float out[L];
        for (int i0 = 0; i0 < count; i0 += L) {
            const int m = std::min(L, count - i0);
            for (int l = 0; l < L; ++l) {
                kept_ordinates(table, n, omega(i0 + std::min(l, m - 1)), iv.data());  // spare lanes repeat a sine
                for (int k = 0; k < n; ++k) lanes[static_cast<std::size_t>(k) * L + l] = iv[k];
                if (l < m) g.logscale.push_back(log_gain(table, n, iv.data()));
            }
            int_planned_lanes(&plan, lanes.data(), out);
            g.resampled.insert(g.resampled.end(), out, out + m);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            kept_ordinates(table, n, omega(i), iv.data());
            g.resampled.push_back(int_tabulated(table, iv.data(), n));
            g.logscale.push_back(log_gain(table, n, iv.data()));
        }
    }
    sort_gains(&g.resampled);
    sort_gains(&g.logscale);
    return g;
}

float median_of(const std::vector<float>& sorted) {
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[mid] : 0.5f * (sorted[mid - 1] + sorted[mid]);
}

bool within(const std::vector<float>& sorted, float tolerance) {
    return sorted.front() >= 1.0f - tolerance && sorted.back() <= 1.0f + tolerance;
}

void debug_lines(const char* rule, const std::vector<float>& sorted, int pmin, int pmax) {
    std::printf("Scale integral (%s): gain %.4f to %.4f, median %.4f, for periods of %d to %d samples\n", rule,
                static_cast<double>(sorted.front()), static_cast<double>(sorted.back()),
                static_cast<double>(median_of(sorted)), pmin, pmax);
}

// What would bring the log-scale rule to unit gain: dense geometric scales
// (within 1 % for a step in ln s up to about 1.5 times the wavelet's width
// 1 / (sigma w0)) and a wavelet narrow in ln s, so that a sine's whole
// Gaussian lies on the table.
std::string remedies(const float* table, int n) {
    std::string text;
    const double sw0 = static_cast<double>(params.sigma) * static_cast<double>(params.w0);
    const double du = std::log(static_cast<double>(table[n - 1]) / static_cast<double>(table[0])) / (n - 1);
    if (sw.logscale)
        text = "Geometric scales (without Y)";
    else if (du * sw0 > 1.0)
        text = "More scales (F)";
    if (sw0 < 5.0) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s sigma * w0 (M, E; now %.2f)", text.empty() ? "A larger" : " or a larger",
                      sw0);
        text += buf;
    }
    if (text.empty()) text = "More scales (F)";
    return text;
}

}  // namespace

void check_scale_integral() {
    if (sw.logint && sw.splineint) {
        report_msg("PANIC: Switches --LOGINT and --SPLINEINT can not be used together.\n");
        fatal_exit(4);
    }
    float table[kMaxDil];
    const int n = run_scales(table);
    logint_gain = unit_gain(table[0], table[n - 1]);

    // From 6 samples, or the period of the smallest scale where that is longer.
    const double reach = std::ceil(static_cast<double>(twopi) * static_cast<double>(table[0]) /
                                   static_cast<double>(params.w0));
    const int pmin = std::isfinite(reach) && reach > 6.0 ? static_cast<int>(std::min(reach, 1e9)) : 6;
    const int pmax = params.npoints / 8;
    bool band = pmax > pmin;
    // int_tabulated ends the run on equal neighbours; the pipeline will say so itself.
    for (int k = 1; band && k < n; ++k)
        if (!(table[k] > table[k - 1])) band = false;
    if (!band) {
        if (sw.debug) std::printf("Scale integral used: %s\n", sw.logint ? "--LOGINT" : "resampled");
        return;
    }

    // These integrals are not the run's: their per-call debug lines stay out.
    const int16_t debug = sw.debug;
    sw.debug = 0;
    const BandGains g = band_gains(table, n, pmin, pmax);
    sw.debug = debug;

    const bool resampled_fails = !within(g.resampled, 0.10f);
    const bool resampled_exact = within(g.resampled, 0.01f);
    const bool logscale_exact = within(g.logscale, 0.01f);
    const bool take_logscale = !sw.logint && !sw.splineint && resampled_fails && logscale_exact;
    if (take_logscale) sw.logint = 1;

    if (sw.debug) {
        debug_lines("resampled", g.resampled, pmin, pmax);
        std::printf("Log-scale integral: unit gain %.6f\n", static_cast<double>(logint_gain));
        debug_lines("--LOGINT", g.logscale, pmin, pmax);
        std::printf("Scale integral used: %s\n", sw.logint ? "--LOGINT" : "resampled");
    }

    const double rlo = g.resampled.front(), rhi = g.resampled.back();
    const double llo = g.logscale.front(), lhi = g.logscale.back();
    if (take_logscale) {
        report_info(
            "INFO: The resampled integral over scales rebuilds sines of period %d to %d samples with a gain of %.3f "
            "to %.3f; this run uses the log-scale rule of --LOGINT (%.3f to %.3f) instead. --SPLINEINT keeps the "
            "resampled integral.\n",
            pmin, pmax, rlo, rhi, llo, lhi);
    } else if (sw.splineint && resampled_fails && logscale_exact) {
        report_info(
            "INFO: The resampled integral over scales, kept by --SPLINEINT, rebuilds sines of period %d to %d "
            "samples with a gain of %.3f to %.3f; the log-scale rule of --LOGINT gives %.3f to %.3f.\n",
            pmin, pmax, rlo, rhi, llo, lhi);
    } else if (!resampled_exact && !logscale_exact) {
        report_info(
            "INFO: Neither integral over scales rebuilds sines of period %d to %d samples within 1 %%: the resampled "
            "one gives a gain of %.3f to %.3f, the log-scale rule of --LOGINT %.3f to %.3f; this run uses the %s. "
            "%s would help.\n",
            pmin, pmax, rlo, rhi, llo, lhi, sw.logint ? "log-scale rule" : "resampled one", remedies(table, n).c_str());
    }
}
