// Selection rules on hand-made coefficient grids: every mode must split the
// window the way its comparisons say, independently of the transform.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/stats.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "wavelet/condition.h"
#include "support.h"

namespace {

constexpr int F = 3;
constexpr int P = 5;

class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sw.write_log = 0;
        sw.quiet = 3;
        sw.psf = 1;  // so that sigm exists
        params.ndil = F;
        params.npoints = P;
        params.nfft = 2 * P;
        allocate_work_arrays();
        sw.psf = 0;
        const float sc[F] = {1.0f, 2.0f, 4.0f};
        for (int k = 0; k < F; ++k) scales[k] = sc[k];
        // Moduli 0 .. 14 spread over the grid, with varied phases.
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                float m = static_cast<float>(k * P + t);
                float ph = 0.7f * static_cast<float>(t + 2 * k);
                siga[k][t] = Cpx{m * std::cos(ph), m * std::sin(ph)};
                sigm[k][t] = Cpx{(14.0f - m) * std::cos(ph + 0.05f * t), (14.0f - m) * std::sin(ph + 0.05f * t)};
            }
        for (int k = 0; k < F; ++k) histl[k] = 0;
        wmax = 14.0f;
        params.epss = 0.5f;  // thr_high 7
    }

    // The selections hand out one coefficient at a time, as the reconstruction
    // asks for them; these tables collect every coefficient of the window once.
    Cpx sig3[F][P];
    Cpx sig4[F][P];
    void select_strong() {
        ::select_strong();
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) sig3[k][t] = strong_coefficient(k, t);
    }
    void select_weak() {
        ::select_weak();
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) sig4[k][t] = weak_coefficient(k, t);
    }

    static Cpx kept(int k, int t) { return kept_coefficient(siga[k][t], scales[k]); }
    static bool same(Cpx a, Cpx b) { return a.re == b.re && a.im == b.im; }
    static bool zero(Cpx a) { return a.re == 0.0f && a.im == 0.0f; }

    // Checks a split of the grid against a hand-drawn map, one string per
    // scale, one character per point: S only the strong signal keeps the
    // coefficient, W only the weak one, B both, . neither (both hold 0).
    void expect_split(const char* const map[F], const char* mode) {
        select_strong();
        select_weak();
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                const char c = map[k][t];
                const bool strong = c == 'S' || c == 'B', weak = c == 'W' || c == 'B';
                EXPECT_TRUE(same(sig3[k][t], strong ? kept(k, t) : Cpx{0, 0})) << mode << " strong " << k << "," << t;
                EXPECT_TRUE(same(sig4[k][t], weak ? kept(k, t) : Cpx{0, 0})) << mode << " weak " << k << "," << t;
            }
    }
};

// The kept coefficient ((1 / scale) * c) / recon_const, worked out by hand:
// 1 / recon_const = 4 / sqrt(2 pi) = 1.5957691, in single 1.59576917.
TEST(KeptCoefficient, HandComputedValues) {
    struct Case { Cpx c; float scale; Cpx want; };
    const Case cases[] = {
        {{1, -1}, 1, {1.59576917f, -1.59576917f}},
        {{2, 0.5f}, 2, {1.59576917f, 0.398942292f}},
        {{-3, 8}, 4, {-1.19682682f, 3.19153833f}},
        {{3, 1}, 3, {1.59576917f, 0.531923056f}},  // 1/3 rounds up; times 3 rounds back to 1
        {{1e-3f, -250}, 0.5f, {0.00319153839f, -797.884583f}},
    };
    for (const Case& c : cases) {
        const Cpx got = kept_coefficient(c.c, c.scale);
        EXPECT_EQ(got.re, c.want.re) << c.c.re << " / " << c.scale;
        EXPECT_EQ(got.im, c.want.im) << c.c.im << " / " << c.scale;
    }
}

// The grid's moduli are 5k + t (row k, point t): 0 .. 4, 5 .. 9, 10 .. 14.
// wmax 14 and V 0.5 put thr_high at 7.
TEST_F(Selection, PlainModePartitionsTheWindow) {
    // Above 7 strong, 0 .. 7 weak: a modulus equal to the threshold is weak.
    const char* const map[F] = {"WWWWW", "WWWSS", "SSSSS"};
    expect_split(map, "plain");
    EXPECT_EQ(thr_high, 7.0f);
    EXPECT_EQ(histl[0] + histl[1] + histl[2], 8u);
}

TEST_F(Selection, BandStopWithoutLowThresholdKeepsTheStrongCoefficients) {
    // No W: the band-stop's weak signal is whatever lies above thr_high.
    sw.bandstop = 1;
    const char* const map[F] = {".....", "...BB", "BBBBB"};
    expect_split(map, "band-stop");
}

