// The library's API against the program: the same samples give the same
// printed values, the same failures the same messages and statuses; a
// separator reused gives what fresh ones give, and separators on two threads
// what they give one after the other.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvor/kelvor.hpp"

namespace {

namespace fs = std::filesystem;

// A series with bursts, every sample printed exactly (a multiple of 2^-12), so
// the program's reader and the test hold the same floats.
std::vector<float> make_series(int n, int seed) {
    std::vector<float> x(n);
    unsigned s = 12345u + 7919u * static_cast<unsigned>(seed);
    for (int i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        const double noise = static_cast<double>((s >> 8) % 2001) / 1000.0 - 1.0;
        const double burst = (i > n / 3 && i < n / 3 + 40) ? 6.0 * std::sin(0.7 * i) : 0.0;
        const double v = 2.0 * std::sin(0.05 * i + seed) + burst + 0.5 * noise;
        x[i] = static_cast<float>(std::round(v * 4096.0) / 4096.0);
    }
    return x;
}

// A data file has a count line, a mask file none (its rows are all samples).
void write_series(const fs::path& file, const std::vector<float>& x, bool count_line = true) {
    std::ofstream out(file);
    out << "! test series\n";
    if (count_line) out << x.size() << "\n";
    char line[64];
    for (float v : x) {
        std::snprintf(line, sizeof line, "%.17g\n", static_cast<double>(v));
        out << line;
    }
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's printing of result values.
std::string printed(const std::vector<float>& v) {
    std::string text;
    char line[64];
    for (float x : v) {
        std::snprintf(line, sizeof line, "%-15.7G\n", static_cast<double>(x));
        text += line;
    }
    return text;
}

struct ProgramRun {
    int status;
    std::string err;
};

// Runs the program in dir on data.dat with the switches (quiet, no logfile).
ProgramRun run_program(const fs::path& dir, const std::string& switches) {
    const char* bin = std::getenv("KELVOR_BIN");
    if (!bin) return {-1, "KELVOR_BIN not set"};
    const std::string cmd = "cd '" + dir.string() + "' && '" + bin + "' data.dat " + switches +
                            " -S -G -#3 >/dev/null 2>err.txt";
    const int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(dir / "err.txt")};
}

class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kelvor_api_XXXXXX";
        dir_ = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

struct Case {
    const char* name;
    const char* switches;  // read by the program and by from_switches alike
    const char* files;     // switches for the extra result files of the program
    int points;
};

const Case kCases[] = {
    {"plain", "-P512 -F48 -V0.3", "-H -L -U -B -Q", 512},
    {"band", "-P512 -F48 -V0.3 -W0.1", "", 512},
    {"bandstop", "-p512f48 -v0.3 -w0.1 -j", "-U", 512},
    {"phase_sensitive", "-P512 -F48 --MASKFN=mask.dat --ANGLE=30", "-H", 512},
    {"dyadic", "-P512 -V0.25 -Y", "-B -Q -L", 512},
    {"two_stage", "-P512 -F48 -V0.3 -W0.05 -A", "-L", 512},
    {"mirror_mean_filter", "-P500F40 -V0.2 --MIRROR --MEAN -R2", "-H -L", 500},
    {"normalise_fill_zeroed", "-P512 -F48 -V0.3 -Z2 -N -X3,5-7", "-D", 512},
    {"log_integral_odd", "-P301 -F30 -V0.35 --LOGINT -M1.5 -E6 -I0.5", "-Q", 301},
    {"spline_integral", "-P512 -F24 -V0.3 --SPLINEINT", "", 512},
    {"significance_red", "-P512 -F48 --SIGNIF=0.95 -W0.5", "-U", 512},
    {"significance_white_given_alpha", "-P384 -F40 --SIGNIF=0.9 --NOISE=WHITE -Z1", "-D", 384},
    {"significance_alpha", "-P384 -F40 --SIGNIF=0.99 --ALPHA=0.3", "", 384},
};

TEST_F(Workspace, SeparationEqualsTheProgramsResultFiles) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> x = make_series(c.points, 1);
        const std::vector<float> m = make_series(c.points, 2);
        write_series(dir_ / "data.dat", x);
        write_series(dir_ / "MASK.DAT", m, false);  // the program reads the name upper-cased
        for (const char* ext : {".sis", ".siw", ".kto", ".kts", ".ktw", ".hw", ".ts", ".frq", ".sdv"})
            fs::remove(dir_ / (std::string("data") + ext));
        const ProgramRun run = run_program(dir_, std::string(c.switches) + " " + c.files);
        ASSERT_EQ(run.status, 0) << run.err;

