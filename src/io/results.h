#pragma once
#include <cstdio>
#include <string>

#include "cli/params.h"
#include "numeric/filter.h"
#include "wavelet/condition.h"

// The values of a signal file from the signal x (sigh or sigl), in order,
// each to put: x filtered in place first (R, margins included), then the P
// window values less the window mean under mirror extension, plus the
// input mean with --MEAN.
template <class Put>
void signal_values(float* x, Put put) {
    if (params.filtertype != 0)
        filter_output(x, params.npoints, params.filtertype, static_cast<double>(kOutFilterThreshold));
    const int P = params.preq;
    const int first = params.nmir;
    float winmean = 0.0f;
    if (sw.mirror) {
        float sum = 0.0f;
        for (int i = first; i < first + P; ++i) sum += x[i];
        winmean = sum / static_cast<float>(P);
    }
    for (int i = first; i < first + P; ++i) put(sw.addmean ? (x[i] + datamean) - winmean : x[i] - winmean);
}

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
