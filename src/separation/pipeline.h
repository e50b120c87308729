#pragma once

// Walks the arguments and processes every data file in command-line order.
void run_pipeline(int argc, char** argv);

// Whether the run transforms more than once: more than one data file, a
// mask, or the re-transforms of the kurtosis files (H, L).
bool several_transforms(int argc, char** argv);
