#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// The run's records. read_switches fills them from the switches (and the
// environment) before anything is allocated; the pipeline reads them for
// every data file. Where a field changes later, its line says who changes it.

// A name the run keeps as given (an argument of the process, or text that
// lives as long): no copy, nothing to release.
struct FileName {
    const char* text = "";
    FileName& operator=(const char* name) {
        text = name;
        return *this;
    }
    const char* c_str() const { return text; }
    bool operator==(const char* other) const { return std::strcmp(text, other) == 0; }
};

// Numeric run parameters: the switch that sets each one, and its meaning.
struct Params {
    int32_t npoints = 1024;  // P, grown by --MIRROR to preq + 2 * nmir; lowered to the file's row count by
                             //   --CHECKSIZE (read_data_and_mask, per file): the analysed window's length
    int32_t preq = 1024;     // P as given: the length written to the results
    int32_t ndil = 256;      // F (Y: 15): the scales allocated; every transform rewrites it with the count it
                             //   made (the dyadic count under Y), and the later steps of the file loop over that
    float sigma = 1.0f;      // M: time-frequency width of the wavelet
    float dt = 1.0f;         // I: time step of the samples (divides the wavelet frequencies)
    int32_t nskip = 0;       // K: rows of the data file skipped before the window
    float w0 = 5.0f;         // E: omega constant of the wavelet
    float epss = -1.0f;      // V: threshold, a fraction of the largest modulus; -1 until given (then
                             //   threshold_prompt asks for it); --MASKFN= makes it kMaskEpss
    float epsw = 0.0f;       // W: low threshold, the lower edge of the weak band (0 without W)
    float signif = 0.0f;     // --SIGNIF=: significance level p of the per-scale thresholds (with it, W is
                             //   the lower level of the weak band)
    float alpha = -1.0f;     // --ALPHA=: lag-1 coefficient of the red background; -1: estimated per file
    float angle = 5.0f;      // --ANGLE=: largest phase difference, degrees, of a strong coefficient under --MASKFN=
    int32_t filtertype = 0;  // R: output filter, 0 none, 1 threshold, 2 Butterworth, 3 maximum (unchanged)
    FileName maskfn;         // --MASKFN=: the mask file
    int32_t nmir = 0;        // --MIRROR: samples mirrored at each end, preq * kMirrorShare; 0 without
    int32_t nfft = 2048;     // 2 * npoints: the transform length (symmetric extension of the window)
};

// Switch flags and levels, each a 16-bit value as the switches define them.
// A flag letter followed by '-' stays off (flag_given); "on" is 1.
struct Switches {
    int16_t debug = 0;         // --DEBUG=n: debug level (lines on stdout/stderr from 1, more above 1, 2, 3)
    int16_t quiet = 0;         // -#n: quiet level, 1 when given without a number
    int16_t checksize = 0;     // --CHECKSIZE: the window is the whole file (npoints = rows)
    int16_t swatch = 0;        // --SWATCH: elapsed time at the end
    int16_t addmean = 0;       // --MEAN: the data mean added back into .sis and .siw
    int16_t psf = 0;           // --MASKFN=: phase-sensitive filtering against the mask file's transform
    int16_t mirror = 0;        // --MIRRORn: mirrored margins, 1 tapered (also for n = 0), any other n plain
    int16_t scalogram = 0;     // --SCALOGRAM: write the .scl.npy and .scl.json files
    int16_t signif = 0;        // --SIGNIF=: thresholds from a noise background instead of V
    int16_t white_noise = 0;   // --NOISE=WHITE: the background is white (RED, the default, clears it)
    int16_t logint = 0;        // --LOGINT: integrals over scales in ln s on the transform's own scales; also
                               //   set by check_scale_integral where the resampled integral fails
    int16_t splineint = 0;     // --SPLINEINT: the resampled integral whatever its start-up check says
    int16_t logscale = 0;      // Y: dyadic scales instead of the geometric ones
    int16_t bandstop = 0;      // J: the weak band becomes a band-stop (refused with --MASKFN=)
    int16_t integrate2d = 0;   // A: two-stage (scale, then time) integration of the weak signal
    int16_t sdevnorm = 0;      // Zn: per-scale standard-deviation normalisation, 1 divides, 2 and up multiply
    int16_t write_sdv = 0;     // D: .sdv (only with Z)
    int16_t write_frq = 0;     // Q: .frq
    int16_t write_kts = 0;     // H: .kto and .kts (amplitude kurtosis of the data and the strong signal)
    int16_t write_ktw = 0;     // L: .kto and .ktw (the same for the weak signal)
    int16_t write_hw = 0;      // U: .hw, the weak selection's per-scale counts
    int16_t write_ts = 0;      // B: .ts
    int16_t use_minv = 0;      // N: rejected coefficients become the smallest candidate instead of 0
    int16_t oldformat = 0;     // O: data files without a point-count line
    int16_t copy_comment = 0;  // T: the data file's comment line heads every result file
    int16_t write_log = 1;     // G clears it: no logfile
    int16_t overwrite = 0;     // S: an existing .sis may be overwritten
    int16_t notice = 0;        // C: the copyright notice at the end
    int16_t help = 0;          // @: the help text, then exit 1
    int16_t help_more = 0;     // ?: the help's extra lines
};

