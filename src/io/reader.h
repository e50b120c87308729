#pragma once
#include <cstdio>
#include <vector>

// Reader state, per thread.
extern thread_local constinit int ncols;      // column count of the fixed row layout (initially 1)
extern thread_local constinit int ncols_fixed;   // fixed by the first data row of the current series; 0 when not
extern thread_local constinit int ndeclared;   // count from the point-count line
extern thread_local constinit int nrows;   // rows stored for the current series

// Rows a series may hold: the capacity of data and maskdata.
constexpr int kMaxRows = 131072;

enum SeriesKind { SERIES_DATA, SERIES_MASK };

// Opens a data or mask file for reading; null when it cannot be opened or
// is a directory.
std::FILE* open_series(const char* name);

// Reads up to and including the next data row into values (followed by a 0);
// values grows as needed, so a row of any width fits.
// Returns the count of numbers, 0 at the end of the series, -1 on a change of
// column count, -2 on a character that is not allowed.
int read_row(std::vector<float>& values, std::FILE* stream);

// Reads comment lines and the point-count line; returns the declared count.
int read_header(std::FILE* stream);

// Reads rows until the series ends, one sample (the row's last number) per row.
// Ends the run on a bad row or too many rows. Returns nrows.
int read_series(std::FILE* stream, float* target, const char* name, SeriesKind kind);

// A data file's header, rows and their checks, and with --MASKFN= the mask
// file. Obtains data (and maskdata); writes frec().commentline, ndeclared,
// nrows and (--CHECKSIZE) npoints; with T copies the comment line into the
// open .sis. The mask is read through frec().datafp, which then holds it.
void read_data_and_mask();
