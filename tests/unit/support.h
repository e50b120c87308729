#pragma once
// Helpers shared by the unit tests.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "memory/workarrays.h"
#include "separation/reconstruct.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "wavelet/condition.h"

// Every process-wide record back to its state at program start: the run
// records, the -X list, the per-file record (its streams closed), the
// reader's, selections' and conditioning's values, the scale tables, and
// every work array released. Each test starts from here and sets what it needs.
inline void reset_run_state() {
    sw = Switches{};  // first: the release below prints at debug levels
    MajorClean();     // the work arrays, data, maskdata and the file streams
    sdev.reset();
    rows_allocated = 0;
    params = Params{};
    dilzero.fill(0);
    xused = 0;
    alpha_given = false;
    w0_over_2pi = 0.0f;
    progname.clear();
    switch_text.clear();
    start_time = 0;
    frec = FileRecord{};
    progress_counter = 0;
    ncols = 1;
    ncols_fixed = 0;
    ndeclared = 0;
    nrows = 0;
    datamean = maskmax = thr_mask = 0.0f;
    nmin = nmax = -1;
    wmax = wmin = thr_high = thr_low = minv = 0.0f;
    strong_fill = weak_fill = Cpx{0.0f, 0.0f};
    smax = smin = 0.0f;
    std::fill(std::begin(scales), std::end(scales), 0.0f);
    std::fill(std::begin(wfreq), std::end(wfreq), 0.0f);
    std::fill(std::begin(histl), std::end(histl), 0u);
}

// Regex that matches the text literally, so death-test messages are checked byte for byte.
inline std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Caps the address space a little (headroom bytes) above what the process
// already uses, so a large request fails the way an exhausted machine would.
inline void cap_address_space(long headroom = 64L << 20) {
    long pages = 0;
    if (std::FILE* fp = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(fp, "%ld", &pages) != 1) pages = 0;
        std::fclose(fp);
    }
    rlim_t cap = static_cast<rlim_t>(pages) * 4096 + static_cast<rlim_t>(headroom);
    rlimit lim{cap, cap};
    setrlimit(RLIMIT_AS, &lim);
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh working directory for one test (the logfile lands there), left and
// removed again at the end.
struct ScratchDir {
    std::filesystem::path old_cwd, dir;
    bool enter(const char* prefix) {
        old_cwd = std::filesystem::current_path();
        std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
        if (!mkdtemp(tmpl.data())) return false;
        dir = tmpl;
        std::filesystem::current_path(dir);
        return true;
    }
    void leave() {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
};
