// Data and mask file reader: rows, header, series, checks after the rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "memory/workarrays.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// Appends s to an empty string n times, so an n of zero or below gives "". The tests use it to
// build very wide rows and files with many identical rows.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every test runs in a fresh directory (the logfile lands there too) with
// the process-wide state at its start values.
class Reader : public ::testing::Test {
protected:
    // A fresh directory for each test, so files such as row.dat, f.dat, m.dat and logfile never
    // carry over from one test to the next.
    ScratchDir scratch;

    // The directory is entered before the state is reset. If it cannot be entered, ASSERT_TRUE
    // stops the test before any file is written.
    void SetUp() override {
        ASSERT_TRUE(scratch.enter("kelvor_reader"));
        reset_run_state();
    }
    // The globals are reset again on the way out, so the params, sw and frec values a test sets do
    // not reach later tests. Only then is the directory left.
    void TearDown() override {
        reset_run_state();
        scratch.leave();
    }

    // Opens a data file the way the pipeline does before the reader runs.
    void open_data(const std::string& name, const std::string& text) {
        // The file is written first, then opened for reading into frec.datafp. The default comment
        // line is built from the name, so a test can tell whether a comment from the file replaced
        // it.
        spit(name, text);
        frec.datafp = std::fopen(name.c_str(), "r");
        ASSERT_NE(frec.datafp, nullptr);
        frec.filename = name;
        frec.commentline = "! Kelvor: No comment found in: " + name + "\n";
    }
};

// Runs stmt in a child process that must end with the status; the child's
// standard error is kept in child.err for a byte-exact comparison.
#define EXPECT_ENDS_WITH(stmt, status, expected_err)                                                \
    do {                                                                                            \
        std::remove("child.err");                                                                   \
        EXPECT_EXIT(                                                                                \
            {                                                                                       \
                std::freopen("child.err", "w", stderr);                                             \
                stmt;                                                                               \
            },                                                                                      \
            ::testing::ExitedWithCode(status), "");                                                 \
        EXPECT_EQ(slurp("child.err"), std::string(expected_err));                                   \
    } while (0)

// ---------------------------------------------------------------- read_row

struct RowCase {
    // The whole file content read for one case; it may hold several lines.
    const char* text;
    // The expected return of read_row: the number of values, 0 for an empty or absent row, and
    // negative for a refused row.
    int count;
    std::vector<float> values;
};

