#pragma once
// One complex coefficient: real part first, the memory layout of fftwf_complex,
// so arrays of Cpx are handed to FFTW as they stand. Deliberately a plain
// aggregate (no initialisers) so large arrays can be obtained without zero-filling.
struct Cpx {
    float re;
    float im;
};
static_assert(sizeof(Cpx) == 2 * sizeof(float), "Cpx must match fftwf_complex");
