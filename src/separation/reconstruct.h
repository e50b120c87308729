#pragma once

extern float smax, smin;

// The reconstructions integrate over the scales the coefficients that
// strong_coefficient / weak_coefficient give for each column of siga; no
// table of selected coefficients is kept (sig3 and sig4 stay untouched).

// sigh[t] = integral over scales of the strong coefficients of column t.
void reconstruct_strong();
// Symmetric extension of sigh into sig and its transform into the window
// columns of sig2 (only with H or L; else just its lines). Rewrites ndil.
void retransform_strong();
// kurth (H or L) from the amplitudes of sig2's window columns; smax/smin of sigh.
void strong_amplitudes();
// sigl from the weak coefficients, counting them in histl; with A first into
// interg, then smoothed over time into sigl.
void reconstruct_weak();
// The re-transform of sigl into sig2 (as retransform_strong) and kurtl (H or L).
void retransform_weak();
