#pragma once

// What the log-scale rule of --LOGINT divides its integrals by, so that a
// sine inside the band comes back at unit gain; set by check_scale_integral.
extern thread_local constinit float logint_gain;

// At start, after the parameter line: refuses --LOGINT with --SPLINEINT
// (status 4), works out logint_gain, then the gain of both integrals over
// scales for sines of period 6 (or the smallest scale's period) to P/8
// samples against 1. Where the resampled integral is off by more than 10 %
// and the log-scale rule within 1 %, the run takes the log-scale rule
// (sw.logint) unless --SPLINEINT keeps it; an INFO line says so, or that
// neither rule is within 1 %. The figures at debug level 1 and up.
void check_scale_integral();
