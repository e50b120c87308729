#include "memory/workarrays.h"

#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"

Rows<float> amor, morl;
Rows<Cpx> sig2, sig4, siga, sigm, sig3;
std::unique_ptr<Cpx[]> fftin, fftout, tsig;
std::unique_ptr<float[]> sigx2, sigh, sigl, interg, iv, kurto, kurth, kurtl, sig;
std::unique_ptr<float[]> data, maskdata, sdev;

float scales[384];
float wfreq[384];
uint32_t histl[384];
int rows_allocated = 0;

namespace {

// A table of F empty row entries, so a partly filled table can still be released.
template <class T>
Rows<T> obtain_table(int F, const char* label, int location) {
    // Row entries are unique_ptrs, so they start out empty.
    return obtain<std::unique_ptr<T[]>>(F, label, location);
}

template <class T>
void obtain_rows(Rows<T>& table, int F, long n, const char* label, int location) {
    for (int i = 0; i < F; ++i) table[i] = obtain<T>(n, label, location);
}

}  // namespace

// Every table is obtained as it always was, so that a run asks for (and, short
// of memory, fails on) the same blocks with the same reports. The pipeline
// touches only what it reads: sig3 and sig4 stay untouched (the selections
// hand their coefficients straight to the reconstruction), amor serves one
// scale at a time from its first row, morl holds only the non-zero bands and
// sig2 only the window columns. Untouched pages cost no memory.
void allocate_work_arrays() {
    const int F = params.ndil;
    const long P = params.npoints;
    const long N = params.nfft;
    rows_allocated = F;
    if (sw.debug) std::fprintf(stderr, "Reserving memory... ");

    note_alloc(8L * F);
    amor = obtain_table<float>(F, "amor[] %ld", 1790);
    morl = obtain_table<float>(F, "morl[] %ld", 1792);
    note_alloc(16L * F);
    sig2 = obtain_table<Cpx>(F, "sig2[] %ld", 1798);
    sig4 = obtain_table<Cpx>(F, "sig4[] %ld", 1800);
    siga = obtain_table<Cpx>(F, "siga[] %ld", 1802);
    if (sw.psf) {
        note_alloc(4L * F);
        sigm = obtain_table<Cpx>(F, "sigm[] %ld", 1807);
    }
    sig3 = obtain_table<Cpx>(F, "sig3[] %ld", 1810);

    note_alloc(8L * F * N);
    obtain_rows(amor, F, N, "amor[][] %ld", 1817);
    obtain_rows(morl, F, N, "morl[][] %ld", 1820);
    note_alloc(16L * F * N);
    obtain_rows(sig2, F, N, "sig2[][] %ld", 1827);
    obtain_rows(sig4, F, N, "sig4[][] %ld", 1830);
    fftin = obtain<Cpx>(N, "fftin[] %ld", 1832);
    fftout = obtain<Cpx>(N, "fftout[] %ld", 1834);
    note_alloc((2L * F + 2) * 8 * P);
    obtain_rows(siga, F, P, "siga[][] %ld", 1841);
    if (sw.psf) {
        note_alloc((F + 1L) * 8 * P);
        obtain_rows(sigm, F, P, "sigm[][] %ld", 1847);
    }
    obtain_rows(sig3, F, P, "sig3[][] %ld", 1851);
    note_alloc(20L * P);
    sigx2 = obtain<float>(P, "sigx2 %ld", 1857);
    sigh = obtain<float>(P, "sigh %ld", 1859);
    sigl = obtain<float>(P, "sigl %ld", 1861);
    interg = obtain<float>(P, "interg %ld", 1863);
    note_alloc(16L * F);
    iv = obtain<float>(F, "iv %ld", 1873);
    kurto = obtain<float>(F, "kurto %ld", 1882);
    kurth = obtain<float>(F, "kurth %ld", 1884);
    kurtl = obtain<float>(F, "kurtl %ld", 1886);
    note_alloc(8L * N);
    sig = obtain<float>(N, "sig %ld", 1892);
    note_alloc(8L * N);
    tsig = obtain<Cpx>(N, "tsig %ld", 1900);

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

// Rows first, then the table; a table obtained only in part holds empty rows.
template <class T>
void release_table(Rows<T>& table) {
    if (!table) return;
    for (int i = 0; i < rows_allocated; ++i) table[i].reset();
    table.reset();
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
    release_table(amor);
    release_table(morl);
    release_table(sig2);
    release_table(sig4);
    release_table(siga);
    release_table(sigm);
    release_table(sig3);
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
