// Kelvor as a library: the separation of a series into its strong (coherent)
// and weak parts by thresholding its Morlet wavelet coefficients, planned once
// and run on any number of series of one length.
//
//   kelvor::Options o = kelvor::Options::from_switches("-P512 -F64 -V0.3");
//   kelvor::Separator s(o);                    // work memory and FFT plans
//   kelvor::Result r = s.separate(samples);    // r.strong, r.weak: 512 values each
//
// The command line's switches mean the same here (see kelvor(1)); a result
// holds, value for value, what the program writes into its result files for
// the same samples. The library prints nothing, writes no logfile, installs
// no signal handlers and never ends the process: failures arrive as
// kelvor::Error, notices and progress through the hooks of Hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the shared library exports: the API below and nothing else.
#define KELVOR_API __attribute__((visibility("default")))

namespace kelvor {

// The library's version, the program's.
inline constexpr const char* version = "1.43u";

// A failure: what the program would print on stderr for it (its PANIC text,
// the location line of an out-of-memory end included) and the exit status
// it would end with (1 a malformed -X list, 2 out of memory, 4 a refused
// switch or argument, 5 a failure of the data, such as a result that is not
// finite).
class KELVOR_API Error : public std::exception {
public:
    Error(std::string message, int status) : message_(std::move(message)), status_(status) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    int status() const noexcept { return status_; }

private:
    std::string message_;
    int status_;
};

// Every switch that shapes a separation, typed; each field names its switch.
// The defaults are the program's. Values are checked when a Separator is made,
// with the program's messages and statuses. A plain value: copy it, share it
// read-only between threads.
struct KELVOR_API Options {
    int points = 1024;           // -P: samples per series (2 .. 65536)
    int scales = 256;            // -F: scales of the geometric transform (2 .. 384)
    float sigma = 1.0f;          // -M: time-frequency width of the wavelet (> 0)
    float dt = 1.0f;             // -I: time step of the samples (> 0)
    float w0 = 5.0f;             // -E: omega constant of the wavelet (> 0)
    float threshold = -1.0f;     // -V: strong threshold, a fraction (0 .. 1) of the largest
                                 //   modulus; must be given (-1: not given) except with phase_sensitive
                                 //   or significance
    float low_threshold = 0.0f;  // -W: lower edge of the weak band (0: none), below threshold
    bool bandstop = false;       // -J: the weak band becomes a band-stop
    bool two_stage = false;      // -A: weak signal integrated over scales, then smoothed over time
    int normalise = 0;           // -Z: per-scale standard deviation, 0 off, 1 divides, 2 and up multiply
    int output_filter = 0;       // -R: filter of the results, 0 none, 1 threshold, 2 Butterworth, 3 maximum
    bool dyadic = false;         // -Y: dyadic scales 2, 4, 8, ... instead of `scales` geometric ones
    bool smallest_fill = false;  // -N: rejected coefficients become the smallest candidate instead of 0
    bool zero_list = false;      // -X: a list of zeroed dilations is in force ...
    std::vector<int> zeroed;     //     ... these dilations (1-based), as -X1,3-5 lists them
    bool phase_sensitive = false;  // --MASKFN=: strong where a mask series agrees in phase;
                                   //   separate() then takes the mask (threshold defaults to 0.01)
    float angle = 5.0f;          // --ANGLE=: largest phase difference, degrees (0 .. 180)
    int mirror = 0;              // --MIRROR: mirrored margins, 0 off, 1 tapered, other values plain
    bool add_mean = false;       // --MEAN: the series' mean added back into both results
    bool log_integral = false;   // --LOGINT: integrals over ln s on the transform's own scales (the
                                 //   separator also takes it where the resampled integral fails its check)
    bool spline_integral = false;  // --SPLINEINT: the resampled integral whatever its check says
    float significance = 0.0f;   // --SIGNIF=: each scale's thresholds from a noise background at this
                                 //   level p (0 .. 1; 0: off), instead of threshold; low_threshold is
                                 //   then the weak band's lower level
    bool white_noise = false;    // --NOISE=WHITE: the background is white noise (else red)
    float alpha = -1.0f;         // --ALPHA=: the red background's lag-1 coefficient (-1: estimated
                                 //   from each series)

