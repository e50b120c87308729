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

// Distance of column t (of n analysed columns) from the nearer point about
// which the series is reflected beyond its data: half a sample outside the
// window for the symmetric extension, the end sample itself for --MIRROR's
// margins of nmir columns around the p data columns. 0 inside the margins.
double coi_distance(int t, int n, int nmir, int p);
// The cone of influence at that distance (in samples): the period above
// which a coefficient lies within one e-folding time of the reflection.
double coi_period(double distance, double dt, double sigma, double w0);
