#pragma once

// wletmor, wletmor2 and transform_sig are the reference: the transform with
// whole rows and whole filters, straight as defined, which the pipeline no
// longer calls. The tests check the pipeline's transforms (banded filters,
// window columns only, sums instead of rows) against them bit for bit.

// Morlet transform of series[0..N-1] over ndil geometric scales; writes
// scale_table, morl, fftin, tsig, fftout and rows 0..ndil-1 of sig2. Returns ndil.
int wletmor(const float* series, int N, float w0, int ndil, float minp, float wcycles,
            float sigma, int norm, float* scale_table);

// The same over dyadic scales 2, 4, ..., 2^floor(log2 N); returns their count.
int wletmor2(const float* series, int N, float w0, float sigma, int norm, float* scale_table);

// Count of dyadic scales 2, 4, ... for N points: floor(log2 N) as the
// quotient of two decimal logarithms (rounding as it always did).
int dyadic_count(int N);

// Destroys the plans kept for the next transform (before the buffers go).
void forget_plans();

#include "memory/workarrays.h"
#include "numeric/stats.h"

// Builds the filter bank every transform of the run uses: the filters of the
// scales switch Y selects for nfft points, w0 and sigma, each stored only
// over its non-zero band. Once per run, after allocate_work_arrays (nothing
// it depends on changes within a run). With stored false (a run of a single
// transform) each transform works the filters out as it goes instead.
void build_filter_bank(bool stored);

// The reference transform selected by switch Y on sig with nfft (whole rows
// into sig2); stores the count in ndil.
void transform_sig();

// The same for the pipeline: only columns [first, first + ncols) of every
// scale are kept, into dest[i][offset ...]; the filter bank is built once per
// run and only its non-zero bands are stored. Results are those of transform_sig.
void transform_sig_into(Rows<Cpx>& dest, int first, int ncols, int offset);

// transform_sig_into(siga, first, ncols, 0) into the compact form of siga
// (CompactRows, memory/workarrays.h) instead, for a run whose selections
// allow it (compact_selection_possible); ncols a multiple of 8.
void transform_sig_compact(int first, int ncols);

// The largest and smallest sums of squares that are numbers among the
// coefficients the latest transform_sig_into wrote, when it wrote rows
// (false otherwise): what square_extremes over those rows gives, as long as
// nothing has changed them since.
bool written_extremes(const Rows<Cpx>& rows, float* top, float* bottom);

// The same transform keeping nothing: the moment sums of every scale's
// amplitudes over columns [first, first + ncols) go to sums[0 .. ndil - 1]
// (see amplitude_sums), formed right after each scale's inverse FFT.
void transform_sig_sums(int first, int ncols, MomentSums* sums);

// Writes the progress and debug lines of transform_sig_into and sets ndil and
// the scale table as it would, without transforming: for a result nobody reads.
void transform_lines_only();

// The scale table the selected transform makes on nfft points (the same
// values), without transforming or printing anything; returns the count.
int run_scales(float* scale_table);
