#pragma once
#include <cstdint>
#include <memory>
#include <new>

#include "numeric/complex.h"

// A two-level array: a table of rows, each row its own block.
template <class T>
using Rows = std::unique_ptr<std::unique_ptr<T[]>[]>;

// Per-run work arrays (obtained once by allocate_work_arrays).
extern Rows<float> amor, morl;
extern Rows<Cpx> sig2, sig4, siga, sigm, sig3;
extern std::unique_ptr<Cpx[]> fftin, fftout, tsig;
extern std::unique_ptr<float[]> sigx2, sigh, sigl, interg, iv, kurto, kurth, kurtl, sig;
// Per-file arrays (released by RoughClean).
extern std::unique_ptr<float[]> data, maskdata, sdev;

// Fixed tables that live for the whole process.
extern float scales[384];
extern float wfreq[384];
extern uint32_t histl[384];

// Number of rows each table was allocated with (for the release).
extern int rows_allocated;

// Obtains n elements without zero-filling; on failure ends through
// fail_alloc(label, bytes, location). The one place allocation failure is caught.
template <class T>
std::unique_ptr<T[]> obtain(long n, const char* label, int location);

// Obtains every per-run array in the fixed order with its size report.
void allocate_work_arrays();

// End of one data file: releases data/maskdata/sdev, closes the file streams.
void RoughClean();
// Exit-time release, registered first thing in main.
void MajorClean();

// ---- template definition
[[noreturn]] void fail_alloc(const char* label_fmt, long bytes, int location);
template <class T>
std::unique_ptr<T[]> obtain(long n, const char* label, int location) {
    // nothrow: no exception object is needed to report that memory ran out.
    // Elements are left uninitialised (rows of unique_ptrs start empty), so
    // pages that are never written cost no memory.
    std::unique_ptr<T[]> block(new (std::nothrow) T[static_cast<std::size_t>(n)]);
    if (!block) fail_alloc(label, n * static_cast<long>(sizeof(T)), location);
    return block;
}
