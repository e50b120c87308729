#include "separation/road.h"

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "memory/workarrays.h"
#include "separation/reconstruct.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/weak.h"
#include "wavelet/condition.h"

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

// The steps in the order that matters (numbered as the program's road of a
// data file, separation/pipeline.cpp). Each line: what the call reads -> what
// it writes. ndil is whatever the last transform left: under Y the dyadic
// count, so every per-scale loop after a transform follows it.
void separate_window(RoadStops& stops) {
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
    // 9. epss, while V was not given.
    stops.threshold();
    // 10. wmax, epss, epsw -> thr_high and thr_low (the weak selection, 16,
    //     reads both), strong_fill (N). With --SIGNIF= instead sigx2, scales,
    //     sdev (Z) -> the background and each scale's own levels.
    select_strong();
    // 11. siga (sigm, dilzero) by strong_coefficient -> sigh. Where the
    //     integrals run in blocks the weak ones are formed in the same pass
    //     (sigl, or interg with A; histl), with the weak fill select_weak
    //     will find; 17 then only writes their progress steps.
    reconstruct_strong();
    // 12. sigh (.sis); with R sigh is filtered in place, so 13 and 15 see
    //     the filtered signal.
    stops.strong_signal();
    // 13. sigh -> sig -> the re-transform's kurtosis sums per scale (H or L); ndil.
    retransform_strong();
    // 14. sdev, scales, wfreq (.sdv, .ts, .frq).
    stops.scale_tables();
    // 15. those sums -> kurth (H or L); sigh -> smax/smin.
    strong_amplitudes();
    // 16. thr_high, thr_low -> weak_fill (N).
    select_weak();
    // 17. siga (sigm, dilzero) by weak_coefficient -> sigl (A: by way of
    //     interg), histl.
    reconstruct_weak();
    check_not_vanished();
    // 18, 19. sigl (.siw; with R filtered in place first, as in 12), histl (.hw).
    stops.weak_signal();
    // 20. sigl -> sig -> kurtosis sums -> kurtl (H or L); ndil.
    retransform_weak();
    // 21, 22. kurto, kurth, kurtl (.kto, .kts, .ktw); siga after both
    //     selections (.scl.npy, .scl.json).
    stops.kurtoses();
}
