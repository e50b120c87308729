/*
 * Finds the fill for rejected weak-signal coefficients, using the thresholds select_strong set,
 * and prints its debug lines.
 */
#include "separation/weak.h"

#include <cstdio>

thread_local Cpx weak_fill{0.0f, 0.0f};

// Under band-stop (J) the fill comes from inside the band; otherwise it comes from outside it.
Cpx weak_fill_coefficient() { return smallest_candidate(sw.bandstop ? FILL_INSIDE_BAND : FILL_OUTSIDE_BAND); }

void select_weak() {
    weak_fill = weak_fill_coefficient();
    if (sw.use_minv && !xused && sw.debug) std::printf("minv low/bp/bs:%f\n", minv);
    if (!xused && sw.bandstop && sw.debug) std::puts("bandstop");
}
