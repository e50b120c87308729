// Result-file writers: .sis, .sdv, .ts, .frq, .siw, .hw and the kurtosis files.
#include "io/results.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/resultset.h"
#include "io/valuetext.h"
#include "memory/workarrays.h"
#include "numeric/filter.h"
#include "wavelet/condition.h"

namespace {

const double kThreshold = kOutFilterThreshold;  // the filter's threshold, widened once

// The tail of every header line: the filter threshold when R is in force.
void write_filter_part(std::FILE* fp, int filtertype, double threshold) {
    if (filtertype != 0)
        std::fprintf(fp, ". Filtering threshold:%.2f\n", threshold);
    else
        std::fputs("\n", fp);
}

void write_comment(std::FILE* fp) {
    if (sw.copy_comment) std::fputs(frec.commentline.c_str(), fp);
}

// Closes the stream resfp holds and creates the next result file in its place.
// panic_fmt differs in its line ends between the kinds of file.
std::FILE* replace_result_file(const char* ext, const char* panic_fmt) {
    if (frec.resfp) {
        std::FILE* done = frec.resfp;
        frec.resfp = nullptr;
        results_close(done);
    }
    frec.resname = result_name(frec.filename, ext);
    frec.resfp = results_create(frec.resname, panic_fmt);
    return frec.resfp;
}

// A histogram sum: wraps as a 32-bit count, goes to single, then on to double
// for the division.
double count_sum(uint32_t sum) { return static_cast<double>(static_cast<float>(sum)); }

const char* const kPanicCreate2 = "PANIC: Can not create file: %s\n\n";
const char* const kPanicCreate1 = "PANIC: Can not create file: %s\n";

void write_signal(std::FILE* fp, float* x) {
    signal_values(x, [fp](float v) { write_value(fp, v); });
}

}  // namespace

// value_line gives fprintf's "%-15.7G\n" bytes exactly, at a fraction of its cost.
void write_value(std::FILE* fp, float v) {
    // An overflowed or undefined result is no result: nothing is kept.
    if (!std::isfinite(v)) {
        report_msg("PANIC: Result not finite: %s\n", results_final_name(fp));
        fatal_exit(5);
    }
    char line[kValueLineMax];
    std::fwrite(line, 1, static_cast<std::size_t>(value_line(line, v)), fp);
}

void write_strong_file() {
    std::FILE* fp = frec.resfp;
    if (sw.debug) {
        std::fputs("! Signal Strong", fp);
        write_filter_part(fp, params.filtertype, kThreshold);
    }
    write_signal(fp, sigh.get());
}

void write_scale_files() {
    const int n = params.ndil;
    if (sw.write_sdv) {
        std::FILE* fp = replace_result_file(ext_table[EXT_SDV], kPanicCreate2);
        write_comment(fp);
        if (sw.debug) std::fputs("! Standard deviation\n", fp);
        for (int k = 0; k < n; ++k) write_value(fp, sdev[k]);
    }
    if (sw.write_ts) {
        std::FILE* fp = replace_result_file(ext_table[EXT_TS], kPanicCreate2);
        write_comment(fp);
        if (sw.debug) std::fputs("! Time scale (s)\n", fp);
        for (int k = 0; k < n; ++k) write_value(fp, scales[k] * params.dt);
    }
    if (sw.write_frq) {
        std::FILE* fp = replace_result_file(ext_table[EXT_FRQ], kPanicCreate2);
        write_comment(fp);
        if (sw.debug) std::fputs("! Wavelet Freq. (Hz)\n", fp);
        for (int k = 0; k < n; ++k) write_value(fp, wfreq[k] / 1000.0f);
    }
}

void write_weak_file() {
    std::FILE* fp = replace_result_file(ext_table[EXT_SIW], kPanicCreate1);
    write_comment(fp);
    if (sw.debug) {
        std::fputs("! Signal Weak", fp);
        write_filter_part(fp, params.filtertype, kThreshold);
    }
    write_signal(fp, sigl.get());
}

void write_hist_file() {
    if (!sw.write_hw) return;
    std::FILE* fp = replace_result_file(ext_table[EXT_HW], kPanicCreate1);
    write_comment(fp);
    const int n = params.ndil;
    if (!sw.integrate2d) {
        for (int k = 0; k < n; ++k) std::fprintf(fp, "%d\n", static_cast<int>(histl[k]));
        return;
    }
    std::fprintf(fp, "%.2f\n", count_sum(histl[0] + histl[1]) * 0.5);
    for (int k = 1; k < n - 1; ++k)
        std::fprintf(fp, "%.2f\n", count_sum(histl[k - 1] + histl[k] + histl[k + 1]) / 3.0);
    std::fprintf(fp, "%.2f\n", count_sum(histl[n - 2] + histl[n - 1]) * 0.5);
}

void write_kurtosis(const std::string& arg, const char* ext, const char* label, float* values, int filtertype,
                    double threshold) {
    std::FILE* fp = results_create(kurtosis_name(arg, ext), kPanicCreate2);
    write_comment(fp);
    if (sw.debug) {
        std::fprintf(fp, "! %s Kurtosis", label);
        write_filter_part(fp, filtertype, threshold);
    }
    const int n = params.ndil;
    if (filtertype != 0) filter_output(values, n, filtertype, threshold);
    for (int k = 0; k < n; ++k) write_value(fp, values[k]);
    results_close(fp);
}

void write_kurtosis_files() {
    if (sw.write_kts || sw.write_ktw)
        write_kurtosis(frec.filename, ext_table[EXT_KTO], "Orginal", kurto.get(), params.filtertype, kThreshold);
    if (sw.write_kts)
        write_kurtosis(frec.filename, ext_table[EXT_KTS], "Strong", kurth.get(), params.filtertype, kThreshold);
    if (sw.write_ktw)
        write_kurtosis(frec.filename, ext_table[EXT_KTW], "Weak", kurtl.get(), params.filtertype, kThreshold);
}
