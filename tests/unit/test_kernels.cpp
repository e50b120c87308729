// The per-coefficient kernels exist twice, for any x86-64 and for AVX2 with
// FMA; the program picks one at run time. Both must give the same bits as the
// scalar rules, on the same inputs (the wide set only where the CPU has it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cli/params.h"
#include "numeric/fused.h"
#include "numeric/kernels.h"
#include "numeric/spline.h"
#include "numeric/stats.h"
#include "support.h"

namespace {

bool cpu_has_v3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Values that stress the rules: zeros of both signs, subnormals, huge parts,
// infinities, NaN, and ordinary numbers.
std::vector<float> awkward_values(std::size_t n, unsigned seed) {
    const float special[] = {0.0f, -0.0f, 1.0f, -3.0f, 4097.0f, 59.0f, 1e-30f, -2.5e-38f, 1.4e-45f, 1.7e19f,
                             -3.3e-7f, 0.1f, INFINITY, -INFINITY, NAN, 3.4e38f};
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 2.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i % 7 == 3 ? special[rng() % (sizeof special / sizeof special[0])] : normal(rng);
    return v;
}

// fused_mul_add against the math library's fmaf, which rounds once: random
// bit patterns (all exponents, subnormals, infinities, NaNs) and operands
// whose product nearly cancels the addend or lies half-way between floats.
TEST(Kernels, FusedMultiplyAddRoundsOnce) {
    std::mt19937 rng(7);
    long checked = 0;
    auto check = [&](float a, float b, float c) {
        const float want = std::fmaf(a, b, c), got = fused_mul_add(a, b, c);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << a << " " << b << " " << c;
        } else {
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << std::hexfloat << a << " " << b << " " << c;
        }
        ++checked;
    };
    for (int i = 0; i < 2000000; ++i) check(from_bits(rng()), from_bits(rng()), from_bits(rng()));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 2000000; ++i) {
        const float a = unit(rng), b = unit(rng);
        const float p = a * b;
        // -p cancels all but the product's rounding error; -p plus a few ulp, or
        // a shifted addend, puts the exact result next to a rounding boundary.
        check(a, b, -p);
        check(a, b, std::nextafter(-p, 1.0f));
        check(a, b, std::ldexp(p, static_cast<int>(rng() % 60) - 30));
        check(a * 0x1p-120f, b * 0x1p-10f, std::ldexp(unit(rng), -140));  // subnormal results
    }
    const float edge[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.4e-45f, -1.4e-45f, 1.1754942e-38f, 3.4028235e38f,
                          -3.4028235e38f, INFINITY, -INFINITY, NAN, 0x1.000002p0f, 0x1.fffffep-1f};
    for (float a : edge)
        for (float b : edge)
            for (float c : edge) check(a, b, c);
    EXPECT_GT(checked, 8000000);
}

struct KernelOutputs {
    std::vector<float> moduli, amplitudes, extremes, selected, spline, sums, filters;
    std::vector<Cpx> product;
    std::vector<uint32_t> kept;
    // The compact form (real parts, then the listed sums), the listed block
    // numbers with their count last, and both selections from it.
    std::vector<float> compact, compact_selected;
    std::vector<int32_t> listed;
    std::vector<uint8_t> strong_written;
};

constexpr int kRow = 203;          // a row length that leaves a tail after the eights
constexpr std::size_t kStride = 24;  // lanes laid out as the integration lays them out
constexpr float kHigh = 1.5f, kLow = 0.25f, kScale = 3.5f, kStrongFill = 0.125f, kWeakFill = -0.0f;

std::vector<Cpx> awkward_row() {
    const std::vector<float> parts = awkward_values(2 * kRow, 11);
    std::vector<Cpx> row(kRow);
    for (int t = 0; t < kRow; ++t) row[t] = Cpx{parts[2 * t], parts[2 * t + 1]};
    // Moduli on and next to the thresholds.
    row[9] = Cpx{1.5f, 0.0f};
    row[10] = Cpx{0.0f, -0.25f};
    row[11] = Cpx{std::nextafter(1.5f, 2.0f), 0.0f};
    row[12] = Cpx{std::nextafter(0.25f, 0.0f), 0.0f};
    return row;
}

