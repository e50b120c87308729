#pragma once

// The road of one series through the separation, the same for the program
// and the library: the program writes its result files at the stops, the
// library keeps the values there (api/kelvor.cpp). Each stop sees the
// records as the files of that point show them.
struct RoadStops {
    virtual ~RoadStops() = default;
    // Before the thresholds: the program asks for epss while V was not given.
    virtual void threshold() = 0;
    // sigh is the strong signal; the output filter (R) applied to it in
    // place here is what the re-transform and smax/smin see.
    virtual void strong_signal() = 0;
    // sdev (Z), scales and wfreq as the per-scale files show them.
    virtual void scale_tables() = 0;
    // sigl is the weak signal (filtered in place here as sigh was), histl
    // the weak selection's counts (U).
    virtual void weak_signal() = 0;
    // kurto, kurth, kurtl (H or L); siga as both selections saw it.
    virtual void kurtoses() = 0;
};

// From data (and maskdata with --MASKFN=) as read, with histl cleared under
// U, to the stops above, in order.
void separate_window(RoadStops& stops);

// After both reconstructions: ends the run (status 5) when both signals are
// all zero for a data window that is not constant.
void check_not_vanished();
