#include "memory/workarrays.h"

#include <fftw3.h>

#include <cstdio>
#include <new>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "wavelet/morlet.h"

thread_local Rows<float> amor, morl;
thread_local Rows<Cpx> sig2, sig4, siga, sigm, sig3;
thread_local Held<Cpx> fftin, fftout, tsig;
thread_local Held<float> sigx2, sigh, sigl, interg, iv, kurto, kurth, kurtl, sig;
thread_local Held<float> data, maskdata, sdev;

thread_local float scales[384];
thread_local float wfreq[384];
thread_local uint32_t histl[384];
thread_local int rows_allocated = 0;
thread_local long points_allocated = 0;
thread_local CompactRows compact;

// FFTW picks its routines by the alignment of the buffers it plans on, and
// the routines differ in their last bits: buffers on a 16-byte boundary get
// the vector routines, others (8 bytes off) the scalar ones. The results
// are the same at any multiple of 16, so these blocks (32-byte aligned) give
// the same bytes as the 16-byte aligned blocks of operator new before them.
// fftin, fftout and tsig are planned on and executed with as they are.
thread_local long refuse_block_at = -1;
void* obtain_bytes(std::size_t bytes) {
    if (refuse_block_at >= 0 && refuse_block_at-- == 0) return nullptr;
    return fftwf_malloc(bytes ? bytes : 1);
}
void ReleaseBlock::operator()(void* p) const noexcept { fftwf_free(p); }

namespace {

// Every release of thread records, registered before main.
constexpr int kMaxReleases = 16;
void (*releases[kMaxReleases])() = {};
int release_count = 0;

void release_arrays() {
    MajorClean();
    sdev.reset();
}
const ThreadRecordRelease arrays_release(release_arrays);

}  // namespace

ThreadRecordRelease::ThreadRecordRelease(void (*release)()) {
    if (release_count < kMaxReleases) releases[release_count++] = release;
}

void release_thread_records() {
    for (int i = 0; i < release_count; ++i) releases[i]();
}

namespace {

thread_local const AllocScope* innermost = nullptr;

// operator new has failed: end as an out-of-memory, named by the innermost scope.
void out_of_memory() {
    if (innermost) fail_alloc(innermost->label(), innermost->bytes(), innermost->location());
    fail_alloc("scratch %ld", 0, SITE_UNLABELLED);
}

}  // namespace

AllocScope::AllocScope(const char* label, long bytes, int location)
    : label_(label), bytes_(bytes), location_(location), outer_(innermost) {
    innermost = this;
}
AllocScope::~AllocScope() { innermost = outer_; }

void install_alloc_handler() { std::set_new_handler(out_of_memory); }

