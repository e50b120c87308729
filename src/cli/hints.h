#pragma once
#include <string>

// One INFO line after a classic message that leaves the user guessing: why
// it happened and what to do. Each goes through report_info (stderr at quiet
// levels 0 to 2, always in the logfile) and prints nothing when its case
// does not apply.

// Keeps the arguments as given, before the scan upper-cases the switches.
void note_arguments(int argc, char** argv);

// A file that could not be opened, read or created: the system's reason.
void hint_system_reason(int err);
// The reason a result file could not be created: err, or EISDIR where a
// folder has its name.
int create_failure(const std::string& name, int err);

// Too few rows for the window: how many there are past the offset.
void hint_window_rows(int rows);

// A bad data row: its text as read, control bytes as \xNN, cut to 80.
void hint_row_text(const char* text);

// A switch value refused (letter: the switch whose value was read last): an
// exponent read as switch E, or the value given as an argument of its own.
void hint_refused_value(char letter);

// A data file name that is a number right after a bare switch letter;
// returns whether it was.
bool hint_separate_number(const char* arg);

// A mask file that exists only under the name as written, before upper-casing.
void hint_mask_case(const char* looked_for);

// No threshold from a standard input that is not a terminal.
void hint_threshold_input();

// The escaped, cut text of a row (for the hint and its tests).
std::string row_text_shown(const char* text);
