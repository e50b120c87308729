// Work arrays: the layout the FFT and the vector loops rely on.
#include <gtest/gtest.h>

#include <cstdint>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "support.h"

namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

template <class T>
void expect_disjoint_aligned_rows(const Rows<T>& table, int F, long n, const char* name) {
    for (int k = 0; k < F; ++k) {
        EXPECT_EQ(address(table[k]) % kRowAlign, 0u) << name << " row " << k;
        if (k > 0) {
            EXPECT_GE(table[k] - table[k - 1], n) << name << " row " << k;
        }
    }
}

// An odd window makes rows whose length is no multiple of the alignment.
TEST(WorkArrays, RowsAreAlignedAndDisjointAndFftBuffersFitFftw) {
    reset_run_state();
    sw.write_log = 0;
    sw.psf = 1;
    params.npoints = params.preq = 1001;
    params.nfft = 2002;
    params.ndil = 7;
    allocate_work_arrays();
    expect_disjoint_aligned_rows(amor, 7, 2002, "amor");
    expect_disjoint_aligned_rows(morl, 7, 2002, "morl");
    expect_disjoint_aligned_rows(sig2, 7, 2002, "sig2");
    expect_disjoint_aligned_rows(sig4, 7, 2002, "sig4");
    expect_disjoint_aligned_rows(siga, 7, 1001, "siga");
    expect_disjoint_aligned_rows(sigm, 7, 1001, "sigm");
    expect_disjoint_aligned_rows(sig3, 7, 1001, "sig3");
    // FFTW's routines, and so the result bytes, follow these addresses: on a
    // 16-byte boundary they are those the golden results were made with.
    EXPECT_EQ(address(fftin.get()) % 16, 0u);
    EXPECT_EQ(address(fftout.get()) % 16, 0u);
    EXPECT_EQ(address(tsig.get()) % 16, 0u);
    // Every row is usable end to end (the sanitizer build sees overruns).
    siga[6][1000] = Cpx{1.0f, 2.0f};
    morl[6][2001] = 3.0f;
    EXPECT_EQ(siga[6][1000].im, 2.0f);
    EXPECT_EQ(morl[6][2001], 3.0f);
    MajorClean();
    EXPECT_FALSE(amor);
    EXPECT_FALSE(sigm);
}

}  // namespace