        const kelvor::Options o = kelvor::Options::from_switches(c.switches);
        kelvor::Separator s(o);
        kelvor::Request want;
        // What the program's run computes: kurtoses only with H or L (they
        // end a run whose signal has a scale of variance 0).
        const std::string files = c.files;
        want.scales = true;
        want.kurtoses = files.find("-H") != std::string::npos || files.find("-L") != std::string::npos;
        want.histogram = files.find("-U") != std::string::npos;
        const kelvor::Result r = o.phase_sensitive ? s.separate(x, m, want) : s.separate(x, want);
        EXPECT_EQ(printed(r.strong), slurp(dir_ / "data.sis"));
        EXPECT_EQ(printed(r.weak), slurp(dir_ / "data.siw"));
        const auto compare = [&](const char* ext, const std::vector<float>& v) {
            const fs::path f = dir_ / (std::string("data") + ext);
            if (fs::exists(f)) {
                EXPECT_EQ(printed(v), slurp(f)) << ext;
            }
        };
        compare(".kto", r.kurtosis_series);
        compare(".kts", r.kurtosis_strong);
        compare(".ktw", r.kurtosis_weak);
        compare(".ts", r.time_scales);
        compare(".frq", r.frequencies);
        compare(".sdv", r.deviations);
        if (fs::exists(dir_ / "data.hw")) {
            std::string counts;
            for (uint32_t h : r.histogram) counts += std::to_string(h) + "\n";
            EXPECT_EQ(counts, slurp(dir_ / "data.hw"));
        }
        EXPECT_EQ(r.scale_count, static_cast<int>(r.scales.size()));
        EXPECT_EQ(r.columns, static_cast<int>(r.cone.size()));
    }
}

// from_switches reads what the program reads, and its options give it back.
TEST(Options, SwitchTextRoundTrips) {
    const kelvor::Options o = kelvor::Options::from_switches("-P512F128 -V0.3 -W0.1 -J -A -Z2 -R3 -N -X2,4-6 "
                                                             "-E6 -M1.25 -I0.001 --MIRROR2 --MEAN --LOGINT");
    EXPECT_EQ(o.points, 512);
    EXPECT_EQ(o.scales, 128);
    EXPECT_EQ(o.threshold, 0.3f);
    EXPECT_EQ(o.low_threshold, 0.1f);
    EXPECT_TRUE(o.bandstop && o.two_stage && o.smallest_fill && o.add_mean && o.log_integral && o.zero_list);
    EXPECT_EQ(o.normalise, 2);
    EXPECT_EQ(o.output_filter, 3);
    EXPECT_EQ(o.zeroed, (std::vector<int>{2, 4, 5, 6}));
    EXPECT_EQ(o.sigma, 1.25f);
    EXPECT_EQ(o.dt, 0.001f);
    EXPECT_EQ(o.w0, 6.0f);
    EXPECT_EQ(o.mirror, 2);
    const kelvor::Options s = kelvor::Options::from_switches("--signif=0.95 --alpha=0.25 -W0.5");
    EXPECT_EQ(s.significance, 0.95f);
    EXPECT_EQ(s.alpha, 0.25f);
    EXPECT_FALSE(s.white_noise);
    EXPECT_EQ(kelvor::Options::from_switches(s.to_switches()).to_switches(), s.to_switches());
    EXPECT_TRUE(kelvor::Options::from_switches("--SIGNIF=0.9 --NOISE=WHITE").white_noise);
    const kelvor::Options back = kelvor::Options::from_switches(o.to_switches());
    EXPECT_EQ(back.to_switches(), o.to_switches());
    EXPECT_EQ(back.dt, o.dt);
    EXPECT_EQ(back.zeroed, o.zeroed);
    // A mask file's separation takes 1 % without V, X is void with it.
    const kelvor::Options p = kelvor::Options::from_switches("--maskfn=m.dat -X3");
    EXPECT_TRUE(p.phase_sensitive);
    EXPECT_FALSE(p.zero_list);
    EXPECT_EQ(p.threshold, 0.01f);
    // The letters run together as in the program: a number followed by E
    // takes it as its exponent.
    EXPECT_EQ(kelvor::Options::from_switches("-I0.001 -E6").dt, 1000.0f);
}