// The awkward row with every third block shrunk well below the thresholds,
// so that the compact form lists some blocks and not others.
std::vector<Cpx> quieter_row() {
    const auto shrink = [](float v) { return std::isfinite(v) && std::fabs(v) < 32.0f ? v * 0.015625f : -0.0f; };
    std::vector<Cpx> row = awkward_row();
    for (int t = 0; t < kRow; ++t)
        if ((t / 8) % 3 == 1) row[t] = Cpx{shrink(row[t].re), shrink(row[t].im)};
    return row;
}

// Filters of narrow and wide bands over long and short rows, down to the cutoff.
struct FilterCase {
    int j0, j1, N;
    float s, w0, sigma;
};
const FilterCase kFilterCases[] = {
    {1, 131071, 131072, 1.5915494f, 5.0f, 1.0f}, {1, 40000, 131072, 77.7f, 5.0f, 1.0f},
    {1, 2047, 2048, 203.71806f, 5.0f, 1.0f},     {1, 599, 600, 3.1f, 6.0f, 25.0f},
    {3, 1500, 2200, 9.25f, 2.0f, 0.05f},         {1, 9, 10, 1.5f, 5.0f, 1.0f},
};
double filter_amp(float sigma) { return std::sqrt(static_cast<double>(twopi)) * static_cast<double>(sigma); }
double filter_cutoff(float sigma) { return std::log(0x1p-151 / filter_amp(sigma)) - 1.0; }

