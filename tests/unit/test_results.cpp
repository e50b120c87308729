// Result-file writers: names, value layout, headers, switches, creation failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/results.h"
#include "io/resultset.h"
#include "memory/workarrays.h"
#include "wavelet/condition.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// Builds a zero-filled array of `size` floats and copies `v` to its front, so `v` must not be
// longer than `size`. For example, `sigl` from {1, 2, 3, 4} with size 16 holds twelve trailing
// zeros.
Array<float> array_of(const std::vector<float>& v, std::size_t size) {
    auto a = obtain<float>(size, "test %ld", 0);
    std::fill(a.get(), a.get() + size, 0.0f);
    for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// Each test runs in a fresh working directory with a 4-point window, 3 scales
// and the strong file "x.sis" open, as the pipeline leaves it.
class Results : public ::testing::Test {
protected:
    ScratchDir scratch;

    void SetUp() override {
        // Every result file below is created relative to the working directory, so setup stops
        // here if the scratch directory cannot be entered.
        ASSERT_TRUE(scratch.enter("kelvor_results"));
        // The tests assume that switches they do not set start off. For example,
        // `HistogramNeedsSwitchU` relies on `write_hw` being unset.
        reset_run_state();
        // With `preq` equal to `npoints` there are no margins, so the strong file holds exactly
        // the four `sigh` values.
        params.preq = params.npoints = 4;
        params.ndil = 3;
        frec = FileRecord{};
        frec.filename = "x";
        // The `%` and `%s` must come out verbatim in every expected file, which shows the comment
        // is written as plain text, never used as a format.
        frec.commentline = "! 100% %s comment\n";
        frec.resname = "x.sis";
        // This stream is opened by the test itself rather than through the result set.
        // `close_result` closes it directly, while streams from the set are left to
        // `results_commit`.
        frec.resfp = std::fopen("x.sis", "w");
        datamean = 0.0f;
        // The values are picked to cover the value format: 1234567.8 prints as 1234568 and 0.00001
        // as 1E-05.
        sigh = array_of({0.5f, -2.0f, 1234567.8f, 0.00001f}, 16);
        sigl = array_of({1, 2, 3, 4}, 16);
        // The kurtosis and deviation arrays hold one value per scale, matching `ndil` 3.
        kurto = array_of({1, 2, 3}, 3);
        kurth = array_of({4, 5, 6}, 3);
        kurtl = array_of({7, 8, 9}, 3);
        sdev = array_of({0.25f, 0.5f, 0.75f}, 3);
        // `ScaleFiles` multiplies these by `dt` 0.5 to get 0.75, 1.5 and 3;
        // `ScaleFilesFollowTheirSwitches` expects them unchanged.
        scales[0] = 1.5f, scales[1] = 3.0f, scales[2] = 6.0f;
        wfreq[0] = 250.0f, wfreq[1] = 125.0f, wfreq[2] = 62.5f;
        histl[0] = 4, histl[1] = 6, histl[2] = 8;
    }
    void TearDown() override {
        reset_run_state();
        scratch.leave();
    }
    // Ends the file as the pipeline does: the set moves into place.
    static void close_result() {
        // Only a stream that `results_final_name` gives no name for, like the test's own fopen in
        // SetUp, is closed here; closing a set stream here would bypass the commit.
        if (frec.resfp && !*results_final_name(frec.resfp)) std::fclose(frec.resfp);  // opened by the test
        // Clearing the pointer keeps the next `close_result` from closing the same stream twice.
        frec.resfp = nullptr;
        // Files created through the set exist under their final names only after this call.
        results_commit();
    }
};

// Runs stmt in a child process that must end with the status; the child's
// standard error is compared byte for byte.
#define EXPECT_ENDS_WITH(stmt, status, expected_err)                                \
    do {                                                                            \
        std::remove("child.err");                                                   \
        EXPECT_EXIT(                                                                \
            {                                                                       \
                std::freopen("child.err", "w", stderr);                             \
                stmt;                                                               \
            },                                                                      \
            ::testing::ExitedWithCode(status), "");                                 \
        EXPECT_EQ(slurp("child.err"), std::string(expected_err));                   \
    } while (0)

// Each value is left-aligned in a 15-character field with up to 7 significant digits. The exponent
// form appears once the exponent leaves −4..6: 1234567.8 stays fixed as 1234568, 12345678 becomes
// 1.234568E+07, 0.0001 stays fixed and 0.00001 becomes 1E-05.
TEST_F(Results, ValueFormatTable) {
    const struct {
        float v;
        const char* line;
    } cases[] = {
        {0.5f, "0.5            \n"},
        {1234567.8f, "1234568        \n"},
        {12345678.0f, "1.234568E+07   \n"},
        {0.00001f, "1E-05          \n"},
        {0.0001f, "0.0001         \n"},
        {-2.0f, "-2             \n"},
        {1e7f, "1E+07          \n"},
        {-7.22e-10f, "-7.22E-10      \n"},
        {0.0f, "0              \n"},
    };
    for (const auto& c : cases) {
        // Reopening with "w" for each case leaves only that case's line in the file.
        std::FILE* fp = std::fopen("v.txt", "w");
        write_value(fp, c.v);
        std::fclose(fp);
        EXPECT_EQ(slurp("v.txt"), c.line) << c.v;
    }
}

// `result_name` replaces whatever follows the last dot of the last path component, or appends when
// there is none. `kurtosis_name` cuts at that component's first dot: "../x.y.dat" gives
// "../x.y.sis" but "../x.kto". A leading dot counts too, so "/t/.hidden" keeps an empty stem.
TEST_F(Results, ResultNameTable) {
    // Only the last path component holds the extension.
    const struct {
        const char* arg;
        const char* name;
        const char* kurtosis;
    } cases[] = {
        {"series.b.dat", "series.b.sis", "series.kto"}, {"./data.dat", "./data.sis", "./data.kto"},
        {"data", "data.sis", "data.kto"},               {"dir.d/data", "dir.d/data.sis", "dir.d/data.kto"},
        {"../data", "../data.sis", "../data.kto"},      {"../x.y.dat", "../x.y.sis", "../x.kto"},
        {"a.", "a.sis", "a.kto"},                       {"/t/.hidden", "/t/.sis", "/t/.kto"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result_name(c.arg, ".sis"), c.name) << c.arg;
        EXPECT_EQ(kurtosis_name(c.arg, ".kto"), c.kurtosis) << c.arg;
    }
    // Names are not limited to a fixed buffer.
    std::string long_arg = std::string(300, 'n') + ".dat";
    EXPECT_EQ(result_name(long_arg, ".siw"), std::string(300, 'n') + ".siw");
}

TEST_F(Results, EveryFileNamedBesideTheArgumentButKurtosisByFirstDot) {
    // The writers create files beside the argument but do not create directories, so "sub.d" must
    // already exist.
    fs::create_directory("sub.d");
    const struct {
        const char* arg;
        std::vector<const char*> present;
    } cases[] = {
        {"series.b.dat",
         {"series.b.siw", "series.b.hw", "series.b.sdv", "series.b.ts", "series.b.frq", "series.kto", "series.kts",
          "series.ktw"}},
        {"./data.dat", {"./data.siw", "./data.hw", "./data.kto", "./data.kts", "./data.ktw"}},
        {"plain", {"plain.siw", "plain.hw", "plain.frq", "plain.kto"}},
        {"sub.d/run", {"sub.d/run.siw", "sub.d/run.kto"}},
    };
    // Every optional writer is switched on so that each case produces all the names listed for it.
    sw.write_sdv = sw.write_ts = sw.write_frq = sw.write_hw = 1;
    sw.write_kts = sw.write_ktw = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        frec.filename = c.arg;
        write_scale_files();
        write_weak_file();
        write_hist_file();
        write_kurtosis_files();
        // Committing per case is what makes the files of that case visible before the checks.
        close_result();
        for (const char* name : c.present) EXPECT_TRUE(fs::is_regular_file(name)) << name;
    }
}

