/*
 * Fits a natural cubic spline through a table (spl_init), evaluates it (spl_inter) and integrates
 * it (int_tabulated) by resampling onto an even grid whose interval count is a multiple of 4, then
 * applying Boole's rule. spline_plan moves the work that depends only on the abscissae into a
 * SplinePlan: elimination factors, grid brackets and interpolation weights. int_planned_lanes then
 * runs eight integrals over those shared abscissae through spline_lanes. When the plan is not
 * usable, int_planned falls back to int_tabulated, which reports every fatal case itself.
 */
#include "numeric/spline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/fused.h"
#include "numeric/kernels.h"
#include "numeric/stats.h"

namespace {

// t^3 - t with the last multiply-subtract fused.
inline float cube_minus(float t) { return fused_mul_add(t * t, t, -t); }

}  // namespace

namespace {
void prepare_plan(const float* x, int n, SplinePlan* plan);
}

int spl_init(const float* x, const float* y, int n, float* y2) {
    // Nothing to solve for a single point (and no scratch of n - 1 <= 0 floats).
    if (n <= 1) {
        if (n == 1) y2[0] = 0.0f;
        return n;
    }
    note_alloc(static_cast<long>(n - 1) * 4);
    auto u = obtain<float>(n - 1, "spl_init() %ld", SITE_SPL_INIT);
    std::fill(u.get(), u.get() + (n - 1), 0.0f);

    // u[0] and y2[0] stay 0: the natural end condition of zero second derivative, which the back
    // substitution keeps at index 0.
    u[0] = 0.0f;
    y2[0] = 0.0f;
    for (int i = 1; i <= n - 2; ++i) {
        // Equal neighbours are refused before any division by their distance.
        if (x[i + 1] == x[i] || x[i] == x[i - 1] || x[i + 1] == x[i - 1]) {
            report_msg("PANIC: Division by 0: spl_init()\n");
            location_line(SITE_SPL_INIT);
            fatal_exit(5);
        }
        // Forward sweep of the tridiagonal system: sig is where x[i] sits in its two-interval
        // span, p the pivot, and y2[i] temporarily holds the elimination factor. For evenly spaced
        // x, sig = 0.5, p = 2 at i = 1 and y2[1] = -0.25.
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float p = fused_mul_add(sig, y2[i - 1], 2.0f);
        if (p == 0.0f) {
            report_msg("PANIC: Division by 0: spl_init()\n");
            location_line(SITE_SPL_INIT);
            fatal_exit(5);
        }
        y2[i] = (sig - 1.0f) / p;
        const float d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = fused_mul_add(-sig, u[i - 1], 6.0f * d / (x[i + 1] - x[i - 1])) / p;
    }
    y2[n - 1] = 0.0f;
    // Back substitution turns the factors into second derivatives; at k = 0 the result is 0 *
    // y2[1] + u[0] = 0.
    for (int k = n - 2; k >= 0; --k) y2[k] = fused_mul_add(y2[k], y2[k + 1], u[k]);
    return n;
}

int spl_inter(const float* xa, const float* ya, const float* y2a, int n, const float* x, int m,
              float* y) {
    for (int k = 0; k < m; ++k) {
        int lo = 0;
        int hi = n - 1;
        // With n == 2 the bracket is already [0, 1]. Otherwise bisection finds lo with xa[lo] <=
        // x[k] < xa[hi]; points beyond the table keep the end interval, so the cubic is
        // extrapolated.
        if (hi > 1) {
            while (hi - lo > 1) {
                const int mid = lo + (hi - lo) / 2;  // (lo + hi) / 2 without overflow
                if (xa[mid] > x[k])
                    hi = mid;
                else
                    lo = mid;
            }
        }
        // Fewer than two points leave no interval at all: treated as zero width.
        const float h = n >= 2 ? xa[hi] - xa[lo] : 0.0f;
        if (h == 0.0f) {
            report_msg("PANIC: Bad inputvector: xa spl_inter()\n");
            location_line(SITE_SPL_INTER);
            fatal_exit(2);
        }
        // a and b are the distances to the far and near ends as fractions of h, summing to 1. The
        // curvature term (a^3 - a) y2[lo] + (b^3 - b) y2[hi], scaled by h^2 / 6, vanishes at both
        // knots.
        const float a = (xa[hi] - x[k]) / h;
        const float b = (x[k] - xa[lo]) / h;
        const float lin = fused_mul_add(a, ya[lo], b * ya[hi]);
        const float curv = fused_mul_add(cube_minus(a), y2a[lo], cube_minus(b) * y2a[hi]);
        y[k] = lin + curv * (h * h) / 6.0f;
    }
    return m;
}

