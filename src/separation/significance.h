#pragma once
// --SIGNIF=: per-scale thresholds against a red- or white-noise background.

#include "cli/params.h"

// The current file's background: the mean square and lag-1 autocorrelation
// of its data window (alpha given by --ALPHA= or 0 under --NOISE=WHITE
// instead), set by significance_thresholds.
extern thread_local constinit double bg_variance, bg_alpha;
// Each scale's threshold modulus for p (--SIGNIF=) and for the low level W,
// as the selections compare them (after switch Z's rescaling).
extern thread_local constinit float thr_scale[kMaxDil], thr_scale_low[kMaxDil];

// Mean square and lag-1 autocorrelation (sum x_t x_t+1 / sum x_t^2) of
// x[0..n-1] about its own mean, in double.
void window_background(const float* x, int n, double* variance, double* lag1);

// Spectrum at angular frequency omega (radians per sample) of a first-order
// autoregressive process of unit variance and lag-1 coefficient alpha.
double ar1_spectrum(double omega, double alpha);

// The spectrum at the N bins of the transform, spectrum[j] =
// ar1_spectrum(2 pi j / N, alpha); returns the background's mean square off
// bin 0 (the mean), (1/N) sum_{j>0} spectrum[j].
double bin_spectrum(int N, double alpha, double* spectrum);

// Of the coefficient at scale s for a series of that spectrum extended to N
// points: E|W|^2 (*power) and E[W^2] (*pseudo, real).
void expected_power(int N, float w0, float sigma, float s, const double* spectrum, double* power, double* pseudo);

// The level exceeded with probability 1 - p by |W|^2 = a X^2 + b Y^2 (X, Y
// independent standard normal, a + b = power, a - b = pseudo): -power ln(1 - p)
// for a circular coefficient (pseudo 0), found by bisection otherwise.
double exceedance_level(double power, double pseudo, double p);

// thr_scale (and thr_scale_low with W) of the current file: reads the data
// window (sigx2), scales, ndil and sdev (Z); prints the debug lines.
void significance_thresholds();