// Every kernel of one set on the same inputs.
template <bool V3>
KernelOutputs run_kernels() {
#define SET(name) (V3 ? isa_v3::name : isa_base::name)
    KernelOutputs o;
    const std::vector<Cpx> row = awkward_row();
    const int n = kRow;

    o.moduli.resize(n);
    SET(moduli)(row.data(), n, o.moduli.data());
    o.amplitudes.resize(n);
    SET(scaled_amplitudes)(row.data(), n, 1.7320508f, o.amplitudes.data());
    float hi = -1.0f, lo = INFINITY;
    SET(square_extremes)(row.data(), n, &hi, &lo);
    SET(square_extremes)(row.data() + 5, 12, &hi, &lo);
    o.extremes = {hi, lo};

    // 25 blocks of eight under every rule, then both selections at once.
    const float high = squared_at_most(kHigh), low = squared_at_least(kLow);
    o.kept.assign(7, 0);
    o.selected.assign(7 * 25 * kStride, -1.0f);
    const RowRule rules[] = {RULE_NONE, RULE_STRONG, RULE_BAND, RULE_STOP};
    for (int r = 0; r < 4; ++r)
        SET(select_row)(row.data(), 25, kScale, rules[r], high, low, r == 1 ? kStrongFill : kWeakFill,
                        o.selected.data() + r * 25 * kStride, kStride, &o.kept[r]);
    SET(select_row_both)(row.data(), 25, kScale, RULE_STRONG, RULE_BAND, high, low, kStrongFill, kWeakFill,
                         o.selected.data() + 4 * 25 * kStride, o.selected.data() + 5 * 25 * kStride, kStride,
                         &o.kept[4]);
    SET(select_row_both)(row.data(), 25, kScale, RULE_NONE, RULE_STOP, high, low, kStrongFill, kWeakFill,
                         o.selected.data() + 6 * 25 * kStride, o.selected.data() + 6 * 25 * kStride + 8, kStride,
                         &o.kept[5]);

    // The compact form of 25 blocks against a bound below kHigh, numbered
    // from 3, and both selections from it with the weak band down to +0.
    const float bound = squared_at_most(1.0f);
    o.compact.assign(2 * 25 * 8, -1.0f);
    o.listed.assign(26, -1);
    const std::vector<Cpx> quieter = quieter_row();
    float compact_hi = -1.0f, compact_lo = INFINITY;
    o.listed[25] = SET(compact_row)(quieter.data(), 25, bound, 3, o.compact.data(), o.compact.data() + 200,
                                    o.listed.data(), &compact_hi, &compact_lo, true);
    o.extremes.insert(o.extremes.end(), {compact_hi, compact_lo});
    {
        // Stored through the caches or around them: the same bytes.
        std::vector<float> cached(2 * 25 * 8, -1.0f);
        std::vector<int32_t> cached_listed(26, -1);
        float hi = -1.0f, lo = INFINITY;
        cached_listed[25] = SET(compact_row)(quieter.data(), 25, bound, 3, cached.data(), cached.data() + 200,
                                             cached_listed.data(), &hi, &lo, false);
        EXPECT_EQ(0, std::memcmp(cached.data(), o.compact.data(), cached.size() * sizeof(float)));
        EXPECT_EQ(cached_listed, o.listed);
        EXPECT_EQ(0, std::memcmp(&hi, &compact_hi, sizeof hi));
        EXPECT_EQ(0, std::memcmp(&lo, &compact_lo, sizeof lo));
    }
    // The strong lanes start at +0, as the caller keeps them.
    o.compact_selected.assign(2 * 25 * kStride, 0.0f);
    std::fill(o.compact_selected.begin() + 25 * kStride, o.compact_selected.end(), -1.0f);
    long cursor = 0;
    o.kept.push_back(0);
    uint8_t written[25] = {};
    SET(select_compact_both)(o.compact.data(), 3, 25, o.compact.data() + 200, o.listed.data(), &cursor, o.listed[25],
                             kScale, RULE_STRONG, RULE_BAND, high, 0.0f, kWeakFill, o.compact_selected.data(),
                             written, o.compact_selected.data() + 25 * kStride, kStride, &o.kept[7]);
    EXPECT_EQ(cursor, o.listed[25]);
    o.strong_written.assign(written, written + 25);
    // The weak band from kLow (the blocks not listed here keep nothing) and
    // the band-stop (they keep all), after the rows above in
    // compact_selected and kept.
    for (const RowRule weak_rule : {RULE_BAND, RULE_STOP}) {
        const std::size_t at = o.compact_selected.size();
        o.compact_selected.resize(at + 2 * 25 * kStride, 0.0f);
        std::fill(o.compact_selected.begin() + at + 25 * kStride, o.compact_selected.end(), -1.0f);
        o.kept.push_back(0);
        uint8_t marks[25] = {};
        long from = 0;
        SET(select_compact_both)(o.compact.data(), 3, 25, o.compact.data() + 200, o.listed.data(), &from,
                                 o.listed[25], kScale, RULE_STRONG, weak_rule, high, squared_at_least(kLow),
                                 kWeakFill, o.compact_selected.data() + at, marks,
                                 o.compact_selected.data() + at + 25 * kStride, kStride, &o.kept.back());
        EXPECT_EQ(from, o.listed[25]);
    }

    // Eight integrals over an uneven grid of 13 abscissae.
    std::vector<float> x(13);
    for (int i = 0; i < 13; ++i) x[i] = 1.5f * std::pow(1.31f, static_cast<float>(i));
    SplinePlan plan;
    spline_plan(x.data(), 13, &plan);
    EXPECT_TRUE(plan.usable);
    const std::vector<float> y = awkward_values(13 * 8, 12);
    std::vector<float> finite_y(y);
    for (float& v : finite_y)
        if (!std::isfinite(v) || std::fabs(v) > 1e30f) v = 0.5f;
    o.spline.resize(16);
    SET(spline_lanes)(&plan, y.data(), plan.ul.data(), plan.y2l.data(), plan.zl.data(), o.spline.data());
    SET(spline_lanes)(&plan, finite_y.data(), plan.ul.data(), plan.y2l.data(), plan.zl.data(), o.spline.data() + 8);

    // Moment sums: one row, and eight rows of 1001 values side by side.
    std::vector<float> values = awkward_values(8 * 1001, 13);
    for (float& v : values)
        if (!std::isfinite(v)) v = 1.0f;
    o.sums.resize(5);
    SET(residual_sums)(values.data(), 1001, 0.0625f, o.sums.data());
    MomentSums eight[8];
    SET(moment_sums8)(values.data(), 1001, eight);
    for (const MomentSums& m : eight) o.sums.insert(o.sums.end(), {m.sum, m.sabs, m.s1, m.s2, m.s3, m.s4});

    const std::vector<float> filt = awkward_values(n, 14);
    o.product.assign(2 * n, Cpx{-1.0f, -1.0f});
    SET(band_product)(row.data(), filt.data(), 3, n - 4, 406.0f, false, o.product.data());
    SET(band_product)(row.data(), filt.data(), 3, n - 4, 512.0f, true, o.product.data() + n);

    for (const FilterCase& f : kFilterCases) {
        std::vector<float> v(f.j1 - f.j0 + 1, -1.0f);
        SET(filter_values)(f.j0, f.j1, f.N, f.s, f.w0, f.sigma, filter_amp(f.sigma), filter_cutoff(f.sigma), v.data());
        o.filters.insert(o.filters.end(), v.begin(), v.end());
    }
#undef SET
    return o;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The base set against the scalar rules it stands for, written on moduli and
// thresholds as the selections state them.
TEST(Kernels, BaseSetFollowsTheScalarRules) {
    reset_run_state();
    const KernelOutputs o = run_kernels<false>();
    const std::vector<Cpx> row = awkward_row();
    float top = -3.4028235e38f, bottom = 3.4028235e38f;
    for (int t = 0; t < kRow; ++t) {
        const Cpx c = row[t];
        const float m = cmag(c);
        ASSERT_TRUE(same_bits(m, o.moduli[t])) << t;
        ASSERT_TRUE(same_bits((m / kAmpDivisor) * 1.7320508f, o.amplitudes[t])) << t;
        if (t >= 5 && t < 17) {
            if (m > top || m != m) top = m;
            if (m < bottom || m != m) bottom = m;
        }
        if (t >= 200) continue;
        const std::size_t at = static_cast<std::size_t>(t / 8) * kStride + t % 8;
        const float kept = ((1.0f / kScale) * c.re) / recon_const;
        const bool strong = m > kHigh, band = kLow <= m && m <= kHigh, stop = m > kHigh || m < kLow;
        const float want[6] = {kStrongFill, strong ? kept : kStrongFill, band ? kept : kWeakFill,
                               stop ? kept : kWeakFill, strong ? kept : kStrongFill, band ? kept : kWeakFill};
        for (int r = 0; r < 6; ++r) {
            // Row 0 is RULE_NONE with the strong fill given as the weak one.
            const float expect = r == 0 ? kWeakFill : want[r];
            ASSERT_TRUE(same_bits(expect, o.selected[r * 25 * kStride + at])) << "rule " << r << " t " << t;
        }
    }
    // The extremes of the sums of squares are those of the moduli, squared
    // back; a NaN among them sticks (the row holds one).
    const auto root = [](float ss) { return static_cast<float>(std::sqrt(static_cast<double>(ss))); };
    const auto same = [](float a, float b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); };
    float hi = -1.0f, lo = INFINITY;
    for (int t = 0; t < kRow; ++t) {
        const float ss = cmag_squared(row[t]);
        if (ss > hi || ss != ss) hi = ss;
        if (ss < lo || ss != ss) lo = ss;
        const float m = cmag(row[t]);
        if (m > top || m != m) top = m;
        if (m < bottom || m != m) bottom = m;
    }
    EXPECT_TRUE(std::isnan(hi));
    EXPECT_TRUE(same(o.extremes[0], hi));
    EXPECT_TRUE(same(o.extremes[1], lo));
    EXPECT_TRUE(same(root(hi), top));
    EXPECT_TRUE(same(root(lo), bottom));
    // Kept counts: nothing, the strong ones, the band, the stop band.
    uint32_t strong_n = 0, band_n = 0, stop_n = 0;
    for (int t = 0; t < 200; ++t) {
        const float m = cmag(row[t]);
        strong_n += m > kHigh;
        band_n += kLow <= m && m <= kHigh;
        stop_n += m > kHigh || m < kLow;
    }
    EXPECT_EQ(o.kept[0], 0u);
    EXPECT_EQ(o.kept[1], strong_n);
    EXPECT_EQ(o.kept[2], band_n);
    EXPECT_EQ(o.kept[3], stop_n);
    EXPECT_EQ(o.kept[4], band_n);
    EXPECT_EQ(o.kept[5], stop_n);
    // Eight rows side by side give each row's own sums.
    std::vector<float> values = awkward_values(8 * 1001, 13);
    for (float& v : values)
        if (!std::isfinite(v)) v = 1.0f;
    for (int l = 0; l < 8; ++l) {
        const MomentSums m = moment_sums(values.data() + l * 1001, 1001);
        const float* got = o.sums.data() + 5 + 6 * l;
        const float want[6] = {m.sum, m.sabs, m.s1, m.s2, m.s3, m.s4};
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_bits(want[i], got[i])) << "row " << l << " sum " << i;
    }
    // The compact form: every real part, and exactly the blocks with a sum of
    // squares above the bound (or NaN) listed with their sums; the selections
    // from it are those of the whole coefficients with the band down to +0.
    {
        const std::vector<Cpx> row = quieter_row();
        const float bound = squared_at_most(1.0f);
        int listed = 0;
        for (int g = 0; g < 25; ++g) {
            bool above = false;
            for (int l = 0; l < 8; ++l) {
                const Cpx c = row[8 * g + l];
                ASSERT_TRUE(same_bits(c.re, o.compact[8 * g + l])) << g << " " << l;
                above = above || !(cmag_squared(c) <= bound);
            }
            if (!above) continue;
            ASSERT_EQ(o.listed[listed], 3 + g);
            for (int l = 0; l < 8; ++l)
                ASSERT_TRUE(same_bits(cmag_squared(row[8 * g + l]), o.compact[200 + 8 * listed + l])) << g << " " << l;
            ++listed;
        }
        EXPECT_EQ(o.listed[25], listed);
        // The extremes of the 200 sums of squares, as square_extremes finds them.
        float hi = -1.0f, lo = INFINITY;
        isa_base::square_extremes(row.data(), 200, &hi, &lo);
        EXPECT_TRUE(same_bits(o.extremes[2], hi));
        EXPECT_TRUE(same_bits(o.extremes[3], lo));
        EXPECT_GT(listed, 0);
        EXPECT_LT(listed, 25);
        // With a strong fill of +0; a block is marked where one is strong.
        std::vector<float> whole(2 * 25 * kStride, 0.0f);
        std::fill(whole.begin() + 25 * kStride, whole.end(), -1.0f);
        uint32_t whole_kept = 0;
        isa_base::select_row_both(row.data(), 25, kScale, RULE_STRONG, RULE_BAND, squared_at_most(kHigh), 0.0f, 0.0f,
                                  kWeakFill, whole.data(), whole.data() + 25 * kStride, kStride, &whole_kept);
        EXPECT_EQ(std::memcmp(whole.data(), o.compact_selected.data(), whole.size() * sizeof(float)), 0);
        EXPECT_EQ(o.kept[7], whole_kept);
        // The weak band above the bound and the band-stop, as above.
        const RowRule weak_rules[] = {RULE_BAND, RULE_STOP};
        for (int r = 0; r < 2; ++r) {
            std::fill(whole.begin(), whole.begin() + 25 * kStride, 0.0f);
            std::fill(whole.begin() + 25 * kStride, whole.end(), -1.0f);
            whole_kept = 0;
            isa_base::select_row_both(row.data(), 25, kScale, RULE_STRONG, weak_rules[r], squared_at_most(kHigh),
                                      squared_at_least(kLow), 0.0f, kWeakFill, whole.data(),
                                      whole.data() + 25 * kStride, kStride, &whole_kept);
            EXPECT_EQ(std::memcmp(whole.data(), o.compact_selected.data() + (r + 1) * whole.size(),
                                  whole.size() * sizeof(float)),
                      0)
                << r;
            EXPECT_EQ(o.kept[8 + r], whole_kept) << r;
        }
        int marked = 0;
        for (int g = 0; g < 25; ++g) {
            bool strong = false;
            for (int l = 0; l < 8; ++l) strong = strong || cmag(row[8 * g + l]) > kHigh;
            EXPECT_EQ(o.strong_written[g], strong ? 1 : 0) << g;
            marked += strong;
        }
        EXPECT_GT(marked, 0);
    }
    // Filter values: amp * exp(x) with the library's exp, rounded to float.
    std::size_t at = 0;
    for (const FilterCase& f : kFilterCases)
        for (int j = f.j0; j <= f.j1; ++j, ++at) {
            const float omega = (twopi * static_cast<float>(j)) / static_cast<float>(f.N);
            const double ad = f.sigma * std::fmaf(omega, f.s, -f.w0);
            const double x = -0.5 * ad * ad;
            const float want = x < filter_cutoff(f.sigma) ? 0.0f : static_cast<float>(filter_amp(f.sigma) * std::exp(x));
            ASSERT_TRUE(same_bits(want, o.filters[at])) << "N " << f.N << " s " << f.s << " j " << j;
        }
    // The product with 1/512 is the quotient by 512.
    const std::vector<float> filt = awkward_values(kRow, 14);
    for (int j = 3; j <= kRow - 4; ++j) {
        EXPECT_TRUE(same_bits(o.product[kRow + j].re, (row[j].re * filt[j]) / 512.0f)) << j;
        EXPECT_TRUE(same_bits(o.product[kRow + j].im, (row[j].im * filt[j]) / 512.0f)) << j;
    }
}

