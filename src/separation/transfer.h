#pragma once

// What the log-scale rule of --LOGINT divides its integrals by, so that a
// sine inside the band comes back at unit gain; set by check_scale_integral.
extern thread_local float logint_gain;

// At start, after the parameter line: works out logint_gain, then the gain of
// the configured integral over scales for sines of period 6 to P/8 samples.
// Prints an INFO line (quiet level 0) when the resampled integral departs
// from its median gain by more than 10 %, the figures at debug level 1 and up.
void check_scale_integral();
