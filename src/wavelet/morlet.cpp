// Continuous Morlet wavelet transform in the frequency domain: one forward FFT
// of the series, then per scale the spectrum times a real Gaussian filter and
// one inverse FFT.
#include "wavelet/morlet.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"

namespace {

// A norm other than 0 or 1 (negative ones included) ends the run.
void check_norm(int norm, const char* routine, int location) {
    if (static_cast<unsigned>(norm) > 1u) {
        report_msg("PANIC: Wrong callvalue %s(). norm=%d\n", routine, norm);
        location_line(location);
        fatal_exit(5);
    }
}

// Filter bank for scale_table[0..count-1] over the N bins; bin 0 is cleared
// afterwards so that every row of coefficients has zero mean.
void build_filters(int N, float w0, float sigma, int count, const float* scale_table) {
    const double amp = std::sqrt(static_cast<double>(twopi)) * static_cast<double>(sigma);
    const float fN = static_cast<float>(N);
    for (int i = 0; i < count; ++i) {
        float* row = morl[i].get();
        const float s = scale_table[i];
        for (int j = 0; j < N; ++j) {
            const float omega = (twopi * static_cast<float>(j)) / fN;
            const float a = sigma * std::fmaf(omega, s, -w0);
            const double ad = a;
            row[j] = static_cast<float>(amp * std::exp(-0.5 * ad * ad));
        }
    }
    for (int i = 0; i < count; ++i) morl[i][0] = 0.0f;
}

// Forward FFT of the series into tsig, then per scale the filtered inverse
// into sig2. Shared by both scale sequences.
void transform_rows(const float* series, int N, int count, int norm, const float* scale_table) {
    fftwf_complex* in = reinterpret_cast<fftwf_complex*>(fftin.get());
    fftwf_complex* out = reinterpret_cast<fftwf_complex*>(fftout.get());
    fftwf_complex* spectrum = reinterpret_cast<fftwf_complex*>(tsig.get());

    if (sw.debug) std::fprintf(stdout, "FFT\n");
    for (int j = 0; j < N; ++j) fftin[j] = Cpx{series[j], 0.0f};
    fftwf_plan fwd = fftwf_plan_dft_1d(N, in, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(fwd);
    fftwf_destroy_plan(fwd);

    if (sw.debug) std::fprintf(stdout, "InvFFT:");
    // One backward plan serves every scale of this call.
    fftwf_plan bwd = fftwf_plan_dft_1d(N, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    const float fN = static_cast<float>(N);
    for (int i = 0; i < count; ++i) {
        if (sw.debug > 1) {
            std::fprintf(stdout, "%4d", i);
            std::fflush(stdout);
        } else {
            progress_step(i);
        }
        const float* filt = morl[i].get();
        for (int j = 0; j < N; ++j) {
            fftin[j].re = (tsig[j].re * filt[j]) / fN;
            fftin[j].im = (tsig[j].im * filt[j]) / fN;
        }
        fftwf_execute(bwd);
        Cpx* row = sig2[i].get();
        if (norm == 1) {
            for (int j = 0; j < N; ++j) row[j] = fftout[j];
        } else {
            const float root = static_cast<float>(std::sqrt(static_cast<double>(scale_table[i])));
            for (int j = 0; j < N; ++j) row[j] = Cpx{fftout[j].re * root, fftout[j].im * root};
        }
    }
    fftwf_destroy_plan(bwd);
}

}  // namespace

int wletmor(const float* series, int N, float w0, int ndil, float minp, float wcycles,
            float sigma, int norm, float* scale_table) {
    if (sw.debug) std::fprintf(stderr, "wletmor()\n");
    check_norm(norm, "wletmor", 648);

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

    build_filters(N, w0, sigma, ndil, scale_table);
    transform_rows(series, N, ndil, norm, scale_table);
    return ndil;
}

int wletmor2(const float* series, int N, float w0, float sigma, int norm, float* scale_table) {
    if (sw.debug) std::fprintf(stderr, "wletmor2()\n");
    check_norm(norm, "wletmor2", 751);

    const int count = static_cast<int>(std::log10(static_cast<double>(N)) / std::log10(2.0));
    // The rows were obtained for a fixed count; never write past them.
    if (count > rows_allocated) {
        report_msg("PANIC: Too many dyadic scales: %d > %d\n", count, rows_allocated);
        location_line(751);
        fatal_exit(5);
    }
    for (int k = 0; k < count; ++k)
        scale_table[k] = static_cast<float>(std::pow(2.0, static_cast<double>(k + 1)));

    build_filters(N, w0, sigma, count, scale_table);
    transform_rows(series, N, count, norm, scale_table);
    return count;
}

void transform_sig() {
    if (sw.logscale) {
        params.ndil = wletmor2(sig.get(), params.nfft, params.w0, params.sigma, 1, scales);
    } else {
        params.ndil = wletmor(sig.get(), params.nfft, params.w0, params.ndil, min_period,
                              window_cycles, params.sigma, 1, scales);
    }
}
