#pragma once

// Several data files worked on at once (--THREADS=): helper threads, each
// with records and work arrays of its own, take the files in order and keep
// what each would print or write in a journal; the main thread replays the
// journals in command-line order. Streams, logfile and result sets get the
// bytes, in the order, of a run on one thread, and a failing file ends the
// run where that run ends.

// After read_switches, before the check of the scale integral: starts the
// helpers when the run may overlap its files (the switch asks for more than
// one thread, several data files, none of them written by another's results,
// and the helpers' work memory within kBatchMemory). The helpers prepare
// their records meanwhile. Returns whether they were started.
bool start_batch(int argc, char** argv);

// Whether the helpers are ready to work (waits for them). False when they
// were not started or one could not prepare; they are gone then, and the
// run goes on alone.
bool batch_ready();

// Walks the arguments as run_pipeline does, the files' work done by the helpers.
void run_batch(int argc, char** argv);

// The helpers' work memory in all, at most.
constexpr long kBatchMemory = 256L << 20;