TEST_F(Selection, BandLimitsAreClosedForBandPassAndOpenForBandStop) {
    params.epsw = 3.0f / 14.0f;  // thr_low 3 (rounded as the product gives it)
    // Band-pass: 3 <= m <= 7 weak; band-stop: m < 3 or m > 7 weak.
    const char* const pass[F] = {"...WW", "WWWSS", "SSSSS"};
    const char* const stop[F] = {"WWW..", "...BB", "BBBBB"};
    expect_split(pass, "band-pass");
    sw.bandstop = 1;
    expect_split(stop, "band-stop");
}

TEST_F(Selection, ListedDilationsHoldOnlyTheFillValue) {
    xused = 1;
    dilzero[0] = 1;
    dilzero[2] = 1;
    sw.use_minv = 1;
    select_strong();
    // Fill of the strong selection: smallest modulus <= thr_high in a listed row: siga[0][0] (0).
    for (int t = 0; t < P; ++t) {
        EXPECT_TRUE(same(sig3[0][t], siga[0][0]));
        EXPECT_TRUE(same(sig3[2][t], siga[0][0]));
    }
    // Row 1 (moduli 5 .. 9) is classified normally.
    for (int t = 0; t < P; ++t) {
        const bool strong = cmag(siga[1][t]) > thr_high;
        EXPECT_TRUE(same(sig3[1][t], strong ? kept(1, t) : siga[0][0]));
    }
    select_weak();
    // Weak fill: smallest modulus outside [thr_low, thr_high] in a listed row: 8 at siga[2][...]? no,
    // thr_low is 0 so the candidates are moduli above 7 in rows 0 and 2: siga[2][0] (10).
    for (int t = 0; t < P; ++t) {
        EXPECT_TRUE(same(sig4[0][t], siga[2][0]));
        EXPECT_TRUE(same(sig4[2][t], siga[2][0]));
    }
    EXPECT_EQ(histl[0], 0u);
    EXPECT_EQ(histl[2], 0u);
    EXPECT_EQ(histl[1], 3u);  // moduli 5, 6, 7
}

TEST_F(Selection, MinimumFillIsTheSmallestCandidate) {
    sw.use_minv = 1;
    select_strong();
    EXPECT_EQ(minv, 0.0f);  // wmin <= thr_high, so minv is the smallest modulus
    EXPECT_TRUE(same(sig3[0][0], siga[0][0]));
    select_weak();
    EXPECT_EQ(minv, 8.0f);  // weak candidates lie above thr_high
    EXPECT_TRUE(same(sig4[1][2], kept(1, 2)));     // modulus 7: weak
    EXPECT_TRUE(same(sig4[2][4], siga[1][3]));     // modulus 14: rejected, gets the fill
    EXPECT_TRUE(same(sig4[1][3], siga[1][3]));
}

TEST_F(Selection, PhaseRuleOfWeakIsTheComplementOfStrong) {
    // Mask moduli are 14 - m and the mask's phase runs 0.05 t rad (under 12
    // degrees) ahead: with thr_mask 6 and 20 degrees, strong where the mask
    // modulus exceeds 6 (m < 8); a mask modulus of exactly 6 (m = 8) is weak.
    // The coefficient of modulus 0 is 0 either way.
    sw.psf = 1;
    thr_mask = 6.0f;
    params.angle = 20.0f;
    const char* const map[F] = {"BSSSS", "SSSWW", "WWWWW"};
    expect_split(map, "phase");
    // A tighter angle takes the points whose phases differ by 5.7 degrees or more.
    params.angle = 5.0f;
    const char* const tight[F] = {"BSWWW", "SSWWW", "WWWWW"};
    expect_split(tight, "phase 5 degrees");
}

TEST_F(Selection, OppositePhasesAcrossTheCutAreNotStrong) {
    sw.psf = 1;
    thr_mask = 0.0f;
    params.angle = 180.0f;
    // Phases of -179 and 179 degrees: 358 apart without wrapping.
    const double r = 179.0 * M_PI / 180.0;
    siga[1][2] = Cpx{static_cast<float>(5 * std::cos(-r)), static_cast<float>(5 * std::sin(-r))};
    sigm[1][2] = Cpx{static_cast<float>(5 * std::cos(r)), static_cast<float>(5 * std::sin(r))};
    select_strong();
    select_weak();
    EXPECT_TRUE(zero(sig3[1][2]));
    EXPECT_TRUE(same(sig4[1][2], kept(1, 2)));
}

}  // namespace
