#include "cli/params.h"

#include <cstdio>
#include <cstdlib>

#include "cli/messages.h"

const char* const ext_table[10] = {".sdv", ".sis", ".siw", ".kto", ".kts",
                                   ".ktw", ".frq", ".ts",  ".hw",  "logfile"};

Params params;
Switches sw;
std::array<uint8_t, kMaxDil> dilzero{};
int xused = 0;
float w0_over_2pi = 0.0f;

std::string progname;
std::string switch_text;
long start_time = 0;

std::size_t find_switch(char c) { return switch_text.find(c); }

bool flag_given(char c) {
    std::size_t pos = find_switch(c);
    return pos != std::string::npos && (pos + 1 >= switch_text.size() || switch_text[pos + 1] != '-');
}

void read_switches() {
    // TODO(front end): letter switches, checks, mirror growth, derived constants.
    params.nfft = 2 * params.npoints;
    w0_over_2pi = params.w0 / twopi;
}
