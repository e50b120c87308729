#pragma once

extern float smax, smin;

// Step 19: sigh from sig3.
void reconstruct_strong();
// Step 21: symmetric extension of sigh and the transform.
void retransform_strong();
// Step 23: amplitudes of the strong re-transform, kurth (H or L), smax/smin.
void strong_amplitudes();
// Step 25: sigl from sig4 (two stages with switch A).
void reconstruct_weak();
// Step 28: re-transform of sigl, its amplitudes and kurtl (H or L).
void retransform_weak();
