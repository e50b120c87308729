#pragma once

extern thread_local constinit float smax, smin;

// The reconstructions integrate over the scales the coefficients that
// strong_coefficient / weak_coefficient give for each column of siga; no
// table of selected coefficients is kept (sig3 and sig4 are not used for one).

// sigh[t] = integral over scales of the strong coefficients of column t.
// Where the integrals run in blocks, the weak integrals (and histl) are
// formed in the same pass and reconstruct_weak only finishes them.
void reconstruct_strong();
// Symmetric extension of sigh into sig and its transform, whose window
// columns' amplitude moment sums are formed scale by scale (only with H or L;
// else just its lines). Rewrites ndil.
void retransform_strong();
// kurth (H or L) from those sums; smax/smin of sigh.
void strong_amplitudes();
// sigl from the weak coefficients, counting them in histl; with A first into
// interg, then smoothed over time into sigl.
void reconstruct_weak();
// The re-transform of sigl (as retransform_strong) and kurtl (H or L).
void retransform_weak();

// Whether the coefficients may be kept in compact form (CompactRows): read by
// nothing but the two selections (no mask, no fill, no Z, no scalogram, no
// kurtosis files), a weak band down to 0 (no W), the threshold known before
// the transform, and every column integrated in the planned blocks.
bool compact_selection_possible();
