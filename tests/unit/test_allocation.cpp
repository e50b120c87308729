// Every place where memory can run out, one case each: the run ends with
// status 2 and a report naming the block, its size and its site number.
// Memory is refused on purpose, as SQLite's tests do: refuse_block_at makes
// the n-th block of obtain_bytes fail, and this file's operator new refuses
// every request of refuse_new_from bytes or more. Neither needs a cap on the
// address space, so these cases run under the sanitizers too; only FFTW's
// planner, whose memory is its own, is driven out of it by a cap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "memory/workarrays.h"
#include "numeric/filter.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "separation/reconstruct.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "support.h"
#include "wavelet/morlet.h"

namespace {
std::size_t refuse_new_from = 0;  // 0: operator new refuses nothing

void* allocate(std::size_t n) {
    for (;;) {
        if (refuse_new_from == 0 || n < refuse_new_from)
            if (void* p = std::malloc(n ? n : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
}  // namespace

// operator new as the standard describes it, with the refusal in front; the
// matching deletes keep malloc and free paired for the sanitizer.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testing::ExitedWithCode;

std::string report(int site, const std::string& label) {
    return literal("\nPANIC: Not enough memory... File:main Line:" + std::to_string(site) + "\n\n" + label);
}

class Allocation : public ::testing::Test {
protected:
    ScratchDir scratch;
    void SetUp() override {
        ASSERT_TRUE(scratch.enter("kelvor_alloc"));
        reset_run_state();
        sw.write_log = 0;
        sw.quiet = 3;
        install_alloc_handler();
    }
    void TearDown() override {
        refuse_block_at = -1;
        refuse_new_from = 0;
        reset_run_state();
        scratch.leave();
    }
    // The run records for F scales of a window of P points.
    static void shape(int F, int P) {
        params.ndil = F;
        params.npoints = params.preq = P;
        params.nfft = 2 * P;
    }
};

// Every work array in the order they are obtained: the tables of row
// pointers (8 bytes a row), then the rows (reported with one row's size)
// and the single arrays. F = 3, P = 5, N = 10, with --MASKFN= (sigm too).
TEST_F(Allocation, EveryWorkArray) {
    struct Site { const char* label; int site; };
    const Site sites[] = {
        {"amor[] 24", 1790},     {"morl[] 24", 1792},     {"sig2[] 24", 1798},   {"sig4[] 24", 1800},
        {"siga[] 24", 1802},     {"sigm[] 24", 1807},     {"sig3[] 24", 1810},   {"amor[][] 40", 1817},
        {"morl[][] 40", 1820},   {"sig2[][] 80", 1827},   {"sig4[][] 80", 1830}, {"fftin[] 80", 1832},
        {"fftout[] 80", 1834},   {"siga[][] 40", 1841},   {"sigm[][] 40", 1847}, {"sig3[][] 40", 1851},
        {"sigx2 20", 1857},      {"sigh 20", 1859},       {"sigl 20", 1861},     {"interg 20", 1863},
        {"iv 12", 1873},         {"kurto 12", 1882},      {"kurth 12", 1884},    {"kurtl 12", 1886},
        {"sig 40", 1892},        {"tsig 80", 1900},
    };
    shape(3, 5);
    sw.psf = 1;
    long n = 0;
    for (const Site& s : sites) {
        EXPECT_EXIT((refuse_block_at = n, allocate_work_arrays()), ExitedWithCode(2), report(s.site, s.label))
            << s.label;
        ++n;
    }
    // No block after the last.
    refuse_block_at = n;
    allocate_work_arrays();
    EXPECT_EQ(refuse_block_at, 0);
}

// The per-file blocks: the data and mask samples, the standard deviations.
TEST_F(Allocation, DataMaskAndStandardDeviations) {
    shape(3, 5);
    spit("d.dat", "5\n1\n2\n3\n4\n5\n");
    spit("m.dat", "1\n2\n3\n4\n5\n");
    frec().filename = "d.dat";
    auto read_files = [](long refuse) {
        frec().datafp = std::fopen("d.dat", "r");
        refuse_block_at = refuse;
        read_data_and_mask();
    };
    EXPECT_EXIT(read_files(0), ExitedWithCode(2), report(2041, "data 524288"));
    sw.psf = 1;
    params.maskfn = "m.dat";
    EXPECT_EXIT(read_files(1), ExitedWithCode(2), report(2125, "maskdata 524288"));

    sw.psf = 0;
    allocate_work_arrays();
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 5; ++t) siga[k][t] = Cpx{static_cast<float>(k + t), 1.0f};
    sw.sdevnorm = 1;
    EXPECT_EXIT((refuse_block_at = 0, sdev_normalise()), ExitedWithCode(2), report(2297, "sdev data 20"));
    EXPECT_EXIT((refuse_block_at = 1, sdev_normalise()), ExitedWithCode(2), report(2303, "sdev 12"));
}

// The numeric routines' scratch: moment, the spline set-up, the three blocks
// of int_tabulated (3 points: 4 intervals, 5 grid points), the planned
// integrals, the Butterworth copy.
TEST_F(Allocation, NumericScratch) {
    const float v[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    float out[5] = {};
    Moments m;
    EXPECT_EXIT((refuse_block_at = 0, moment(v, 5, &m)), ExitedWithCode(2), report(556, "moment() 20"));
    EXPECT_EXIT((refuse_block_at = 0, spl_init(v, v, 3, out)), ExitedWithCode(2), report(313, "spl_init() 8"));
    EXPECT_EXIT((refuse_block_at = 0, int_tabulated(v, v, 3)), ExitedWithCode(2), report(391, "int_tabulated() 20"));
    EXPECT_EXIT((refuse_block_at = 1, int_tabulated(v, v, 3)), ExitedWithCode(2), report(391, "int_tabulated() 20"));
    EXPECT_EXIT((refuse_block_at = 2, int_tabulated(v, v, 3)), ExitedWithCode(2), report(391, "int_tabulated() 12"));
    EXPECT_EXIT((refuse_block_at = 0, filter_output(out, 4, 2, 0.2)), ExitedWithCode(2), report(1000, "dcopy[] 16"));

    // The plan of 2000 abscissae holds vectors of 8000 bytes.
    std::vector<float> x(2000);
    for (int i = 0; i < 2000; ++i) x[i] = static_cast<float>(i);
    SplinePlan plan;
    EXPECT_EXIT((refuse_new_from = 4096, spline_plan(x.data(), 2000, &plan)), ExitedWithCode(2),
                report(391, "int_tabulated() 8004"));
}

// The reconstruction's block of integrals: 64 blocks of 8 columns of F = 3
// values, 6144 bytes; the plan for 3 scales needs far less.
TEST_F(Allocation, ReconstructionScratch) {
    shape(3, 5);
    allocate_work_arrays();
    const float sc[] = {1.0f, 2.0f, 4.0f};
    for (int k = 0; k < 3; ++k) {
        scales[k] = sc[k];
        for (int t = 0; t < 5; ++t) siga[k][t] = Cpx{1.0f, 0.0f};
    }
    EXPECT_EXIT((refuse_new_from = 4096, reconstruct_strong()), ExitedWithCode(2),
                report(391, "int_tabulated() 6144"));
}

// What no label names (here the reader's buffer for a row of 1100 numbers)
// ends as "scratch 0" at site 0.
TEST_F(Allocation, UnlabelledScratch) {
    std::string row;
    for (int i = 0; i < 1100; ++i) row += "1 ";
    spit("wide.dat", row + "\n");
    std::vector<float> values;
    EXPECT_EXIT(
        {
            std::FILE* fp = std::fopen("wide.dat", "r");
            refuse_new_from = 4096;
            read_row(values, fp);
        },
        ExitedWithCode(2), report(0, "scratch 0"));
}

// FFTW's planner ends the process through abort() when it cannot get memory;
// that becomes fail_alloc's report of the plan, at the transform's site.
TEST_F(Allocation, FftwPlanner) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space cap conflicts with the sanitizer's shadow memory";
#endif
    shape(2, 1 << 20);
    allocate_work_arrays();
    for (int i = 0; i < params.nfft; ++i) sig[i] = 0.0f;
    EXPECT_EXIT((cap_address_space(1 << 20), transform_sig_into(siga, 0, 4, 0)), ExitedWithCode(2),
                report(648, "fftw plan 16777216"));
}

}  // namespace
