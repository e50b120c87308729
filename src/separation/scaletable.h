#pragma once

extern int nmin, nmax;

// Step 14: wavelet frequencies and the reference scales (ends the run, status 5, when none).
void build_scale_table();
// Step 15: per-scale standard-deviation normalisation of siga (switch Z), obtains sdev.
void sdev_normalise();
