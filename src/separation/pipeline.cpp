#include "separation/pipeline.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/hints.h"
#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "io/results.h"
#include "io/resultset.h"
#include "io/scalogram.h"
#include "memory/workarrays.h"
#include "separation/batch.h"
#include "separation/reconstruct.h"
#include "separation/road.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "separation/whole.h"
#include "wavelet/condition.h"

namespace {

// Arguments holding one of these anywhere are results of earlier runs.
const char* const kIgnored[] = {".sis", ".siw", ".kto", ".ts", ".kts", ".ktw", ".frq", ".scl"};

}  // namespace

// A .sdv or .hw file is read as data, but not when this run would write its
// results over it: those of x.hw under U would be x.hw itself.
bool is_ignored(const char* arg) {
    for (const char* ext : kIgnored)
        if (std::strstr(arg, ext)) return true;
    // The remainder of --WHOLE; without it such a name is a data file as ever.
    if (sw.whole && std::strstr(arg, ".sir")) return true;
    return (sw.write_sdv && result_name(arg, ext_table[EXT_SDV]) == arg) ||
           (sw.write_hw && result_name(arg, ext_table[EXT_HW]) == arg);
}

std::vector<std::string> result_names(const std::string& arg) {
    return {result_name(arg, ext_table[EXT_SIS]),
            result_name(arg, ext_table[EXT_SIW]),
            result_name(arg, ext_table[EXT_SDV]),
            result_name(arg, ext_table[EXT_TS]),
            result_name(arg, ext_table[EXT_FRQ]),
            result_name(arg, ext_table[EXT_HW]),
            kurtosis_name(arg, ext_table[EXT_KTO]),
            kurtosis_name(arg, ext_table[EXT_KTS]),
            kurtosis_name(arg, ext_table[EXT_KTW]),
            result_name(arg, ".scl.npy"),
            result_name(arg, ".scl.json")};
}

namespace {

// Opens the data file and creates its guarded strong result file.
void open_file(const char* arg) {
    frec().datafp = open_series(arg);
    if (!frec().datafp) {
        const int err = errno;
        report_msg("PANIC: Can not find/open file: %s\n\n", arg);
        // A number after a bare letter is the value meant for it; else the system's reason.
        if (!hint_separate_number(arg)) hint_system_reason(err);
        fatal_exit(4);
    }
    frec().filename = arg;
    frec().commentline = std::string("! Kelvor: No comment found in: ") + frec().filename + "\n";
    frec().resname = result_name(frec().filename, ext_table[EXT_SIS]);
    const bool overwrite = sw.overwrite != 0;
    // A link counts as a file, dangling or not.
    const auto refuse_taken = [overwrite, name = frec().resname] {
        struct stat st;
        if (!overwrite && lstat(name.c_str(), &st) == 0) refuse_existing(name.c_str());
    };
    if (journal)
        journal->keep(refuse_taken);
    else
        refuse_taken();
    results_begin(fileno(frec().datafp));
    // Whatever a killed run on this data file left, for any result it writes.
    const std::vector<std::string> names = result_names(frec().filename);
    results_sweep(names.data(), static_cast<int>(names.size()));
    frec().resfp = results_create(frec().resname, "PANIC: Can not create file: %s\n\n", !overwrite);
    progress_flush();
    if (sw.quiet == 0)
        stream_text(stderr, "\nWorking on file: %-12s  Creating files: %s & %s\n", arg, frec().resname.c_str(),
                    ext_table[EXT_SIW]);
}

// The result files of a data file, written at the road's stops.
struct ResultFiles : RoadStops {
    // stdin -> epss, while V was not given.
    void threshold() override { threshold_prompt(); }
    // sigh -> .sis; with R sigh is filtered in place first.
    void strong_signal() override { write_strong_file(); }
    // sdev, scales, wfreq -> .sdv (D), .ts (B), .frq (Q); resfp moves on
    // to each new file of the set.
    void scale_tables() override { write_scale_files(); }
    // sigl -> .siw (filtered in place first with R); histl -> .hw (U).
    void weak_signal() override {
        write_weak_file();
        if (sw.write_hw) write_hist_file();
    }
    // kurto, kurth, kurtl -> .kto, .kts, .ktw (H, L; with R filtered in
    // place); siga, scales -> .scl.npy and .scl.json (--SCALOGRAM).
    void kurtoses() override {
        write_kurtosis_files();
        if (sw.scalogram) write_scalogram();
    }
};

}  // namespace

// The road of one data file, in the order that matters. Each line: what the
// call reads -> what it writes. ndil is whatever the last transform left: under
// Y the dyadic count, so every per-scale loop after a transform follows it.
void process_file(const char* arg) {
    // 1. arg -> frec().datafp (the data), frec().resfp (.sis, as a temporary of
    //    the file's result set; refused when .sis exists without S),
    //    frec().filename, frec().commentline (a default).
    open_file(arg);
    if (sw.whole) return separate_whole();
    // 2. The weak selection counts what it keeps per scale into histl (U).
    if (sw.write_hw)
        for (int k = 0; k < params.ndil; ++k) histl[k] = 0;
    // 3. datafp -> data, nrows, ndeclared, frec().commentline, npoints (--CHECKSIZE);
    //    with T the comment line goes into .sis here, as its first line. With
    //    --MASKFN= datafp is closed and reopened on the mask file -> maskdata.
    read_data_and_mask();
    // 4 to 22: the separation and the result files (separation/road.cpp).
    ResultFiles files;
    separate_window(files);
    // 23. The file's last progress run goes out (earlier ones left before any output).
    progress_flush();
    // 24. Moves the file's result files into place together (results_commit).
    results_commit();
    // 25. Releases data, maskdata and sdev; closes datafp and resfp.
    RoughClean();
}

bool several_transforms(int argc, char** argv) {
    // Tiles of --WHOLE have their own filters (separation/whole.cpp).
    if (sw.whole) return false;
    if (sw.write_kts || sw.write_ktw || sw.psf) return true;
    int files = 0;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-' && !is_ignored(argv[a])) ++files;
    return files > 1;
}

bool skip_argument(const char* arg) {
    if (arg[0] == '-') return true;
    if (!is_ignored(arg)) return false;
    progress_flush();
    std::fprintf(stderr, "INFO: Ignoring file: %s\n", arg);
    return true;
}

void run_pipeline(int argc, char** argv) {
    if (batch_ready()) {
        run_batch(argc, argv);
        return;
    }
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (skip_argument(arg)) continue;
        process_file(arg);
    }
}
