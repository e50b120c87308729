#include "numeric/filter.h"

#include <cmath>

#include "cli/messages.h"
#include "memory/workarrays.h"

namespace {

// Second-order Butterworth low-pass, cut-off at a quarter of Nyquist, unit DC gain.
constexpr double a0 = 0.09763107293782;
constexpr double a1 = 0.19526214587564;
constexpr double a2 = 0.09763107293782;
constexpr double b1 = -0.94280904158206;
constexpr double b2 = 0.3333333333333333;

void threshold_filter(float* x, int n, double threshold) {
    // x[j-1] is already smoothed, x[j+1] still the input.
    for (int j = 1; j <= n - 2; ++j) {
        const float c = static_cast<float>(static_cast<double>(x[j + 1] + x[j - 1]) * 0.5);
        const double dev = std::fabs(x[j] - c);
        const double span = std::fabs(x[j + 1] - x[j - 1]);
        if (dev > threshold * span) x[j] = c;
    }
}

// Forward then backward pass, zero initial state at both ends. A single value
// runs through the first step of each pass only.
void butterworth(float* x, int n) {
    if (n <= 0) return;
    auto d = obtain<float>(n, "dcopy[] %ld", SITE_DCOPY);
    for (int i = 0; i < n; ++i) d[i] = x[i];

    x[0] = static_cast<float>(a0 * d[0]);
    if (n >= 2) x[1] = static_cast<float>(a0 * d[1] + a1 * d[0] - b1 * x[0]);
    for (int i = 2; i < n; ++i)
        x[i] = static_cast<float>(a0 * d[i] + a1 * d[i - 1] + a2 * d[i - 2] - b1 * x[i - 1] -
                                  b2 * x[i - 2]);

    for (int i = 0; i < n; ++i) d[i] = x[i];

    x[n - 1] = static_cast<float>(a0 * d[n - 1]);
    if (n >= 2) x[n - 2] = static_cast<float>(a0 * d[n - 2] + a1 * d[n - 1] - b1 * x[n - 1]);
    for (int i = n - 3; i >= 0; --i)
        x[i] = static_cast<float>(a0 * d[i] + a1 * d[i + 1] + a2 * d[i + 2] - b1 * x[i + 1] -
                                  b2 * x[i + 2]);
}

}  // namespace

void filter_output(float* values, int n, int type, double threshold) {
    if (type == 3) return;  // accepted, but defined as no change
    if (type == 2)
        butterworth(values, n);
    else
        threshold_filter(values, n, threshold);
}
