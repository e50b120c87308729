#pragma once
#include <string>

// Formats a message, appends it to the logfile (when write_log) as
// "File:%s  %s" with the current data file's name, prints "\n" + text on stderr.
int report_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// At debug level above 3 prints "Reserving %ld bytes memory.\n" on stderr.
void note_alloc(long bytes);

// Out-of-memory end: PANIC text, location line, the label filled with bytes; exit 2.
[[noreturn]] void fail_alloc(const char* label_fmt, long bytes, int location);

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
extern long progress_counter;
void progress_advance();

// Appends the run's stamp line to the logfile (11 attempts, 1 s apart).
void stamp_logfile(int argc, char** argv);
