#pragma once
#include "numeric/complex.h"

extern float wmax, wmin;
extern float thr_high, thr_low;
extern float minv;

// Step 16: amor, kurto (H or L), wmin/wmax and their line.
void amplitude_pass();
// Step 17: asks for epss on stderr/stdin while it lies outside (0, 1).
void threshold_prompt();
// Step 18: thresholds, fill coefficient, classification into sig3.
void select_strong();
