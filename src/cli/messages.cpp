#include "cli/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli/params.h"
#include "io/filerec.h"

long progress_counter = 0;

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
    std::fprintf(stderr, "\nINFO: Can not write to logfile: %s\n", ext_table[EXT_LOG]);
}

}  // namespace

int report_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Text text;
    vformat(&text, fmt, ap);
    va_end(ap);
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
    if (sw.debug > 3) std::fprintf(stderr, "Reserving %ld bytes memory.\n", bytes);
}

void location_line(int location) {
    std::fprintf(stderr, "File:%s Line:%d\n", "main", location);
}

[[noreturn]] void fatal_exit(int status) {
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

void progress_step(long counter) {
    static const char spinner[] = ".oOo";
    if (sw.quiet <= 1) std::fprintf(stderr, "\b%c", spinner[counter % 4]);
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
