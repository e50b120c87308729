// Fuzz target: the argument scan and the switch reading on any argument list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/params.h"
#include "cli/scan.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    reset_run_state();
    // One argument per line; a data-file argument keeps the help pager out.
    std::vector<std::string> words{"kelvor"};
    std::string cur;
    for (std::size_t i = 0; i < size && words.size() < 32; ++i) {
        if (bytes[i] == '\n') {
            words.push_back(cur);
            cur.clear();
        } else if (bytes[i] != 0) {
            cur += static_cast<char>(bytes[i]);
        }
    }
    if (!cur.empty()) words.push_back(cur);
    words.push_back("x.dat");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    try {
        start_up(static_cast<int>(words.size()), argv.data());
        read_switches();
    } catch (const FatalEnd&) {
    }
    return 0;
}