// Run constants, each with where its value comes from.
constexpr int kMaxPoints = 65536;    // largest P
constexpr int kMaxDil = 384;         // largest F; the length of the fixed per-scale tables
constexpr int kMaxDyadic = 15;       // scales allocated under Y: 2^15 is the largest dyadic scale of P <= 32767
constexpr float kMirrorShare = 0.2f;     // --MIRROR: share of P mirrored at each end
constexpr float kMaskEpss = 0.01f;       // V under --MASKFN=: 1 % of the largest mask modulus
constexpr float kMaxAngle = 180.0f;      // --ANGLE= range is 0 .. 180 degrees
constexpr float twopi = 6.2831855f;      // 2 pi rounded to single
constexpr float recon_const = 0.62665707f;  // sqrt(2 pi) / 4 rounded to single: divisor of every kept coefficient
constexpr float min_period = 2.0f;     // the smallest geometric scale spans 2 samples (the Nyquist period)
constexpr float window_cycles = 4.0f;  // the largest geometric scale fits 4 cycles into the window (nfft / 2)
constexpr float kFreqLow = 0.5f;       // reference frequencies (in wfreq's unit, 1/1000 of 1/dt) whose
constexpr float kFreqHigh = 8.0f;      //   nearest scales must exist, else the run ends
constexpr float kAmpDivisor = 2.274864912f;  // divisor of every amplitude whose kurtosis is taken; the
                                             //   kurtosis does not depend on it, its rounding does
constexpr float kOutFilterThreshold = 0.2f;  // threshold of output filter 1 (R), printed in the headers
constexpr const char* kVersion = "1.43u";

// Result-file extensions; index 9 is the logfile's name.
enum ExtIndex { EXT_SDV, EXT_SIS, EXT_SIW, EXT_KTO, EXT_KTS, EXT_KTW, EXT_FRQ, EXT_TS, EXT_HW, EXT_LOG };
extern const char* const ext_table[10];

extern thread_local constinit Params params;
extern thread_local constinit Switches sw;
extern thread_local constinit std::array<uint8_t, kMaxDil> dilzero;  // -X: entry d-1 set: dilation d is zeroed (start_up)
extern thread_local constinit int xused;                             // -X: a list is in force (never with --MASKFN=)
extern thread_local constinit float w0_over_2pi;                     // w0 / twopi: scale-to-period factor (read_switches)
extern thread_local constinit bool alpha_given;                      // --ALPHA= was given (checked by read_switches)

extern std::string progname;     // invocation's last path component, cut at its first '.'
extern std::string switch_text;  // upper-cased letters of the single-dash arguments, then the environment
extern thread_local constinit long start_time;

// Position of the first occurrence of letter c in switch_text, or npos.
std::size_t find_switch(char c);
// Flag letter (off form aware): given and not followed by '-'.
bool flag_given(char c);

// The INFO line for dilation d of an -X list that lies outside 1 .. F.
void report_bad_dilation(int d);

// Number conversions of switch values: decimal integer with strtol rules
// (saturated to 32 bits, no number gives 0); decimal float rounded to single.
int to_int(const char* text);
float to_float(const char* text);

// Reads and checks the letter switches of switch_text, in a fixed order (a
// later check may read what an earlier one set: W reads V and J, D reads Z):
// fills params and sw, grows the window for --MIRROR, derives nfft and
// w0_over_2pi, prints the parameter line. Ends the process with status 4 on a
// refused value.
void read_switches();
