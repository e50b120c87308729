/*
 * Prints the help's block on switches beyond the classic set: a fixed table of switch and text
 * pairs, written in table order under one heading. Each entry's text carries its own inner line
 * breaks, and print_extensions adds the blank line before it and the line end after it.
 */
#include "cli/extensions.h"

namespace {

// One entry per switch: the switch, then its lines. A switch added later
// gets its own entry here.
struct Extension {
    // The switch as the help shows it, with its argument's form ("--SIGNIF=p").
    const char* name;
    // Lines joined by '\n', with no final line end: print_extensions writes that.
    const char* text;
};

// The help lists the entries in this order.
const Extension kExtensions[] = {
    {"-#n", "quiet level: 1 and 2 print less, 3 nothing but errors on the\n"
            "terminal (the logfile still gets every message)."},
    {"--SCALOGRAM", "also writes the moduli of the coefficients (.scl.npy) and\n"
                    "their description (.scl.json)."},
    {"--LOGINT", "integrates over the scales in ln s on the transform's own\n"
                 "scales, at unit gain: within 1% for periods of 6 to P/8 samples\n"
                 "where sigma*w0 is 5 or more and the scales are dense enough,\n"
                 "F-1 >= sigma*w0*ln(P/8)/1.5 (F 17 at P 1024, F 31 at P 65536 with\n"
                 "the default M and E). Not exact on the octaves of switch Y."},
    {"--SPLINEINT", "keeps the classic resampled integral over the scales, for\n"
                    "comparison with earlier results. Without it a run whose classic\n"
                    "integral is more than 10% off unit gain for periods of 6 to P/8\n"
                    "samples, where --LOGINT is within 1%, uses --LOGINT and says so.\n"
                    "--LOGINT and --SPLINEINT together are refused."},
    {"--SIGNIF=p", "thresholds per scale from a noise background instead of V:\n"
                   "a coefficient is strong where its modulus exceeds what the\n"
                   "background reaches with probability 1-p (0 < p < 1). -W gives a\n"
                   "second, lower level. Not with -V or --MASKFN=."},
    {"--NOISE=RED|WHITE", "the background of --SIGNIF=: first-order autoregressive\n"
                          "(RED, the default) or white noise, with the window's variance."},
    {"--ALPHA=a", "the lag-1 coefficient of the red background (0 <= a < 1)\n"
                  "instead of its estimate from the window."},
};

}  // namespace

void print_extensions(std::FILE* out) {
    std::fputs("\nExtensions of this version:\n", out);
    // "--ALPHA=a" prints as a blank line, then "--ALPHA=a the lag-1 coefficient…", its second line
    // and "\n".
    for (const Extension& e : kExtensions) std::fprintf(out, "\n%s %s\n", e.name, e.text);
}