TEST(Kernels, BothSetsGiveTheSameBytes) {
    if (!cpu_has_v3()) GTEST_SKIP() << "this CPU has no AVX2/FMA: only the base set can run";
    reset_run_state();
    const KernelOutputs base = run_kernels<false>(), v3 = run_kernels<true>();
    EXPECT_TRUE(same_bytes(base.moduli, v3.moduli));
    EXPECT_TRUE(same_bytes(base.amplitudes, v3.amplitudes));
    EXPECT_TRUE(same_bytes(base.extremes, v3.extremes));
    EXPECT_TRUE(same_bytes(base.selected, v3.selected));
    EXPECT_TRUE(same_bytes(base.kept, v3.kept));
    EXPECT_TRUE(same_bytes(base.spline, v3.spline));
    EXPECT_TRUE(same_bytes(base.sums, v3.sums));
    EXPECT_TRUE(same_bytes(base.product, v3.product));
    EXPECT_TRUE(same_bytes(base.filters, v3.filters));
    EXPECT_TRUE(same_bytes(base.compact, v3.compact));
    EXPECT_TRUE(same_bytes(base.listed, v3.listed));
    EXPECT_TRUE(same_bytes(base.compact_selected, v3.compact_selected));
    EXPECT_TRUE(same_bytes(base.strong_written, v3.strong_written));
}

