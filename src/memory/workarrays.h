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
// Fault injection for the tests, as SQLite's tests do it: at n >= 0 the
// n-th block obtain_bytes hands out from now on (counting from 0) is refused
// as if memory had run out there. -1, the default, refuses nothing.
extern thread_local constinit long refuse_block_at;
struct ReleaseBlock {
    void operator()(void* p) const noexcept;
};
template <class T>
using Array = std::unique_ptr<T[], ReleaseBlock>;

// An Array kept as a thread's record: the same access, but nothing happens
// at the thread's end. Registering a destructor per thread costs memory that
// may be missing at start-up, and the program releases its records itself
// (MajorClean); the library's worker threads run release_thread_records.
template <class T>
class Held {
public:
    T& operator[](std::size_t i) const { return p_[i]; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p = nullptr) {
        if (p_) ReleaseBlock{}(p_);
        p_ = p;
    }
    Held& operator=(Array<T>&& a) {
        reset(a.release());
        return *this;
    }

private:
    T* p_ = nullptr;
};

// Each file with thread records that hold memory registers how they are
// released (at static initialisation); release_thread_records runs every
// release, at the end of a library worker's thread.
struct ThreadRecordRelease {
    explicit ThreadRecordRelease(void (*release)());
};
void release_thread_records();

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
    Held<T*> rows_;
    Held<T> block_;
};

// The work arrays. F = params.ndil as allocated (rows_allocated), N = nfft,
// P = npoints (all as read_switches set them). Each entry: shape, what it
// holds, who writes it, who reads it. "The transform" is transform_sig_into.
//
// Per-run arrays, obtained once by allocate_work_arrays, released by MajorClean:
//   amor    F x N float. Only row 0 is used: one scale's moduli at a time,
//           written and read by write_scalogram (--SCALOGRAM). The amplitude
//           kurtosis is summed straight from siga (amplitude_pass).
//   morl    F x N float. The filter bank: row k is scale k's Gaussian over the
//           FFT bins, written only inside its non-zero band. Written by the
//           transform's filter-bank build, read by the transform. A run of
//           a single transform leaves it untouched: that transform works
//           each filter out right before its scale's product.
//   sig2    F x N Cpx. Never touched by a run: the re-transforms form each
//           scale's kurtosis sums right after its inverse FFT
//           (transform_sig_sums) and keep no coefficients. Only the reference
//           transforms wletmor / wletmor2 write it. Kept, like sig4, because
//           its allocation notes, the size figure and its label are output.
//   sig4    F x N Cpx. Obtained and never touched: the weak coefficients go
//           straight from weak_coefficient into the integrals. Kept because
//           its allocation notes, the size figure and its out-of-memory label
//           are part of the output.
//   siga    F x P Cpx. The data's coefficients at the window columns, or
//           their compact form (CompactRows below). Written
//           by condition_data, divided or multiplied by sdev in place by
//           sdev_normalise (Z); read by amplitude_pass, both selections
//           (strong_coefficient, weak_coefficient, smallest_candidate) and so
//           by the reconstructions.
//   sigm    F x P Cpx, only with --MASKFN=. The mask's coefficients at the
//           window columns: written by condition_mask, read by the phase rule
//           of both selections.
//   sig3    F x P Cpx. Never touched as such, like sig4 (the strong
//           coefficients come from strong_coefficient); the compact form of
//           siga keeps its list of block numbers at the start of the block.
//   fftin   N Cpx. FFT input: the series as complex numbers, then per scale
//           the spectrum times the filter over N (transform only).
//   fftout  N Cpx. FFT output of one scale, copied on to the destination rows.
//   tsig    N Cpx. The series' spectrum (forward FFT), read for every scale.
//   sigx2   P float. The de-meaned window of the data or the mask, written
//           by condition_data / condition_mask and extended into sig.
//   sigh    P float. The strong signal: written by reconstruct_strong,
//           filtered in place by write_strong_file (R), then read by
//           retransform_strong and strong_amplitudes (smax/smin).
//   sigl    P float. The weak signal: written by reconstruct_weak, filtered in
//           place by write_weak_file (R), then read by retransform_weak.
//   interg  P float. With A: the weak integral over the scales before
//           reconstruct_weak smooths it over time into sigl.
//   iv      F float. One column's selected values for int_tabulated, where the
//           reconstruction cannot use its planned integrals.
//   kurto   F float. Amplitude kurtosis per scale (H or L) of the data
//           (amplitude_pass), kurth of the strong re-transform
//   kurth   (strong_amplitudes), kurtl of the weak one (retransform_weak);
//   kurtl   filtered in place (R) and written by write_kurtosis_files.
//   sig     N float. The transform's input: the symmetric extension of a
//           window (sym_extend of sigx2, sigh or sigl), zero past P + 2 * (P/2).
extern thread_local constinit Rows<float> amor, morl;
extern thread_local constinit Rows<Cpx> sig2, sig4, siga, sigm, sig3;
extern thread_local constinit Held<Cpx> fftin, fftout, tsig;
extern thread_local constinit Held<float> sigx2, sigh, sigl, interg, iv, kurto, kurth, kurtl, sig;
// Per-file arrays, obtained while a file is read, released by RoughClean:
//   data      131072 float. The data file's samples, one per row (read_data_and_mask);
//             padded in place under --MIRROR by condition_data, which reads the window.
//   maskdata  131072 float, --MASKFN= only. The same for the mask (condition_mask).
//   sdev      F float, Z only. Standard deviation of each scale's moduli in
//             siga, written by sdev_normalise, read by write_scale_files (.sdv).
extern thread_local constinit Held<float> data, maskdata, sdev;

