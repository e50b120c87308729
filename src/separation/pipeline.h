#pragma once
#include <string>
#include <vector>

// Walks the arguments and processes every data file in command-line order.
void run_pipeline(int argc, char** argv);

// Whether the run transforms more than once: more than one data file, a
// mask, or the re-transforms of the kurtosis files (H, L).
bool several_transforms(int argc, char** argv);

// Whether the argument names a result of an earlier run rather than data.
bool is_ignored(const char* arg);

// Whether the argument is no data file to process: a switch, or a result
// (which is announced as ignored on stderr).
bool skip_argument(const char* arg);

// Every result file name a data file's run may write.
std::vector<std::string> result_names(const std::string& arg);

// The whole road of one data file: opens it, separates it, writes and
// commits its result set, releases it.
void process_file(const char* arg);
