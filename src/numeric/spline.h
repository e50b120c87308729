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
