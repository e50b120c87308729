#pragma once

// Smooths values[0..n-1] in place: type 2 forward-backward Butterworth,
// type 3 unchanged, any other type the threshold (spike) filter.
void filter_output(float* values, int n, int type, double threshold);
