#pragma once
#include <string>
#include <vector>

// The switch arguments of the run as the scan left them (upper-cased), and
// the environment variable's value (empty when unset), for the scalogram's
// description.
extern std::vector<std::string> switch_args;
extern std::string switch_env;

// --SCALOGRAM: <name>.scl.npy, the moduli of siga (F rows of npoints, as the
// selections see them), and <name>.scl.json, what is needed to read them.
// Call after both selections of the file, while siga holds its coefficients.
void write_scalogram();

// The cone of influence of column t of a window of n columns: the period
// above which a coefficient lies within one e-folding time of a window end.
double coi_period(int t, int n, double dt, double sigma, double w0);
