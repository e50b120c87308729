// Progress characters: gathered in runs, yet on stderr in the same order as
// one write per step, however the process goes on or ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "cli/params.h"
#include "support.h"

namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sw.write_log = 0;
        progress_flush();
    }
};

std::string spin(long from, long count) {
    static const char spinner[] = ".oOo";
    std::string s;
    for (long i = from; i < from + count; ++i) {
        s += '\b';
        s += spinner[i % 4];
    }
    return s;
}

TEST_F(Progress, CharactersComeBeforeTheNextMessage) {
    testing::internal::CaptureStderr();
    for (long i = 0; i < 3; ++i) progress_step(i);
    report_msg("PANIC: %s\n", "x");
    location_line(7);
    // More steps than one run holds: nothing is lost or reordered.
    for (long i = 3; i < 20003; ++i) progress_step(i);
    progress_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              spin(0, 3) + "\nPANIC: x\nFile:main Line:7\n" + spin(3, 20000));
}

TEST_F(Progress, DebugAndQuietLevels) {
    // Under debug each step is written at once, since debug lines come from everywhere.
    sw.debug = 1;
    testing::internal::CaptureStderr();
    progress_step(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\bo");
    sw.debug = 0;
    sw.quiet = 2;
    testing::internal::CaptureStderr();
    progress_step(1);
    progress_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The pending characters reach stderr when the process ends: by a
// terminating signal (which still ends it) and by the program's exit.
TEST_F(Progress, EndsOfTheProcessWriteThem) {
    for (int by_signal = 0; by_signal <= 1; ++by_signal) {
        SCOPED_TRACE(by_signal ? "signal" : "exit");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            std::signal(SIGTERM, SIG_DFL);
            progress_guard_signals();
            if (!by_signal) std::atexit(progress_flush);
            for (long i = 0; i < 5; ++i) progress_step(i);
            if (by_signal) raise(SIGTERM);
            std::exit(3);
        }
        close(fds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(got, spin(0, 5));
        if (by_signal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        }
    }
}

}  // namespace
