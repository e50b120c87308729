// Entry function: start-up, switches, the check of the scale integral, work arrays, logfile stamp, the per-file
// pipeline and the closing lines, in that order.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"
#include "io/resultset.h"
#include "memory/workarrays.h"
#include "separation/batch.h"
#include "separation/pipeline.h"
#include "separation/transfer.h"
#include "wavelet/morlet.h"

namespace {

// A standard descriptor closed by whoever started us would be taken by the
// next file opened: results would receive messages, the prompt would read
// the data. Such descriptors are opened on /dev/null before anything else.
void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (got >= 0 && got != fd) close(got);  // only the lowest free number is wanted
        }
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    // First of all, so that every later end of the process releases the work arrays.
    std::atexit(MajorClean);
    // Registered after MajorClean, so it runs before it: unfinished result
    // files go at every end, and signals remove them too.
    install_result_guards();
    // Registered later, so it runs first: pending progress characters come
    // before the release's own lines and the final flush of stdout.
    std::atexit(progress_flush);
    progress_guard_signals();
    // The labelled blocks end through fail_alloc where they are obtained; the
    // small rest (names, lines, row buffers) through this handler. Nothing
    // throws: at the tightest limits there is no memory for an exception.
    install_alloc_handler();
    start_up(argc, argv);
    read_switches();
    // Helpers (--THREADS=) prepare their records while this thread checks the integral.
    start_batch(argc, argv);
    check_scale_integral();
    // With helpers the files' work is theirs: this thread needs no work arrays.
    if (!batch_ready()) {
        allocate_work_arrays();
        // A bank that serves one transform only is worked out as it goes.
        build_filter_bank(several_transforms(argc, argv));
    }
    stamp_logfile(argc, argv);
    run_pipeline(argc, argv);
    closing_lines();
    fatal_exit(0);
}