void collect(void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }
void count_step(void* user, long) { ++*static_cast<long*>(user); }

// Notices and progress reach the hooks; nothing reaches the streams.
TEST(Hooks, NoticesAndProgressGoToTheCallerNotTheStreams) {
    std::vector<std::string> notices;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const kelvor::Options o = kelvor::Options::from_switches("-P256 -F16 -V0.3 -D -K7 -X3,50", collect, &notices);
    long steps = 0;
    kelvor::Separator s(o, kelvor::Hooks{collect, count_step, &notices});
    kelvor::Hooks counting{nullptr, count_step, &steps};
    kelvor::Separator t(o, counting);
    t.separate(make_series(256, 3));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // Both when read; the dilation beyond F once more when the separator
    // reads its options (which also reports on its integral over scales).
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0], "INFO: Switch D can only be used together with switch Z.\n");
    EXPECT_EQ(notices[1], "INFO: Filter switch (-X) invalid. Value:50\n");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), notices[1]), 2);
    for (const std::string& n : notices) EXPECT_EQ(n.rfind("INFO: ", 0), 0u) << n;
    EXPECT_GT(steps, 16);
}

struct ErrorCase {
    const char* switches;
    int status;
};

// Every refusal of the program's switches: the same text and status, and the
// test process goes on.
TEST_F(Workspace, RefusedOptionsGiveTheProgramsMessageAndStatus) {
    const ErrorCase cases[] = {
        {"-P1 -V0.3", 4},          {"-F1 -V0.3", 4},         {"-F385 -V0.3", 4},
        {"-P64 -F8 -V1.5", 4},     {"-P64 -F8 -V0.3 -W0.5", 4}, {"-P64 -F8 -V0.3 -M0", 4},
        {"-P64 -F8 -V0.3 -I-1", 4}, {"-P64 -F8 -V0.3 -E0", 4}, {"-P40000 -Y -V0.3", 4},
        {"-P64 -F8 -V0.3 -X5-3", 1},  {"-P64 -F8 --SIGNIF=0.9 -V0.3", 4}, {"-P64 -F8 --SIGNIF=1.5", 4},
        {"-P64 -F8 --SIGNIF=0.9 --NOISE=PINK", 4}, {"-P64 -F8 --SIGNIF=0.9 --NOISE=WHITE --ALPHA=0.2", 4},
    };
    write_series(dir_ / "data.dat", make_series(64, 1));
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.switches);
        const ProgramRun run = run_program(dir_, c.switches);
        ASSERT_EQ(run.status, c.status) << run.err;
        try {
            kelvor::Separator s(kelvor::Options::from_switches(c.switches));
            ADD_FAILURE() << "accepted";
        } catch (const kelvor::Error& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_NE(e.message(), "");
            EXPECT_NE(run.err.find(e.message()), std::string::npos) << e.message() << " not in:\n" << run.err;
        }
    }
}