// Each case is written to row.dat and read with a single read_row call. After a row is accepted,
// both ncols and ncols_fixed equal its value count, including 0.
TEST_F(Reader, RowParsingTable) {
    // Worked case: "  -.5E+1,,+3" skips the spaces and reads -.5E+1 as -5. It then passes over
    // ",,+" and reads 3. A line holding '!' is skipped whole, so "1 2 ! note" gives way to "3 4".
    const RowCase cases[] = {
        {"1 2\n", 2, {1, 2}},
        {"1,2\n", 2, {1, 2}},
        {"1 , 2\n", 2, {1, 2}},
        {"1\t2\n", 2, {1, 2}},
        {"1 2\r\n", 2, {1, 2}},
        {"5\n", 1, {5}},
        {"5", 1, {5}},  // last line without a line feed
        {"1 2 3\n", 3, {1, 2, 3}},
        {"2 1e2\n", 2, {2, 100}},
        {"3 1.2\n", 2, {3, 1.2f}},
        {"4 -7.22e-10\n", 2, {4, -7.22e-10f}},
        {"  -.5E+1,,+3\n", 2, {-5, 3}},
        {"+3 e4\n", 2, {3, 4}},     // a leading '+' or 'e' is passed over
        {"1.2.3 4\n", 2, {1.2f, 4}},
        {"1 - 2\n", 1, {1}},        // a lone '-' scans nothing and ends the row
        {"1 2 ! note\n3 4\n", 2, {3, 4}},
        {"\n", 0, {}},
        {" .\n", 0, {}},
        {"-\n", 0, {}},
        {"", 0, {}},
        {"! only a comment\n", 0, {}},
        {"1;2\n", -2, {}},
        {"1 2 x\n", -2, {}},
        {"1 2\xc3\xa9\n", -2, {}},
        {"1\v2\n", -2, {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "row \"" << c.text << "\"");
        // The layout starts unfixed for every case, so the first row read sets the column count
        // instead of being checked against an earlier row.
        ncols = 1;
        ncols_fixed = 0;
        spit("row.dat", c.text);
        std::FILE* fp = std::fopen("row.dat", "r");
        // The vector is filled with -99 and sized 2 so the test can see that read_row resizes it
        // and writes its own values.
        std::vector<float> v(2, -99.0f);
        int n = read_row(v, fp);
        std::fclose(fp);
        ASSERT_EQ(n, c.count);
        // A refused row must leave the column layout untouched. That is why only the count is
        // checked for these cases.
        if (n < 0) {
            EXPECT_EQ(ncols, 1);  // a refused row leaves the layout alone
            EXPECT_EQ(ncols_fixed, 0);
            continue;
        }
        // The vector must hold at least one slot past the last value, because read_row puts a 0
        // there.
        ASSERT_GT(v.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(v[i], c.values[i]) << "number " << i;
        EXPECT_EQ(v[n], 0.0f);
        EXPECT_EQ(ncols, n);
        EXPECT_EQ(ncols_fixed, n);
    }
}

// Every value read as sscanf("%f") reads it, bit for bit: the odd shapes,
// the range limits, and many numbers written in many ways.
TEST_F(Reader, ValuesAreTheFloatsSscanfReads) {
    // Hand-picked tokens: the float overflow edge, subnormals, rounding boundaries, over-long
    // digit strings, and malformed shapes such as "1e5-3" or a lone "-".
    std::vector<std::string> tokens = {
        "1e", "1e+", "1E-", "5.", ".5", "-.5", "-0", "0", "0e5", "000123", "1e5-3", "1e5+3", "1.5.2", "2e3e4",
        "-", ".", "3.4028235e38", "3.4028236e38", "3.40282357e38", "3.5e38", "1e39", "-1e39", "1e-38",
        "1.4e-45", "7.006e-46", "7e-46", "1e-46", "1e-50", "1e-400", "1e400", "12345678.5", "16777217",
        "16777219", "1234567890123456789012345678901234567890", "0.00000000000000000000000000000000000000000000140129846",
        "9.99999999999999999999999999999e-1", "-1.17549435e-38", "1.1754942e-38"};
    // The fixed seed keeps the generated token list the same on every run.
    std::mt19937 rng(7);
    const char* formats[] = {"%.9g", "%.6e", "%.3f", "%.12g", "%.1E", "%g"};
    // Each pass adds at most two tokens: a random float printed in one of six formats, and a
    // random digit string. Non-finite bit patterns are skipped because they do not print as
    // digits.
    for (int i = 0; i < 60000; ++i) {
        uint32_t bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        char buf[128];
        std::snprintf(buf, sizeof buf, formats[i % 6], static_cast<double>(f));
        tokens.push_back(buf);
        // Random digit strings with a point and an exponent somewhere.
        std::string d = rng() % 2 ? "-" : "";
        // The string has 1 to 25 digits. The point may fall at any index from 0 to len; at len it
        // is never inserted, so some strings have no point.
        const int len = 1 + static_cast<int>(rng() % 25);
        const int point = static_cast<int>(rng() % (len + 1));
        for (int k = 0; k < len; ++k) {
            if (k == point) d += '.';
            d += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            d += 'e';
            // Exponents run from -60 to 39, which reaches past both the overflow and the underflow
            // range of float.
            d += std::to_string(static_cast<int>(rng() % 100) - 60);
        }
        tokens.push_back(d);
    }
    // Fifty tokens go on each line, separated by single spaces, and each line is one row.
    for (std::size_t at = 0; at < tokens.size(); at += 50) {
        std::string line;
        for (std::size_t k = at; k < std::min(tokens.size(), at + 50); ++k) line += tokens[k] + " ";
        // The reader's loop with sscanf for every value.
        std::vector<float> want;
        // This is the reference model of the reader. It skips to a digit, '-' or '.', reads one
        // float with sscanf, and drops the rest of that token, so "1e5-3" yields only 1e5. A token
        // sscanf cannot read, such as a lone "-", ends the row.
        const auto starts = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
        const char* p = line.c_str();
        while (*p && !starts(*p)) ++p;
        for (float v; std::sscanf(p, "%f", &v) == 1;) {
            want.push_back(v);
            while (*p && *p != ' ') ++p;
            while (*p && !starts(*p)) ++p;
        }
        ncols = 1;
        ncols_fixed = 0;
        spit("row.dat", line + "\n");
        std::FILE* fp = std::fopen("row.dat", "r");
        std::vector<float> got;
        const int n = read_row(got, fp);
        std::fclose(fp);
        // memcmp compares bit patterns, so a difference in the sign of zero or in the last
        // rounding step fails the test. EXPECT_FLOAT_EQ would let it pass.
        ASSERT_EQ(n, static_cast<int>(want.size())) << line;
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(std::memcmp(&got[k], &want[k], sizeof(float)), 0) << line << " number " << k;
    }
}

// The first row fixes two columns. The blank line returns 0 without touching the layout. The
// three-column row then returns -1, printing the row and "3!=2" (new count against fixed count),
// and ncols stays 2.
TEST_F(Reader, ColumnCountChangeIsReportedWithTheRow) {
    spit("r.dat", "1 2\n\n1 2 3\n");
    std::FILE* fp = std::fopen("r.dat", "r");
    std::vector<float> v;
    EXPECT_EQ(read_row(v, fp), 2);
    EXPECT_EQ(read_row(v, fp), 0);  // an empty line is the end, not a change
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_row(v, fp), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nstr:1 2 3\n3!=2\n");
    EXPECT_EQ(ncols, 2);
    std::fclose(fp);
}

// Only the first comment met before any row replaces the default. Later comments, whether before
// or between rows, are skipped and leave it unchanged.
TEST_F(Reader, OnlyTheFirstCommentBeforeTheFirstRowIsKept) {
    frec.commentline = "default\n";
    spit("r.dat", "! first\n! second\n1 2\n! between\n3 4\n");
    std::FILE* fp = std::fopen("r.dat", "r");
    std::vector<float> v;
    EXPECT_EQ(read_row(v, fp), 2);
    EXPECT_EQ(frec.commentline, "! first\n");
    EXPECT_EQ(read_row(v, fp), 2);
    EXPECT_EQ(v[1], 4.0f);
    EXPECT_EQ(frec.commentline, "! first\n");
    std::fclose(fp);
}

// Worked numbers for split: 5119 copies of "1 " take 10238 characters. The 10239th is '2', so the
// first read yields 5120 values. The remainder " 3" is then read as a one-column row, which is
// refused.
TEST_F(Reader, WideRowsAndLongLines) {
    // A row far wider than the scale count fits the reader's own row array.
    std::string wide = repeat("1 ", 2999) + "7\n";
    // 10239 characters are taken at once; the rest is the next line.
    std::string split = repeat("1 ", 5119) + "2 3\n";
    // A comment line longer than 1024 characters is kept whole.
    std::string comment = "!" + std::string(2000, 'c') + "\n";
    // The long comment comes first, so it is the first comment before the first row and is the one
    // stored.
    spit("r.dat", comment + wide + split);
    std::FILE* fp = std::fopen("r.dat", "r");
    std::vector<float> v;
    ASSERT_EQ(read_row(v, fp), 3000);
    EXPECT_EQ(v[2999], 7.0f);
    EXPECT_EQ(frec.commentline, comment);
    // The fixed layout is cleared so the 5120-value row is taken as new, not as a change from the
    // 3000-column row.
    ncols_fixed = 0;
    ASSERT_EQ(read_row(v, fp), 5120);
    EXPECT_EQ(v[5119], 2.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_row(v, fp), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nstr: 3\n1!=5120\n");
    std::fclose(fp);
}

// ---------------------------------------------------------------- read_header

struct HeaderCase {
    std::string text;
    // The count read_header is expected to return.
    int declared;
    std::string comment;  // expected commentline afterwards
};

// The count comes from the leading integer of the first non-comment line. The '+' sign is read,
// non-digits end the number, a line with no digits gives 0, and a value too large for int gives
// INT_MAX. Worked case: a 150-x comment is cut after 99 characters ("!" plus 98 x). The 52 x that
// remain parse as a count of 0.
TEST_F(Reader, HeaderTable) {
    const std::string dflt = "default\n";
    const HeaderCase cases[] = {
        {"16\n1 2\n", 16, dflt},
        {"! a\n! b\n7\n", 7, "! a\n"},
        {"1 2\n", 1, dflt},  // without a count line the first row is taken as the count
        {"  -12abc\n", -12, dflt},
        {"+5\n", 5, dflt},
        {"abc\n", 0, dflt},
        {"\n", 0, dflt},
        {"99999999999\n", 2147483647, dflt},
        {"", 0, dflt},                      // empty file
        {"! only\n! comments\n", 0, "! only\n"},  // end of file before a count line
        {"x\n! late\n", 0, dflt},
        // A header line is read 99 characters at a time: the rest of a long
        // comment without its '!' is then taken as the count line.
        {"!" + std::string(150, 'x') + "\n16\n", 0, "!" + std::string(98, 'x')},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "header \"" << c.text << "\"");
        // Each case starts from the same default so the expected comment can be compared directly.
        frec.commentline = dflt;
        spit("h.dat", c.text);
        std::FILE* fp = std::fopen("h.dat", "r");
        EXPECT_EQ(read_header(fp), c.declared);
        EXPECT_EQ(frec.commentline, c.comment);
        std::fclose(fp);
    }
}

// At debug level 1, every header line read is echoed to stdout in parentheses, followed by the
// count found.
TEST_F(Reader, HeaderDebugLines) {
    sw.debug = 1;
    spit("h.dat", "! c\n16\n");
    std::FILE* fp = std::fopen("h.dat", "r");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_header(fp), 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(! c\n)\n(16\n)\nNumber of filepoints: 16\n");
    std::fclose(fp);
}

// ---------------------------------------------------------------- whole data file

const char* const kHelpExample =
    "! Lines with \"!\" are interpreted as comments\n"
    "! No. of lines in the datafile (If no. of lines is missing use switch -O)\n"
    "16\n"
    "! Data (Column 1 is optional. The data is in column 2.)\n"
    "1 -2\n"
    "2 1e2\n"
    "3 1.2\n"
    "4 -7.22e-10\n"
    ".\n"
    ".\n"
    ".\n";

struct FileCase {
    const char* name;
    std::string text;
    // P is also put into npoints, so the window holds exactly P samples with no padding.
    int preq;             // switch P (no mirror)
    // Rows skipped before the window starts.
    int nskip;
    // Old format: no count line, and single- or multi-column rows. The last column holds the data.
    bool oldformat;
    bool checksize;
    int quiet;
    std::vector<float> head;  // first samples expected
    // The expected nrows, which is every data row read, the skipped rows included.
    int rows;
    std::string err;      // standard error, byte-exact
};

// For the help example, the count line says 16 but only four rows are read. The first "." row
// scans nothing and ends the series, so the notice reports 4:16. One progress character is written
// per row, and quiet 1 drops the closing newline and the notices.
TEST_F(Reader, DataFileTable) {
    const std::string ll = "\nIf the datafile does not have no. of datapoints on the first line use swith -O.\n";
    const FileCase cases[] = {
        {"help example", kHelpExample, 4, 0, false, false, 0, {-2, 100, 1.2f, -7.22e-10f}, 4,
         "\b.\bo\bO\bo\nINFO: Not correct no. of datapoints: 4:16  Start: 0  File: f.dat" + ll},
        {"one column", "5\n6\n7\n", 3, 0, true, false, 0, {5, 6, 7}, 3,
         "INFO: Non standard datafile. Reading data from column 1. File: f.dat\n\b.\bo\bO\n"},
        {"three columns", "1 2 3\n4 5 6\n", 2, 0, true, false, 0, {3, 6}, 2,
         "INFO: Non standard datafile. Reading data from column 3. File: f.dat\n\b.\bo\n"},
        {"separators and CRLF", "4\r\n1 2\r\n3,4\r\n5 , 6\r\n7\t8\r\n", 4, 0, false, false, 0, {2, 4, 6, 8}, 4,
         "\b.\bo\bO\bo\n"},
        {"comments between rows", "3\n1 2\n! gap\n3 4\n5 6 ! note\n7 8\n! end\n! end\n", 3, 0, false, false, 0,
         {2, 4, 8}, 3, "\b.\bo\bO\n"},
        {"empty line ends the series", "2\n1 1\n2 2\n\n3 3\n", 2, 0, false, false, 0, {1, 2}, 2, "\b.\bo\n"},
        {"quiet 1: spinner only", "5\n6\n", 2, 0, true, false, 1, {5, 6}, 2, "\b.\bo"},
        {"quiet 2: the count notice only", "3\n5\n6\n", 2, 0, false, false, 2, {5, 6}, 2,
         "INFO: Not correct no. of datapoints: 2:3  Start: 0  File: f.dat" + ll},
        {"skip and window exactly filled", repeat("0 1\n", 110), 100, 10, true, false, 3, {1, 1}, 110, ""},
        {"checksize at P", repeat("0 1\n", 4), 4, 0, true, true, 0, {1}, 4, "\b.\bo\bO\bo\nP:4\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // read_data_and_mask changes globals such as nrows, ncols and data, so each case starts
        // from the start values.
        reset_run_state();
        params.preq = params.npoints = c.preq;
        params.nskip = c.nskip;
        sw.oldformat = c.oldformat;
        sw.checksize = c.checksize;
        sw.quiet = c.quiet;
        open_data("f.dat", c.text);
        testing::internal::CaptureStderr();
        read_data_and_mask();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(nrows, c.rows);
        // One progress step per row read, so the counter equals the row count.
        EXPECT_EQ(progress_counter, c.rows);
        ASSERT_TRUE(data);
        for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_FLOAT_EQ(data[i], c.head[i]) << "sample " << i;
        // With checksize, npoints is set to the number of rows read, and "P:" followed by that
        // number is printed.
        if (c.checksize) {
            EXPECT_EQ(params.npoints, c.rows);
        }
    }
}

// read_header keeps the first comment before the count line. The first comment after the count,
// which read_row meets, then replaces it.
TEST_F(Reader, HelpExampleCommentLineIsTheLastBeforeTheRows) {
    params.preq = params.npoints = 4;
    sw.quiet = 3;
    open_data("f.dat", kHelpExample);
    testing::internal::CaptureStderr();  // the count notice shows at every quiet level
    read_data_and_mask();
    // The captured text is discarded; it is taken only to keep it off the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(frec.commentline, "! Data (Column 1 is optional. The data is in column 2.)\n");
}

// With copy_comment set, the kept comment line is written to resfp when the first row is read. The
// percent signs check that it is written as text and not used as a format.
TEST_F(Reader, SwitchTCopiesTheCommentLineAtTheFirstRow) {
    params.preq = params.npoints = 2;
    sw.quiet = 3;
    sw.copy_comment = 1;
    frec.resfp = std::fopen("f.sis", "w");
    open_data("f.dat", "! 100% %s sure\n2\n1 2\n3 4\n");
    read_data_and_mask();
    std::fclose(frec.resfp);
    frec.resfp = nullptr;
    EXPECT_EQ(slurp("f.sis"), "! 100% %s sure\n");
}

TEST_F(Reader, ChecksizeWithMirrorKeepsTheGrownLength) {
    // P 10 grows by 2 x 2 to 14; 12 rows fit, the padded layout stays.
    params.preq = 10;
    params.nmir = 2;
    params.npoints = 14;
    sw.mirror = 1;
    sw.checksize = 1;
    sw.oldformat = 1;
    // Twelve one-column rows: more than P (10) but not more than the grown length of 14.
    open_data("f.dat", repeat("3\n", 12));
    testing::internal::CaptureStderr();
    read_data_and_mask();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nP:14\n"), std::string::npos) << err;
    EXPECT_EQ(params.npoints, 14);
    EXPECT_EQ(params.preq, 10);
}

// 131072 rows are accepted and the last one is stored in data; one row more fails with "Too many
// datapoints".
TEST_F(Reader, RowLimitAccepted) {
    params.preq = params.npoints = 100;
    sw.oldformat = 1;
    sw.quiet = 3;
    open_data("f.dat", repeat("1\n", 131071) + "9\n");
    read_data_and_mask();
    EXPECT_EQ(nrows, 131072);
    EXPECT_EQ(data[131071], 9.0f);
}

struct FailCase {
    const char* name;
    std::string text;
    int preq;
    int nskip;
    bool oldformat;
    bool checksize;
    int quiet;
    // The exit status the child process must end with.
    int status;
    std::string err;
};

// Worked case for "too few rows": skipping 10 and needing 100 requires 110 rows, and only 109 are
// given. For "checksize above P", 1025 rows exceed the given P of 1024.
TEST_F(Reader, DataFileFailures) {
    const FailCase cases[] = {
        {"character error", "3\n1 1\n2 2\n1;2\n", 3, 0, false, false, 0, 5,
         "\b.\bo\bO\nPANIC: Bad datafile: f.dat  Datarow:3\a\n\nData character error.\nFile:main Line:2070\n"
         "\nINFO: The row as read: 1;2\n"},
        {"letter in the first row", "1 2 x\n", 3, 0, true, false, 2, 5,
         "\nPANIC: Bad datafile: f.dat  Datarow:1\a\n\nData character error.\nFile:main Line:2070\n"
         "\nINFO: The row as read: 1 2 x\n"},
        {"column change", "2\n1 2\n1 2 3\n", 2, 0, false, false, 0, 5,
         "\b.\nstr:1 2 3\n3!=2\n\bo\nPANIC: Bad datafile: f.dat  Datarow:2\a\nFile:main Line:2070\n"
         "\nINFO: The row as read: 1 2 3\n"},
        {"too few rows", repeat("0 1\n", 109), 100, 10, true, false, 3, 5,
         "\nPANIC: Too few datapoints: 109  Start: 10  Number: 100  File: f.dat\a\n"},
        {"empty file", "", 2, 0, false, false, 3, 5,
         "\nPANIC: Too few datapoints: 0  Start: 0  Number: 2  File: f.dat\a\n"},
        {"too many rows", repeat("1\n", 131073), 100, 7, true, false, 3, 5,
         "\nPANIC: Too many datapoints: 131073  Start: 7  Number: 100  File: f.dat\a\n"},
        {"checksize above P", repeat("1\n", 1025), 1024, 0, true, true, 3, 5,
         "\nPANIC: Datafilesize is bigger than given switch -P: 1025 > 1024  File: f.dat\a\n"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        params.preq = params.npoints = c.preq;
        params.nskip = c.nskip;
        sw.oldformat = c.oldformat;
        sw.checksize = c.checksize;
        sw.quiet = c.quiet;
        open_data("f.dat", c.text);
        EXPECT_ENDS_WITH(read_data_and_mask(), c.status, c.err);
        // Globals such as params and sw keep this case's settings, so they are reset before the
        // next case.
        reset_run_state();
    }
}

// The logfile in the scratch directory gets the panic line and the lines after it, each prefixed
// with "File:" and the data file name. The progress characters do not appear there.
TEST_F(Reader, PanicsReachTheLogfileNoticesDoNot) {
    params.preq = params.npoints = 2;
    open_data("f.dat", "5\n1;2\n");
    sw.oldformat = 1;
    EXPECT_EXIT(read_data_and_mask(), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(slurp("logfile"), "File:f.dat  PANIC: Bad datafile: f.dat  Datarow:2\a\nFile:f.dat  Data character error.\n"
                                  "File:f.dat  INFO: The row as read: 1;2\n");
}

// ---------------------------------------------------------------- mask file

TEST_F(Reader, MaskFileIsReadAfterTheData) {
    // With psf set and a mask file name given, the mask is read after the data through the same
    // frec.datafp. It must hold at least npoints rows, and here it has three.
    params.preq = params.npoints = 2;
    sw.psf = 1;
    sw.oldformat = 1;
    params.maskfn = "m.dat";
    spit("m.dat", "! mask comment\n7\n8\n9\n");
    open_data("f.dat", "1 2\n3 4\n");
    testing::internal::CaptureStderr();
    read_data_and_mask();
    progress_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\b.\bo\nINFO: Non standard datafile. Reading data from column 1. File: m.dat\n\b.\bo\bO");
    ASSERT_TRUE(maskdata);
    // nrows, ncols and the progress counter now describe the mask file, not the data file.
    EXPECT_EQ(nrows, 3);
    EXPECT_EQ(progress_counter, 3);
    EXPECT_EQ(maskdata[0], 7.0f);
    EXPECT_EQ(maskdata[2], 9.0f);
    EXPECT_EQ(data[1], 4.0f);
    EXPECT_EQ(ncols, 1);
    // The mask's own first comment replaces the data file's.
    EXPECT_EQ(frec.commentline, "! mask comment\n");
    // The stream now reads the mask file, which is exhausted.
    ASSERT_NE(frec.datafp, nullptr);
    // The mask has been read to its end, so the next read hits EOF at once.
    EXPECT_EQ(std::fgetc(frec.datafp), EOF);
}

// A missing mask ends with status 4, every other failure with 5. A mask with a count line fails
// because "16" sets one column and the row "1 2" has two.
TEST_F(Reader, MaskFileFailures) {
    struct MaskCase {
        const char* name;
        const char* mask;  // nullptr: no mask file
        int status;
        std::string err;
    };
    const MaskCase cases[] = {
        {"missing", nullptr, 4, "\nPANIC: Can not find/open maskfile: m.dat\n\n"},
        {"count line", "16\n1 2\n3 4\n", 5,
         "\nstr:1 2\n2!=1\n\nPANIC: Bad datafile: m.dat  Datarow:2\a\nFile:main Line:2162\n"},
        {"character error", "1\n2\n3a\n", 5,
         "\nPANIC: Bad datafile: m.dat  Datarow:3\a\n\nData character error.\nFile:main Line:2162\n"},
        {"too few", "1\n", 5, "\nPANIC: Too few datapoints: 1  Start: 0  Number: 2  maskFile: m.dat\a\n"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        params.preq = params.npoints = 2;
        sw.psf = 1;
        sw.oldformat = 1;
        sw.quiet = 3;
        params.maskfn = "m.dat";
        // Removed first so the "missing" case cannot find a file left by an earlier case.
        std::remove("m.dat");
        if (c.mask) spit("m.dat", c.mask);
        open_data("f.dat", "1\n2\n");
        EXPECT_ENDS_WITH(read_data_and_mask(), c.status, c.err);
        reset_run_state();
    }
}

// The mask file is held to the same 131072-row limit as the data. The message names it as maskFile
// and reports the data's skip of 1 as Start.
TEST_F(Reader, MaskRowLimit) {
    params.preq = params.npoints = 2;
    params.nskip = 1;
    sw.psf = 1;
    sw.oldformat = 1;
    sw.quiet = 3;
    params.maskfn = "m.dat";
    spit("m.dat", repeat("1\n", 131073));
    open_data("f.dat", "1\n2\n3\n");
    EXPECT_ENDS_WITH(read_data_and_mask(), 5,
                     "\nPANIC: Too many datapoints: 131073  Start: 1  Number: 2  maskFile: m.dat\a\n");
}

}  // namespace
