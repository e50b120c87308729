// Morlet transform: scale tables, the coefficients against a direct double
// evaluation (plain DFT, no FFT), progress output and the fatal call checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "memory/workarrays.h"
#include "wavelet/morlet.h"
#include "support.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Fresh run state with arrays for a window of npoints and ndil rows.
void setup_run(int npoints, int ndil) {
    // The sizes go into params before allocate_work_arrays runs. nfft is twice the window, so a
    // series of 2·npoints fills one transform. w0_over_2pi is recomputed afterwards from params.w0
    // as the reset left it.
    reset_run_state();
    sw.write_log = 0;  // keep the tests from appending to a logfile
    sw.quiet = 3;
    params.npoints = npoints;
    params.preq = npoints;
    params.nfft = 2 * npoints;
    params.ndil = ndil;
    allocate_work_arrays();
    w0_over_2pi = params.w0 / twopi;
}

// Two sinusoids plus a linear ramp give the series a non-zero mean and a trend, so both bin 0 and
// the low bins carry weight. Writes N floats into sig.
void fill_test_series(int N) {
    for (int k = 0; k < N; ++k)
        sig[k] = static_cast<float>(std::sin(0.7 * k) + 0.3 * std::cos(2.1 * k) + 0.05 * k);
}

// Computes out[j] as the sum over k of x[k]·exp(i·sign·2πjk/N) in O(N²) double arithmetic. Sign −1
// is the forward direction used below. For N=4, j=k=1, sign −1, the factor is polar(1, −π/2) = −i.
std::vector<cd> plain_dft(const float* x, int N, int sign) {
    std::vector<cd> out(N);
    for (int j = 0; j < N; ++j) {
        cd acc = 0.0;
        for (int k = 0; k < N; ++k) acc += double(x[k]) * std::polar(1.0, sign * 2.0 * kPi * j * k / N);
        out[j] = acc;
    }
    return out;
}

// The Gaussian peaks where the bin's angular frequency 2πj/N times s equals w0, with height
// sqrt(2π)·sigma. Bin 0 is forced to zero, so a constant series transforms to zero. For N=2048 and
// s=1.5915494, j=1024 gives π·1.5915494 = 5 = w0, so a=0 there.
double filter_value(int j, int N, double s, double w0, double sigma) {
    if (j == 0) return 0.0;
    double a = sigma * ((2.0 * kPi * j / N) * s - w0);
    return std::sqrt(2.0 * kPi) * sigma * std::exp(-0.5 * a * a);
}

// Coefficients of scale s by the defining sum, from the plain-DFT spectrum.
std::vector<cd> direct_row(const std::vector<cd>& spectrum, int N, double s, double w0, double sigma) {
    // Each output is the inverse sum of spectrum times filter, divided by N. The result is what
    // sig2 must hold for that scale before any norm gain.
    std::vector<cd> row(N);
    for (int k = 0; k < N; ++k) {
        cd acc = 0.0;
        for (int j = 0; j < N; ++j)
            acc += spectrum[j] * filter_value(j, N, s, w0, sigma) * std::polar(1.0, 2.0 * kPi * j * k / N);
        row[k] = acc / double(N);
    }
    return row;
}

// max_element returns the first of equal maxima, so ties resolve to the lowest bin.
int argmax_row(const float* row, int N) { return int(std::max_element(row, row + N) - row); }

TEST(Morlet, DefaultScaleTable) {
    setup_run(1024, 256);
    std::fill(sig.get(), sig.get() + 2048, 0.0f);
    // With the reset values of min_period and window_cycles, scales run geometrically from 2·w0/2π
    // to N/16 times that. Here that is 1.5915494 to 1.5915494·128 = 203.71806, and base =
    // 128^(1/255) = 1.0192097.
    EXPECT_EQ(wletmor(sig.get(), 2048, 5.0f, 256, min_period, window_cycles, 1.0f, 1, scales), 256);
    EXPECT_EQ(scales[0], 1.5915494f);
    EXPECT_EQ(scales[255], 203.71806f);
    // base^1 is base itself, so the second scale shows the base directly.
    EXPECT_EQ(scales[1], 1.5915494f * 1.0192097f);
    for (int k = 1; k < 256; ++k) ASSERT_GT(scales[k], scales[k - 1]);
    // First filter centred on the Nyquist bin, last on bin 8.
    EXPECT_EQ(argmax_row(morl[0], 2048), 1024);
    EXPECT_EQ(argmax_row(morl[255], 2048), 8);
    for (int i : {0, 100, 255}) EXPECT_EQ(morl[i][0], 0.0f);
}

