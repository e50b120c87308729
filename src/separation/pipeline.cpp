#include "separation/pipeline.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/hints.h"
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

// A .sdv or .hw file is read as data, but not when this run would write its
// results over it: those of x.hw under U would be x.hw itself.
bool is_ignored(const char* arg) {
    for (const char* ext : kIgnored)
        if (std::strstr(arg, ext)) return true;
    return (sw.write_sdv && result_name(arg, ext_table[EXT_SDV]) == arg) ||
           (sw.write_hw && result_name(arg, ext_table[EXT_HW]) == arg);
}

// Opens the data file and creates its guarded strong result file.
void open_file(const char* arg) {
    frec.datafp = open_series(arg);
    if (!frec.datafp) {
        const int err = errno;
        report_msg("PANIC: Can not find/open file: %s\n\n", arg);
        // A number after a bare letter is the value meant for it; else the system's reason.
        if (!hint_separate_number(arg)) hint_system_reason(err);
        fatal_exit(4);
    }
    frec.filename = arg;
    frec.commentline = std::string("! Kelvor: No comment found in: ") + frec.filename + "\n";
    frec.resname = result_name(frec.filename, ext_table[EXT_SIS]);
    const bool overwrite = sw.overwrite != 0;
    // A link counts as a file, dangling or not.
    struct stat st;
    if (!overwrite && lstat(frec.resname.c_str(), &st) == 0) refuse_existing(frec.resname.c_str());
    results_begin(fileno(frec.datafp));
    // Whatever a killed run on this data file left, for any result it writes.
    const std::string names[] = {frec.resname,
                                 result_name(frec.filename, ext_table[EXT_SIW]),
                                 result_name(frec.filename, ext_table[EXT_SDV]),
                                 result_name(frec.filename, ext_table[EXT_TS]),
                                 result_name(frec.filename, ext_table[EXT_FRQ]),
                                 result_name(frec.filename, ext_table[EXT_HW]),
                                 kurtosis_name(frec.filename, ext_table[EXT_KTO]),
                                 kurtosis_name(frec.filename, ext_table[EXT_KTS]),
                                 kurtosis_name(frec.filename, ext_table[EXT_KTW]),
                                 result_name(frec.filename, ".scl.npy"),
                                 result_name(frec.filename, ".scl.json")};
    results_sweep(names, static_cast<int>(sizeof names / sizeof names[0]));
    frec.resfp = results_create(frec.resname, "PANIC: Can not create file: %s\n\n", !overwrite);
    progress_flush();
    if (sw.quiet == 0)
        std::fprintf(stderr, "\nWorking on file: %-12s  Creating files: %s & %s\n", arg, frec.resname.c_str(),
                     ext_table[EXT_SIW]);
}

}  // namespace

// Both signals all zero from a window that is not constant: the values were
// too small for single precision and underflowed on the way. Such results
// are no results (unless an X list zeroed the dilations on purpose).
void check_not_vanished() {
    if (xused) return;
    const int first = params.nmir, P = params.preq;
    for (int i = first; i < first + P; ++i)
        if (sigh[i] != 0.0f || sigl[i] != 0.0f) return;
    const float* w = data.get() + (sw.mirror != 0 ? 0 : params.nskip);
    for (int i = 1; i < params.npoints; ++i)
        if (w[i] != w[0]) {
            report_msg("PANIC: Result all zero for data that are not constant: %s\n", frec.filename.c_str());
            fatal_exit(5);
        }
}

namespace {

// The road of one data file, in the order that matters. Each line: what the
// call reads -> what it writes. ndil is whatever the last transform left: under
// Y the dyadic count, so every per-scale loop after a transform follows it.
void process_file(const char* arg) {
    // 1. arg -> frec.datafp (the data), frec.resfp (.sis, as a temporary of
    //    the file's result set; refused when .sis exists without S),
    //    frec.filename, frec.commentline (a default).
    open_file(arg);
    // 2. The weak selection counts what it keeps per scale into histl (U).
    if (sw.write_hw)
        for (int k = 0; k < params.ndil; ++k) histl[k] = 0;
    // 3. datafp -> data, nrows, ndeclared, frec.commentline, npoints (--CHECKSIZE);
    //    with T the comment line goes into .sis here, as its first line. With
    //    --MASKFN= datafp is closed and reopened on the mask file -> maskdata.
    read_data_and_mask();
    // 4. maskdata -> sigx2, sig, sigm, maskmax, thr_mask (reads epss); ndil.
    if (sw.psf) condition_mask();
    // 5. data -> sigx2, sig, siga, datamean; scales; ndil. siga in compact
    //    form where nothing but the two selections of 11 reads it.
    condition_data(compact_selection_possible());
    // 6. scales -> wfreq, nmin/nmax (the run ends when there are none).
    build_scale_table();
    // 7. siga -> sdev, and siga divided or multiplied by it in place (Z).
    if (sw.sdevnorm) sdev_normalise();
    // 8. siga -> kurto (H or L), wmin/wmax.
    amplitude_pass();
    // 9. stdin -> epss, while V was not given.
    threshold_prompt();
    // 10. wmax, epss, epsw -> thr_high and thr_low (the weak selection, 16,
    //     reads both), strong_fill (N). With --SIGNIF= instead sigx2, scales,
    //     sdev (Z) -> the background and each scale's own levels.
    select_strong();
    // 11. siga (sigm, dilzero) by strong_coefficient -> sigh. Where the
    //     integrals run in blocks the weak ones are formed in the same pass
    //     (sigl, or interg with A; histl), with the weak fill select_weak
    //     will find; 17 then only writes their progress steps.
    reconstruct_strong();
    // 12. sigh -> .sis; with R sigh is filtered in place first, so 13 and 15
    //     see the filtered signal.
    write_strong_file();
    // 13. sigh -> sig -> the re-transform's kurtosis sums per scale (H or L); ndil.
    retransform_strong();
    // 14. sdev, scales, wfreq -> .sdv (D), .ts (B), .frq (Q); resfp moves on
    //     to each new file of the set.
    write_scale_files();
    // 15. those sums -> kurth (H or L); sigh -> smax/smin.
    strong_amplitudes();
    // 16. thr_high, thr_low -> weak_fill (N).
    select_weak();
    // 17. siga (sigm, dilzero) by weak_coefficient -> sigl (A: by way of
    //     interg), histl.
    reconstruct_weak();
    check_not_vanished();
    // 18. sigl -> .siw; with R sigl is filtered in place first, as in 12.
    write_weak_file();
    // 19. histl -> .hw (U).
    if (sw.write_hw) write_hist_file();
    // 20. sigl -> sig -> kurtosis sums -> kurtl (H or L); ndil.
    retransform_weak();
    // 21. kurto, kurth, kurtl -> .kto, .kts, .ktw (H, L); with R filtered in place.
    write_kurtosis_files();
    // 22. siga, scales -> .scl.npy and .scl.json (--SCALOGRAM), after both selections.
    if (sw.scalogram) write_scalogram();
    // 23. The file's last progress run goes out (earlier ones left before any output).
    progress_flush();
    // 24. Moves the file's result files into place together (results_commit).
    results_commit();
    // 25. Releases data, maskdata and sdev; closes datafp and resfp.
    RoughClean();
}

}  // namespace

bool several_transforms(int argc, char** argv) {
    if (sw.write_kts || sw.write_ktw || sw.psf) return true;
    int files = 0;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-' && !is_ignored(argv[a])) ++files;
    return files > 1;
}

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
