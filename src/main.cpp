// Entry function: start-up, switches, work arrays, logfile stamp, the per-file
// pipeline and the closing lines, in that order.
#include <cstdlib>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"
#include "memory/workarrays.h"
#include "separation/pipeline.h"

int main(int argc, char** argv) {
    // First of all, so that every later end of the process releases the work arrays.
    std::atexit(MajorClean);
    // The labelled blocks end through fail_alloc where they are obtained; the
    // small rest (names, lines, row buffers) through this handler. Nothing
    // throws: at the tightest limits there is no memory for an exception.
    install_alloc_handler();
    start_up(argc, argv);
    read_switches();
    allocate_work_arrays();
    stamp_logfile(argc, argv);
    run_pipeline(argc, argv);
    closing_lines();
    fatal_exit(0);
}
