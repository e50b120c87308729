#pragma once
#include <cstdio>
#include <string>

// The result files of one data file form a set that appears whole, or not
// at all. Each file is written to a temporary beside its final name and the
// set is moved into place by rename only when the last file is complete.
//
// Contract, per data file:
//   results_begin(data_fd)        before its first result file; data_fd is the
//                                 open data file, locked while the set moves in
//   fp = results_create(name, panic_fmt[, keep_existing])
//                                 one call per result file, in writing order;
//                                 the stream is written with stdio as usual
//   results_close(fp)             optional, when a file is complete (commit
//                                 closes whatever is still open)
//   results_commit()              after the last file: every file moves into
//                                 place, in creation order from the second
//                                 on, the first (the guard) last
// Guarantees:
//   - a temporary is ".<final base name>.<pid>-<n>" in the final directory,
//     created exclusively and never through a link; it is hidden from shell
//     wildcards and holds the result extension, so no later run reads it;
//   - results_create ends the run with panic_fmt (one %s: the final name),
//     status 5, when the temporary cannot be created or the final name is a
//     directory;
//   - every write, flush and close is checked: a failure ends the run with
//     "PANIC: Can not write file: %s (%s)" (final name, system reason),
//     status 5, before anything has moved;
//   - a file created with keep_existing never replaces a file (or link) that
//     appeared at its final name in the meantime: the run ends with the
//     existing-file PANIC, status 5, before anything else has moved (by
//     another run of this program: only a writer outside it can slip in
//     between that check and the last rename); every
//     other file replaces what is at its final name (a link itself, never
//     its target);
//   - at every end of the process before the commit (fatal ends, every
//     signal whose default action ends the process, unless it was ignored
//     or caught when the program started) the temporaries are removed;
//     earlier results stay untouched. The signals then take their default
//     action. A long final name is shortened in its temporary's name (its
//     start and its last nine characters kept) so that the temporary's name
//     fits wherever the final name fits;
//   - a kill -9 leaves its temporaries: results_sweep, under the data
//     file's lock, removes those of ended processes (by the pid in the name).
//   - nothing is synced to disk: a set survives the end of the program, not
//     a crash of the machine.
void results_begin(int data_fd);
std::FILE* results_create(const std::string& name, const char* panic_fmt, bool keep_existing = false);
void results_close(std::FILE* fp);
void results_commit();

// The final name of a stream of the set (for messages); "" when not in it.
const char* results_final_name(const std::FILE* fp);

// Ends the run on a failed write of the named result file: the message,
// status 5. err is the errno of the failure.
[[noreturn]] void fail_write(const char* name, int err);

// The existing-file refusal of the strong result file, status 5.
[[noreturn]] void refuse_existing(const char* name);

// Removes the temporaries of the set; safe in a signal handler.
void results_remove_temporaries();

// Removes the temporaries that processes no longer running left for any of
// the count final names (all in one directory), each with an INFO line at
// debug level. After results_begin: it takes the data file's lock meanwhile.
void results_sweep(const std::string* names, int count);

// At start: removes the temporaries at every exit, makes every signal whose
// default action ends the process remove them before that action (unless
// ignored or caught already), and ignores SIGXFSZ so that a size limit is a
// write error.
void install_result_guards();
