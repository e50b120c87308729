#include "cli/messages.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cli/params.h"
#include "io/filerec.h"

long progress_counter = 0;

namespace {

// Formats into a string of whatever length the message needs, so a long
// file name never truncates or overflows a message.
std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int len = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (len <= 0) return std::string();
    std::vector<char> buf(static_cast<std::size_t>(len) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    return std::string(buf.data(), static_cast<std::size_t>(len));
}

void log_cannot_write() {
    std::fprintf(stderr, "\nINFO: Can not write to logfile: %s\n", ext_table[EXT_LOG]);
}

}  // namespace

int report_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    if (sw.write_log) {
        std::FILE* fp = std::fopen(ext_table[EXT_LOG], "a+");
        if (fp) {
            std::fprintf(fp, "File:%s  %s", frec.filename.c_str(), text.c_str());
            std::fclose(fp);
        } else {
            log_cannot_write();
        }
    }
    std::fputs("\n", stderr);
    std::fputs(text.c_str(), stderr);
    return static_cast<int>(text.size());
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
    std::string label = label_fmt;
    // The label carries exactly one %ld for the byte count.
    std::size_t pos = label.find("%ld");
    if (pos != std::string::npos) label.replace(pos, 3, std::to_string(bytes));
    report_msg("%s", label.c_str());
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
    std::FILE* fp = std::fopen(ext_table[EXT_LOG], "a+");
    for (int attempt = 1; !fp && attempt <= 10; ++attempt) {
        sleep(1);
        fp = std::fopen(ext_table[EXT_LOG], "a+");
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
