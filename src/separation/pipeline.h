#pragma once

// Walks the arguments and processes every data file in command-line order.
void run_pipeline(int argc, char** argv);

// After both reconstructions: ends the run (status 5) when both signals are
// all zero for a data window that is not constant.
void check_not_vanished();

// Whether the run transforms more than once: more than one data file, a
// mask, or the re-transforms of the kurtosis files (H, L).
bool several_transforms(int argc, char** argv);
