#include "fuzz_support.h"

#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"

// Linked with -Wl,--wrap=_Z10fatal_exiti: every call of fatal_exit(int) from
// the program's objects lands here.
[[noreturn]] void wrapped_fatal_exit(int status) { throw FatalEnd{status}; }
extern "C" [[noreturn]] void __wrap__Z10fatal_exiti(int status) { wrapped_fatal_exit(status); }

void reset_run_state() {
    params = Params{};
    sw = Switches{};
    sw.write_log = 0;
    sw.quiet = 3;
    dilzero.fill(0);
    xused = 0;
    alpha_given = false;
    switch_text.clear();
    progname.clear();
    frec.filename.clear();
    ncols = 1;
    ncols_fixed = 0;
    nrows = 0;
    ndeclared = 0;
}
