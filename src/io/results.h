#pragma once
#include <cstdio>
#include <string>

// Strong-signal file: header, output filter on sigh, P values (resfp stays open).
void write_strong_file();
// .sdv (switch D), .ts (switch B), .frq (switch Q), in this order.
void write_scale_files();
// Weak-signal file .siw, always.
void write_weak_file();
// Histogram file .hw, switch U.
void write_hist_file();
// Kurtosis files .kto/.kts/.ktw by switches H and L.
void write_kurtosis_files();

// One kurtosis file; name cut at the argument's first '.'.
void write_kurtosis(const std::string& arg, const char* ext, const char* label, float* values,
                    int filtertype, double threshold);

// Writes one value with "%-15.7G\n".
void write_value(std::FILE* fp, float v);