TEST_F(Results, StrongFileLayouts) {
    // These are the first four `sigh` values from SetUp in the 15-column value format.
    const std::string values = "0.5            \n-2             \n1234568        \n1E-05          \n";
    const struct {
        const char* name;
        int debug, copy_comment, filtertype;
        std::string content;
    } cases[] = {
        {"plain", 0, 0, 0, values},
        {"comment line", 0, 1, 0, "! 100% %s comment\n" + values},
        {"debug header", 1, 0, 0, "! Signal Strong\n" + values},
        {"debug header, filter 3", 1, 0, 3, "! Signal Strong. Filtering threshold:0.20\n" + values},
        {"negative debug level, comment first", -1, 1, 0, "! 100% %s comment\n! Signal Strong\n" + values},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This closes and commits the stream left open by SetUp or the previous case, so each case
        // starts a fresh x.sis.
        close_result();
        frec.resfp = std::fopen("x.sis", "w");
        // Any nonzero debug level, negative included, adds the "Signal Strong" header after the
        // comment line.
        sw.debug = static_cast<int16_t>(c.debug);
        sw.copy_comment = static_cast<int16_t>(c.copy_comment);
        params.filtertype = c.filtertype;
        // In the pipeline the comment is written by the reader at the first row.
        if (sw.copy_comment) std::fputs(frec.commentline.c_str(), frec.resfp);
        write_strong_file();
        close_result();
        EXPECT_EQ(slurp("x.sis"), c.content);
    }
}