// With two scales the exponent k/(ndil−1) is 0 then 1. The second scale is the first times the
// whole ratio 2048/16.
TEST(Morlet, TwoScalesAreTheBounds) {
    setup_run(1024, 2);
    std::fill(sig.get(), sig.get() + 2048, 0.0f);
    wletmor(sig.get(), 2048, 5.0f, 2, min_period, window_cycles, 1.0f, 1, scales);
    EXPECT_EQ(scales[0], 1.5915494f);
    EXPECT_EQ(scales[1], scales[0] * 128.0f);  // base equals ratio
}

TEST(Morlet, GeometricScalesAgainstDoubleFormula) {
    setup_run(12, 5);
    fill_test_series(24);
    wletmor(sig.get(), 24, 6.0f, 5, min_period, window_cycles, 1.0f, 1, scales);
    const double g = 6.0 / (2.0 * kPi);
    for (int k = 0; k < 5; ++k) {
        // Here N=24, so the ratio is 24/16 and the exponent step is 1/4 for five scales.
        double expect = 2.0 * g * std::pow(24.0 / 16.0, k / 4.0);
        EXPECT_NEAR(scales[k], expect, 1e-6 * expect) << "k=" << k;
    }
}

TEST(Morlet, DyadicCount) {
    // The dyadic count is floor(log2 N): 24 gives 4 and 4095 gives 11. Scales are 2, 4, …,
    // 2^count. ndil is 14 so the largest case, 16384, fits the rows.
    setup_run(8192, 14);
    std::fill(sig.get(), sig.get() + 16384, 0.0f);
    const struct { int N, count; } cases[] = {
        {4, 2}, {7, 2}, {8, 3}, {16, 4}, {24, 4}, {1023, 9}, {1024, 10}, {2048, 11}, {4095, 11}, {16384, 14},
    };
    for (auto c : cases) {
        EXPECT_EQ(wletmor2(sig.get(), c.N, 5.0f, 1.0f, 1, scales), c.count) << "N=" << c.N;
        EXPECT_EQ(scales[c.count - 1], std::ldexp(1.0f, c.count)) << "N=" << c.N;
    }
    ASSERT_EQ(wletmor2(sig.get(), 2048, 5.0f, 1.0f, 1, scales), 11);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(scales[k], float(2 << k));
}

// The FFT pair against the defining sums, for lengths that are and are not powers of two.
TEST(Morlet, CoefficientsMatchDirectEvaluation) {
    // Dyadic rows are fixed by N: 16 and 30 both give 4, matching ndil. setup_run gets N/2 so nfft
    // equals N.
    const struct { int N; bool dyadic; int ndil; float w0, sigma; int norm; } cases[] = {
        {24, false, 5, 6.0f, 0.8f, 1},
        {24, false, 4, 5.0f, 1.0f, 0},
        {16, true, 4, 5.0f, 1.3f, 1},
        {30, true, 4, 4.0f, 1.0f, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.N) + " norm=" + std::to_string(c.norm));
        setup_run(c.N / 2, c.ndil);
        fill_test_series(c.N);
        int count = c.dyadic ? wletmor2(sig.get(), c.N, c.w0, c.sigma, c.norm, scales)
                             : wletmor(sig.get(), c.N, c.w0, c.ndil, min_period, window_cycles, c.sigma,
                                       c.norm, scales);
        ASSERT_EQ(count, c.ndil);

        std::vector<cd> spectrum = plain_dft(sig.get(), c.N, -1);
        double mass = 0.0;
        // Each DFT bin's size is bounded by the sum of |sig|, so tolerances scale with that mass
        // rather than with the bin.
        for (int k = 0; k < c.N; ++k) mass += std::fabs(sig[k]);
        for (int j = 0; j < c.N; ++j) {
            EXPECT_NEAR(tsig[j].re, spectrum[j].real(), 1e-6 * mass);
            EXPECT_NEAR(tsig[j].im, spectrum[j].imag(), 1e-6 * mass);
        }
        for (int i = 0; i < count; ++i) {
            const double s = scales[i];
            std::vector<cd> row = direct_row(spectrum, c.N, s, c.w0, c.sigma);
            // norm 0 multiplies each row by sqrt(s); norm 1 leaves the direct row unscaled.
            double gain = c.norm == 0 ? std::sqrt(s) : 1.0;
            for (int k = 0; k < c.N; ++k) {
                EXPECT_NEAR(sig2[i][k].re, gain * row[k].real(), 2e-6 * gain * mass) << "i=" << i << " k=" << k;
                EXPECT_NEAR(sig2[i][k].im, gain * row[k].imag(), 2e-6 * gain * mass) << "i=" << i << " k=" << k;
            }
        }
    }
}

