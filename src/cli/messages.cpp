#include "cli/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "cli/params.h"
#include "io/filerec.h"

thread_local long progress_counter = 0;
thread_local LibrarySink* library_sink = nullptr;
thread_local Journal* journal = nullptr;
void (*before_exit)() = nullptr;

Journal::~Journal() {
    for (Stream& s : streams) {
        if (!s.closed && s.fp) std::fclose(s.fp);
        std::free(s.bytes);
    }
}

void Journal::keep_progress() {
    if (progress.empty()) return;
    steps.emplace_back([counters = std::move(progress)] {
        for (char c : counters) progress_step(c - '0');
    });
    progress.clear();
}

void Journal::keep(std::function<void()> step) {
    keep_progress();
    steps.push_back(std::move(step));
}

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

// The logfile for appending ("a+"), never through a link, and only as a
// regular file: a link, or a FIFO or device that could block the run, is a
// logfile that cannot be written (errno ELOOP: waiting does not help).
std::FILE* open_logfile() {
    const int fd =
        open(ext_table[EXT_LOG], O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = ELOOP;
        return nullptr;
    }
    std::FILE* fp = fdopen(fd, "a+");
    if (!fp) {
        close(fd);
        errno = ENOMEM;
    }
    return fp;
}

// A name as the logfile holds it: control bytes (a line feed above all)
// escaped, so that no name can begin a line of its own. Writes the first n
// bytes of text when fp is given; returns the length written (or to write).
// No heap: this serves the out-of-memory report as well.
std::size_t put_escaped(std::FILE* fp, const char* text, std::size_t n) {
    std::size_t len = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); n > 0 && *c; ++c, --n) {
        char code[8] = {static_cast<char>(*c), '\0'};
        if (*c == '\n') std::memcpy(code, "\\n", 3);
        else if (*c == '\r') std::memcpy(code, "\\r", 3);
        else if (*c == '\t') std::memcpy(code, "\\t", 3);
        else if (*c < 0x20 || *c == 0x7F) std::snprintf(code, sizeof code, "\\x%02X", *c);
        len += std::strlen(code);
        if (fp) std::fputs(code, fp);
    }
    return len;
}

void put_escaped(std::FILE* fp, const char* text) { put_escaped(fp, text, static_cast<std::size_t>(-1)); }

// One conversion of vfprintf's with its arguments taken from ap; a string
// argument written escaped and padded by hand (width and precision in bytes,
// as printf counts them).
const char* log_conversion(std::FILE* fp, const char* p, va_list* ap) {
    const char* const start = p++;  // at the '%'
    bool left = false;
    while (*p && std::strchr("-+ #0", *p)) left = left || *p++ == '-';
    int stars[2], nstars = 0, width = 0, prec = -1;
    if (*p == '*') {
        width = stars[nstars++] = va_arg(*ap, int);
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        prec = 0;
        if (*++p == '*') {
            prec = stars[nstars++] = va_arg(*ap, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
        }
    }
    int longs = 0;
    bool size = false, long_double = false;
    for (; *p && std::strchr("hlzjtL", *p); ++p) {
        longs += *p == 'l';
        size = size || *p == 'z' || *p == 'j' || *p == 't';
        long_double = long_double || *p == 'L';
    }
    const char conv = *p ? *p++ : '\0';
    if (conv == 's') {
        if (width < 0) left = true, width = -width;
        const char* text = va_arg(*ap, const char*);
        const std::size_t n = prec >= 0 ? static_cast<std::size_t>(prec) : static_cast<std::size_t>(-1);
        const std::size_t shown = put_escaped(nullptr, text, n);
        const std::size_t pad = static_cast<std::size_t>(width) > shown ? static_cast<std::size_t>(width) - shown : 0;
        for (std::size_t i = 0; !left && i < pad; ++i) std::fputc(' ', fp);
        put_escaped(fp, text, n);
        for (std::size_t i = 0; left && i < pad; ++i) std::fputc(' ', fp);
        return p;
    }
    char form[64];
    const std::size_t len = static_cast<std::size_t>(p - start);
    if (len >= sizeof form) return p;
    std::memcpy(form, start, len);
    form[len] = '\0';
    char out[512];
    const auto put = [&](auto value) {
        if (nstars == 0) std::snprintf(out, sizeof out, form, value);
        else if (nstars == 1) std::snprintf(out, sizeof out, form, stars[0], value);
        else std::snprintf(out, sizeof out, form, stars[0], stars[1], value);
        std::fputs(out, fp);
    };
    if (std::strchr("diouxXc", conv) && conv) {
        if (size) put(va_arg(*ap, std::size_t));
        else if (longs >= 2) put(va_arg(*ap, long long));
        else if (longs == 1) put(va_arg(*ap, long));
        else put(va_arg(*ap, int));
    } else if (std::strchr("fFeEgGaA", conv) && conv) {
        if (long_double) put(va_arg(*ap, long double));
        else put(va_arg(*ap, double));
    } else if (conv == 'p') {
        put(va_arg(*ap, void*));
    }
    return p;
}

// A message as the logfile holds it: as formatted, but with the control
// bytes of every string argument (names, as a rule) escaped.
void log_format(std::FILE* fp, const char* fmt, va_list ap) {
    va_list args;
    va_copy(args, ap);
    for (const char* p = fmt; *p;) {
        if (*p == '%' && p[1] == '%') {
            std::fputc('%', fp);
            p += 2;
        } else if (*p == '%') {
            p = log_conversion(fp, p, &args);
        } else {
            std::fputc(*p++, fp);
        }
    }
    va_end(args);
}

void log_cannot_write() {
    progress_flush();
    std::fprintf(stderr, "\nINFO: Can not write to logfile: %s\n", ext_table[EXT_LOG]);
}

// The logfile line of a message, as report_msg appends it, for a journal.
std::string log_line(const char* fmt, va_list ap) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* fp = open_memstream(&bytes, &size);
    if (!fp) throw std::bad_alloc();
    std::fputs("File:", fp);
    put_escaped(fp, frec().filename.c_str());
    std::fputs("  ", fp);
    log_format(fp, fmt, ap);
    std::fclose(fp);
    std::string line(bytes, size);
    std::free(bytes);
    return line;
}