// With mirror on, the window `sigh[nmir .. nmir+preq)` = 1 2 3 4 has its own mean 2.5 subtracted,
// giving −1.5 .. 1.5. `addmean` then adds `datamean` 10, giving 8.5 .. 11.5. With mirror off,
// nothing is subtracted.
TEST_F(Results, MirrorWindowMeanAndMean) {
    // P 4 with a margin of 2 on each side: only the window is written.
    params.preq = 4;
    params.nmir = 2;
    params.npoints = 8;
    sigh = array_of({9, 9, 1, 2, 3, 4, 9, 9}, 8);
    const struct {
        int mirror, addmean;
        float datamean;
        const char* content;
    } cases[] = {
        {1, 0, 10.0f, "-1.5           \n-0.5           \n0.5            \n1.5            \n"},
        {2, 1, 10.0f, "8.5            \n9.5            \n10.5           \n11.5           \n"},
        // without mirror extension the window is written as it stands (nmir 0 then)
        {0, 1, 10.0f, "19             \n19             \n11             \n12             \n"},
        {0, 0, 10.0f, "9              \n9              \n1              \n2              \n"},
    };
    for (const auto& c : cases) {
        close_result();
        frec.resfp = std::fopen("x.sis", "w");
        sw.mirror = static_cast<int16_t>(c.mirror);
        sw.addmean = static_cast<int16_t>(c.addmean);
        // `nmir` follows the mirror switch, so the unmirrored cases write from index 0: 9 9 1 2.
        params.nmir = c.mirror ? 2 : 0;
        datamean = c.datamean;
        write_strong_file();
        close_result();
        EXPECT_EQ(slurp("x.sis"), c.content) << "mirror " << c.mirror << " mean " << c.addmean;
    }
}

TEST_F(Results, WindowMeanIsSummedInSinglePrecision) {
    // In single precision 1e8 + 1 is 1e8, so the window sum is 1 and the mean 0.25
    // (a double sum would give 0.5).
    params.preq = 4;
    params.nmir = 1;
    params.npoints = 6;
    sw.mirror = 1;
    sigh = array_of({0, 1e8f, 1, -1e8f, 1, 0}, 6);
    write_strong_file();
    close_result();
    // The float sum of the window 1e8, 1, −1e8, 1 is 1, so the mean is 0.25. 1e8 − 0.25 rounds
    // back to 1e8 in single precision, while 1 − 0.25 gives 0.75.
    EXPECT_EQ(slurp("x.sis"), "1E+08          \n0.75           \n-1E+08         \n0.75           \n");
}

