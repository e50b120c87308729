/*
 * Derives result and kurtosis file names from a data-file argument, and defines the process record
 * and the per-thread pointer that frec() chooses between.
 */
#include "io/filerec.h"

FileRecord process_frec;
thread_local constinit FileRecord* thread_frec = nullptr;

namespace {

// Where the last path component begins: names never reach into directories.
std::size_t base_start(const std::string& arg) {
    const std::size_t slash = arg.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string result_name(const std::string& arg, const char* ext) {
    std::string name = arg;
    const std::size_t dot = name.rfind('.');
    // A dot inside a directory is ignored: with ext .x, both d.1/run.dat and d.1/run give
    // d.1/run.x.
    if (dot != std::string::npos && dot >= base_start(name)) name.erase(dot);
    return name + ext;
}

std::string kurtosis_name(const std::string& arg, const char* ext) {
    std::string name = arg;
    const std::size_t dot = name.find('.', base_start(name));
    if (dot != std::string::npos) name.erase(dot);
    return name + ext;
}
