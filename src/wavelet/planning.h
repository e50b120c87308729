// The same FFTW plans on every x86-64.
//
// FFTW's planner chooses among the codelets the CPU can run. Where AVX is
// present it mixes AVX and SSE2 codelets; on a CPU without AVX it picks
// another factorisation for most lengths that are not powers of two, and the
// results differ in their last bits. The SSE2 codelet of a given name does the
// same arithmetic on each element as its AVX namesake, only on shorter vectors,
// so a plan of the same shape built from SSE2 codelets gives the same bits.
#pragma once

#include <fftw3.h>

#include <mutex>

// FFTW's planner is one per process and not thread-safe: every plan made or
// destroyed, and every change of its wisdom, holds this lock. Executing a
// plan needs no lock.
extern std::mutex fftw_planner_lock;

// Before the N-point transform in -> out of the given sign is planned with
// FFTW_ESTIMATE: on a CPU without AVX, gives the planner the choices it makes
// with AVX, in their SSE2 forms. Once per transform; nothing to do where AVX
// is present. Fails safe: if anything along the way does not work, the
// planner plans as it always does.
void adopt_avx_plan(int N, fftwf_complex* in, fftwf_complex* out, int sign);
