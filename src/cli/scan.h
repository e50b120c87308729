#pragma once

// Upper-cases a..z and the bytes 0xE4, 0xE5, 0xF6, in place, up to the NUL.
void upcase(char* text);

// One switch argument (upper-cased, starting with '-'): a word switch, an -X
// list (void when maskfile_named, the run naming --MASKFN= anywhere), or
// letters appended to switch_text.
void take_switch(const char* arg, bool maskfile_named);
// Whether the argument is --MASKFN=... in any case.
bool names_mask_file(const char* arg);

// Start-up: progname, start_time, the argument scan
// (word switches, -X lists, switch_text, file count), the environment variable,
// quiet level and help request; shows help and exits where due, else prints
// the banner or tag. Returns only when the run goes on.
void start_up(int argc, char** argv);

// Elapsed time (--SWATCH) and the closing notice or line end.
void closing_lines();
