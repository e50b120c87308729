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

namespace {

constexpr int F = 3;
constexpr int P = 5;

class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        params = Params{};
        sw = Switches{};
        sw.write_log = 0;
        sw.quiet = 3;
        sw.psf = 1;  // so that sigm exists
        dilzero.fill(0);
        xused = 0;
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

    static Cpx kept(int k, int t) {
        const float inv = 1.0f / scales[k];
        return Cpx{(inv * siga[k][t].re) / recon_const, (inv * siga[k][t].im) / recon_const};
    }
    static bool same(Cpx a, Cpx b) { return a.re == b.re && a.im == b.im; }
    static bool zero(Cpx a) { return a.re == 0.0f && a.im == 0.0f; }
};

TEST_F(Selection, PlainModePartitionsTheWindow) {
    select_strong();
    select_weak();
    EXPECT_EQ(thr_high, 7.0f);
    unsigned weak = 0;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) {
            const bool strong = cmag(siga[k][t]) > thr_high;
            EXPECT_TRUE(same(sig3[k][t], strong ? kept(k, t) : Cpx{0, 0})) << k << "," << t;
            EXPECT_TRUE(same(sig4[k][t], strong ? Cpx{0, 0} : kept(k, t))) << k << "," << t;
            weak += strong ? 0 : 1;
        }
    EXPECT_EQ(histl[0] + histl[1] + histl[2], weak);
    EXPECT_EQ(weak, 8u);  // moduli 0 .. 7: a modulus equal to the threshold is weak
}

TEST_F(Selection, BandStopWithoutLowThresholdKeepsTheStrongCoefficients) {
    sw.bandstop = 1;
    select_strong();
    select_weak();
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) EXPECT_TRUE(same(sig3[k][t], sig4[k][t])) << k << "," << t;
}

TEST_F(Selection, BandLimitsAreClosedForBandPassAndOpenForBandStop) {
    params.epsw = 3.0f / 14.0f;  // thr_low 3 (rounded as the product gives it)
    select_strong();
    for (int bandstop = 0; bandstop <= 1; ++bandstop) {
        sw.bandstop = static_cast<int16_t>(bandstop);
        select_weak();
        for (int k = 0; k < F; ++k)
            for (int t = 0; t < P; ++t) {
                const float m = cmag(siga[k][t]);
                const bool in_band = thr_low <= m && m <= thr_high;
                const bool weak = bandstop ? (m > thr_high || m < thr_low) : in_band;
                EXPECT_TRUE(same(sig4[k][t], weak ? kept(k, t) : Cpx{0, 0}))
                    << "bandstop " << bandstop << " m " << m;
            }
    }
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
    sw.psf = 1;
    thr_mask = 6.0f;
    params.angle = 20.0f;
    select_strong();
    select_weak();
    int strong_count = 0;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) {
            const bool strong = !zero(sig3[k][t]);
            const bool weak = !zero(sig4[k][t]);
            if (cmag(siga[k][t]) == 0.0f) continue;  // a zero coefficient is zero either way
            EXPECT_NE(strong, weak) << k << "," << t;
            const float diff = std::fabs(cphase_deg(siga[k][t]) - cphase_deg(sigm[k][t]));
            EXPECT_EQ(strong, cmag(sigm[k][t]) > thr_mask && diff < params.angle);
            strong_count += strong;
        }
    EXPECT_GT(strong_count, 0);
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
