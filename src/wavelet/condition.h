#pragma once
#include "numeric/complex.h"
#include "memory/workarrays.h"

extern thread_local constinit float datamean;  // mean removed from the data window of the current file
extern thread_local constinit float maskmax;   // largest mask coefficient modulus of the current file
extern thread_local constinit float thr_mask;  // epss * maskmax

// Mirror padding in place (mode from sw.mirror); always returns 0.
int mirror_pad(float* series, int P, int nmir, int offset);

// Symmetric extension of window[0..npoints-1] into sig (rest of sig zeroed).
void sym_extend(const float* window);

// The mask series of --MASKFN=: reads maskdata (padded in place under
// --MIRROR); writes sigx2 (the de-meaned window), sig, the window columns of
// its transform into sigm, maskmax and thr_mask = maskmax * epss. Rewrites ndil.
void condition_mask();
// The data series, the same way: reads data, writes sigx2, sig, the window
// columns into siga (in compact form with compact_form) and datamean.
// Rewrites ndil.
void condition_data(bool compact_form = false);