// The tables are obtained in the order they always were, each table of row
// pointers first and all of its rows in one block later, so that a run short
// of memory fails at the same place with the same report. The pipeline
// touches only what it reads: sig4 stays untouched and sig3 holds at most
// the compact form's block list (the selections hand their coefficients
// straight to the reconstruction), siga only half written in compact form,
// amor serves one scale at a time from its first row (--SCALOGRAM only),
// morl holds only the non-zero bands (nothing in a run of one transform) and
// sig2 is left to the reference transforms. Untouched pages cost no memory.
void allocate_work_arrays() {
    const int F = params.ndil;
    const long P = params.npoints;
    const long N = params.nfft;
    rows_allocated = F;
    points_allocated = P;
    compact.active = false;
    if (sw.debug) std::fprintf(stderr, "Reserving memory... ");

    note_alloc(8L * F);
    obtain_table(amor, F, "amor[] %ld", SITE_AMOR);
    obtain_table(morl, F, "morl[] %ld", SITE_MORL);
    note_alloc(16L * F);
    obtain_table(sig2, F, "sig2[] %ld", SITE_SIG2);
    obtain_table(sig4, F, "sig4[] %ld", SITE_SIG4);
    obtain_table(siga, F, "siga[] %ld", SITE_SIGA);
    if (sw.psf) {
        note_alloc(4L * F);
        obtain_table(sigm, F, "sigm[] %ld", SITE_SIGM);
    }
    obtain_table(sig3, F, "sig3[] %ld", SITE_SIG3);

    note_alloc(8L * F * N);
    obtain_rows(amor, F, N, "amor[][] %ld", SITE_AMOR_ROWS);
    obtain_rows(morl, F, N, "morl[][] %ld", SITE_MORL_ROWS);
    note_alloc(16L * F * N);
    obtain_rows(sig2, F, N, "sig2[][] %ld", SITE_SIG2_ROWS);
    obtain_rows(sig4, F, N, "sig4[][] %ld", SITE_SIG4_ROWS);
    fftin = obtain<Cpx>(N, "fftin[] %ld", SITE_FFTIN);
    fftout = obtain<Cpx>(N, "fftout[] %ld", SITE_FFTOUT);
    note_alloc((2L * F + 2) * 8 * P);
    obtain_rows(siga, F, P, "siga[][] %ld", SITE_SIGA_ROWS);
    if (sw.psf) {
        note_alloc((F + 1L) * 8 * P);
        obtain_rows(sigm, F, P, "sigm[][] %ld", SITE_SIGM_ROWS);
    }
    obtain_rows(sig3, F, P, "sig3[][] %ld", SITE_SIG3_ROWS);
    note_alloc(20L * P);
    sigx2 = obtain<float>(P, "sigx2 %ld", SITE_SIGX2);
    sigh = obtain<float>(P, "sigh %ld", SITE_SIGH);
    sigl = obtain<float>(P, "sigl %ld", SITE_SIGL);
    interg = obtain<float>(P, "interg %ld", SITE_INTERG);
    note_alloc(16L * F);
    iv = obtain<float>(F, "iv %ld", SITE_IV);
    kurto = obtain<float>(F, "kurto %ld", SITE_KURTO);
    kurth = obtain<float>(F, "kurth %ld", SITE_KURTH);
    kurtl = obtain<float>(F, "kurtl %ld", SITE_KURTL);
    note_alloc(8L * N);
    sig = obtain<float>(N, "sig %ld", SITE_SIG);
    note_alloc(8L * N);
    tsig = obtain<Cpx>(N, "tsig %ld", SITE_TSIG);

    if (sw.debug) {
        long figure = 100663296L + 40L * F + 24L * F * N + 32L * N + 16L * F * P + 36L * P;
        if (sw.psf) figure += 4L * F + 8L * F * P + 8L * P;
        std::fprintf(stderr, "%ld bytes. ", figure);
        std::fprintf(stderr, "Ready!\n");
    }
}

namespace {

void close_file_streams() {
    if (frec.datafp) {
        std::fclose(frec.datafp);
        frec.datafp = nullptr;
    }
    if (frec.resfp) {
        std::fclose(frec.resfp);
        frec.resfp = nullptr;
    }
}

}  // namespace

void RoughClean() {
    if (sw.debug) std::fprintf(stdout, "\nRoughClean\n");
    data.reset();
    maskdata.reset();
    close_file_streams();
    sdev.reset();
}

void MajorClean() {
    if (sw.debug) std::fprintf(stderr, "\nMajorClean...");
    amor.reset();
    morl.reset();
    sig2.reset();
    sig4.reset();
    siga.reset();
    sigm.reset();
    sig3.reset();
    forget_plans();
    fftin.reset();
    fftout.reset();
    iv.reset();
    sig.reset();
    sigx2.reset();
    sigh.reset();
    sigl.reset();
    interg.reset();
    kurto.reset();
    kurth.reset();
    kurtl.reset();
    data.reset();
    maskdata.reset();
    tsig.reset();
    close_file_streams();
    if (sw.debug) std::fprintf(stderr, "Ready!\n");
}