// The spectrum product takes the bins where a float operand or result could
// be subnormal in double: the same bits as the float operations, for each
// set, on random bit patterns, on Gaussian edges running down through the
// subnormals, and on spectra whose products land just above and below the
// smallest normal float after the quotient by N.
TEST(Kernels, BandProductIsTheFloatProduct) {
    std::mt19937 rng(21);
    const int n = 4099;
    std::vector<Cpx> spectrum(n);
    std::vector<float> filt(n);
    std::vector<Cpx> got(n);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto check = [&](float fN, bool power_of_two) {
        for (int set = 0; set < 2; ++set) {
            if (set == 1 && !cpu_has_v3()) continue;
            for (const int lo : {0, 1, 5}) {
                const int hi = n - 1 - lo;
                std::fill(got.begin(), got.end(), Cpx{-7.0f, -7.0f});
                (set ? isa_v3::band_product : isa_base::band_product)(spectrum.data(), filt.data(), lo, hi, fN,
                                                                       power_of_two, got.data());
                for (int j = 0; j < n; ++j) {
                    Cpx want{-7.0f, -7.0f};
                    if (j >= lo && j <= hi)
                        want = power_of_two ? Cpx{(spectrum[j].re * filt[j]) * (1.0f / fN),
                                                  (spectrum[j].im * filt[j]) * (1.0f / fN)}
                                            : Cpx{(spectrum[j].re * filt[j]) / fN, (spectrum[j].im * filt[j]) / fN};
                    const bool same = (same_bits(want.re, got[j].re) || (std::isnan(want.re) && std::isnan(got[j].re))) &&
                                      (same_bits(want.im, got[j].im) || (std::isnan(want.im) && std::isnan(got[j].im)));
                    ASSERT_TRUE(same) << "set " << set << " N " << fN << " j " << j << std::hexfloat << " "
                                      << spectrum[j].re << " " << spectrum[j].im << " " << filt[j];
                }
            }
        }
    };
    const float sizes[][2] = {{2048.0f, 1.0f}, {131072.0f, 1.0f}, {2048.0f, 0.0f}, {1800.0f, 0.0f}, {7.0f, 0.0f}};
    for (int round = 0; round < 40; ++round) {
        for (int j = 0; j < n; ++j) {
            switch (round % 4) {
                case 0:  // any bits
                    spectrum[j] = Cpx{from_bits(rng()), from_bits(rng())};
                    filt[j] = from_bits(rng());
                    break;
                case 1: {  // a Gaussian band, edges far below the smallest normal
                    const float a = 15.0f * (2.0f * static_cast<float>(j) / n - 1.0f);
                    spectrum[j] = Cpx{unit(rng) * 40.0f, unit(rng)};
                    filt[j] = static_cast<float>(2.5 * std::exp(-0.5 * static_cast<double>(a) * a));
                    break;
                }
                case 2: {  // products around 2^-126 times N
                    spectrum[j] = Cpx{std::ldexp(1.0f + unit(rng), -60 - static_cast<int>(rng() % 8)), unit(rng)};
                    filt[j] = std::ldexp(1.0f + std::fabs(unit(rng)), -52 - static_cast<int>(rng() % 12));
                    break;
                }
                default:  // ordinary values with zeros, infinities and NaNs among them
                    spectrum[j] = Cpx{j % 11 == 0 ? 0.0f : unit(rng), j % 13 == 0 ? -0.0f : unit(rng) * 1e3f};
                    filt[j] = j % 17 == 0 ? INFINITY : j % 19 == 0 ? NAN : std::fabs(unit(rng));
            }
        }
        const auto& size = sizes[round % 5];
        check(size[0], size[1] != 0.0f);
    }
}

