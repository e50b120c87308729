#pragma once
#include "numeric/complex.h"
#include "memory/workarrays.h"

extern float datamean;  // mean removed from the data window of the current file
extern float maskmax;   // largest mask coefficient modulus of the current file
extern float thr_mask;  // epss * maskmax

// Mirror padding in place (mode from sw.mirror); always returns 0.
int mirror_pad(float* series, int P, int nmir, int offset);

// Symmetric extension of window[0..npoints-1] into sig (rest of sig zeroed).
void sym_extend(const float* window);

// Mask (step 12): pad, window, de-mean, extend, transform, columns into sigm, maskmax, thr_mask.
void condition_mask();
// Data (step 13): the same into siga, keeping datamean.
void condition_data();
