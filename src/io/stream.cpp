// Row-by-row reading of a series of any length, for --WHOLE.
#include "io/stream.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"

namespace {

// Selects the extra line after the row message; ROW_LAYOUT adds none.
enum RowFault { ROW_LAYOUT, ROW_CHARACTER, ROW_NOT_FINITE };

// The message read_series gives, with a row number that may pass 2^31.
[[noreturn]] void bad_stream_row(const RowStream& s, long row, RowFault fault) {
    report_msg("PANIC: Bad datafile: %s  Datarow:%ld\a\n", s.name, row);
    if (fault == ROW_CHARACTER) report_msg("Data character error.\n");
    if (fault == ROW_NOT_FINITE) report_msg("Data value not finite.\n");
    location_line(s.mask ? SITE_BAD_MASK_ROW : SITE_BAD_DATA_ROW);
    fatal_exit(5);
}

void check_stream(const RowStream& s) {
    // Only a read error ends the run here, with code 4; a plain end of file returns quietly.
    if (!std::ferror(s.fp)) return;
    report_msg(s.mask ? "PANIC: Can not find/open maskfile: %s\n\n" : "PANIC: Can not find/open file: %s\n\n", s.name);
    fatal_exit(4);
}

}  // namespace

void stream_begin(RowStream* s) {
    s->rows = 0;
    s->declared = 0;
    s->ncols = 1;
    s->ncols_fixed = 0;
    if (!sw.oldformat && !s->mask) {
        // The reader's global is cleared before the header, so a header read starts from no fixed
        // layout.
        ncols_fixed = 0;
        s->declared = read_header(s->fp);
        check_stream(*s);
    }
}

bool stream_next(RowStream* s, float* v) {
    static std::vector<float> row(kMaxDil);
    // The stream's own layout is swapped into the reader's globals for the read and saved back
    // after it, so data and mask streams can alternate.
    ncols = s->ncols;
    ncols_fixed = s->ncols_fixed;
    // A mask's comment lines do not name the data's results.
    const std::string comment = s->mask ? frec.commentline : std::string();
    const int res = read_row(row, s->fp);
    if (s->mask) frec.commentline = comment;
    s->ncols = ncols;
    s->ncols_fixed = ncols_fixed;
    if (res == 0) {
        check_stream(*s);
        return false;
    }
    const long r = s->rows;
    if (r == 0 && !s->mask && sw.copy_comment && frec.resfp) std::fputs(frec.commentline.c_str(), frec.resfp);
    // res is the 1-based column the sample came from: 2 is the standard layout, and any other
    // positive column is reported once, at the first row.
    if (r == 0 && res > 0 && res != 2 && sw.quiet == 0) {
        progress_flush();
        std::fprintf(stderr, "INFO: Non standard datafile. Reading data from column %d. File: %s\n", res, s->name);
    }
    progress_step(r);
    // Row numbers are 1-based (r + 1); -2 means a character fault, and any other negative means a
    // layout fault.
    if (res < 0) bad_stream_row(*s, r + 1, res == -2 ? ROW_CHARACTER : ROW_LAYOUT);
    const float sample = row[static_cast<std::size_t>(res - 1)];
    if (!std::isfinite(sample)) bad_stream_row(*s, r + 1, ROW_NOT_FINITE);
    *v = sample;
    ++s->rows;
    return true;
}