// A constant puts all energy in bin 0, which every filter zeroes, so every row must vanish. For
// the dyadic run, 48 points give 5 scales, within the 6 rows.
TEST(Morlet, ConstantSeriesGivesZeroCoefficients) {
    for (bool dyadic : {false, true}) {
        setup_run(24, 6);
        std::fill(sig.get(), sig.get() + 48, 2.5f);
        int count = dyadic ? wletmor2(sig.get(), 48, 5.0f, 1.0f, 1, scales)
                           : wletmor(sig.get(), 48, 5.0f, 6, min_period, window_cycles, 1.0f, 1, scales);
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 48; ++k) {
                ASSERT_NEAR(sig2[i][k].re, 0.0f, 1e-5f) << "i=" << i << " k=" << k;
                ASSERT_NEAR(sig2[i][k].im, 0.0f, 1e-5f) << "i=" << i << " k=" << k;
            }
    }
}

TEST(Morlet, ProgressAndDebugOutput) {
    // The spinner writes one backspace and one character of ".oOo" per scale, cycling, so six
    // scales end in ".o". quiet 2 silences it, and neither debug case shows it. At debug 2 each
    // scale index is also printed in a field of four.
    const struct { int debug, quiet; const char* out; const char* err; } cases[] = {
        {0, 0, "", "\b.\bo\bO\bo\b.\bo"},
        {0, 1, "", "\b.\bo\bO\bo\b.\bo"},
        {0, 2, "", ""},
        {1, 2, "FFT\nInvFFT:", "wletmor()\n"},
        {2, 0, "FFT\nInvFFT:   0   1   2   3   4   5", "wletmor()\n"},
    };
    for (auto c : cases) {
        setup_run(8, 6);
        std::fill(sig.get(), sig.get() + 16, 1.0f);
        sw.debug = static_cast<int16_t>(c.debug);
        sw.quiet = static_cast<int16_t>(c.quiet);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        wletmor(sig.get(), 16, 5.0f, 6, min_period, window_cycles, 1.0f, 1, scales);
        progress_flush();  // the characters are written in runs
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out) << "debug=" << c.debug << " quiet=" << c.quiet;
        EXPECT_EQ(err, c.err) << "debug=" << c.debug << " quiet=" << c.quiet;
    }
}

TEST(Morlet, TransformSigFollowsSwitchY) {
    setup_run(8, 15);
    fill_test_series(16);
    // With logscale set, 16 points give 4 dyadic scales. ndil is cut from 15 to 4 and the last
    // scale is 2^4. After the next reset the geometric table keeps ndil at 7 and starts at
    // min_period·w0/2π.
    sw.logscale = 1;
    transform_sig();
    EXPECT_EQ(params.ndil, 4);
    EXPECT_EQ(scales[3], 16.0f);

    setup_run(8, 7);
    fill_test_series(16);
    transform_sig();
    EXPECT_EQ(params.ndil, 7);
    EXPECT_FLOAT_EQ(scales[0], min_period * (5.0f / twopi));
}

using MorletDeathTest = testing::Test;