    // Reads switch text as the command line reads its switches: arguments
    // separated by blanks, letters combined or apart ("-P512F128 -V0.3"),
    // word switches ("--MIRROR"), -X lists, in any case. Switches that only
    // choose files or messages (D, Q, H, L, U, B, O, T, G, S, C, K, #, @, ?,
    // --DEBUG=, --SWATCH, --CHECKSIZE, --SCALOGRAM) are accepted and have no
    // effect here. Throws Error with the program's message and status where
    // the program refuses a value; an argument that is not a switch is
    // refused with status 4. Notices (INFO: lines) go to notice when given.
    // Thread-safe.
    static Options from_switches(std::string_view text, void (*notice)(void* user, const char* text) = nullptr,
                                 void* user = nullptr);
    // The switch text these options stand for (from_switches gives them back).
    std::string to_switches() const;
};

// What a separation reports on its way, on the thread the separator works on
// (not the caller's), while the caller waits in the separator's call:
// notice receives each INFO: text (with its line end) the program would print,
// progress each step of the program's progress indicator (a count from 0
// per series). Either may be null; user is passed back as it is.
struct Hooks {
    void (*notice)(void* user, const char* text) = nullptr;
    void (*progress)(void* user, long step) = nullptr;
    void* user = nullptr;
};

// What a separation returns beyond the two signals, each a little extra work.
struct Request {
    bool moduli = false;     // the coefficients' moduli, scales x columns (the scalogram)
    bool scales = false;     // scales, time scales, frequencies, periods, the cone of influence
    bool kurtoses = false;   // per-scale amplitude kurtoses of the series, strong and weak signal
    bool histogram = false;  // per scale, the count of coefficients the weak selection kept
};

// One separated series. P is the series' length, F the count of scales the
// transform made (Options::scales, or the dyadic count), C the columns
// analysed: P, or P plus both mirrored margins with Options::mirror.
struct Result {
    std::vector<float> strong;  // P values: what .sis holds
    std::vector<float> weak;    // P values: what .siw holds
    float mean = 0.0f;          // the series' mean over the analysed columns (removed before the transform)
    float largest_modulus = 0.0f;   // of all coefficients (the thresholds' reference)
    float smallest_modulus = 0.0f;
    float threshold_high = 0.0f;    // threshold * largest_modulus: kept above, in the strong signal
    float threshold_low = 0.0f;     // low_threshold * largest_modulus: the weak band's lower edge
    float threshold_mask = 0.0f;    // with phase_sensitive: threshold * the largest mask modulus
    std::vector<float> scale_thresholds_high;  // F: each scale's strong threshold (threshold_high on
    std::vector<float> scale_thresholds_low;   //   every scale, or with significance its own levels)
    double background_variance = 0.0;  // with significance: the background's mean square
    double background_alpha = 0.0;     //   and lag-1 coefficient
    int scale_count = 0;            // F
    int columns = 0;                // C
    std::vector<float> moduli;      // Request::moduli: F x C, row k (scale k) at k * C, as .scl.npy
    std::vector<float> scales;      // Request::scales: F scales in samples
    std::vector<float> time_scales; //   their time scales (scale * dt), as .ts
    std::vector<float> frequencies; //   their frequencies, as .frq
    std::vector<double> periods;    //   their periods (1 / frequency)
    std::vector<double> cone;       //   C values: the cone of influence, the period above which column
                                    //   t lies within one e-folding time of the series' reflected ends
    std::vector<float> deviations;  // with Options::normalise: F per-scale standard deviations, as .sdv
    std::vector<float> kurtosis_series;  // Request::kurtoses: F values each, as .kto,
    std::vector<float> kurtosis_strong;  //   .kts and
    std::vector<float> kurtosis_weak;    //   .ktw (filtered as they are with output_filter)
    std::vector<std::uint32_t> histogram;  // Request::histogram: F counts (.hw holds their
                                           //   three-point means with two_stage)
};

// Separates series of one length with one set of options. Made once, it holds
// the work memory and the FFT plans, and separates any number of series.
//
// Each separator works on a thread of its own, on records of its own: any
// number of separators may work at once, from any threads, and each gives
// what it gives alone. One separator's calls are taken one at a time (a
// second caller waits). FFTW's planner is one per process: making and
// destroying plans is serialised inside the library (a few times per
// separator); transforms themselves run in parallel.
class KELVOR_API Separator {
public:
    // Checks the options (Error with the program's message and status),
    // obtains the work memory and plans the transforms (Error status 2 when
    // memory runs out), and starts the separator's thread. length, when
    // given, replaces options.points. The hooks are kept for every call.
    // Destroying a separator ends its thread and releases everything it
    // holds; it must not happen while one of its calls runs. A moved-from
    // separator can only be destroyed or assigned to.
    explicit Separator(const Options& options, Hooks hooks = {});
    Separator(const Options& options, std::size_t length, Hooks hooks = {});
    ~Separator();
    Separator(const Separator&) = delete;
    Separator& operator=(const Separator&) = delete;
    Separator(Separator&&) noexcept;
    Separator& operator=(Separator&&) noexcept;

    // The series' length P (0 after a move).
    std::size_t length() const noexcept;

    // Separates series (length() samples, read only during the call) into a
    // new Result. With phase_sensitive, mask is the mask series (length()
    // samples), otherwise it must be empty. Throws
    // Error (status 4 for a wrong length or a missing mask, 5 for a
    // non-finite sample, transform or result, 2 out of memory); the separator
    // stays usable afterwards.
    Result separate(std::span<const float> series, std::span<const float> mask = {},
                    const Request& request = {});
    Result separate(std::span<const float> series, const Request& request) {
        return separate(series, {}, request);
    }

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace kelvor
