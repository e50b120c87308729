// Entry function: start-up, switches, work arrays, logfile stamp, the per-file
// pipeline and the closing lines, in that order.
#include <cstdlib>
#include <new>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"
#include "memory/workarrays.h"
#include "separation/pipeline.h"

int main(int argc, char** argv) {
    // First of all, so that every later end of the process releases the work arrays.
    std::atexit(MajorClean);
    try {
        start_up(argc, argv);
        read_switches();
        allocate_work_arrays();
        stamp_logfile(argc, argv);
        run_pipeline(argc, argv);
        closing_lines();
    } catch (const std::bad_alloc&) {
        // The labelled blocks end through fail_alloc where they are obtained;
        // this catches the small rest (names, lines, row buffers).
        fail_alloc("scratch %ld", 0, 0);
    }
    fatal_exit(0);
}
