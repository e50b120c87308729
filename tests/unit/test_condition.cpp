// Conditioning: mirror padding, symmetric extension, windows with their mean
// removed, and the window columns and mask maximum after the transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/stats.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"
#include "support.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void setup_run(int npoints, int ndil, int psf = 0) {
    reset_run_state();
    sw.write_log = 0;
    sw.quiet = 3;
    sw.psf = static_cast<int16_t>(psf);
    params.npoints = npoints;
    params.preq = npoints;
    params.nfft = 2 * npoints;
    params.ndil = ndil;
    allocate_work_arrays();
    build_filter_bank(true);
    w0_over_2pi = params.w0 / twopi;
}

Array<float> series_of(const std::vector<float>& v, int size = 64) {
    auto p = obtain<float>(size, "test %ld", 0);
    std::fill(p.get(), p.get() + size, 0.0f);
    std::fill(p.get(), p.get() + size, kNaN);
    std::copy(v.begin(), v.end(), p.get());
    return p;
}

TEST(Condition, SymExtend) {
    const float w[] = {10, 11, 12, 13, 14};
    const struct { int alloc_points, npoints; std::vector<float> expect; } cases[] = {
        {4, 4, {11, 10, 10, 11, 12, 13, 13, 12}},
        // Odd n: the last element is covered by no piece and is set to 0.
        {5, 5, {11, 10, 10, 11, 12, 13, 14, 14, 13, 0}},
        // n lowered below nfft/2 (--CHECKSIZE): the whole tail is 0.
        {5, 3, {10, 10, 11, 12, 12, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        setup_run(c.alloc_points, 2);
        params.npoints = c.npoints;
        std::fill(sig.get(), sig.get() + params.nfft, kNaN);
        sym_extend(w);
        std::vector<float> got(sig.get(), sig.get() + params.nfft);
        EXPECT_EQ(got, c.expect) << "n=" << c.npoints;
    }
}

TEST(Condition, MirrorPad) {
    std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 100 .. 112: with offset 3 the window is 103 .. 112.
    std::vector<float> y;
    for (int i = 0; i <= 12; ++i) y.push_back(100.0f + i);
    const struct {
        const char* name;
        int mode, P, nmir, offset;
        std::vector<float> in, expect;
        const char* out;
    } cases[] = {
        {"taper", 1, 10, 2, 0, x, {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4.5f, 0}, ""},
        {"plain", 2, 10, 2, 0, x, {3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8}, "mirronly\n"},
        {"taper+offset", 1, 10, 2, 3, y,
         {0, 52, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 55.5f, 0}, ""},
        {"plain+offset", 7, 10, 2, 3, y,
         {105, 104, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 111, 110}, "mirronly\n"},
        {"wider taper", 1, 6, 4, 0, {1, 2, 3, 4, 5, 6},
         {0, 1, 1.5f, 1.5f, 1, 2, 3, 4, 5, 6, 3.75f, 2, 0.75f, 0}, ""},
        {"no margin, plain", 2, 4, 0, 1, {9, 1, 2, 3, 4}, {1, 2, 3, 4}, "mirronly\n"},
        {"no margin, taper", 1, 4, 0, 1, {9, 1, 2, 3, 4}, {1, 2, 3, 4}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sw = Switches{};
        sw.mirror = static_cast<int16_t>(c.mode);
        auto s = series_of(c.in);
        testing::internal::CaptureStdout();
        EXPECT_EQ(mirror_pad(s.get(), c.P, c.nmir, c.offset), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        std::vector<float> got(s.get(), s.get() + c.expect.size());
        EXPECT_EQ(got, c.expect);
    }
}

// Window of 8 from offset 2, so h = 4 and the columns come from 4 .. 11.
TEST(Condition, DataWindowDemeanedAndColumnsCopied) {
    setup_run(8, 3);
    params.nskip = 2;
    data = series_of({7, 7, 1, 2.5f, 4, -1, 0.5f, 3, 6, 2, 7, 7});
    condition_data();
    EXPECT_EQ(datamean, 2.25f);  // (1 + 2.5 + 4 - 1 + 0.5 + 3 + 6 + 2) / 8
    const std::vector<float> w = {-1.25f, 0.25f, 1.75f, -3.25f, -1.75f, 0.75f, 3.75f, -0.25f};
    EXPECT_EQ(std::vector<float>(sigx2.get(), sigx2.get() + 8), w);
    const std::vector<float> ext = {w[3], w[2], w[1], w[0], w[0], w[1], w[2], w[3],
                                    w[4], w[5], w[6], w[7], w[7], w[6], w[5], w[4]};
    EXPECT_EQ(std::vector<float>(sig.get(), sig.get() + 16), ext);
    EXPECT_EQ(params.ndil, 3);
    // The columns kept must equal those of a whole-row transform of the same input.
    transform_sig();
    for (int i = 0; i < 3; ++i)
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(siga[i][t].re, sig2[i][4 + t].re) << i << "," << t;
            EXPECT_EQ(siga[i][t].im, sig2[i][4 + t].im) << i << "," << t;
        }
}

// Mirror padding applies the K offset, and the padded window is read from 0.
TEST(Condition, MirroredDataWindow) {
    setup_run(14, 2);
    params.preq = 10;
    params.nmir = 2;
    params.nskip = 3;
    sw.mirror = 1;
    std::vector<float> raw;
    for (int i = 0; i < 20; ++i) raw.push_back(float(i));
    data = series_of(raw);
    condition_data();
    const std::vector<float> padded = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5.5f, 0};
    const float mean = static_cast<float>(82.5 / 14.0);
    EXPECT_EQ(datamean, mean);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(sigx2[i], padded[i] - mean) << i;
    EXPECT_EQ(params.nskip, 3);
}

TEST(Condition, MaskMaximumAndThreshold) {
    setup_run(8, 4, 1);
    params.epss = 0.25f;
    maskdata = series_of({0, 3, -2, 5, 1, 1, -4, 2});
    condition_mask();
    transform_sig();  // whole rows of the same input, for comparison
    float biggest = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int t = 0; t < 8; ++t) {
            ASSERT_EQ(sigm[i][t].re, sig2[i][4 + t].re) << i << "," << t;
            ASSERT_EQ(sigm[i][t].im, sig2[i][4 + t].im) << i << "," << t;
            biggest = std::max(biggest, cmag(sigm[i][t]));
        }
    EXPECT_GT(maskmax, 0.0f);
    EXPECT_EQ(maskmax, biggest);
    EXPECT_EQ(thr_mask, maskmax * 0.25f);

    // A constant window vanishes after mean removal.
    maskdata = series_of(std::vector<float>(8, 3.0f));
    condition_mask();
    EXPECT_EQ(maskmax, 0.0f);
    EXPECT_EQ(thr_mask, 0.0f);
}

// --CHECKSIZE may lower npoints below nfft/2 for a file: the window columns
// still come from h of the lowered window, and the tail of sig is 0.
TEST(Condition, LoweredWindowStaysInsideArrays) {
    setup_run(8, 3);
    params.npoints = 5;
    data = series_of({1, 4, 2, 8, 5});
    condition_data();
    EXPECT_EQ(datamean, 4.0f);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(sig[i], 0.0f) << i;
    transform_sig();
    for (int i = 0; i < 3; ++i)
        for (int t = 0; t < 5; ++t) EXPECT_EQ(siga[i][t].re, sig2[i][2 + t].re) << i << "," << t;
}

}  // namespace