// The squared bounds rest on the root never decreasing as its argument
// grows: checked for every float from +0 to +inf in order.
TEST(Kernels, RootNeverDecreases) {
    // In chunks, so that the roots and the comparisons run as vector loops.
    constexpr uint32_t kChunk = 1u << 16;
    constexpr uint32_t kEnd = 0x7f800000u;  // +inf
    std::vector<float> roots(kChunk + 1);
    float prev = 0.0f;  // root(+0)
    uint32_t violations = 0;
    for (uint32_t base = 1; base <= kEnd; base += kChunk) {
        const uint32_t n = std::min(kChunk, kEnd - base + 1);
        roots[0] = prev;
        for (uint32_t i = 0; i < n; ++i)
            roots[i + 1] = static_cast<float>(std::sqrt(static_cast<double>(from_bits(base + i))));
        for (uint32_t i = 0; i < n; ++i) violations += roots[i + 1] < roots[i];
        prev = roots[n];
    }
    EXPECT_EQ(violations, 0u);
}

// The four tests on a modulus against a threshold, and the same tests on the
// sum of squares against the bounds: equal for random and edge values.
TEST(Kernels, SquaredBoundsDecideAsTheModulus) {
    std::mt19937 rng(3);
    std::vector<float> thresholds = {0.0f, -0.0f, -1.0f, 1.0f, 1e-30f, 1.4e-45f, 3.4e38f, INFINITY, -INFINITY,
                                     NAN, 1.8446743e19f, 1.8446744e19f};
    for (int i = 0; i < 300; ++i) thresholds.push_back(std::fabs(from_bits(rng())));
    for (float t : thresholds) {
        const float at_most = squared_at_most(t), at_least = squared_at_least(t);
        for (int i = 0; i < 3000; ++i) {
            Cpx c{from_bits(rng()), from_bits(rng())};
            if (i % 3 == 0) c = Cpx{t * 0.9999999f, 0.0f};
            if (i % 3 == 1) c = Cpx{std::nextafter(t, INFINITY), from_bits(rng() & 0x0fffffffu)};
            const float m = cmag(c), ss = cmag_squared(c);
            ASSERT_EQ(m > t, ss > at_most) << t << " " << m;
            ASSERT_EQ(m <= t, ss <= at_most) << t << " " << m;
            ASSERT_EQ(m >= t, ss >= at_least) << t << " " << m;
            ASSERT_EQ(m < t, ss < at_least) << t << " " << m;
        }
    }
}

}  // namespace
