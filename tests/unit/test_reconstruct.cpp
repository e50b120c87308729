// The reconstructions run in blocks: eight columns side by side in lanes,
// both selections in one pass, blocks of +0 not integrated. The column path
// (one column at a time through int_tabulated, with the scalar rules) is the
// reference: in every mode both must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/params.h"
#include "memory/workarrays.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "separation/reconstruct.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "support.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"

namespace {

constexpr int F = 12;
constexpr int P = 1203;  // two passes of the column blocks, and a partial block

struct Mode {
    const char* name;
    float epsw;
    int bandstop, psf, xlist, minv, integrate2d;
};

const Mode kModes[] = {
    {"plain", 0.0f, 0, 0, 0, 0, 0},         {"band-pass", 0.1f, 0, 0, 0, 0, 0},
    {"band-stop", 0.1f, 1, 0, 0, 0, 0},     {"band-stop, no low", 0.0f, 1, 0, 0, 0, 0},
    {"X list", 0.1f, 0, 0, 1, 0, 0},        {"X list band-stop", 0.1f, 1, 0, 1, 0, 0},
    {"phase", 0.0f, 0, 1, 0, 0, 0},         {"phase band-stop", 0.1f, 1, 1, 0, 0, 0},
    {"fill", 0.0f, 0, 0, 0, 1, 0},          {"fill band-pass", 0.1f, 0, 0, 0, 1, 0},
    {"fill band-stop", 0.1f, 1, 0, 0, 1, 0}, {"fill X list", 0.1f, 0, 0, 1, 1, 0},
    {"2d integration", 0.1f, 0, 0, 0, 0, 1},
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A quiet run of ndil scales over npoints points, its work arrays not yet allocated.
void fresh_run(int ndil, int npoints) {
    reset_run_state();
    sw.write_log = 0;
    sw.quiet = 3;
    params.ndil = ndil;
    params.npoints = npoints;
    params.preq = npoints;
    params.nfft = 2 * npoints;
}

void setup(const Mode& mode) {
    fresh_run(F, P);
    sw.psf = 1;  // so that sigm exists
    allocate_work_arrays();
    sw.psf = static_cast<int16_t>(mode.psf);
    sw.bandstop = static_cast<int16_t>(mode.bandstop);
    sw.use_minv = static_cast<int16_t>(mode.minv);
    sw.integrate2d = static_cast<int16_t>(mode.integrate2d);
    params.epss = 0.3f;
    params.epsw = mode.epsw;
    params.angle = 40.0f;
    if (mode.xlist) {
        xused = 1;
        dilzero[2] = dilzero[7] = 1;
    }
    for (int k = 0; k < F; ++k) scales[k] = 1.5f * std::pow(1.4f, static_cast<float>(k));
    // Coefficients that are mostly small, with bursts of strong ones and
    // stretches of exact zeros, so blocks of every kind occur.
    std::mt19937 rng(17);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) {
            const bool quiet = (t / 40) % 3 == 1;
            const float size = quiet ? 0.0f : ((t / 7 + k) % 11 == 0 ? 8.0f : 1.0f);
            siga[k][t] = Cpx{size * normal(rng), size * normal(rng)};
            sigm[k][t] = Cpx{normal(rng), normal(rng)};
        }
    for (int k = 0; k < F; ++k) histl[k] = 0;
    float top = -1.0f;
    for (int k = 0; k < F; ++k)
        for (int t = 0; t < P; ++t) top = std::max(top, cmag(siga[k][t]));
    wmax = top;
    thr_mask = 1.2f;
}

TEST(Reconstruct, BlockPathEqualsColumnPathInEveryMode) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        setup(mode);
        select_strong();
        select_weak();
        // The column path first, from the same selections.
        std::vector<float> strong(P), weak(P), column(F);
        std::vector<uint32_t> kept(F, 0);
        for (int t = 0; t < P; ++t) {
            for (int k = 0; k < F; ++k) column[k] = strong_coefficient(k, t).re;
            strong[t] = int_tabulated(scales, column.data(), F);
            for (int k = 0; k < F; ++k) {
                column[k] = weak_coefficient(k, t).re;
                kept[k] += is_weak(k, t);
            }
            weak[t] = int_tabulated(scales, column.data(), F);
        }
        for (int k = 0; k < F; ++k) histl[k] = 0;
        reconstruct_strong();
        reconstruct_weak();
        const float* weak_block = mode.integrate2d ? interg.get() : sigl.get();
        int strong_zero = 0;
        for (int t = 0; t < P; ++t) {
            ASSERT_TRUE(same_bits(strong[t], sigh[t])) << "strong, t " << t;
            ASSERT_TRUE(same_bits(weak[t], weak_block[t])) << "weak, t " << t;
            strong_zero += strong[t] == 0.0f;
        }
        for (int k = 0; k < F; ++k) EXPECT_EQ(histl[k], kept[k]) << "scale " << k;
        EXPECT_GT(strong_zero, 0);  // some blocks were all +0
    }
}

}  // namespace