// A series the program would have refused as data: the same status and text.
TEST_F(Workspace, AnOverflowingSeriesEndsAsInTheProgram) {
    std::vector<float> x = make_series(64, 1);
    for (float& v : x) v *= 1e36f;
    write_series(dir_ / "data.dat", x);
    const ProgramRun run = run_program(dir_, "-P64 -F8 -V0.3");
    kelvor::Separator s(kelvor::Options::from_switches("-P64 -F8 -V0.3"));
    try {
        s.separate(x);
        ADD_FAILURE() << "separated";
    } catch (const kelvor::Error& e) {
        EXPECT_EQ(e.status(), run.status);
        // The program names its data file at the end.
        const std::string named = e.message().substr(0, e.message().size() - 1) + "data.dat\n";
        EXPECT_NE(run.err.find(named), std::string::npos) << e.message() << " not in:\n" << run.err;
    }
    // The separator goes on as a fresh one would.
    kelvor::Separator fresh(kelvor::Options::from_switches("-P64 -F8 -V0.3"));
    EXPECT_EQ(s.separate(make_series(64, 1)).strong, fresh.separate(make_series(64, 1)).strong);
}

void expect_error(const std::function<void()>& f, int status, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const kelvor::Error& e) {
        EXPECT_EQ(e.status(), status);
        EXPECT_EQ(e.message(), message);
    }
}

TEST(Errors, WhatOnlyTheLibraryCanBeAskedEndsWithAnError) {
    const kelvor::Options plain = kelvor::Options::from_switches("-P64 -F8 -V0.3");
    kelvor::Separator s(plain);
    const std::vector<float> x = make_series(64, 1);
    expect_error([&] { s.separate(std::span<const float>(x).first(63)); }, 4,
                 "PANIC: Series of 63 samples for a separator of 64.\n");
    expect_error([&] { s.separate(x, x); }, 4, "PANIC: A mask series without phase-sensitive separation.\n");
    std::vector<float> bad = x;
    bad[17] = NAN;
    expect_error([&] { s.separate(bad); }, 5, "PANIC: Sample 17 not finite.\n");
    kelvor::Separator p(kelvor::Options::from_switches("-P64 -F8 --MASKFN=m"));
    expect_error([&] { p.separate(x); }, 4, "PANIC: Mask series of 0 samples for a separator of 64.\n");
    expect_error([&] { kelvor::Separator t(kelvor::Options::from_switches("-P64 -F8")); }, 4,
                 "PANIC: No threshold given (switch V, Options::threshold).\n");
    expect_error([] { kelvor::Options::from_switches("-P64 data.dat"); }, 4, "PANIC: Not a switch: data.dat\n");
    kelvor::Options nan = plain;
    nan.sigma = NAN;
    expect_error([&] { kelvor::Separator t(nan); }, 4, "PANIC: Option sigma is not a number.\n");
    kelvor::Options inf = plain;
    inf.w0 = INFINITY;
    expect_error([&] { kelvor::Separator t(inf); }, 4,
                 "PANIC: Wrong value on omega constant. Must be > 0: Value=inf\nGood values 5-6.\n");
    // Every separator still works, as a fresh one would.
    EXPECT_EQ(s.separate(x).weak, kelvor::Separator(plain).separate(x).weak);
}

// Out of memory while the work arrays are obtained: the program's report,
// status 2, and the process goes on.
TEST(Errors, OutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space cap conflicts with the sanitizer's shadow memory";
#endif
    rlimit before{};
    getrlimit(RLIMIT_AS, &before);
    long pages = 0;
    if (std::FILE* fp = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(fp, "%ld", &pages) != 1) pages = 0;
        std::fclose(fp);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (256L << 20);
    rlimit lim{cap, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);
    int status = 0;
    std::string message;
    try {
        kelvor::Separator s(kelvor::Options::from_switches("-P65536 -F384 -V0.3"));
    } catch (const kelvor::Error& e) {
        status = e.status();
        message = e.message();
    }
    setrlimit(RLIMIT_AS, &before);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(message.rfind("PANIC: Not enough memory... ", 0), 0u) << message;
}