TEST_F(Results, FilterRunsOverTheWholePaddedSignalInPlace) {
    // The spike sits on the last written point. A filter over all npoints
    // values (margins included) gives the window 0 0 5 2.5 (mean 1.875); one
    // over the window alone would keep the spike as its end point.
    params.preq = 4;
    params.nmir = 2;
    params.npoints = 8;
    sw.mirror = 1;
    params.filtertype = 1;
    sigh = array_of({0, 0, 0, 0, 0, 10, 0, 0}, 8);
    write_strong_file();
    close_result();
    // The smoothed window 0 0 5 2.5 has mean 1.875, so the written values are 0 − 1.875, 5 − 1.875
    // = 3.125 and 2.5 − 1.875 = 0.625.
    EXPECT_EQ(slurp("x.sis"), "-1.875         \n-1.875         \n3.125          \n0.625          \n");
    // `sigh` itself is overwritten by the filter, not a copy.
    EXPECT_EQ(sigh[5], 2.5f);
    EXPECT_EQ(sigh[6], 1.25f);  // the right margin is smoothed as well
}

TEST_F(Results, WeakFileReplacesTheStrongStream) {
    sw.copy_comment = 1;
    sw.debug = 1;
    params.filtertype = 3;
    // Text put into the strong stream before the switch must reach x.sis complete, which checks
    // that `write_weak_file` closes that stream.
    std::fputs("strong\n", frec.resfp);
    write_weak_file();
    // From here on `resfp` and `resname` point at the weak file.
    EXPECT_EQ(frec.resname, "x.siw");
    close_result();
    EXPECT_EQ(slurp("x.sis"), "strong\n");  // closed, hence complete
    // Unlike the strong file, the comment here is written by the weak writer itself, followed by
    // the header and the `sigl` values.
    EXPECT_EQ(slurp("x.siw"),
              "! 100% %s comment\n! Signal Weak. Filtering threshold:0.20\n"
              "1              \n2              \n3              \n4              \n");
}

TEST_F(Results, ScaleFiles) {
    sw.debug = 1;
    sw.copy_comment = 1;
    sw.write_sdv = sw.write_ts = sw.write_frq = 1;
    // Time scales are written as `scale` times `dt`: 1.5 × 0.5 = 0.75.
    params.dt = 0.5f;
    write_scale_files();
    // Each scale file closes the previous one, so only the frequency file is still held when this
    // returns.
    EXPECT_EQ(frec.resname, "x.frq");  // the last one stays open in resfp
    close_result();
    const std::string c = "! 100% %s comment\n";
    EXPECT_EQ(slurp("x.sdv"), c + "! Standard deviation\n0.25           \n0.5            \n0.75           \n");
    EXPECT_EQ(slurp("x.ts"), c + "! Time scale (s)\n0.75           \n1.5            \n3              \n");
    EXPECT_EQ(slurp("x.frq"), c + "! Wavelet Freq. (Hz)\n0.25           \n0.125          \n0.0625         \n");
}

TEST_F(Results, ScaleFilesFollowTheirSwitches) {
    sw.write_ts = 1;
    write_scale_files();
    close_result();
    EXPECT_TRUE(fs::exists("x.ts"));
    EXPECT_FALSE(fs::exists("x.sdv"));
    EXPECT_FALSE(fs::exists("x.frq"));
    // With debug 0 and no comment copying, the file is the bare values.
    EXPECT_EQ(slurp("x.ts"), "1.5            \n3              \n6              \n");
}

TEST_F(Results, HistogramFile) {
    const struct {
        const char* name;
        int integrate2d, ndil;
        std::vector<uint32_t> counts;
        const char* content;
    } cases[] = {
        {"counts", 0, 3, {4, 6, 8}, "! 100% %s comment\n4\n6\n8\n"},
        {"smoothed", 1, 3, {4, 6, 8}, "! 100% %s comment\n5.00\n6.00\n7.00\n"},
        {"smoothed, two scales", 1, 2, {1, 2}, "! 100% %s comment\n1.50\n1.50\n"},
        {"smoothed thirds", 1, 4, {1, 0, 0, 0}, "! 100% %s comment\n0.50\n0.33\n0.00\n0.00\n"},
    };
    sw.write_hw = 1;
    sw.copy_comment = 1;
    sw.debug = 2;  // no header line at any level
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sw.integrate2d = static_cast<int16_t>(c.integrate2d);
        params.ndil = c.ndil;
        // Only the first `ndil` counts are replaced, which is all the writer reads.
        for (std::size_t k = 0; k < c.counts.size(); ++k) histl[k] = c.counts[k];
        write_hist_file();
        // Each case commits over the x.hw from the previous case.
        close_result();
        EXPECT_EQ(slurp("x.hw"), c.content);
    }
}

