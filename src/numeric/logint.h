#pragma once

// Integral of y over x from x[0] to x[n-1], for abscissae in geometric progression (x[0] > 0):
// the trapezoid rule in ln x on the table's own points, no resampling; 0 for n < 2.
float int_logscale(const float* x, const float* y, int n);
