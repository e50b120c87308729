// Data and mask file reader: header, data rows, row-count checks.
#include "io/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/hints.h"
#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "memory/workarrays.h"

thread_local constinit int ncols = 1;
thread_local constinit int ncols_fixed = 0;
thread_local constinit int ndeclared = 0;
thread_local constinit int nrows = 0;

namespace {

constexpr int kRowBuffer = 10240;    // a longer line's rest is read as the next line
constexpr int kHeaderBuffer = 100;

bool allowed_in_row(unsigned char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '+' ||
           c == ',' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

bool starts_number(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One value of a row, as sscanf("%f") reads it. The plain shapes of a number
// go through from_chars, which rounds correctly as the strtof inside sscanf
// does, so the floats are identical; any other shape, what follows a number
// that sscanf might read on, and values out of range take sscanf itself.
bool scan_value(const char* p, float* v) {
    if (*p == '\0') return false;  // sscanf's EOF
    const char* s = p;
    if (*s == '-') ++s;
    const char* digits = s;
    while (is_digit(*s)) ++s;
    long count = s - digits;
    if (*s == '.') {
        const char* frac = ++s;
        while (is_digit(*s)) ++s;
        count += s - frac;
    }
    bool plain = count > 0;
    if (plain && (*s == 'e' || *s == 'E')) {
        ++s;
        if (*s == '+' || *s == '-') ++s;
        const char* exp = s;
        while (is_digit(*s)) ++s;
        plain = s > exp;
    }
    if (plain && *s != '.' && *s != 'e' && *s != 'E' && *s != '+' && *s != '-') {
        const auto res = std::from_chars(p, s, *v, std::chars_format::general);
        if (res.ec == std::errc{} && res.ptr == s) return true;
    }
    return std::sscanf(p, "%f", v) == 1;
}

const char* skip_to_number(const char* p) {
    while (*p && !starts_number(*p)) ++p;
    return p;
}

void store(std::vector<float>& values, std::size_t at, float v) {
    if (values.size() <= at) values.resize(at + 1);
    values[at] = v;
}

enum RowFault { ROW_LAYOUT, ROW_CHARACTER, ROW_NOT_FINITE };

// The line read_row read last, kept for the message on a bad row.
thread_local char row_line[kRowBuffer];

[[noreturn]] void bad_row(const char* name, int row, RowFault fault, int location) {
    report_msg("PANIC: Bad datafile: %s  Datarow:%d\a\n", name, row);
    if (fault == ROW_CHARACTER) report_msg("Data character error.\n");
    if (fault == ROW_NOT_FINITE) report_msg("Data value not finite.\n");
    location_line(location);
    hint_row_text(row_line);
    fatal_exit(5);
}

// A read error (an I/O error, a directory) ends the run like a file that
// cannot be opened, not like the end of the data.
void check_read(std::FILE* stream, const char* name, SeriesKind kind) {
    if (!std::ferror(stream)) return;
    const int err = errno;
    report_msg(kind == SERIES_DATA ? "PANIC: Can not find/open file: %s\n\n" : "PANIC: Can not find/open maskfile: %s\n\n",
               name);
    hint_system_reason(err);
    fatal_exit(4);
}

}  // namespace

std::FILE* open_series(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || S_ISDIR(st.st_mode)) {
        const int err = stated ? EISDIR : errno;  // the reason the message gives
        close(fd);
        errno = err;
        return nullptr;
    }
    std::FILE* fp = fdopen(fd, "r");
    if (!fp) {
        close(fd);
        fail_alloc("scratch %ld", static_cast<long>(sizeof(std::FILE)), 0);
    }
    return fp;
}

int read_row(std::vector<float>& values, std::FILE* stream) {
    char* line = row_line;
    int count = 0;
    bool have_line = std::fgets(line, kRowBuffer, stream) != nullptr;

    if (have_line && std::strchr(line, '!')) {
        // Only the first comment line before the layout is fixed names the file.
        if (ncols_fixed == 0) frec().commentline = line;
        do {
            have_line = std::fgets(line, kRowBuffer, stream) != nullptr;
        } while (have_line && std::strchr(line, '!'));
    }

    if (have_line) {
        for (const char* c = line; *c; ++c)
            if (!allowed_in_row(static_cast<unsigned char>(*c))) return -2;

        const char* p = skip_to_number(line);
        float v;
        while (scan_value(p, &v)) {
            store(values, static_cast<std::size_t>(count), v);
            ++count;
            while (*p && *p != ',' && *p != ' ' && *p != '\t') ++p;
            p = skip_to_number(p);
        }
    }
    store(values, static_cast<std::size_t>(count), 0.0f);

    if (count != ncols && ncols_fixed != 0 && count != 0) {
        progress_flush();
        stream_text(stderr, "\nstr:%s%d!=%d\n", line, count, ncols);
        return -1;
    }
    if (ncols_fixed == 0) {
        ncols = count;
        ncols_fixed = count;
    }
    return count;
}

int read_header(std::FILE* stream) {
    char line[kHeaderBuffer];
    bool first = true;
    for (;;) {
        // A file that ends before its count line declares nothing; the
        // too-few check then ends the run.
        if (!std::fgets(line, sizeof line, stream)) return 0;
        if (sw.debug) std::fprintf(stdout, "(%s)\n", line);
        bool comment = std::strchr(line, '!') != nullptr;
        if (first && comment) frec().commentline = line;
        first = false;
        if (!comment) break;
    }
    int declared = to_int(line);
    if (sw.debug) std::fprintf(stdout, "Number of filepoints: %d\n", declared);
    return declared;
}

namespace {

// The reader's own row array per thread (no destructor to register: see Held).
thread_local constinit std::vector<float>* reader_row = nullptr;
void release_reader_row() {
    delete reader_row;
    reader_row = nullptr;
}
const ThreadRecordRelease reader_row_release(release_reader_row);

}  // namespace

int read_series(std::FILE* stream, float* target, const char* name, SeriesKind kind) {
    // The reader's own row array grows with the row, so a row of any width fits.
    if (!reader_row) reader_row = new std::vector<float>(kMaxDil);
    std::vector<float>& row = *reader_row;
    int r = 0;
    progress_counter = 0;
    for (;;) {
        int res = read_row(row, stream);
        if (res == 0) break;
        if (r == 0 && kind == SERIES_DATA && sw.copy_comment && frec().resfp)
            std::fputs(frec().commentline.c_str(), frec().resfp);
        if (r == 0 && res > 0 && res != 2 && sw.quiet == 0) {
            progress_flush();
            stream_text(stderr, "INFO: Non standard datafile. Reading data from column %d. File: %s\n",
                         res, name);
        }
        progress_step(r);
        const int location = kind == SERIES_DATA ? SITE_BAD_DATA_ROW : SITE_BAD_MASK_ROW;
        if (res < 0) bad_row(name, r + 1, res == -2 ? ROW_CHARACTER : ROW_LAYOUT, location);
        if (r > kMaxRows - 1) {
            report_msg(kind == SERIES_DATA
                           ? "PANIC: Too many datapoints: %d  Start: %d  Number: %d  File: %s\a\n"
                           : "PANIC: Too many datapoints: %d  Start: %d  Number: %d  maskFile: %s\a\n",
                       r + 1, params.nskip, params.npoints, name);
            fatal_exit(5);
        }
        const float sample = row[static_cast<std::size_t>(res - 1)];
        // "%f" reads a number beyond the single range as inf: no series holds it.
        if (!std::isfinite(sample)) bad_row(name, r + 1, ROW_NOT_FINITE, location);
        target[r] = sample;
        ++r;
    }
    check_read(stream, name, kind);
    nrows = r;
    // Later steps of the file continue the spinner from here.
    progress_counter = r;
    return r;
}

namespace {

// Ends the run when a series has fewer rows than the window needs, K + P
// (summed in a wider type: a large K must not wrap around).
void require_window(int rows, const char* name, SeriesKind kind) {
    if (static_cast<long long>(rows) >= static_cast<long long>(params.nskip) + params.preq) return;
    report_msg(kind == SERIES_DATA ? "PANIC: Too few datapoints: %d  Start: %d  Number: %d  File: %s\a\n"
                                   : "PANIC: Too few datapoints: %d  Start: %d  Number: %d  maskFile: %s\a\n",
               rows, params.nskip, params.npoints, name);
    hint_window_rows(rows);
    fatal_exit(5);
}

}  // namespace

void read_data_and_mask() {
    const char* fname = frec().filename.c_str();
    if (!sw.oldformat) {
        ndeclared = read_header(frec().datafp);
        check_read(frec().datafp, fname, SERIES_DATA);
    }

    note_alloc(4L * kMaxRows);
    data = obtain<float>(kMaxRows, "data %ld", SITE_DATA);
    ncols_fixed = 0;
    read_series(frec().datafp, data.get(), fname, SERIES_DATA);

    if (sw.checksize) {
        if (nrows > params.npoints) {
            report_msg("PANIC: Datafilesize is bigger than given switch -P: %d > %d  File: %s\a\n", nrows,
                       params.npoints, fname);
            fatal_exit(5);
        }
        // Under --MIRROR the padded layout is fixed by P and the margin, so
        // only the plain layout takes its length from the file. The window
        // still needs P rows, so a shorter file ends on the too-few check.
        if (!sw.mirror) params.npoints = nrows;
    }
    progress_flush();
    if (sw.quiet == 0) {
        if (sw.checksize)
            stream_text(stderr, "\nP:%d\n", params.npoints);
        else
            stream_text(stderr, "\n");
    }
    if (!sw.oldformat && nrows != ndeclared)
        stream_text(stderr,
                     "INFO: Not correct no. of datapoints: %d:%d  Start: %d  File: %s\n"
                     "If the datafile does not have no. of datapoints on the first line use swith -O.\n",
                     nrows, ndeclared, params.nskip, fname);
    require_window(nrows, fname, SERIES_DATA);

    if (!sw.psf) return;
    const char* mname = params.maskfn.c_str();
    note_alloc(4L * kMaxRows);
    maskdata = obtain<float>(kMaxRows, "maskdata %ld", SITE_MASKDATA);
    if (frec().datafp) std::fclose(frec().datafp);
    frec().datafp = open_series(mname);
    if (!frec().datafp) {
        const int err = errno;
        report_msg("PANIC: Can not find/open maskfile: %s\n\n", mname);
        hint_system_reason(err);
        hint_mask_case(mname);
        fatal_exit(4);
    }
    ncols_fixed = 0;
    require_window(read_series(frec().datafp, maskdata.get(), mname, SERIES_MASK), mname, SERIES_MASK);
}