TEST_F(Results, HistogramNeedsSwitchU) {
    write_hist_file();
    EXPECT_FALSE(fs::exists("x.hw"));
    // With the switch off, the strong stream stays current.
    EXPECT_EQ(frec.resname, "x.sis");
}

TEST_F(Results, KurtosisFilesBySwitch) {
    const struct {
        int h, l;
        bool kto, kts, ktw;
    } cases[] = {{0, 0, false, false, false}, {1, 0, true, true, false}, {0, 1, true, false, true}, {1, 1, true, true, true}};
    for (const auto& c : cases) {
        // Removing all three first makes each existence check reflect only this case.
        for (const char* f : {"x.kto", "x.kts", "x.ktw"}) std::remove(f);
        sw.write_kts = static_cast<int16_t>(c.h);
        sw.write_ktw = static_cast<int16_t>(c.l);
        write_kurtosis_files();
        results_commit();
        EXPECT_EQ(fs::exists("x.kto"), c.kto) << c.h << c.l;
        EXPECT_EQ(fs::exists("x.kts"), c.kts) << c.h << c.l;
        EXPECT_EQ(fs::exists("x.ktw"), c.ktw) << c.h << c.l;
    }
    // The last case leaves x.ktw holding the `kurtl` values 7 8 9.
    EXPECT_EQ(slurp("x.ktw"), "7              \n8              \n9              \n");
    EXPECT_TRUE(frec.resfp != nullptr);  // the kurtosis files use their own streams
}

TEST_F(Results, KurtosisHeaderAndFilter) {
    sw.debug = 1;
    sw.copy_comment = 1;
    float values[3] = {0, 10, 0};
    params.ndil = 3;
    // The argument is named at its first dot, giving series.kts. Filter 1 with threshold 0.2 turns
    // 0 10 0 into zeros, and the threshold appears in the header.
    write_kurtosis("series.b.dat", ".kts", "Strong", values, 1, 0.2);
    results_commit();
    EXPECT_EQ(slurp("series.kts"),
              "! 100% %s comment\n! Strong Kurtosis. Filtering threshold:0.20\n"
              "0              \n0              \n0              \n");
    EXPECT_EQ(values[1], 0.0f);  // filtered in place
    // Filter 0 writes the header without a threshold and leaves the values as they are.
    write_kurtosis("series.b.dat", ".kto", "Orginal", kurto.get(), 0, 0.2);
    results_commit();
    EXPECT_EQ(slurp("series.kto"), "! 100% %s comment\n! Orginal Kurtosis\n1              \n2              \n3              \n");
}

TEST_F(Results, CreationFailures) {
    const struct {
        const char* blocked;
        const char* err;
    } cases[] = {  // each a folder in the way: the system's reason follows
        {"x.sdv", "\nPANIC: Can not create file: x.sdv\n\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.ts", "\nPANIC: Can not create file: x.ts\n\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.frq", "\nPANIC: Can not create file: x.frq\n\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.siw", "\nPANIC: Can not create file: x.siw\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.hw", "\nPANIC: Can not create file: x.hw\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.kto", "\nPANIC: Can not create file: x.kto\n\n\nINFO: The system's reason: Is a directory.\n"},
        {"x.kts", "\nPANIC: Can not create file: x.kts\n\n\nINFO: The system's reason: Is a directory.\n"},
    };
    // `write_ktw` stays off, so x.ktw is never attempted and has no case here.
    sw.write_sdv = sw.write_ts = sw.write_frq = sw.write_hw = sw.write_kts = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        // A directory at the name makes creating the file fail; only one name is blocked per case.
        fs::create_directory(c.blocked);
        // The writers run in a child that must exit with status 5, so the parent's result set and
        // streams are untouched.
        EXPECT_ENDS_WITH(
            {
                write_scale_files();
                write_weak_file();
                write_hist_file();
                write_kurtosis_files();
            },
            5, c.err);
        // Unblocking the name before the next case keeps each failure tied to a single writer.
        fs::remove(c.blocked);
    }
    // The message goes through the logfile too.
    EXPECT_NE(slurp("logfile").find("File:x  PANIC: Can not create file: x.siw\n"), std::string::npos);
}

}  // namespace
