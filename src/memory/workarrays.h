#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "numeric/complex.h"

// Every block of the program comes from FFTW's allocator: it returns null when
// memory runs out (never throws) and aligns for the widest vector unit, which
// both the FFT buffers and the vector loops over the rows want.
void* obtain_bytes(std::size_t bytes);
struct ReleaseBlock {
    void operator()(void* p) const noexcept;
};
template <class T>
using Array = std::unique_ptr<T[], ReleaseBlock>;

// A two-level array: a table of row pointers into ONE block that holds every
// row, each row starting on a vector-aligned boundary. table[k][t] reaches
// element t of row k. One block instead of a block per row spares the
// thousands of separate allocations (and their page faults) at start-up.
template <class T>
class Rows {
public:
    T* operator[](std::size_t k) const { return rows_[k]; }
    T* const* get() const { return rows_.get(); }
    explicit operator bool() const { return static_cast<bool>(rows_); }
    void reset() {
        rows_.reset();
        block_.reset();
    }

private:
    template <class U>
    friend void obtain_table(Rows<U>&, int, const char*, int);
    template <class U>
    friend void obtain_rows(Rows<U>&, int, long, const char*, int);
    Array<T*> rows_;
    Array<T> block_;
};

// Per-run work arrays (obtained once by allocate_work_arrays).
extern Rows<float> amor, morl;
extern Rows<Cpx> sig2, sig4, siga, sigm, sig3;
extern Array<Cpx> fftin, fftout, tsig;
extern Array<float> sigx2, sigh, sigl, interg, iv, kurto, kurth, kurtl, sig;
// Per-file arrays (released by RoughClean).
extern Array<float> data, maskdata, sdev;

// Fixed tables that live for the whole process.
extern float scales[384];
extern float wfreq[384];
extern uint32_t histl[384];

// Number of rows each table was allocated with.
extern int rows_allocated;

// Obtains n elements without zero-filling; on failure ends through
// fail_alloc(label, bytes, location). Elements are left uninitialised, so
// pages that are never written cost no memory.
template <class T>
Array<T> obtain(long n, const char* label, int location);

// The table of F row pointers ("amor[] %ld" and the like), then the one block
// of F rows of n elements each. A failing block is reported the way its first
// row would be: the row label with the size of one row.
template <class T>
void obtain_table(Rows<T>& table, int F, const char* label, int location);
template <class T>
void obtain_rows(Rows<T>& table, int F, long n, const char* label, int location);

// Obtains every per-run array in the fixed order with its size report.
void allocate_work_arrays();

// End of one data file: releases data/maskdata/sdev, closes the file streams.
void RoughClean();
// Exit-time release, registered first thing in main.
void MajorClean();

// Names what the library containers (strings, vectors) obtain while it lives,
// so that memory running out inside them ends through fail_alloc with this
// label instead of an exception. Without one the label is "scratch %ld".
// Scopes nest; the innermost names the allocation.
class AllocScope {
public:
    AllocScope(const char* label, long bytes, int location);
    ~AllocScope();
    AllocScope(const AllocScope&) = delete;
    AllocScope& operator=(const AllocScope&) = delete;
    const char* label() const { return label_; }
    long bytes() const { return bytes_; }
    int location() const { return location_; }

private:
    const char* label_;
    long bytes_;
    int location_;
    const AllocScope* outer_;
};
// Installs the handler that ends every failed operator new through fail_alloc
// (first thing in main): nothing in the program throws for want of memory.
void install_alloc_handler();

// ---- template definitions
[[noreturn]] void fail_alloc(const char* label_fmt, long bytes, int location);

template <class T>
Array<T> obtain(long n, const char* label, int location) {
    static_assert(std::is_trivially_destructible_v<T>, "blocks hold plain values");
    const long bytes = n * static_cast<long>(sizeof(T));
    void* p = obtain_bytes(static_cast<std::size_t>(bytes));
    if (!p) fail_alloc(label, bytes, location);
    return Array<T>(static_cast<T*>(p));
}

// Rows start on 32-byte boundaries, the alignment FFTW gives its blocks on
// machines with AVX: aligned 8-lane access on every row.
constexpr long kRowAlign = 32;
template <class T>
constexpr long row_stride(long n) {
    static_assert(kRowAlign % sizeof(T) == 0, "rows of whole elements");
    const long per = kRowAlign / static_cast<long>(sizeof(T));
    return (n + per - 1) / per * per;
}

template <class T>
void obtain_table(Rows<T>& table, int F, const char* label, int location) {
    table.reset();
    table.rows_ = obtain<T*>(F, label, location);
    for (int k = 0; k < F; ++k) table.rows_[k] = nullptr;
}

template <class T>
void obtain_rows(Rows<T>& table, int F, long n, const char* label, int location) {
    const long stride = row_stride<T>(n);
    void* p = obtain_bytes(static_cast<std::size_t>(stride * F) * sizeof(T));
    if (!p) fail_alloc(label, n * static_cast<long>(sizeof(T)), location);
    table.block_.reset(static_cast<T*>(p));
    for (int k = 0; k < F; ++k) table.rows_[k] = table.block_.get() + k * stride;
}