namespace {

// The compact form keeps only the real parts, and the sums of squares of the
// blocks that might be strong: from a real transform, both reconstructions
// and the weak counts must come out as from the whole coefficients. The
// series put the largest modulus early (a burst of short period) or late
// (a long swell), so that the rows' bounds start near the threshold or far
// below it.
TEST(Reconstruct, CompactFormGivesTheSameBits) {
    constexpr int kF = 20, kP = 1200;  // two whole passes and a short one
    struct Case {
        const char* name;
        bool late;
        float epss;
        int bandstop, xlist, integrate2d, logint, logscale;
    };
    const Case cases[] = {
        {"plain, early", false, 0.3f, 0, 0, 0, 0, 0}, {"plain, late", true, 0.3f, 0, 0, 0, 0, 0},
        {"low threshold", true, 0.02f, 0, 0, 0, 0, 0}, {"band-stop", false, 0.3f, 1, 0, 0, 0, 0},
        {"X list", true, 0.3f, 0, 1, 0, 0, 0},          {"2d integration", false, 0.3f, 0, 0, 1, 0, 0},
        {"log-scale rule", true, 0.3f, 0, 0, 0, 1, 0},   {"dyadic scales", false, 0.3f, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_run(kF, kP);
        allocate_work_arrays();
        params.epss = c.epss;
        sw.bandstop = static_cast<int16_t>(c.bandstop);
        sw.integrate2d = static_cast<int16_t>(c.integrate2d);
        sw.logint = static_cast<int16_t>(c.logint);
        sw.logscale = static_cast<int16_t>(c.logscale);
        if (c.xlist) {
            xused = 1;
            dilzero[3] = dilzero[12] = 1;
        }
        build_filter_bank(true);
        ASSERT_TRUE(compact_selection_possible());
        std::mt19937 rng(5);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        data = obtain<float>(kP, "data %ld", 0);
        for (int t = 0; t < kP; ++t) {
            const float burst = t > 300 && t < 340 ? 40.0f * std::sin(2.3f * static_cast<float>(t)) : 0.0f;
            const float swell = 60.0f * std::sin(static_cast<float>(t) / 90.0f);
            data[t] = normal(rng) + (c.late ? swell : burst);
        }
        std::vector<float> strong[2], weak[2];
        std::vector<uint32_t> kept[2];
        for (int form = 0; form < 2; ++form) {
            params.ndil = kF;
            for (int k = 0; k < kF; ++k) histl[k] = 0;
            condition_data(form == 1);
            ASSERT_EQ(compact.active, form == 1);
            amplitude_pass();
            select_strong();
            reconstruct_strong();
            select_weak();
            reconstruct_weak();
            const int F = params.ndil;
            strong[form].assign(sigh.get(), sigh.get() + kP);
            weak[form].assign(sigl.get(), sigl.get() + kP);
            kept[form].assign(histl, histl + F);
            if (form == 1) {
                // Some blocks listed, not all.
                EXPECT_GT(compact.first[F], 0);
                EXPECT_LT(compact.first[F], static_cast<long>(F) * kP / 8);
            }
        }
        for (int t = 0; t < kP; ++t) {
            ASSERT_TRUE(same_bits(strong[0][t], strong[1][t])) << "strong, t " << t;
            ASSERT_TRUE(same_bits(weak[0][t], weak[1][t])) << "weak, t " << t;
        }
        EXPECT_EQ(kept[0], kept[1]);
    }
}

// What rules the compact form out: anything reading the coefficients
// themselves, a weak band above 0, a threshold still to be asked for, and
// columns outside whole blocks.
TEST(Reconstruct, CompactFormOnlyWhereTheSelectionsAloneRead) {
    const auto possible = [](void (*change)()) {
        params = Params{};
        sw = Switches{};
        params.ndil = 12;
        params.npoints = 96;
        params.nfft = 192;
        points_allocated = 96;
        params.epss = 0.3f;
        change();
        return compact_selection_possible();
    };
    EXPECT_TRUE(possible([] {}));
    EXPECT_FALSE(possible([] { params.epsw = 0.1f; }));
    EXPECT_FALSE(possible([] { params.epss = 0.0f; }));
    EXPECT_FALSE(possible([] { sw.use_minv = 1; }));
    EXPECT_FALSE(possible([] { sw.psf = 1; }));
    EXPECT_FALSE(possible([] { sw.sdevnorm = 1; }));
    EXPECT_FALSE(possible([] { sw.scalogram = 1; }));
    EXPECT_FALSE(possible([] { sw.write_kts = 1; }));
    EXPECT_FALSE(possible([] { sw.write_ktw = 1; }));
    EXPECT_FALSE(possible([] { params.npoints = 92; }));
    EXPECT_FALSE(possible([] { sw.debug = 3; }));
    EXPECT_TRUE(possible([] { sw.debug = 3, sw.logint = 1; }));
}

}  // namespace
