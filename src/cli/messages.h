#pragma once
#include <string>

// A separation run for the library rather than the program (api/): while a
// thread has a sink, nothing of the run goes to the streams or the logfile.
// report_msg hands INFO texts to notice and gathers every other text, as the
// program would print it on stderr, into panic; fatal_exit throws
// LibraryExit instead of ending the process; progress steps go to progress.
// Either hook may be null. One sink per thread, set by the library's worker.
struct LibrarySink {
    void (*notice)(void* user, const char* text) = nullptr;
    void (*progress)(void* user, long step) = nullptr;
    void* user = nullptr;
    std::string panic;
};
extern thread_local constinit LibrarySink* library_sink;
struct LibraryExit {
    int status;
};

// An INFO line that the program prints straight on stderr (no progress
// flush, no logfile): there, or to the library's notice hook.
void notice_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats a message, appends it to the logfile (when write_log) as
// "File:%s  %s" with the current data file's name, prints "\n" + text on stderr.
int report_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same for a line that explains: always in the logfile, on stderr only
// at quiet levels 0 to 2.
int report_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// At debug level above 3 prints "Reserving %ld bytes memory.\n" on stderr.
void note_alloc(long bytes);

// Out-of-memory end: PANIC text, location line, the label filled with bytes; exit 2.
[[noreturn]] void fail_alloc(const char* label_fmt, long bytes, int location);

// The numbers the location line "File:main Line:%d" prints where a run ends
// at a failure site. They are part of the output (logs, scripts and the tests
// compare them), not line numbers of this source: never "correct" them. The
// sites of one routine share its number; each work array has its own.
enum FailSite : int {
    SITE_UNLABELLED = 0,         // main: a small allocation outside the labelled blocks
    SITE_SPL_INIT = 313,         // spl_init: scratch, zero pivot, equal abscissae
    SITE_SPL_INTER = 366,        // spl_inter: zero-width interval
    SITE_INT_TABULATED = 391,    // int_tabulated and the planned integrals: scratch, too few points
    SITE_MOMENT = 556,           // moment: scratch, scalar data
    SITE_MOMENT_VARIANCE = 599,  // moment: variance 0
    SITE_WLETMOR = 648,          // geometric transform: norm, FFTW plans
    SITE_WLETMOR2 = 751,         // dyadic transform: norm, FFTW plans, too many scales
    SITE_DCOPY = 1000,           // Butterworth output filter: its copy of the values
    // allocate_work_arrays: the row tables, then the rows and single arrays
    SITE_AMOR = 1790, SITE_MORL = 1792, SITE_SIG2 = 1798, SITE_SIG4 = 1800, SITE_SIGA = 1802,
    SITE_SIGM = 1807, SITE_SIG3 = 1810,
    SITE_AMOR_ROWS = 1817, SITE_MORL_ROWS = 1820, SITE_SIG2_ROWS = 1827, SITE_SIG4_ROWS = 1830,
    SITE_FFTIN = 1832, SITE_FFTOUT = 1834, SITE_SIGA_ROWS = 1841, SITE_SIGM_ROWS = 1847,
    SITE_SIG3_ROWS = 1851, SITE_SIGX2 = 1857, SITE_SIGH = 1859, SITE_SIGL = 1861, SITE_INTERG = 1863,
    SITE_IV = 1873, SITE_KURTO = 1882, SITE_KURTH = 1884, SITE_KURTL = 1886, SITE_SIG = 1892,
    SITE_TSIG = 1900,
    SITE_DATA = 2041,            // read_data_and_mask: data
    SITE_BAD_DATA_ROW = 2070,    // read_series: a bad row of the data file
    SITE_MASKDATA = 2125,        // read_data_and_mask: maskdata
    SITE_BAD_MASK_ROW = 2162,    // read_series: a bad row of the mask file
    SITE_SDEV_MODULI = 2297,     // sdev_normalise: its moduli
    SITE_SDEV = 2303,            // sdev_normalise: sdev
};

// "File:main Line:%d\n" on stderr.
void location_line(int location);

// Ends the process with the status; the exit-time release runs.
[[noreturn]] void fatal_exit(int status);

// Progress indicator: at quiet <= 1 prints "\b%c" with ".oOo"[counter % 4].
// The characters are gathered and written in runs; every other output of the
// program calls progress_flush() first, so the streams carry the same bytes in
// the same order as with one write per step.
void progress_step(long counter);
void progress_flush();
// Pending progress characters are written before a terminating signal takes
// its course (only for signals left at their default action).
void progress_guard_signals();
// The same from inside another signal handler (async-signal-safe).
void progress_flush_on_signal();
// The running per-file progress counter: one step with it, then counts on.
extern thread_local constinit long progress_counter;
void progress_advance();

// Appends the run's stamp line to the logfile (11 attempts, 1 s apart).
void stamp_logfile(int argc, char** argv);
