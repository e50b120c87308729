#include "separation/pipeline.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "io/results.h"
#include "io/resultset.h"
#include "io/scalogram.h"
#include "memory/workarrays.h"
#include "separation/reconstruct.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "wavelet/condition.h"

namespace {

// Arguments holding one of these anywhere are results of earlier runs.
const char* const kIgnored[] = {".sis", ".siw", ".kto", ".ts", ".kts", ".ktw", ".frq", ".scl"};

bool is_ignored(const char* arg) {
    for (const char* ext : kIgnored)
        if (std::strstr(arg, ext)) return true;
    return false;
}

// Opens the data file and creates its guarded strong result file.
void open_file(const char* arg) {
    frec.datafp = open_series(arg);
    if (!frec.datafp) {
        report_msg("PANIC: Can not find/open file: %s\n\n", arg);
        fatal_exit(4);
    }
    frec.filename = arg;
    frec.commentline = std::string("! Kelvor: No comment found in: ") + frec.filename + "\n";
    frec.resname = result_name(frec.filename, ext_table[EXT_SIS]);
    const bool overwrite = flag_given('S');
    // A link counts as a file, dangling or not.
    struct stat st;
    if (!overwrite && lstat(frec.resname.c_str(), &st) == 0) refuse_existing(frec.resname.c_str());
    results_begin(fileno(frec.datafp));
    frec.resfp = results_create(frec.resname, "PANIC: Can not create file: %s\n\n", !overwrite);
    progress_flush();
    if (sw.quiet == 0)
        std::fprintf(stderr, "\nWorking on file: %-12s  Creating files: %s & %s\n", arg, frec.resname.c_str(),
                     ext_table[EXT_SIW]);
}

void process_file(const char* arg) {
    open_file(arg);
    if (sw.write_hw)
        for (int k = 0; k < params.ndil; ++k) histl[k] = 0;
    read_data_and_mask();
    if (sw.psf) condition_mask();
    condition_data();
    build_scale_table();
    if (sw.sdevnorm) sdev_normalise();
    amplitude_pass();
    threshold_prompt();
    select_strong();
    reconstruct_strong();
    write_strong_file();
    retransform_strong();
    write_scale_files();
    strong_amplitudes();
    select_weak();
    reconstruct_weak();
    write_weak_file();
    if (sw.write_hw) write_hist_file();
    retransform_weak();
    write_kurtosis_files();
    if (sw.scalogram) write_scalogram();
    // The file's last progress run; the steps before flushed on any output.
    progress_flush();
    results_commit();
    RoughClean();
}

}  // namespace

void run_pipeline(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (arg[0] == '-') continue;
        if (is_ignored(arg)) {
            progress_flush();
            std::fprintf(stderr, "INFO: Ignoring file: %s\n", arg);
            continue;
        }
        process_file(arg);
    }
}