void expect_same(const kelvor::Result& a, const kelvor::Result& b) {
    EXPECT_EQ(a.strong, b.strong);
    EXPECT_EQ(a.weak, b.weak);
    EXPECT_EQ(a.moduli, b.moduli);
    EXPECT_EQ(a.kurtosis_series, b.kurtosis_series);
    EXPECT_EQ(a.kurtosis_strong, b.kurtosis_strong);
    EXPECT_EQ(a.kurtosis_weak, b.kurtosis_weak);
    EXPECT_EQ(a.histogram, b.histogram);
    EXPECT_EQ(a.scales, b.scales);
    EXPECT_EQ(a.largest_modulus, b.largest_modulus);
    EXPECT_EQ(a.threshold_low, b.threshold_low);
}

// Nothing of one series stays behind for the next.
TEST(Separator, ReusedForAHundredSeriesGivesWhatFreshOnesGive) {
    const kelvor::Options o = kelvor::Options::from_switches("-P256 -F24 -V0.3 -W0.05 -N");
    kelvor::Request all;
    all.moduli = all.scales = all.kurtoses = all.histogram = true;
    kelvor::Separator reused(o);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::vector<float> x = make_series(256, i);
        // Every other series asks for less: what it leaves out must not matter.
        const kelvor::Result a = reused.separate(x, i % 2 ? kelvor::Request{} : all);
        kelvor::Separator fresh(o);
        const kelvor::Result b = fresh.separate(x, i % 2 ? kelvor::Request{} : all);
        expect_same(a, b);
    }
}

// Two separators of different options at work at once, each on its own
// thread: what each gives alone. (Also run under ThreadSanitizer: scripts/tsan.sh.)
TEST(Separator, TwoThreadsGiveTheSequentialResults) {
    const kelvor::Options a = kelvor::Options::from_switches("-P512 -F48 -V0.3 -W0.1 -A");
    const kelvor::Options b = kelvor::Options::from_switches("-P384 -Y --MASKFN=m --MIRROR -Z1");
    kelvor::Request all;
    all.moduli = all.scales = all.kurtoses = all.histogram = true;
    const int n = 12;
    std::vector<kelvor::Result> seq_a, seq_b, par_a(n), par_b(n);
    {
        kelvor::Separator sa(a), sb(b);
        for (int i = 0; i < n; ++i) {
            seq_a.push_back(sa.separate(make_series(512, i), all));
            seq_b.push_back(sb.separate(make_series(384, i), make_series(384, i + 50), all));
        }
    }
    kelvor::Separator sa(a), sb(b);
    std::thread ta([&] {
        for (int i = 0; i < n; ++i) par_a[i] = sa.separate(make_series(512, i), all);
    });
    std::thread tb([&] {
        for (int i = 0; i < n; ++i) par_b[i] = sb.separate(make_series(384, i), make_series(384, i + 50), all);
    });
    ta.join();
    tb.join();
    for (int i = 0; i < n; ++i) {
        expect_same(par_a[i], seq_a[i]);
        expect_same(par_b[i], seq_b[i]);
    }
    // One separator shared by two threads takes their calls one at a time.
    std::vector<kelvor::Result> shared(2);
    std::thread t1([&] { shared[0] = sa.separate(make_series(512, 3), all); });
    std::thread t2([&] { shared[1] = sa.separate(make_series(512, 4), all); });
    t1.join();
    t2.join();
    expect_same(shared[0], seq_a[3]);
    expect_same(shared[1], seq_a[4]);
}

}  // namespace
