// FFT floor of one kelvor data file: the T * (1 + F) complex FFTs of length
// N = 2P that T transforms of a file need (T = 1: the data transform alone, all
// a run computes without kurtosis files; T = 3: data, strong and weak), with
// the plans made the way the program makes them (estimate only, out of place,
// one forward plan and one backward plan per transform, the backward plan
// executed once per scale). Nothing else is timed: no filters, no copies of
// coefficients, no files. Prints the minimum wall time and the minimum CPU
// time of the process over the repetitions.
//
// usage: fft_floor P F [REPS] [--transforms T] [--unaligned]
//   --transforms T  1 or 3 transforms per file (default 3)
//   --unaligned  offsets every buffer by 16 bytes from the SIMD alignment that
//                fftwf_malloc gives, as plain new[] blocks may be.
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Buffer {
    void* block = nullptr;
    fftwf_complex* data = nullptr;
    Buffer(int n, bool unaligned) {
        block = fftwf_malloc(sizeof(fftwf_complex) * static_cast<size_t>(n) + 16);
        if (!block) {
            std::fprintf(stderr, "fft_floor: out of memory\n");
            std::exit(1);
        }
        char* p = static_cast<char*>(block) + (unaligned ? 16 : 0);
        data = reinterpret_cast<fftwf_complex*>(p);
    }
    ~Buffer() { fftwf_free(block); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// Deterministic noisy series: a few tones plus an LCG-driven AR(1) noise.
void fill_series(float* s, int n) {
    unsigned state = 12345u;
    float ar = 0.0f;
    for (int j = 0; j < n; ++j) {
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        ar = 0.9f * ar + u;
        const double t = static_cast<double>(j) / n;
        s[j] = ar + static_cast<float>(std::sin(2.0 * M_PI * 37.0 * t) +
                                       0.5 * std::cos(2.0 * M_PI * 211.0 * t));
    }
}

// One transform of a series of length N with F scales, as the program does it.
void one_transform(const float* series, int N, int F, fftwf_complex* in, fftwf_complex* out,
                   fftwf_complex* spectrum) {
    for (int j = 0; j < N; ++j) {
        in[j][0] = series[j];
        in[j][1] = 0.0f;
    }
    fftwf_plan fwd = fftwf_plan_dft_1d(N, in, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(fwd);
    fftwf_destroy_plan(fwd);

    fftwf_plan bwd = fftwf_plan_dft_1d(N, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    // The backward input is the spectrum itself (made once; not timed apart).
    std::memcpy(in, spectrum, sizeof(fftwf_complex) * static_cast<size_t>(N));
    for (int i = 0; i < F; ++i) fftwf_execute(bwd);
    fftwf_destroy_plan(bwd);
}

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    int P = 0, F = 0, reps = 5, transforms = 3;
    bool unaligned = false;
    int pos = 0;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--unaligned") == 0) {
            unaligned = true;
            continue;
        }
        if (std::strcmp(argv[a], "--transforms") == 0 && a + 1 < argc) {
            transforms = std::atoi(argv[++a]);
            continue;
        }
        const int v = std::atoi(argv[a]);
        if (pos == 0) P = v;
        else if (pos == 1) F = v;
        else if (pos == 2) reps = v;
        ++pos;
    }
    if (P < 2 || F < 1 || reps < 1 || transforms < 1) {
        std::fprintf(stderr, "usage: fft_floor P F [REPS] [--transforms T] [--unaligned]\n");
        return 2;
    }
    const int N = 2 * P;
    Buffer in(N, unaligned), out(N, unaligned), spectrum(N, unaligned);
    float* series = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(N)));
    fill_series(series, N);

    double best = 1e300, best_cpu = 1e300;
    double checksum = 0.0;
    for (int r = 0; r < reps; ++r) {
        const double c0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < transforms; ++k) one_transform(series, N, F, in.data, out.data, spectrum.data);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = cpu_seconds();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        if (s < best) best = s;
        if (c1 - c0 < best_cpu) best_cpu = c1 - c0;
        checksum += out.data[N / 3][0];
    }
    fftwf_free(series);
    // The checksum keeps the work observable; the first field is what callers read.
    std::printf("%.6f s  %.6f s cpu  (P=%d F=%d N=%d, %d FFTs, min of %d, %s, check %.3g)\n", best, best_cpu, P, F, N,
                transforms * (1 + F), reps, unaligned ? "unaligned" : "aligned", checksum);
    return 0;
}
