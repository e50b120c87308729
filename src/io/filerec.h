#pragma once
#include <cstdio>
#include <string>

// The per-file record of the pipeline, one per thread (the helpers of a
// batch work on files of their own).
struct FileRecord {
    std::string filename;     // current data-file argument; empty before the first
    std::string resname;      // name of the result file being written
    std::string commentline;  // comment line of the data file, with its line feed
    std::FILE* datafp = nullptr;
    std::FILE* resfp = nullptr;
};
extern thread_local FileRecord frec;

// Result name: argument with everything from the last '.' of its last path
// component replaced by ext (or ext appended when there is no '.' there).
std::string result_name(const std::string& arg, const char* ext);
// Kurtosis file name: the same, cut at the FIRST '.' of the last component.
std::string kurtosis_name(const std::string& arg, const char* ext);
