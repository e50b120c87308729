// Letter switches, word switches, -X lists, environment and closing lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"
#include "support.h"

namespace fs = std::filesystem;
using testing::ExitedWithCode;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Every test works in its own scratch directory, so the logfile lands there.
class Switches_ : public testing::Test {
protected:
    // Both environment names are cleared because scan appends the variable named after the program
    // (kelvor, or tool when argv[0] names it). A value left in the shell would otherwise change
    // switch_text.
    void SetUp() override {
        // Fails the test before anything runs if the scratch directory cannot be entered, so no
        // logfile is written elsewhere.
        ASSERT_TRUE(scratch_.enter("kelvor_switches"));
        reset_run_state();
        progname = "kelvor";
        unsetenv("kelvor");
        unsetenv("tool");
    }
    // Unsets the variables again, since a test may have set one with setenv.
    void TearDown() override {
        scratch_.leave();
        unsetenv("kelvor");
        unsetenv("tool");
    }

    // read_switches on the given text; returns what it wrote to stderr.
    static std::string read(const std::string& text) {
        CaptureStderr();
        read_only(text);
        return GetCapturedStderr();
    }
    // Without capturing, for death tests (they capture stderr themselves).
    static void read_only(const std::string& text) {
        // read_switches takes its input from the global switch_text, not from an argument.
        switch_text = text;
        read_switches();
    }