TEST_F(MorletDeathTest, FatalCallChecks) {
    setup_run(8, 3);
    std::fill(sig.get(), sig.get() + 16, 0.0f);
    // A norm outside 0 and 1 makes either transform exit with code 5 and this panic text.
    // Parentheses and dots are escaped because the message is matched as a regular expression.
    EXPECT_EXIT(wletmor(sig.get(), 16, 5.0f, 3, min_period, window_cycles, 1.0f, 2, scales),
                testing::ExitedWithCode(5), "PANIC: Wrong callvalue wletmor\\(\\)\\. norm=2\nFile:main Line:648");
    EXPECT_EXIT(wletmor2(sig.get(), 16, 5.0f, 1.0f, -1, scales), testing::ExitedWithCode(5),
                "PANIC: Wrong callvalue wletmor2\\(\\)\\. norm=-1\nFile:main Line:751");
    // 16 points make four dyadic scales, but only three rows exist.
    EXPECT_EXIT(wletmor2(sig.get(), 16, 5.0f, 1.0f, 1, scales), testing::ExitedWithCode(5),
                "PANIC: Too many dyadic scales: 4 > 3\nFile:main Line:751");
}

}  // namespace

namespace {

// The pipeline's transform keeps only the non-zero band of every filter and
// only the window columns; it must agree bit for bit with whole rows, for
// narrow and wide filters and both scale sequences, with the bank stored
// beforehand or worked out scale by scale.
TEST(Morlet, BandedWindowTransformEqualsWholeRows) {
    struct Case {
        float sigma, w0;
        bool dyadic;
    };
    for (const bool stored : {true, false})
    for (const Case& c : {Case{1.0f, 5.0f, false}, Case{0.05f, 5.0f, false}, Case{25.0f, 6.0f, false},
                          Case{1.0f, 5.0f, true}, Case{3.0f, 2.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " w0 " << c.w0 << " dyadic " << c.dyadic
                                        << " stored " << stored);
        // nfft is 600, matching N. The dyadic table holds floor(log2 600) = 9 scales, within 15
        // rows. sigma 0.05 and 25 give a very narrow and a very wide band.
        setup_run(300, c.dyadic ? 15 : 40);
        params.sigma = c.sigma;
        params.w0 = c.w0;
        sw.logscale = c.dyadic;
        build_filter_bank(stored);
        const int N = 600, h = 150;
        fill_test_series(N);
        // Only the 300 window columns starting at h go into siga. They are compared with exact
        // float equality to the same columns of the full transform_sig rows.
        transform_sig_into(siga, h, 300, 0);
        // Read after the first transform, since in the dyadic cases it lowers ndil to the scale
        // count.
        const int count = params.ndil;
        transform_sig();
        ASSERT_EQ(params.ndil, count);
        for (int i = 0; i < count; ++i)
            for (int t = 0; t < 300; ++t) {
                ASSERT_EQ(siga[i][t].re, sig2[i][h + t].re) << i << "," << t;
                ASSERT_EQ(siga[i][t].im, sig2[i][h + t].im) << i << "," << t;
            }
    }
}

}  // namespace

namespace {

// A re-transform nobody reads is not computed; its lines must be the same.
TEST(Morlet, LinesOnlyWriteWhatTheTransformWrites) {
    for (int dyadic = 0; dyadic <= 1; ++dyadic)
        for (int debug : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "dyadic " << dyadic << " debug " << debug);
            setup_run(64, dyadic ? 15 : 6);
            sw.logscale = static_cast<int16_t>(dyadic);
            build_filter_bank(true);
            sw.debug = static_cast<int16_t>(debug);
            sw.quiet = 0;
            fill_test_series(128);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            // This first transform supplies the reference output and the scale table.
            // transform_lines_only must reproduce both exactly, at every debug level and for both
            // sequences.
            transform_sig_into(sig2, 32, 64, 32);
            progress_flush();
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            const int ndil = params.ndil;
            const float last_scale = scales[ndil - 1];
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            transform_lines_only();
            progress_flush();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
            EXPECT_EQ(params.ndil, ndil);
            EXPECT_EQ(scales[ndil - 1], last_scale);
        }
}

}  // namespace
