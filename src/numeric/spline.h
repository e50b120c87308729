#pragma once

// Second derivatives of the natural cubic spline through (x, y); returns n.
// Ends the run (status 5) on a zero pivot or equal neighbouring abscissae.
int spl_init(const float* x, const float* y, int n, float* y2);

// Evaluates the spline at x[0..m-1] into y; returns m.
// Ends the run (status 2) on a zero-width bracketing interval.
int spl_inter(const float* xa, const float* ya, const float* y2a, int n, const float* x, int m,
              float* y);

// Integral of y over x from min(x) to max(x): spline resampling onto a grid of a
// multiple of 4 intervals and Boole's rule. Ends the run (status 5) for n <= 1.
float int_tabulated(const float* x, const float* y, int n);

#include <vector>

// The part of int_tabulated that depends on the abscissae only (grid,
// brackets, interval weights, the y-free half of the spline set-up), worked
// out once for a table that many integrals share.
struct SplinePlan {
    bool usable = false;      // false: integrate with int_tabulated itself
    int n = 0;
    long segs = 0;
    float h = 0.0f;
    std::vector<float> sig, p, y2fwd, dxr, dxl, dx2;   // per abscissa 1 .. n-2
    std::vector<int> lo;                               // per grid point
    std::vector<float> a, b, a3, b3, hh;               // per grid point
    std::vector<float> yl, ul, y2l, zl;                 // scratch of kSplineLanes integrals
    std::vector<float> x;                               // the abscissae it was prepared for
    bool debug_lines = false;                           // prepared while sw.debug > 2
};

// Integrals computed side by side by int_planned_lanes.
constexpr int kSplineLanes = 8;

// Prepares plan for the abscissae x[0..n-1]. The plan is not usable when
// int_tabulated would end the run or print per-call debug lines for them.
// A plan already prepared for the same abscissae is kept as it is.
void spline_plan(const float* x, int n, SplinePlan* plan);

// int_tabulated(x, y, n) for the planned x, bit for bit: one integral
// through int_planned_lanes, used only by the tests that check the lanes
// against int_tabulated.
float int_planned(SplinePlan* plan, const float* x, const float* y);

// kSplineLanes such integrals at once, for a usable plan: ordinate i of
// integral l is y[i * kSplineLanes + l]; out[l] receives integral l. Each lane
// runs exactly the operations of int_tabulated, so the lanes vectorise.
void int_planned_lanes(SplinePlan* plan, const float* y, float* out);
