// Continuous Morlet wavelet transform in the frequency domain: one forward FFT
// of the series, then per scale the spectrum times a real Gaussian filter and
// one inverse FFT.
#include "wavelet/morlet.h"

#include <sys/mman.h>
#include <fftw3.h>

#include <cfloat>
#include <csetjmp>
#include <csignal>
#include <cstdint>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "memory/workarrays.h"
#include "numeric/fused.h"
#include "numeric/kernels.h"
#include "wavelet/planning.h"

namespace {

// A norm other than 0 or 1 (negative ones included) ends the run.
void check_norm(int norm, const char* routine, int location) {
    if (static_cast<unsigned>(norm) > 1u) {
        report_msg("PANIC: Wrong callvalue %s(). norm=%d\n", routine, norm);
        location_line(location);
        fatal_exit(5);
    }
}

// The filter bank's bands: per row the range of bins [lo, hi] outside which
// every filter value is 0 (empty when lo > hi). Nothing it depends on changes
// within a run, so it is built once (build_filter_bank) and serves every
// transform; the reference transforms build their own whole rows.
struct FilterBank {
    // Fixed size, as the scale table itself: building the bank needs no memory.
    std::array<int, 384> lo{}, hi{};
    // false: the run makes a single transform, which works each filter out
    // right before its scale's product instead (filter_band) and leaves morl
    // untouched: the same values, without storing tens of megabytes that
    // nothing reads again.
    bool stored = true;
};
thread_local FilterBank bank;

// One row of filter values before its band is known, indexed by bin.
thread_local Held<float> band_values;
thread_local int band_values_n = 0;
void release_band_values() {
    band_values.reset();
    band_values_n = 0;
}
const ThreadRecordRelease band_values_release(release_band_values);

// Progress of one scale: its number at debug level above 1, else the turning character.
void scale_progress(int i) {
    if (sw.debug > 1) {
        std::fprintf(stdout, "%4d", i);
        std::fflush(stdout);
    } else {
        progress_step(i);
    }
}

// The Gaussian's argument a at bin j, and the exponent -a*a/2 in double.
inline float filter_arg(int j, int N, float s, float w0, float sigma) {
    const float omega = (twopi * static_cast<float>(j)) / static_cast<float>(N);
    return sigma * fused_mul_add(omega, s, -w0);
}
inline double filter_exponent(int j, int N, float s, float w0, float sigma) {
    const double ad = filter_arg(j, N, s, w0, sigma);
    return -0.5 * ad * ad;
}

// The run of bins [*jl, *jh] whose exponent is at least the cutoff (empty when
// *jl > *jh). Every step of a is monotonic in j and its square is exact in
// double, so the exponent rises exactly monotonically up to the first bin
// where a >= 0 and falls from there on: the run is found by bisection.
void exponent_run(int N, float s, float w0, float sigma, double cutoff, int* jl, int* jh) {
    auto reaches = [&](int j) { return filter_exponent(j, N, s, w0, sigma) >= cutoff; };
    // jz: first bin with a >= 0 (N when there is none).
    int lo = 1, hi = N;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (filter_arg(mid, N, s, w0, sigma) >= 0.0f)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int jz = lo;
    // First bin of [1, jz) that reaches the cutoff (jz when none does).
    lo = 1;
    hi = jz;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (reaches(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    const int first = lo;
    // Last bin of [jz, N - 1] that reaches the cutoff (jz - 1 when none does).
    lo = jz - 1;
    hi = N - 1;
    while (lo < hi) {
        const int mid = hi - (hi - lo) / 2;
        if (reaches(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    const int last = lo;
    *jl = first;
    *jh = last;
    if (first == jz && last == jz - 1) {  // nothing on either side
        *jl = 1;
        *jh = 0;
    }
}

// The filter of scale s into band_values[j] over the bins j whose exponent
// reaches the cutoff (every bin 1 .. N-1 with full_rows), and unless first
// is null its band: the first and last bin whose value is not 0 (*first < 0
// when there is none).
// Bin 0 stays 0 so that every row of coefficients has zero mean. An
// exponential whose product with the amplitude certainly rounds to 0 in
// single precision is not taken (underflowing exp is slow; the stored value
// is the same +0).
void filter_band(int N, float w0, float sigma, float s, bool full_rows, int* jl, int* jh, int* first, int* last) {
    const double amp = std::sqrt(static_cast<double>(twopi)) * static_cast<double>(sigma);
    // Below this exponent amp * exp(x) < 2^-151 / e: rounds to +0 as a float.
    const double cutoff = std::log(0x1p-151 / amp) - 1.0;
    float* values = band_values.get();
    *jl = 1;
    *jh = N - 1;
    if (!full_rows) exponent_run(N, s, w0, sigma, cutoff, jl, jh);
    if (*jl <= *jh) filter_values(*jl, *jh, N, s, w0, sigma, amp, cutoff, values + *jl);
    if (!first) return;
    *first = -1;
    *last = 0;
    for (int j = *jl; j <= *jh; ++j)
        if (values[j] != 0.0f) {
            if (*first < 0) *first = j;
            *last = j;
        }
}

// The row of band values, obtained once (before the first filter is built).
void obtain_band_values(int N) {
    if (band_values_n < N) {
        band_values = obtain<float>(N, "morl[][] %ld", 1820);
        band_values_n = N;
    }
}

// Filter bank for scale_table[0..count-1] over the N bins, stored in morl.
// With full_rows every bin is written; otherwise only the bins between the
// first and the last non-zero value, which keeps the untouched rest of morl
// out of memory.
void build_filters(int N, float w0, float sigma, int count, const float* scale_table, bool full_rows) {
    obtain_band_values(N);
    bank.stored = true;
    bank.lo.fill(1);
    bank.hi.fill(0);
    const float* values = band_values.get();
    for (int i = 0; i < count; ++i) {
        float* row = morl[i];
        int jl, jh, first, last;
        filter_band(N, w0, sigma, scale_table[i], full_rows, &jl, &jh, &first, &last);
        if (full_rows) {
            std::fill(row, row + N, 0.0f);
            if (jl <= jh) std::copy(values + jl, values + jh + 1, row + jl);
        } else if (first >= 0) {
            std::copy(values + first, values + last + 1, row + first);
        }
        if (first >= 0) {
            bank.lo[i] = first;
            bank.hi[i] = last;
        }
    }
}

// FFTW ends the process through abort() when its planner cannot get memory.
// While a plan is made, that abort jumps back here and the run ends through
// fail_alloc, with its report, like every other block. The abort comes from
// within the planner on this thread, after FFTW's failed malloc has returned
// and with abort's own lock released: nothing fail_alloc needs is held.
thread_local sigjmp_buf planner_failed;

extern "C" void planner_out_of_memory(int) { siglongjmp(planner_failed, 1); }

fftwf_plan make_plan(int N, fftwf_complex* in, fftwf_complex* out, int sign, int location) {
    const long bytes = 8L * N;
    // FFTW writes a line of its own when it fails: the progress so far goes first.
    progress_flush();
    fftwf_plan volatile plan = nullptr;  // volatile: it must survive the jump
    // Locked and unlocked by hand: the jump back passes no destructor.
    fftw_planner_lock.lock();
    if (library_sink) {
        // A library installs no handlers: there FFTW's abort stays an abort.
        adopt_avx_plan(N, in, out, sign);
        plan = fftwf_plan_dft_1d(N, in, out, sign, FFTW_ESTIMATE);
    } else {
        struct sigaction on_abort {}, before {};
        on_abort.sa_handler = planner_out_of_memory;
        sigemptyset(&on_abort.sa_mask);
        sigaction(SIGABRT, &on_abort, &before);
        if (sigsetjmp(planner_failed, 1) == 0) {
            adopt_avx_plan(N, in, out, sign);
            plan = fftwf_plan_dft_1d(N, in, out, sign, FFTW_ESTIMATE);
        }
        sigaction(SIGABRT, &before, nullptr);
    }
    fftw_planner_lock.unlock();
    if (!plan) fail_alloc("fftw plan %ld", bytes, location);
    return plan;
}

void destroy_plan(fftwf_plan plan) {
    std::lock_guard<std::mutex> hold(fftw_planner_lock);
    fftwf_destroy_plan(plan);
}

// The latest plan of each direction, kept for the next transform on the same
// length and buffers (every file of a batch, and the re-transforms): a plan
// is fixed by the length, the buffers' alignment and the flags, so the same
// plan runs the same arithmetic as a new one would.
struct KeptPlan {
    int N = 0;
    fftwf_complex* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};
thread_local KeptPlan kept_plans[2];  // forward, backward

fftwf_plan plan_for(int N, fftwf_complex* in, fftwf_complex* out, int sign, int location) {
    KeptPlan& kept = kept_plans[sign == FFTW_FORWARD ? 0 : 1];
    // The progress goes out here as when every transform made its plans.
    progress_flush();
    if (kept.plan && kept.N == N && kept.in == in && kept.out == out) return kept.plan;
    if (kept.plan) destroy_plan(kept.plan);
    kept = KeptPlan{};
    fftwf_plan plan = make_plan(N, in, out, sign, location);
    kept = KeptPlan{N, in, out, plan};
    return plan;
}

// Where the coefficients of every scale go: columns [first, first + ncols)
// of each transformed row into dest[i][offset ...].
// With sums set instead of rows, nothing is kept: the moment sums of each
// scale's amplitudes over those columns go to sums (see amplitude_sums),
// formed while the row is at hand.
// With top and bottom set, the extremes of the kept coefficients' sums of
// squares are merged into them on the way (see square_extremes).
struct Destination {
    Rows<Cpx>* rows;
    int first;
    int ncols;
    int offset;
    MomentSums* sums;
    float* top = nullptr;
    float* bottom = nullptr;
    bool compact = false;  // rows into the compact form of siga instead (compact_scale)
};

// What the latest transform_sig_into wrote, and the extremes of its sums of squares.
struct Written {
    const Rows<Cpx>* rows = nullptr;
    float top = -1.0f, bottom = INFINITY;
};
thread_local Written written;

// Has the kernel map the whole pages inside [begin, end) in one call rather
// than fault them in one at a time. The contents are unaffected; kernels
// without the request simply decline it.
void populate_pages(const void* begin, const void* end) {
    const std::uintptr_t page = 4096;
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
#if defined(MADV_POPULATE_WRITE)
    if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#else
    (void)b;
    (void)e;
#endif
}

// A region filled from its start onwards, by as much as the rows need, and
// how far its pages are mapped.
struct GrowingRegion {
    const char* begin = nullptr;
    const char* mapped = nullptr;
};
thread_local GrowingRegion listed_sums, listed_blocks;

// Maps the pages of region r (starting at begin) up to need, in steps of
// 2 MB but never past limit. Pages stay mapped for the next file; at most
// one step of pages is mapped without being written.
void map_through(GrowingRegion* r, const void* begin, const void* need, const void* limit) {
    const char* b = static_cast<const char*>(begin);
    if (r->begin != b) {
        r->begin = b;
        r->mapped = b;
    }
    if (static_cast<const char*>(need) <= r->mapped) return;
    const char* to = std::min(static_cast<const char*>(need) + (2L << 20), static_cast<const char*>(limit));
    populate_pages(r->mapped, to);
    r->mapped = to;
}

// Row i of the compact form of siga (memory/workarrays.h) from the window
// columns `from`, merging the extremes of their sums of squares into *top
// and *bottom on the way. The strong threshold will be wmax * epss, wmax the
// root of the largest sum of squares of all rows: never below the same
// product from the rows before this one, since the root never decreases,
// nor does a product with epss > 0, nor squared_at_most. So a sum of
// squares at most this row's bound is at most high_ss: only larger ones (or
// NaN) must be kept exactly. (Row 0 has no bound: all of it is listed.)
void compact_scale(int i, const Cpx* from, int ncols, float* top, float* bottom) {
    // The bound changes only with the largest sum of squares (or epss).
    static thread_local float bound_top = NAN, bound_epss = NAN, bound = 0.0f;
    if (!(*top == bound_top && params.epss == bound_epss)) {
        const float wmax_so_far =
            *top >= 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(*top))) : -FLT_MAX;
        bound = squared_at_most(wmax_so_far * params.epss);
        bound_top = *top;
        bound_epss = params.epss;
    }
    const long listed = compact.first[i];
    const long most = listed + ncols / 8;  // if the whole row is listed
    map_through(&listed_sums, compact.sums, compact.sums + 8 * most, compact.sums + 8 * compact.capacity);
    map_through(&listed_blocks, compact.blocks, compact.blocks + most, compact.blocks + compact.capacity);
    // A table of real parts small enough to stay in the outer caches until
    // the selections read it back is stored through them; a larger one goes
    // around them, not to evict the FFT's buffers. Only the speed differs.
    constexpr long kCachedTableBytes = 4L << 20;
    const bool stream = compact.capacity * 8 * static_cast<long>(sizeof(float)) > kCachedTableBytes;
    const int n = compact_row(from, ncols / 8, bound, 0, compact.re + static_cast<long>(i) * ncols,
                              compact.sums + 8 * listed, compact.blocks + listed, top, bottom, stream);
    compact.first[i + 1] = listed + n;
}

// Forward FFT of the series into tsig, then per scale the filtered inverse.
// Shared by both scale sequences.
void transform_rows(const float* series, int N, int count, int norm, const float* scale_table,
                    const Destination& dest, int location) {
    fftwf_complex* in = reinterpret_cast<fftwf_complex*>(fftin.get());
    fftwf_complex* out = reinterpret_cast<fftwf_complex*>(fftout.get());
    fftwf_complex* spectrum = reinterpret_cast<fftwf_complex*>(tsig.get());

    if (sw.debug) std::fprintf(stdout, "FFT\n");
    for (int j = 0; j < N; ++j) fftin[j] = Cpx{series[j], 0.0f};
    fftwf_execute(plan_for(N, in, spectrum, FFTW_FORWARD, location));

    if (sw.debug) std::fprintf(stdout, "InvFFT:");
    // One backward plan serves every scale of this call.
    fftwf_plan bwd = plan_for(N, in, out, FFTW_BACKWARD, location);
    const float fN = static_cast<float>(N);
    const bool power_of_two = (N & (N - 1)) == 0;
    const Cpx* tspec = tsig.get();
    Cpx* fin = fftin.get();
    // Outside a scale's band the filter is 0: the product is the spectrum
    // times 0 (a signed zero, or NaN for a non-finite spectrum), and so is
    // its quotient by N, whatever the scale. Those bins are written once;
    // afterwards only the previous scale's band is put back, since the
    // out-of-place inverse FFT leaves its input as it was.
    for (int j = 0; j < N; ++j) fin[j] = Cpx{tspec[j].re * 0.0f, tspec[j].im * 0.0f};
    int prev_lo = 1, prev_hi = 0;
    for (int i = 0; i < count; ++i) {
        scale_progress(i);
        const float* filt = morl[i];
        int lo = bank.lo[i], hi = bank.hi[i];
        if (!bank.stored) {
            // The product runs over the whole run of bins the filter was
            // worked out for: a 0 of the filter there gives the spectrum
            // times 0 over N, as outside it, so no band need be found.
            filter_band(N, params.w0, params.sigma, scale_table[i], false, &lo, &hi, nullptr, nullptr);
            filt = band_values.get();
        }
        // Of the previous band only the bins outside this one: band_product
        // writes over all of [lo, hi] whatever they held.
        for (int j = prev_lo; j <= std::min(prev_hi, lo - 1); ++j) fin[j] = Cpx{tspec[j].re * 0.0f, tspec[j].im * 0.0f};
        for (int j = std::max(prev_lo, hi + 1); j <= prev_hi; ++j) fin[j] = Cpx{tspec[j].re * 0.0f, tspec[j].im * 0.0f};
        band_product(tspec, filt, lo, hi, fN, power_of_two, fin);
        prev_lo = lo;
        prev_hi = hi;
        fftwf_execute(bwd);
        const Cpx* from = fftout.get() + dest.first;
        if (dest.sums) {
            const float root = static_cast<float>(std::sqrt(static_cast<double>(scale_table[i])));
            amplitude_sums(from, dest.ncols, root, i, count, dest.sums);
            continue;
        }
        if (dest.compact) {
            compact_scale(i, from, dest.ncols, dest.top, dest.bottom);
            continue;
        }
        Cpx* to = (*dest.rows)[i] + dest.offset;
        if (norm == 1 && dest.top) {
            copy_square_extremes(from, dest.ncols, to, dest.top, dest.bottom);
        } else if (norm == 1) {
            std::copy(from, from + dest.ncols, to);
        } else {
            const float root = static_cast<float>(std::sqrt(static_cast<double>(scale_table[i])));
            for (int c = 0; c < dest.ncols; ++c) to[c] = Cpx{from[c].re * root, from[c].im * root};
        }
    }
}

// The two scale sequences.
void geometric_scales(int N, float w0, int ndil, float minp, float wcycles, float* scale_table) {
    // Geometric progression from minp periods up to wcycles cycles over half of N.
    const float g = w0 / twopi;
    const float s_first = minp * g;
    const float ratio = (((static_cast<float>(N) * 0.5f) * g) / wcycles) / s_first;
    const float expo = 1.0f / static_cast<float>(ndil - 1);
    const float base = static_cast<float>(std::pow(static_cast<double>(ratio), static_cast<double>(expo)));
    for (int k = 0; k < ndil; ++k) {
        const float step = static_cast<float>(
            std::pow(static_cast<double>(base), static_cast<double>(static_cast<float>(k))));
        scale_table[k] = s_first * step;
    }
}

void fill_dyadic(int count, float* scale_table) {
    for (int k = 0; k < count; ++k)
        scale_table[k] = static_cast<float>(std::pow(2.0, static_cast<double>(k + 1)));
}

int dyadic_scales(int N, float* scale_table) {
    const int count = dyadic_count(N);
    // The rows were obtained for a fixed count; never write past them.
    if (count > rows_allocated) {
        report_msg("PANIC: Too many dyadic scales: %d > %d\n", count, rows_allocated);
        location_line(SITE_WLETMOR2);
        fatal_exit(5);
    }
    fill_dyadic(count, scale_table);
    return count;
}

// The entry line and the scale table of the transform switch Y selects, on
// nfft points; returns the count of scales.
int selected_scales() {
    if (sw.logscale) {
        if (sw.debug) std::fprintf(stderr, "wletmor2()\n");
        return dyadic_scales(params.nfft, scales);
    }
    if (sw.debug) std::fprintf(stderr, "wletmor()\n");
    geometric_scales(params.nfft, params.w0, params.ndil, min_period, window_cycles, scales);
    return params.ndil;
}

}  // namespace

void forget_plans() {
    for (KeptPlan& kept : kept_plans) {
        if (kept.plan) destroy_plan(kept.plan);
        kept = KeptPlan{};
    }
}

int dyadic_count(int N) { return static_cast<int>(std::log10(static_cast<double>(N)) / std::log10(2.0)); }

int wletmor(const float* series, int N, float w0, int ndil, float minp, float wcycles,
            float sigma, int norm, float* scale_table) {
    if (sw.debug) std::fprintf(stderr, "wletmor()\n");
    check_norm(norm, "wletmor", SITE_WLETMOR);
    geometric_scales(N, w0, ndil, minp, wcycles, scale_table);
    build_filters(N, w0, sigma, ndil, scale_table, true);
    transform_rows(series, N, ndil, norm, scale_table, Destination{&sig2, 0, N, 0, nullptr}, SITE_WLETMOR);
    return ndil;
}

int wletmor2(const float* series, int N, float w0, float sigma, int norm, float* scale_table) {
    if (sw.debug) std::fprintf(stderr, "wletmor2()\n");
    check_norm(norm, "wletmor2", SITE_WLETMOR2);
    const int count = dyadic_scales(N, scale_table);
    build_filters(N, w0, sigma, count, scale_table, true);
    transform_rows(series, N, count, norm, scale_table, Destination{&sig2, 0, N, 0, nullptr}, SITE_WLETMOR2);
    return count;
}

namespace {

// The rows [begin, end) are about to be written whole: their pages are
// mapped in one call (populate_pages). Only pages that are written anyway
// are touched. The range asked for last stays mapped: each file of a batch
// asks for the same range, which needs the call only once.
void map_ahead(const void* begin, const void* end) {
    static thread_local const void *mapped_begin = nullptr, *mapped_end = nullptr;
    if (begin == mapped_begin && end == mapped_end) return;
    mapped_begin = begin;
    mapped_end = end;
    populate_pages(begin, end);
}

}  // namespace

void build_filter_bank(bool stored) {
    if (!stored) {
        obtain_band_values(params.nfft);
        bank.stored = false;
        return;
    }
    float table[kMaxDil];
    int count = params.ndil;
    if (sw.logscale) {
        count = dyadic_count(params.nfft);
        // Too many scales for the rows: the transform itself will say so.
        if (count > rows_allocated) return;
        fill_dyadic(count, table);
    } else {
        geometric_scales(params.nfft, params.w0, params.ndil, min_period, window_cycles, table);
    }
    build_filters(params.nfft, params.w0, params.sigma, count, table, false);
}

void transform_sig_into(Rows<Cpx>& dest, int first, int ncols, int offset) {
    const int N = params.nfft;
    const int count = selected_scales();
    // One block holds the rows one after the other (memory/workarrays.h).
    map_ahead(&dest[0][offset], &dest[count - 1][offset] + ncols);
    written = Written{};
    transform_rows(sig.get(), N, count, 1, scales,
                   Destination{&dest, first, ncols, offset, nullptr, &written.top, &written.bottom},
                   sw.logscale ? SITE_WLETMOR2 : SITE_WLETMOR);
    written.rows = &dest;
    if (&dest == &siga) compact.active = false;
    params.ndil = count;
}

void transform_sig_compact(int first, int ncols) {
    const int N = params.nfft;
    const int count = selected_scales();
    compact.re = reinterpret_cast<float*>(siga[0]);
    compact.sums = compact.re + static_cast<long>(count) * ncols;
    compact.blocks = reinterpret_cast<int32_t*>(sig3[0]);
    compact.capacity = static_cast<long>(count) * (ncols / 8);
    compact.first[0] = 0;
    // Only the real parts are sure to be written.
    map_ahead(compact.re, compact.sums);
    written = Written{};
    Destination dest{&siga, first, ncols, 0, nullptr, &written.top, &written.bottom};
    dest.compact = true;
    transform_rows(sig.get(), N, count, 1, scales, dest, sw.logscale ? SITE_WLETMOR2 : SITE_WLETMOR);
    written.rows = &siga;
    compact.active = true;
    params.ndil = count;
}

bool written_extremes(const Rows<Cpx>& rows, float* top, float* bottom) {
    if (written.rows != &rows) return false;
    *top = written.top;
    *bottom = written.bottom;
    return true;
}

void transform_sig_sums(int first, int ncols, MomentSums* sums) {
    const int N = params.nfft;
    const int count = selected_scales();
    transform_rows(sig.get(), N, count, 1, scales, Destination{nullptr, first, ncols, 0, sums},
                   sw.logscale ? SITE_WLETMOR2 : SITE_WLETMOR);
    params.ndil = count;
}

void transform_sig() {
    if (sw.logscale) {
        params.ndil = wletmor2(sig.get(), params.nfft, params.w0, params.sigma, 1, scales);
    } else {
        params.ndil = wletmor(sig.get(), params.nfft, params.w0, params.ndil, min_period,
                              window_cycles, params.sigma, 1, scales);
    }
}

void transform_lines_only() {
    params.ndil = selected_scales();
    if (sw.debug) std::fprintf(stdout, "FFT\n");
    if (sw.debug) std::fprintf(stdout, "InvFFT:");
    for (int i = 0; i < params.ndil; ++i) scale_progress(i);
}

int run_scales(float* scale_table) {
    if (sw.logscale) {
        // Switch Y allows no more than 15 octaves, and the table holds 384.
        const int count = std::min(dyadic_count(params.nfft), kMaxDil);
        fill_dyadic(count, scale_table);
        return count;
    }
    geometric_scales(params.nfft, params.w0, params.ndil, min_period, window_cycles, scale_table);
    return params.ndil;
}
