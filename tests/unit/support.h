#pragma once
// Helpers shared by the unit tests.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Regex that matches the text literally, so death-test messages are checked byte for byte.
inline std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Caps the address space a little above what the process already uses, so a
// large scratch request fails the way an exhausted machine would.
inline void cap_address_space() {
    long pages = 0;
    if (std::FILE* fp = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(fp, "%ld", &pages) != 1) pages = 0;
        std::fclose(fp);
    }
    rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (64L << 20);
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