// Fixed per-scale tables, 384 entries (the largest F), for the whole process:
//   scales  the scale of every row: written by each transform (geometric or
//           dyadic), read wherever a row meets its scale: the kept
//           coefficient's divisor, the integrals' abscissae, .ts, wfreq.
//   wfreq   1000 * w0 / (2 pi) / scale / dt per scale (build_scale_table); .frq.
//   histl   per scale, the count of coefficients the weak selection kept (U):
//           cleared by process_file, counted by weak_coefficient and the block
//           path of the reconstruction, read by write_hist_file. Wraps at 2^32.
extern thread_local constinit float scales[384];
extern thread_local constinit float wfreq[384];
extern thread_local constinit uint32_t histl[384];

// F as the tables were allocated: the bound the dyadic count must respect.
extern thread_local constinit int rows_allocated;
// P as the tables were allocated: the bound of every later file's P.
extern thread_local constinit long points_allocated;

// The data's coefficients in compact form, where the run reads them only
// through the two selections and the weak band reaches down to 0 (see
// compact_selection_possible): what they need of a coefficient is its real
// part, and its sum of squares only where that might exceed the strong
// threshold. A bound below that threshold is known row by row as the
// transform goes (the threshold grows with the largest modulus so far), so
// most sums of squares are never stored, and siga's block is touched only
// half. With `active` the rows of siga hold this instead of coefficients:
//   re      F x P float at the start of siga's block: row k's real parts at
//           re + k * P.
//   sums    8 floats per listed block, right after re: the sums of squares
//           of a block of eight columns with one of them above the bound of
//           its row; rows in order, blocks in order within a row.
//   blocks  int per listed block, in sig3's block (otherwise untouched): its
//           number t / 8 within its row.
//   first   row k's listed blocks are first[k] .. first[k + 1] - 1.
//   capacity  how many blocks there are: the most that can be listed.
struct CompactRows {
    bool active = false;
    float* re = nullptr;
    float* sums = nullptr;
    int32_t* blocks = nullptr;
    long capacity = 0;
    long first[385] = {};
};
extern thread_local constinit CompactRows compact;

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
