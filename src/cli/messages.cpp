#include "cli/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/params.h"
#include "io/filerec.h"

thread_local long progress_counter = 0;
thread_local LibrarySink* library_sink = nullptr;

namespace {

// A message of any length, formatted without the heap when it fits the
// stack buffer: the out-of-memory report must not need memory itself.
struct Text {
    char small[512];
    char* large = nullptr;
    const char* str = small;
    std::size_t len = 0;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(large); }
};

void vformat(Text* out, const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int len = std::vsnprintf(out->small, sizeof out->small, fmt, copy);
    va_end(copy);
    if (len < 0) {
        out->small[0] = '\0';
        return;
    }
    out->len = static_cast<std::size_t>(len);
    if (out->len < sizeof out->small) return;
    // Longer than the buffer: keep it whole when the memory is there,
    // otherwise the cut text is better than none.
    out->large = static_cast<char*>(std::malloc(out->len + 1));
    if (out->large) {
        std::vsnprintf(out->large, out->len + 1, fmt, ap);
        out->str = out->large;
    } else {
        out->len = sizeof out->small - 1;
    }
}

// The logfile for appending ("a+"), never through a link: a symlinked
// logfile is one that cannot be written.
std::FILE* open_logfile() {
    const int fd = open(ext_table[EXT_LOG], O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* fp = fdopen(fd, "a+");
    if (!fp) {
        close(fd);
        errno = ENOMEM;
    }
    return fp;
}

void log_cannot_write() {
    progress_flush();
    std::fprintf(stderr, "\nINFO: Can not write to logfile: %s\n", ext_table[EXT_LOG]);
}

}  // namespace

namespace {

void to_sink(const Text& text) {
    if (std::strncmp(text.str, "INFO:", 5) == 0) {
        if (library_sink->notice) library_sink->notice(library_sink->user, text.str);
        return;
    }
    library_sink->panic += '\n';
    library_sink->panic.append(text.str, text.len);
}

}  // namespace

void notice_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (!library_sink) {
        std::vfprintf(stderr, fmt, ap);
        va_end(ap);
        return;
    }
    Text text;
    vformat(&text, fmt, ap);
    va_end(ap);
    to_sink(text);
}

int report_msg(const char* fmt, ...) {
    if (!library_sink) progress_flush();
    va_list ap;
    va_start(ap, fmt);
    Text text;
    vformat(&text, fmt, ap);
    va_end(ap);
    if (library_sink) {
        to_sink(text);
        return static_cast<int>(text.len);
    }
    if (sw.write_log) {
        std::FILE* fp = open_logfile();
        if (fp) {
            std::fprintf(fp, "File:%s  ", frec.filename.c_str());
            std::fwrite(text.str, 1, text.len, fp);
            std::fclose(fp);
        } else {
            log_cannot_write();
        }
    }
    std::fputs("\n", stderr);
    std::fwrite(text.str, 1, text.len, stderr);
    return static_cast<int>(text.len);
}

void note_alloc(long bytes) {
    if (sw.debug > 3) progress_flush();
    if (sw.debug > 3) std::fprintf(stderr, "Reserving %ld bytes memory.\n", bytes);
}

void location_line(int location) {
    if (library_sink) {
        char line[64];
        std::snprintf(line, sizeof line, "File:%s Line:%d\n", "main", location);
        library_sink->panic += line;
        return;
    }
    progress_flush();
    std::fprintf(stderr, "File:%s Line:%d\n", "main", location);
}

[[noreturn]] void fatal_exit(int status) {
    if (library_sink) throw LibraryExit{status};
    progress_flush();
    std::fflush(stdout);
    std::exit(status);
}

[[noreturn]] void fail_alloc(const char* label_fmt, long bytes, int location) {
    report_msg("PANIC: Not enough memory... ");
    location_line(location);
    // The label carries one %ld for the byte count; it is formatted on the
    // stack, since there is no memory to be had.
    char label[256];
    std::snprintf(label, sizeof label, label_fmt, bytes);
    report_msg("%s", label);
    fatal_exit(2);
}

namespace {

// Pending progress characters. The length is what a signal handler may read:
// the bytes are stored before it grows.
char progress_buf[16384];
volatile std::sig_atomic_t progress_len = 0;
// On a terminal the spinner should still turn: runs are also written when
// they are older than a tenth of a second.
int progress_tty = -1;
long progress_since_ns = 0;

long monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

extern "C" void progress_on_signal(int sig) {
    progress_flush_on_signal();
    // The signal's own action now: it is blocked in here and ends the process on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void progress_flush_on_signal() {
    const int saved = errno;
    const std::size_t n = static_cast<std::size_t>(progress_len);
    progress_len = 0;
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = write(2, progress_buf + done, n - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    errno = saved;
}

void progress_flush() {
    if (library_sink) return;
    const std::size_t n = static_cast<std::size_t>(progress_len);
    if (n == 0) return;
    // Emptied first: a signal arriving during the write must not repeat it.
    progress_len = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::fwrite(progress_buf, 1, n, stderr);
}

void progress_step(long counter) {
    static const char spinner[] = ".oOo";
    if (library_sink) {
        if (library_sink->progress) library_sink->progress(library_sink->user, counter);
        return;
    }
    if (sw.quiet > 1) return;
    if (sw.debug) {
        // Debug lines come from many places in between: one write per step.
        std::fprintf(stderr, "\b%c", spinner[counter % 4]);
        return;
    }
    std::size_t n = static_cast<std::size_t>(progress_len);
    if (n + 2 > sizeof progress_buf) {
        progress_flush();
        n = 0;
    }
    progress_buf[n] = '\b';
    progress_buf[n + 1] = spinner[counter % 4];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    progress_len = static_cast<std::sig_atomic_t>(n + 2);
    if (progress_tty < 0) progress_tty = isatty(2) ? 1 : 0;
    if (progress_tty) {
        const long now = monotonic_ns();
        if (n == 0) progress_since_ns = now;
        else if (now - progress_since_ns > 100000000L) progress_flush();
    }
}

void progress_guard_signals() {
    static const int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                   SIGABRT, SIGTRAP, SIGSYS};
    for (int sig : kSignals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction on {};
        on.sa_handler = progress_on_signal;
        sigemptyset(&on.sa_mask);
        sigaction(sig, &on, nullptr);
    }
}

void progress_advance() {
    progress_step(progress_counter);
    ++progress_counter;
}

void stamp_logfile(int argc, char** argv) {
    if (!sw.write_log) return;
    std::FILE* fp = open_logfile();
    // Waiting does not help against a link.
    for (int attempt = 1; !fp && errno != ELOOP && attempt <= 10; ++attempt) {
        sleep(1);
        fp = open_logfile();
    }
    if (!fp) {
        log_cannot_write();
        return;
    }
    std::time_t now = std::time(nullptr);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H:%M:%S ", std::localtime(&now));
    std::fputs(stamp, fp);
    std::fputs(progname.c_str(), fp);
    for (int i = 1; i < argc; ++i) std::fprintf(fp, " %s", argv[i]);
    std::fputs("\n", fp);
    std::fclose(fp);
}