float int_tabulated(const float* x, const float* y, int n) {
    if (n <= 1) {
        report_msg("PANIC: Division by 0: int_tabulated()\n");
        location_line(SITE_INT_TABULATED);
        fatal_exit(5);
    }
    // Long arithmetic: rounding up n - 1 must not overflow near INT_MAX.
    long segs = static_cast<long>(n) - 1;
    // Rounded up to a multiple of 4 for Boole's panels: n = 6 gives 5 intervals, then 8.
    segs = (segs + 3) / 4 * 4;

    float xmin;
    const float xmax = maxmin(x, n, &xmin);
    const float h = (xmax - xmin) / static_cast<float>(segs);

    note_alloc(2 * (segs + 1) * 4);
    auto z = obtain<float>(segs + 1, "int_tabulated() %ld", SITE_INT_TABULATED);
    auto g = obtain<float>(segs + 1, "int_tabulated() %ld", SITE_INT_TABULATED);
    // Grid point k is xmin + k h with one rounding, so the last point may differ slightly from
    // xmax.
    for (long k = 0; k <= segs; ++k) g[k] = fused_mul_add(h, static_cast<float>(k), xmin);

    note_alloc(static_cast<long>(n) * 4);
    auto y2 = obtain<float>(n, "int_tabulated() %ld", SITE_INT_TABULATED);
    spl_init(x, y, n, y2.get());
    // The grid can exceed an int's count for the very largest n: evaluate in pieces.
    for (long k0 = 0; k0 <= segs;) {
        // Each piece holds at most INT_MAX points, because spl_inter counts in int.
        const int part = static_cast<int>(std::min<long>(segs + 1 - k0, INT_MAX));
        spl_inter(x, y, y2.get(), n, g.get() + k0, part, z.get() + k0);
        k0 += part;
    }

    // Boole's rule over consecutive panels of four intervals.
    float sum = 0.0f;
    const float h2 = h + h;
    // Each panel contributes 2h/45 (7 z0 + 32 z1 + 12 z2 + 32 z3 + 7 z4), in the same order of
    // operations that the lanes reproduce.
    for (long i = 4; i <= segs; i += 4) {
        float bracket = (z[i - 3] + z[i - 1]) * 32.0f;
        bracket = fused_mul_add(7.0f, z[i - 4] + z[i], bracket);
        bracket = fused_mul_add(12.0f, z[i - 2], bracket);
        sum = sum + h2 * bracket / 45.0f;
    }
    return sum;
}

