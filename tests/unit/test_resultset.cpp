// The result set: every file moves into place at the commit, none before;
// a guarded name that appeared meanwhile is never replaced; links in the
// way are replaced, never written through; nothing temporary stays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/params.h"
#include "io/filerec.h"
#include "io/resultset.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

class ResultSet : public ::testing::Test {
protected:
    ScratchDir scratch;
    void SetUp() override {
        ASSERT_TRUE(scratch.enter("kelvor_resultset"));
        sw = Switches{};
        sw.write_log = 0;
        frec() = FileRecord{};
        install_result_guards();  // a fatal end in a death test removes the temporaries
    }
    void TearDown() override {
        results_remove_temporaries();
        scratch.leave();
    }
    // Every name in the directory, links included.
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void write_pair() {
        results_begin(-1);
        std::fputs("strong\n", results_create("x.sis", "PANIC: Can not create file: %s\n\n", true));
        std::fputs("weak\n", results_create("x.siw", "PANIC: Can not create file: %s\n"));
    }
};

TEST_F(ResultSet, TheSetAppearsOnlyAtTheCommitAndWhole) {
    write_pair();
    EXPECT_FALSE(fs::exists("x.sis"));
    EXPECT_FALSE(fs::exists("x.siw"));
    EXPECT_EQ(names().size(), 2u);  // the two temporaries, hidden
    results_commit();
    EXPECT_EQ(names(), (std::vector<std::string>{"x.sis", "x.siw"}));
    EXPECT_EQ(slurp("x.sis"), "strong\n");
    EXPECT_EQ(slurp("x.siw"), "weak\n");
}

TEST_F(ResultSet, WhatIsInTheWayAtTheCommit) {
    const struct {
        const char* name;
        const char* make_sis;  // what appears at x.sis meanwhile: "file", "dangling" or "link"
        int status;            // -1: the commit succeeds
    } cases[] = {
        {"a file at the guarded name", "file", 5},
        {"a dangling link at the guarded name", "dangling", 5},
        {"a link at the weak file's name", "siw-link", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& n : names()) fs::remove(n);
        spit("victim", "precious\n");
        write_pair();
        const std::string what = c.make_sis;
        if (what == "file") spit("x.sis", "earlier\n");
        if (what == "dangling") fs::create_symlink("nowhere", "x.sis");
        if (what == "siw-link") fs::create_symlink("victim", "x.siw");
        if (c.status < 0) {
            results_commit();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("x.siw")));
            EXPECT_EQ(slurp("x.siw"), "weak\n");
        } else {
            EXPECT_EXIT(results_commit(), ::testing::ExitedWithCode(c.status),
                        literal("PANIC: The resultfile x.sis alredy exists.\nUse switch -S to overwrite the file.\n"));
            results_remove_temporaries();  // the child removed them; forget them here too
            std::vector<std::string> left = names();
            EXPECT_EQ(left, (std::vector<std::string>{"victim", "x.sis"}));  // nothing moved, nothing stays
            if (what == "file") {
                EXPECT_EQ(slurp("x.sis"), "earlier\n");
            }
            EXPECT_FALSE(fs::exists("nowhere"));
        }
        EXPECT_EQ(slurp("victim"), "precious\n");
    }
}

// Under a 4 KB file-size limit (its signal ignored, as the program does).
void write_over_limit(std::FILE* fp) {
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
    std::fputs(std::string(1 << 16, 'x').c_str(), fp);
    results_commit();
}

TEST_F(ResultSet, AFailedWriteEndsBeforeAnythingMoves) {
    spit("x.siw", "earlier\n");
    results_begin(-1);
    std::FILE* fp = results_create("x.siw", "PANIC: Can not create file: %s\n");
    // Most of it is written while the values are formatted, long before the close.
    EXPECT_EXIT(write_over_limit(fp), ::testing::ExitedWithCode(5),
                literal("PANIC: Can not write file: x.siw (File too large)\n"));
    results_remove_temporaries();
    EXPECT_EQ(names(), (std::vector<std::string>{"x.siw"}));
    EXPECT_EQ(slurp("x.siw"), "earlier\n");
}

}  // namespace