// A message of report_msg (info: of report_info) kept in the thread's journal.
void keep_message(bool info, const Text& text, const char* fmt, va_list ap) {
    const bool log = sw.write_log != 0;
    std::string line = log ? log_line(fmt, ap) : std::string();
    const bool shown = !info || sw.quiet <= 2;
    journal->keep([info, log, shown, line = std::move(line), shown_text = std::string(text.str, text.len)] {
        progress_flush();
        if (log) {
            std::FILE* fp = open_logfile();
            if (fp) {
                std::fwrite(line.data(), 1, line.size(), fp);
                std::fclose(fp);
            } else if (!info || sw.quiet <= 2) {
                log_cannot_write();
            }
        }
        if (!shown) return;
        std::fputs("\n", stderr);
        std::fwrite(shown_text.data(), 1, shown_text.size(), stderr);
    });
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
    if (!library_sink && !journal) {
        std::vfprintf(stderr, fmt, ap);
        va_end(ap);
        return;
    }
    Text text;
    vformat(&text, fmt, ap);
    va_end(ap);
    if (journal) {
        journal->keep([kept = std::string(text.str, text.len)] { std::fwrite(kept.data(), 1, kept.size(), stderr); });
        return;
    }
    to_sink(text);
}

void stream_text(std::FILE* stream, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (!journal) {
        std::vfprintf(stream, fmt, ap);
        va_end(ap);
        return;
    }
    Text text;
    vformat(&text, fmt, ap);
    va_end(ap);
    journal->keep([stream, kept = std::string(text.str, text.len)] { std::fwrite(kept.data(), 1, kept.size(), stream); });
}

namespace {

// One message to wherever this run sends them. An INFO line (info) reaches
// stderr only at quiet levels 0-2; the logfile gets every message.
int deliver(bool info, const char* fmt, va_list ap) {
    if (!library_sink && !journal) progress_flush();
    Text text;
    va_list args;
    va_copy(args, ap);
    vformat(&text, fmt, args);
    va_end(args);
    if (library_sink) {
        to_sink(text);
        return static_cast<int>(text.len);
    }
    if (journal) {
        va_copy(args, ap);
        keep_message(info, text, fmt, args);
        va_end(args);
        return static_cast<int>(text.len);
    }
    const bool to_terminal = !info || sw.quiet <= 2;
    if (sw.write_log) {
        std::FILE* fp = open_logfile();
        if (fp) {
            std::fputs("File:", fp);
            put_escaped(fp, frec().filename.c_str());
            std::fputs("  ", fp);
            va_copy(args, ap);
            log_format(fp, fmt, args);
            va_end(args);
            std::fclose(fp);
        } else if (to_terminal) {
            log_cannot_write();
        }
    }
    if (!to_terminal) return static_cast<int>(text.len);
    std::fputs("\n", stderr);
    std::fwrite(text.str, 1, text.len, stderr);
    return static_cast<int>(text.len);
}

}  // namespace

int report_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int len = deliver(false, fmt, ap);
    va_end(ap);
    return len;
}

int report_info(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int len = deliver(true, fmt, ap);
    va_end(ap);
    return len;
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
    if (journal) {
        journal->keep([location] { location_line(location); });
        return;
    }
    progress_flush();
    std::fprintf(stderr, "File:%s Line:%d\n", "main", location);
}

[[noreturn]] void fatal_exit(int status) {
    if (library_sink) throw LibraryExit{status};
    if (journal) throw JournalExit{status};
    if (before_exit) {
        void (*stop)() = before_exit;
        before_exit = nullptr;
        stop();
    }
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
    if (journal) {
        journal->keep([] { progress_flush(); });
        return;
    }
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
    if (journal) {
        if (journal->cancelled && journal->cancelled->load(std::memory_order_relaxed)) throw JournalExit{-1};
        if (sw.quiet > 1) return;
        if (!sw.debug) {
            journal->progress += static_cast<char>('0' + counter % 4);
            return;
        }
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
    put_escaped(fp, progname.c_str());
    for (int i = 1; i < argc; ++i) {
        std::fputc(' ', fp);
        put_escaped(fp, argv[i]);
    }
    std::fputs("\n", fp);
    std::fclose(fp);
}