void spline_plan(const float* x, int n, SplinePlan* plan) {
    // Every file of a batch integrates over the same scales: the plan made
    // for the first serves them all (the same abscissae give the same plan).
    const bool debug_lines = sw.debug > 2;
    // Abscissae are compared by their bits, so 0.0 and -0.0 count as different, and a NaN matches
    // only an identical NaN.
    if (n > 0 && plan->n == n && plan->debug_lines == debug_lines && plan->x.size() == static_cast<std::size_t>(n) &&
        std::equal(x, x + n, plan->x.begin(), [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
        return;
    // The plan stands for int_tabulated's own buffers.
    AllocScope scope("int_tabulated() %ld", 4L * (n + 1), SITE_INT_TABULATED);
    // x is filled only after prepare_plan, together with debug_lines, so the reuse test above
    // compares against the table this plan was built from.
    plan->x.clear();
    prepare_plan(x, n, plan);
    plan->debug_lines = debug_lines;
    if (n > 0) plan->x.assign(x, x + n);
}

namespace {

void prepare_plan(const float* x, int n, SplinePlan* plan) {
    // Cleared first so that every early return leaves the plan unusable; int_planned then goes to
    // int_tabulated, which prints the panic or debug lines itself.
    plan->usable = false;
    plan->n = n;
    // Per-call debug lines (extremes, scratch notes) and every fatal case are
    // left to int_tabulated itself, so that they appear exactly as they would.
    if (sw.debug > 2 || n <= 2) return;
    for (int i = 1; i <= n - 2; ++i)
        if (x[i + 1] == x[i] || x[i] == x[i - 1] || x[i + 1] == x[i - 1]) return;

    long segs = static_cast<long>(n) - 1;
    segs = (segs + 3) / 4 * 4;
    // The same strict-comparison extremes as maxmin, without its debug print.
    float xmin = 3.4028235e38f, xmax = -3.4028235e38f;
    for (int i = 0; i < n; ++i) {
        if (xmin > x[i]) xmin = x[i];
        if (xmax < x[i]) xmax = x[i];
    }
    const float h = (xmax - xmin) / static_cast<float>(segs);

    plan->sig.assign(n, 0.0f);
    plan->p.assign(n, 0.0f);
    plan->y2fwd.assign(n, 0.0f);
    plan->dxr.assign(n, 0.0f);
    plan->dxl.assign(n, 0.0f);
    plan->dx2.assign(n, 0.0f);
    float y2prev = 0.0f;
    // The y-free half of spl_init's sweep, with identical operations, so the lanes need only add
    // the u terms.
    for (int i = 1; i <= n - 2; ++i) {
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float p = fused_mul_add(sig, y2prev, 2.0f);
        // A zero pivot is left to int_tabulated, which ends the run on it.
        if (p == 0.0f) return;
        plan->sig[i] = sig;
        plan->p[i] = p;
        plan->y2fwd[i] = y2prev = (sig - 1.0f) / p;
        plan->dxr[i] = x[i + 1] - x[i];
        plan->dxl[i] = x[i] - x[i - 1];
        plan->dx2[i] = x[i + 1] - x[i - 1];
    }

    const long m = segs + 1;
    plan->lo.assign(m, 0);
    plan->a.assign(m, 0.0f);
    plan->b.assign(m, 0.0f);
    plan->a3.assign(m, 0.0f);
    plan->b3.assign(m, 0.0f);
    plan->hh.assign(m, 0.0f);
    // Each grid point's bracket and weights, found exactly as spl_inter finds them; hh is the
    // interval width squared.
    for (long k = 0; k < m; ++k) {
        const float g = fused_mul_add(h, static_cast<float>(k), xmin);
        int lo = 0, hi = n - 1;
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (x[mid] > g)
                hi = mid;
            else
                lo = mid;
        }
        const float w = x[hi] - x[lo];
        if (w == 0.0f) return;
        plan->lo[k] = lo;
        plan->a[k] = (x[hi] - g) / w;
        plan->b[k] = (g - x[lo]) / w;
        plan->a3[k] = cube_minus(plan->a[k]);
        plan->b3[k] = cube_minus(plan->b[k]);
        plan->hh[k] = w * w;
    }
    plan->n = n;
    plan->segs = segs;
    plan->h = h;
    // Per-lane scratch, interleaved so that entry i of lane l sits at i * kSplineLanes + l.
    plan->yl.assign(static_cast<std::size_t>(n) * kSplineLanes, 0.0f);
    plan->ul.assign(static_cast<std::size_t>(n) * kSplineLanes, 0.0f);
    plan->y2l.assign(static_cast<std::size_t>(n) * kSplineLanes, 0.0f);
    plan->zl.assign(static_cast<std::size_t>(m) * kSplineLanes, 0.0f);
    plan->usable = true;
}

}  // namespace

float int_planned(SplinePlan* plan, const float* x, const float* y) {
    if (!plan->usable) return int_tabulated(x, y, plan->n);
    // The same ordinates in every lane of one block.
    float* block = plan->yl.data();
    // The same table is copied into all eight lanes; each lane gives the same result, so lane 0 is
    // returned.
    for (int i = 0; i < plan->n; ++i)
        for (int l = 0; l < kSplineLanes; ++l) block[static_cast<std::size_t>(i) * kSplineLanes + l] = y[i];
    float out[kSplineLanes];
    int_planned_lanes(plan, block, out);
    return out[0];
}

static_assert(kSplineLanes == 8, "int_planned_lanes works on eight lanes");

void int_planned_lanes(SplinePlan* plan, const float* y, float* out) {
    spline_lanes(plan, y, plan->ul.data(), plan->y2l.data(), plan->zl.data(), out);
}
