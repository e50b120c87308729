#pragma once
#include <cstdio>
#include <string>

// The per-file record of the pipeline.
struct FileRecord {
    std::string filename;     // current data-file argument; empty before the first
    std::string resname;      // name of the result file being written
    std::string commentline;  // comment line of the data file, with its line feed
    std::FILE* datafp = nullptr;
    std::FILE* resfp = nullptr;
};
// The process's record, and the one of this thread: the helpers of a batch
// (separation/batch.cpp) work on files of their own. A pointer per thread,
// not a record: a thread's record with a destructor would cost memory to
// register at its first use, which may be missing then.
extern FileRecord process_frec;
extern thread_local constinit FileRecord* thread_frec;
inline FileRecord& frec() { return thread_frec ? *thread_frec : process_frec; }

// Result name: argument with everything from the last '.' of its last path
// component replaced by ext (or ext appended when there is no '.' there).
std::string result_name(const std::string& arg, const char* ext);
// Kurtosis file name: the same, cut at the FIRST '.' of the last component.
std::string kurtosis_name(const std::string& arg, const char* ext);