    // start_up on an argument list (argv[0] included); returns stderr.
    std::string scan(std::initializer_list<const char*> args) {
        CaptureStderr();
        scan_only(args);
        return GetCapturedStderr();
    }
    // store_ owns the argument text, and argv_ points into those buffers. start_up upper-cases
    // switch arguments in place, so the changed text can be checked through store_. The trailing
    // nullptr mirrors a real argv and is left out of argc.
    void scan_only(std::initializer_list<const char*> args) {
        store_.clear();
        for (const char* a : args) store_.emplace_back(a);
        argv_.clear();
        for (auto& s : store_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
        start_up(static_cast<int>(store_.size()), argv_.data());
    }

    // Reads the logfile in the scratch directory. Returns an empty string when no logfile was
    // written.
    static std::string logfile() {
        std::ifstream in("logfile");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // dilzero holds dilation d at index d - 1. For example, dilzero[19] set means -X20, and this
    // returns 1-based dilations.
    static std::vector<int> flagged() {
        std::vector<int> out;
        for (int d = 1; d <= kMaxDil; ++d)
            if (dilzero[d - 1]) out.push_back(d);
        return out;
    }

    // Owns the argument strings that argv_ points into. It must not be resized while start_up
    // runs.
    std::vector<std::string> store_;
    std::vector<char*> argv_;
    ScratchDir scratch_;
};

// ---- letter switches ---------------------------------------------------

TEST_F(Switches_, DefaultsGiveTheDocumentedParameterLine) {
    // An empty text gives the defaults: nfft is twice npoints (2 x 1024), w0_over_2pi is 5/(2 pi),
    // and epss is -1.
    std::string err = read("");
    EXPECT_EQ(err, "P:1024 F:256 M:1.00 I:1.00 K:0 E:5.0 SD:0 PSF:0 MIS:0\n");
    EXPECT_EQ(params.npoints, 1024);
    EXPECT_EQ(params.nfft, 2048);
    EXPECT_FLOAT_EQ(w0_over_2pi, 0.7957747f);
    EXPECT_EQ(params.epss, -1.0f);
    EXPECT_EQ(sw.write_log, 1);
}

// Only the first P and the first F count, so the later F64 and P512 are skipped. nfft follows as 2
// x 2048.
TEST_F(Switches_, ValuesAreReadAfterTheirLetterAndTheFirstOccurrenceWins) {
    std::string err = read("P2048F128M2.5I0.5K3E6F64P512");
    EXPECT_EQ(params.npoints, 2048);
    EXPECT_EQ(params.nfft, 4096);
    EXPECT_EQ(params.ndil, 128);
    EXPECT_FLOAT_EQ(params.sigma, 2.5f);
    EXPECT_FLOAT_EQ(params.dt, 0.5f);
    EXPECT_EQ(params.nskip, 3);
    EXPECT_FLOAT_EQ(params.w0, 6.0f);
    EXPECT_FLOAT_EQ(w0_over_2pi, 6.0f / twopi);
    EXPECT_EQ(err, "P:2048 F:128 M:2.50 I:0.50 K:3 E:6.0 SD:0 PSF:0 MIS:0\n");
}

// G clears write_log, and the other nine letters set the nine flags summed here.
TEST_F(Switches_, FlagsAndTheirOffForms) {
    read("QTHLBNOGUS");
    EXPECT_EQ(sw.write_frq + sw.copy_comment + sw.write_kts + sw.write_ktw + sw.write_ts + sw.use_minv +
                  sw.oldformat + sw.write_hw + sw.overwrite,
              9);
    EXPECT_EQ(sw.write_log, 0);

    sw = Switches{};
    read("Q-T-H-L-B-N-O-G-U-S-Y-A-Z-D-R-QTHG");  // a dash cancels, later letters are not read
    EXPECT_EQ(sw.write_frq + sw.copy_comment + sw.write_kts + sw.write_ktw + sw.write_ts + sw.use_minv +
                  sw.oldformat + sw.write_hw + sw.overwrite + sw.logscale + sw.integrate2d + sw.sdevnorm +
                  sw.write_sdv + params.filtertype,
              0);
    EXPECT_EQ(sw.write_log, 1);
    // F was never read after the first dash, so ndil keeps its default of 256, and G was not
    // reached, so write_log stays 1.
    EXPECT_EQ(params.ndil, 256);
}

// K- reads no number and leaves nskip at 0. C sets the notice flag.
TEST_F(Switches_, LettersWithoutOffForm) {
    read("J-K-");
    EXPECT_EQ(sw.bandstop, 1);  // J followed by a dash still selects band-stop
    EXPECT_EQ(params.nskip, 0);
    read("C");
    EXPECT_EQ(sw.notice, 1);
}

// Z takes an optional level, and Z0 is taken as 1. D counts only after an active Z; otherwise it
// prints an info line and write_sdv stays 0.
TEST_F(Switches_, ZAndD) {
    struct Case { const char* text; int sdevnorm; int write_sdv; bool info; };
    const Case cases[] = {
        {"Z", 1, 0, false}, {"Z0", 1, 0, false}, {"Z2D", 2, 1, false},
        {"D", 0, 0, true},  {"Z-D", 0, 0, true},
    };
    for (const Case& c : cases) {
        sw = Switches{};
        std::string err = read(c.text);
        EXPECT_EQ(sw.sdevnorm, c.sdevnorm) << c.text;
        EXPECT_EQ(sw.write_sdv, c.write_sdv) << c.text;
        EXPECT_EQ(err.find("INFO: Switch D can only be used together with switch Z.\n") != std::string::npos, c.info)
            << c.text;
    }
}

// The number after R is taken as 16 bits, and any type outside 1 to 3 becomes 1. For example,
// 65539 wraps to 3 and 65535 to -1, which then becomes 1. R- switches filtering off with no line.
TEST_F(Switches_, OutputFilterTypes) {
    struct Case { const char* text; int type; const char* line; };
    const Case cases[] = {
        {"R", 1, "INFO: Filtering outfiles. Threshold: 0.20\n\n"},
        {"R0", 1, "INFO: Filtering outfiles. Threshold: 0.20\n\n"},
        {"R2", 2, "INFO: Filtering outfiles. 2:nd order Butterworth LP f0=0.25\n\n"},
        {"R3", 3, "INFO: Filtering outfiles. Maximum filter.\n\n"},
        {"R7", 7, "INFO: Filtering outfiles. Threshold: 0.20\n\n"},
        {"R65539", 3, "INFO: Filtering outfiles. Maximum filter.\n\n"},   // taken as 16 bits
        {"R65535", 1, "INFO: Filtering outfiles. Threshold: 0.20\n\n"},   // -1 in 16 bits
        {"R-3", 0, nullptr},
    };
    for (const Case& c : cases) {
        params = Params{};
        std::string err = read(c.text);
        EXPECT_EQ(params.filtertype, c.type) << c.text;
        // rfind(line, 0) == 0 means err begins with that line.
        if (c.line)
            EXPECT_EQ(err.rfind(c.line, 0), 0u) << c.text << ": " << err;
        else
            EXPECT_EQ(err.find("Filtering"), std::string::npos);
    }
}

// V sets the upper band edge, W the lower, and A two-dimensional integration. The info lines come
// before the parameter line.
TEST_F(Switches_, WeakBandAndTwoDimensionalLinesOnlyAtQuietZero) {
    std::string err = read("V0.5W0.1A");
    EXPECT_FLOAT_EQ(params.epss, 0.5f);
    EXPECT_FLOAT_EQ(params.epsw, 0.1f);
    EXPECT_NE(err.find("INFO: Weak signal (.siw) is bandpass filtered between 0.100 and 0.500.\n"
                       "INFO: Using 2D integration on weak signal.\n\nP:1024"),
              std::string::npos)
        << err;

    sw = Switches{};
    // J turns the same V/W band into a band-stop.
    err = read("JV0.5W0.2");
    EXPECT_NE(err.find("is bandstop filtered between 0.200 and 0.500"), std::string::npos) << err;

    sw = Switches{};
    sw.quiet = 1;
    // At quiet 1 the values are still stored, but nothing is printed.
    EXPECT_EQ(read("V0.5W0.1AR2"), "");  // nothing at quiet 1, not even the parameter line
    EXPECT_EQ(sw.integrate2d, 1);
    EXPECT_EQ(params.filtertype, 2);
}

// With a mask file active, J and W are each ignored with an info line. epsw stays 0 and epss keeps
// the mask value.
TEST_F(Switches_, MaskFileOverridesJAndW) {
    params.epss = 0.01f;  // as --MASKFN= leaves it
    sw.psf = 1;
    std::string err = read("JW0.001");
    EXPECT_EQ(sw.bandstop, 0);
    EXPECT_EQ(params.epsw, 0.0f);
    EXPECT_FLOAT_EQ(params.epss, 0.01f);
    EXPECT_NE(err.find("INFO: Switch J(Bandstop) can not be used with switch --MASKFN=.\nIgnoring switch J!!\n"),
              std::string::npos);
    EXPECT_NE(err.find("INFO: Switch W(bandpass/bandstop) can not be used with switch --MASKFN=.\nIgnoring switch "
                       "W!!\n"),
              std::string::npos);
    EXPECT_NE(err.find("PSF:1"), std::string::npos);
}

// With Y, the F value is refused with an info line and ndil is 15.
TEST_F(Switches_, SwitchYAndItsInteractionWithFAndX) {
    xused = 1;
    dilzero[19] = 1;  // -X20
    std::string err = read("YF100");
    EXPECT_EQ(params.ndil, 15);
    EXPECT_EQ(sw.logscale, 1);
    EXPECT_NE(err.find("INFO: No. of frequency steps (switch F) can not be used with switch Y.\n"), std::string::npos);
    // -X20 is tested against F = 100, before Y takes effect, so no filter message appears.
    EXPECT_EQ(err.find("Filter switch"), std::string::npos);  // X checked against F=100, before Y

    params = Params{};
    err = read("F16");
    // The same flag against F16 is out of range, and this info line is the first thing written.
    EXPECT_EQ(err.rfind("INFO: Filter switch (-X) invalid. Value:20\n", 0), 0u) << err;
    EXPECT_EQ(dilzero[19], 1);  // the flag stays
}

// At debug level 2, stdout shows the raw text, the type sizes and then one entry per dilation from
// 1 to 384. dilzero[1] is dilation 2, hence "0 1 ".
TEST_F(Switches_, DebugLinesOfSwitchTextAndXFlags) {
    sw.debug = 2;
    xused = 1;
    dilzero[1] = 1;
    CaptureStdout();
    read("P512");
    std::string out = GetCapturedStdout();
    std::string expect = "sw:(P512) sizeint:4 sizeshort:2 sizefloat:4 sizedouble:8\n0 1 ";
    for (int d = 3; d <= 384; ++d) expect += "0 ";
    EXPECT_EQ(out, expect);
}

// Each unknown character is reported and skipped. X is unknown here because -X lists are handled
// in the argument scan. The lowercase a is unknown because read_switches does no upper-casing.
TEST_F(Switches_, UnknownCharactersAreReportedAndReadingGoesOn) {
    std::string err = read("P512X?a");
    EXPECT_EQ(err.rfind("INFO: Unknown character in switch/environment: \"X\"\n"
                        "INFO: Unknown character in switch/environment: \"?\"\n"
                        "INFO: Unknown character in switch/environment: \"a\"\n",
                        0),
              0u)
        << err;
    EXPECT_EQ(params.npoints, 512);
}

// With mirroring, nmir is preq / 5 truncated, and npoints is preq + 2 * nmir. For example, 1024
// gives 204 and 1432, and 46812 gives 9362 and exactly 65536. 46813 would reach 65537, so
// mirroring is dropped. P2 gives nmir 0 but leaves mirroring on. The parameter line shows preq,
// not npoints.
TEST_F(Switches_, MirrorGrowth) {
    struct Case { const char* text; int preq, nmir, npoints, nfft, mirror; bool info; };
    const Case cases[] = {
        {"", 1024, 204, 1432, 2864, 1, false},
        {"P46812", 46812, 9362, 65536, 131072, 1, false},
        {"P46813", 46813, 0, 46813, 93626, 0, true},
        {"P2", 2, 0, 2, 4, 1, false},
    };
    for (const Case& c : cases) {
        params = Params{};
        sw = Switches{};
        sw.mirror = 1;
        std::string err = read(c.text);
        EXPECT_EQ(params.preq, c.preq) << c.text;
        EXPECT_EQ(params.nmir, c.nmir) << c.text;
        EXPECT_EQ(params.npoints, c.npoints) << c.text;
        EXPECT_EQ(params.nfft, c.nfft) << c.text;
        EXPECT_EQ(sw.mirror, c.mirror) << c.text;
        EXPECT_EQ(err.find("INFO: Wordswitch --MIRROR can not be used when switch P is set this high.\nValue=46813  "
                           "Ignoring wordswitch --MIRROR!!\n") != std::string::npos,
                  c.info)
            << c.text;
        EXPECT_NE(err.find("P:" + std::to_string(c.preq) + " F:256 M:1.00 I:1.00 K:0 E:5.0 SD:0 PSF:0 MIS:" +
                           std::to_string(c.nmir) + "\n"),
                  std::string::npos)
            << err;
    }
}

// 65536 points and 384 steps are the upper limits; 2 and 2 are the lower ones.
TEST_F(Switches_, AcceptedBoundaries) {
    read("P65536F384V0.999K0");
    EXPECT_EQ(params.npoints, 65536);
    EXPECT_EQ(params.ndil, 384);
    read("P2F2");
    EXPECT_EQ(params.npoints, 2);
    EXPECT_EQ(params.ndil, 2);
    params = Params{};
    sw = Switches{};
    read("YP32767");  // 65534 points of transform: 15 octaves, as many rows as there are
    EXPECT_EQ(params.nfft, 65534);
    EXPECT_EQ(params.ndil, 15);
}

// Every refused value: its message (first line) and status 4. The order of
// the checks decides which message a user sees.
TEST_F(Switches_, RefusedValuesEndWithStatusFour) {
    // P99999999999 saturates at INT_MAX, and VNAN reads as 0, as to_int and to_float do below.
    // P1F1 reports F, so F is checked before P. V1E-2 still gives E the value -2, so the omega
    // check comes before the threshold check. V0M0I0 shows the threshold is checked before M and
    // I.
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"F1", "PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=1"},
        {"F385", "PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=385"},
        {"F-", "PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=0"},
        {"YF500", "PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=500"},
        {"P1F1", "PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=1"},
        {"P1", "PANIC: Wrong no. of points. Must be between 2 and 65536: Value=1"},
        {"P65537", "PANIC: Wrong no. of points. Must be between 2 and 65536: Value=65537"},
        {"P99999999999", "PANIC: Wrong no. of points. Must be between 2 and 65536: Value=2147483647"},
        {"V0", "PANIC: Wrong value on threshold parameter. Must be between 0 and 1.000: Value=0.000"},
        {"V1", "PANIC: Wrong value on threshold parameter. Must be between 0 and 1.000: Value=1.000"},
        {"VNAN", "PANIC: Wrong value on threshold parameter. Must be between 0 and 1.000: Value=0.000"},
        {"W0.1", "PANIC: Wrong value on low threshold parameter. Must be between 0 and -1.000: Value=0.100"},
        {"V0.5W0.5", "PANIC: Wrong value on low threshold parameter. Must be between 0 and 0.500: Value=0.500"},
        {"V0.5W-0.1", "PANIC: Wrong value on low threshold parameter. Must be between 0 and 0.500: Value=-0.100"},
        {"M0", "PANIC: Wrong value on the time-frequency parameter. Must be > 0: Value=0.00"},
        {"M1E99", "PANIC: Wrong value on the time-frequency parameter. Must be > 0: Value=inf"},
        {"I-1", "PANIC: Wrong value on the timestep parameter. Must be > 0: Value=-1.00"},
        {"K-1", "PANIC: Wrong value on offset. Must be >= 0: Value=-1"},
        {"E0", "PANIC: Wrong value on omega constant. Must be > 0: Value=0.0"},
        {"V1E-2", "PANIC: Wrong value on omega constant. Must be > 0: Value=-2.0"},
        {"V0M0I0", "PANIC: Wrong value on threshold parameter."},
        {"YP32768", "PANIC: Switch Y can not be used with more than 32767 points: Value=32768"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(read_only(c.text), ExitedWithCode(4), literal(c.message)) << c.text;
    }
    // The mirror growth counts for switch Y: 23406 grows to 32768 points.
    sw.mirror = 1;
    // 23406 / 5 = 4681 mirrored points on each side, and 23406 + 9362 = 32768 is one over the Y
    // limit.
    EXPECT_EXIT(read_only("YP23406"), ExitedWithCode(4),
                literal("PANIC: Switch Y can not be used with more than 32767 points: Value=32768"));
}

// The J info line from before G reaches the log, but the F1 panic after G does not. Without G, the
// panic is logged. Each log line starts with "File:  ".
TEST_F(Switches_, SwitchGStopsLoggingFromItsStepOn) {
    sw.psf = 1;
    params.epss = 0.01f;
    EXPECT_EXIT(read_only("JGF1"), ExitedWithCode(4), literal("PANIC: Wrong no. of frequency steps."));
    std::string log = logfile();
    EXPECT_EQ(log, "File:  INFO: Switch J(Bandstop) can not be used with switch --MASKFN=.\nIgnoring switch J!!\n");

    fs::remove("logfile");
    EXPECT_EXIT(read_only("F1"), ExitedWithCode(4), "");
    EXPECT_EQ(logfile(), "File:  PANIC: Wrong no. of frequency steps. Must be between 2 and 384: Value=1\n");
}

// to_int skips leading blanks, stops at the first non-digit and saturates at the int limits.
// to_float reads decimal only: INF, hex and a lone point all give 0.
TEST_F(Switches_, NumberConversions) {
    EXPECT_EQ(to_int("  -12x"), -12);
    EXPECT_EQ(to_int("+7"), 7);
    EXPECT_EQ(to_int("abc"), 0);
    EXPECT_EQ(to_int("-99999999999"), INT_MIN);
    EXPECT_FLOAT_EQ(to_float(" 1E-2Q"), 0.01f);
    EXPECT_FLOAT_EQ(to_float("-.5E"), -0.5f);  // an exponent letter without digits is not part of the number
    EXPECT_FLOAT_EQ(to_float("2.5E+1"), 25.0f);
    EXPECT_EQ(to_float("INF"), 0.0f);
    EXPECT_EQ(to_float("0X10"), 0.0f);
    EXPECT_EQ(to_float("."), 0.0f);
    EXPECT_EQ(to_float("0.1"), 0.1f);  // rounded to single
}

// ---- argument scan -------------------------------------------------------

TEST_F(Switches_, UpcaseChangesOnlyLettersAndThreeLatin1Bytes) {
    // Only a-z and the bytes 0xe4, 0xe5 and 0xf6 change, each by subtracting 0x20. 0xe3 and the
    // characters just outside a-z ('{' and '`') are left alone.
    char text[] = "abz-AZ09\xe4\xe5\xf6\xe3\xc4{`";
    upcase(text);
    EXPECT_STREQ(text, "ABZ-AZ09\xc4\xc5\xd6\xe3\xc4{`");
}

TEST_F(Switches_, ScanCollectsSwitchTextAndStoresWordSwitchesUpperCased) {
    // progname is argv[0] without its directory and extension. Dash arguments are joined into
    // switch_text without their dashes. Word switches are stored upper-cased, and --MASKFN sets
    // psf and epss 0.01. Arguments without a dash are file names and keep their case.
    std::string err = scan({"/opt/bin/tool.bin", "-p512", "--maskfn=ref.dat", "data.txt", "--Debug=2", "-q-f64"});
    EXPECT_EQ(progname, "tool");
    EXPECT_EQ(switch_text, "P512Q-F64");
    EXPECT_EQ(params.maskfn, "REF.DAT");
    EXPECT_EQ(sw.psf, 1);
    EXPECT_FLOAT_EQ(params.epss, 0.01f);
    EXPECT_EQ(sw.debug, 2);
    EXPECT_EQ(store_[1], std::string("-P512"));  // arguments are upper-cased in place
    EXPECT_EQ(store_[3], std::string("data.txt"));
    EXPECT_EQ(err, "\n <<< tool >>>  Version: 1.43u\n\n");
}

// Word switches match by prefix, so MIRRORED and MEANS count. A number joined straight on, as in
// MIRROR2, sets the level, while "=3" leaves it at 1. ANGLE outside 0 to 180 keeps the default of
// 5 with an info line. DEBUG without a value is not found.
TEST_F(Switches_, WordSwitchTable) {
    struct Case { const char* arg; int mirror, addmean, checksize, swatch; float angle; const char* info; };
    const Case cases[] = {
        {"--MIRROR", 1, 0, 0, 0, 5.0f, nullptr},
        {"--mirror=3", 1, 0, 0, 0, 5.0f, nullptr},
        {"--MIRROR2", 2, 0, 0, 0, 5.0f, nullptr},
        {"--MIRRORED", 1, 0, 0, 0, 5.0f, nullptr},
        {"--MIRROR65536", 1, 0, 0, 0, 5.0f, nullptr},  // 0 in 16 bits: still on
        {"--means", 0, 1, 0, 0, 5.0f, nullptr},
        {"--CheckSize", 0, 0, 1, 0, 5.0f, nullptr},
        {"--SWATCH", 0, 0, 0, 1, 5.0f, nullptr},
        {"--ANGLE=180", 0, 0, 0, 0, 180.0f, nullptr},
        {"--ANGLE=0", 0, 0, 0, 0, 0.0f, nullptr},
        {"--ANGLE=181", 0, 0, 0, 0, 5.0f,
         "\nINFO: Switch ANGLE must be between 0 and 180 degrees: Value=181.0\nDefault value used!!\n"},
        {"--ANGLE=-1", 0, 0, 0, 0, 5.0f,
         "\nINFO: Switch ANGLE must be between 0 and 180 degrees: Value=-1.0\nDefault value used!!\n"},
        {"--DEBUG", 0, 0, 0, 0, 5.0f,
         "\nINFO: Wordswitch --DEBUG not found.\n Usage: --wswitch Ex: --testswitch or --testvalue=2\n"},
    };
    for (const Case& c : cases) {
        params = Params{};
        sw = Switches{};
        sw.quiet = 3;
        std::string err = scan({"kelvor", c.arg, "d.dat", "-#3"});
        EXPECT_EQ(sw.mirror, c.mirror) << c.arg;
        EXPECT_EQ(sw.addmean, c.addmean) << c.arg;
        EXPECT_EQ(sw.checksize, c.checksize) << c.arg;
        EXPECT_EQ(sw.swatch, c.swatch) << c.arg;
        EXPECT_EQ(params.angle, c.angle) << c.arg;
        EXPECT_EQ(err, c.info ? c.info : "") << c.arg;
        // Each info line is also logged, prefixed "File:  " and without its leading newline.
        EXPECT_EQ(logfile(), c.info ? std::string("File:  ") + (c.info + 1) : "") << c.arg;
        fs::remove("logfile");
    }
}

TEST_F(Switches_, LogintWordSwitchMatchedLikeTheOthers) {
    struct Case { const char* arg; int logint; const char* info; };
    const Case cases[] = {
        {"--LOGINT", 1, nullptr},
        {"--logint", 1, nullptr},
        {"--LOGINTEGRAL", 1, nullptr},  // the word is a prefix, as MEAN of --MEANS
        {"--LOGIN", 0, "\nINFO: Wordswitch --LOGIN not found.\n Usage: --wswitch Ex: --testswitch or --testvalue=2\n"},
    };
    for (const Case& c : cases) {
        sw = Switches{};
        std::string err = scan({"kelvor", c.arg, "d.dat", "-#3"});
        EXPECT_EQ(sw.logint, c.logint) << c.arg;
        EXPECT_EQ(err, c.info ? c.info : "") << c.arg;
        fs::remove("logfile");
    }
}

// Lists take commas, ranges and chains like 2-4-6. A later -X leaves only its own flags. A value
// outside 1 to 384 is reported and skipped while the rest is kept. A mask file in either order
// drops X entirely and clears xused.
TEST_F(Switches_, DilationLists) {
    struct Case { std::vector<const char*> args; std::vector<int> flags; int xused; const char* err; };
    const std::vector<Case> cases = {
        {{"-X3-5"}, {3, 4, 5}, 1, ""},
        {{"-X1,3-5,8"}, {1, 3, 4, 5, 8}, 1, ""},
        {{"-X2-4-6"}, {2, 3, 4, 5, 6}, 1, ""},
        {{"-X1", "-X7"}, {7}, 1, ""},
        {{"-x2"}, {2}, 1, ""},
        {{"-X4P512"}, {4}, 1, ""},  // other letters in the list do nothing
        {{"-X0"}, {}, 1, "INFO: Filter switch (-X) invalid. Value:0\n"},
        {{"-X385"}, {}, 1, "INFO: Filter switch (-X) invalid. Value:385\n"},
        {{"-X382-390"}, {382, 383, 384}, 1, "INFO: Filter switch (-X) invalid. Value:390\n"},
        {{"-X0-2"}, {1, 2}, 1, "INFO: Filter switch (-X) invalid. Value:0\n"},
        {{"-X4", "--MASKFN=m.dat"}, {}, 0,
         "\nINFO: Switch X can not be used with switch --MASKFN=.\nIgnoring switch X!!\n"},
        {{"--maskfn=m.dat", "-X4"}, {}, 0,
         "\nINFO: Switch X can not be used with switch --MASKFN=.\nIgnoring switch X!!\n"},
    };
    for (const Case& c : cases) {
        // start_up is called directly here, so the flags, xused and switch_text are reset by hand
        // for each case.
        dilzero.fill(0);
        xused = 0;
        switch_text.clear();
        std::vector<std::string> args = {"kelvor", "-#3", "d.dat"};
        for (const char* a : c.args) args.emplace_back(a);
        store_ = args;
        argv_.clear();
        for (auto& s : store_) argv_.push_back(s.data());
        CaptureStderr();
        start_up(static_cast<int>(store_.size()), argv_.data());
        std::string err = GetCapturedStderr();
        EXPECT_EQ(flagged(), c.flags) << c.args[0];
        EXPECT_EQ(xused, c.xused) << c.args[0];
        EXPECT_EQ(err, c.err) << c.args[0];
        EXPECT_EQ(switch_text, "#3") << c.args[0];  // -X lists never reach the switch text
    }
}

// A descending range, or one with equal ends such as 4-4, exits with status 1.
TEST_F(Switches_, DescendingDilationRangeEndsWithStatusOne) {
    EXPECT_EXIT(scan_only({"kelvor", "d.dat", "-X5-3"}), ExitedWithCode(1),
                literal("PANIC: Data switch (-X) invalid. Value:5-3 i.e. A-B when A<B."));
    EXPECT_EXIT(scan_only({"kelvor", "d.dat", "-X1,4-4"}), ExitedWithCode(1), literal("Value:4-4 i.e."));
    EXPECT_EXIT(scan_only({"kelvor", "d.dat", "-X2-4--1"}), ExitedWithCode(1), literal("Value:2--1 i.e."));
}

// The variable named after the program is upper-cased and appended after the command-line
// switches. Because the first occurrence wins, the command line's P1024 and Q- override the
// environment's P512 and Q.
TEST_F(Switches_, EnvironmentFollowsTheCommandLine) {
    setenv("tool", "p512q", 1);
    scan({"./tool.bin", "d.dat", "-#3"});
    EXPECT_EQ(switch_text, "#3P512Q");
    read(switch_text);
    EXPECT_EQ(params.npoints, 512);

    params = Params{};
    sw = Switches{};
    switch_text.clear();
    scan({"./tool.bin", "d.dat", "-P1024", "-Q-", "-#3"});
    EXPECT_EQ(switch_text, "P1024Q-#3P512Q");
    read(switch_text);
    EXPECT_EQ(params.npoints, 1024);
    EXPECT_EQ(sw.write_frq, 0);  // -Q- cancels the environment's Q
}

// Bare -# or -#0 gives quiet 1, -#- gives 0 and -#2 gives 2. The banner appears only at 0, the tag
// "WJ: " at 1 and 2, and nothing at 3.
TEST_F(Switches_, QuietLevelBannerAndTag) {
    struct Case { const char* arg; int quiet; const char* err; };
    const Case cases[] = {
        {"-P64", 0, "\n <<< kelvor >>>  Version: 1.43u\n\n"},
        {"-#-", 0, "\n <<< kelvor >>>  Version: 1.43u\n\n"},
        {"-#", 1, "WJ: "},
        {"-#0", 1, "WJ: "},
        {"-#2", 2, "WJ: "},
        {"-#3", 3, ""},
        {"-@-", 0, "\n <<< kelvor >>>  Version: 1.43u\n\n"},  // -@- requests no help
    };
    for (const Case& c : cases) {
        sw = Switches{};
        switch_text.clear();
        std::string err = scan({"kelvor", "d.dat", c.arg});
        EXPECT_EQ(sw.quiet, c.quiet) << c.arg;
        EXPECT_EQ(sw.help, 0) << c.arg;
        EXPECT_EQ(err, c.err) << c.arg;
    }
}

// stdout is redirected inside the EXPECT_EXIT child, so only that child writes help.out. The ANGLE
// given after -@ still shows in the help, so the help is printed after the whole scan. No logfile
// is written.
TEST_F(Switches_, HelpRequestWithFileEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            if (!std::freopen("help.out", "w", stdout)) std::abort();
            scan_only({"kelvor", "d.dat", "-@", "--ANGLE=12"});
        },
        ExitedWithCode(1), "");
    std::ifstream in("help.out");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string help = ss.str();
    EXPECT_EQ(help.rfind(" <<< kelvor >>>  Version: 1.43u\n\nPANIC: At least one filename must be given.\n\n", 0), 0u);
    EXPECT_NE(help.find("Default value for ANGLE is: 12.0 (degrees)."), std::string::npos);  // the angle in effect
    EXPECT_EQ(help.find("--swatch"), std::string::npos);
    // The classic text ends with the notice; the extensions follow it.
    const std::string classic_end =
        ".\n.\n.\n\nCopyright (C) the Kelvor developers.\nAuthor: the Kelvor developers.\n\nExtensions of this version:\n";
    const std::size_t at = help.find(classic_end);
    ASSERT_NE(at, std::string::npos);
    for (const char* word : {"\n--LOGINT ", "\n--SPLINEINT ", "\n--SCALOGRAM ", "\n-#n "})
        EXPECT_NE(help.find(word, at), std::string::npos) << word;
    EXPECT_FALSE(fs::exists("logfile"));
}

// ---- closing lines ---------------------------------------------------------

TEST_F(Switches_, ClosingLines) {
    const std::string notice = "\nCopyright (C) the Kelvor developers.\nAuthor: the Kelvor developers.\n";
    // The notice follows switch C as read_switches records it.
    read("P64C");
    CaptureStderr();
    closing_lines();
    EXPECT_EQ(GetCapturedStderr(), notice);

    sw = Switches{};
    read("P64C-");  // C takes no off form: still the notice
    CaptureStderr();
    closing_lines();
    EXPECT_EQ(GetCapturedStderr(), notice);

    sw = Switches{};
    read("P64");
    sw.quiet = 1;
    sw.swatch = 1;
    start_time = static_cast<long>(time(nullptr)) - 7;
    CaptureStderr();
    closing_lines();
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(err == "\nElapsed time: 7 s.\n\n" || err == "\nElapsed time: 8 s.\n\n") << err;
}

}  // namespace
