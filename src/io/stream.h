#pragma once
#include <cstdio>

// A data or mask series read row by row, never held whole: the header, then
// one sample per call. The checks are those of read_series (layout,
// characters, finite values), with the row named by its number counted from
// the first data row of the file, whatever its length.
struct RowStream {
    std::FILE* fp = nullptr;
    const char* name = "";
    bool mask = false;   // messages name a mask file
    long rows = 0;       // data rows read so far (skipped ones included)
    long declared = 0;   // the point-count line's count (0 under switch O)
    // The column layout of this stream (the reader's ncols, ncols_fixed),
    // kept apart so that a data and a mask stream can be read in turns.
    int ncols = 1;
    int ncols_fixed = 0;
};

// Reads the header (unless switch O) of a stream just opened. A mask file
// has none: its rows are read from the first, as the one-window run reads them.
void stream_begin(RowStream* s);
// The next sample into *v; false at the end of the series. Ends the run on a
// bad row or a read error.
bool stream_next(RowStream* s, float* v);
