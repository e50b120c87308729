#pragma once
// Shared by the fuzz targets: the program's one fatal path becomes an
// exception here (the link wraps fatal_exit), so a fatal end is an ordinary
// outcome of an input and the fuzzer goes on with the next one.
struct FatalEnd {
    int status;
};

// Fresh run state: default switches, no logfile, no output of progress.
void reset_run_state();
