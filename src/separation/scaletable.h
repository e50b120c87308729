#pragma once

extern thread_local constinit int nmin, nmax;

// wfreq from scales, and nmin/nmax, the scales nearest the reference
// frequencies (ends the run, status 5, when there are none).
void build_scale_table();
// Switch Z: obtains sdev, the standard deviation of each scale's moduli in
// siga, and divides (Z1) or multiplies (Z2) that scale of siga by it.
void sdev_normalise();
