#pragma once
#include <array>
#include <cstdint>
#include <string>

// Numeric run parameters. Fixed once the letter switches are read, except
// ndil (rewritten by every transform call), npoints (lowered per file by
// --CHECKSIZE) and epss (set once by the threshold prompt).
struct Params {
    int32_t npoints = 1024;  // analysed length, after the --MIRROR growth
    int32_t preq = 1024;     // length requested by switch P, before the growth
    int32_t ndil = 256;
    int32_t ndil_alloc = 0;  // rows allocated under switch Y (15), else 0
    float sigma = 1.0f;
    float dt = 1.0f;
    int32_t nskip = 0;
    float w0 = 5.0f;
    float epss = -1.0f;      // -1: switch V not given
    float epsw = 0.0f;
    float angle = 5.0f;
    int32_t filtertype = 0;
    std::string maskfn;
    int32_t nmir = 0;
    int32_t nfft = 2048;
};

// Switch flags and levels, each a 16-bit value as the switches define them.
struct Switches {
    int16_t debug = 0;
    int16_t quiet = 0;
    int16_t checksize = 0;
    int16_t swatch = 0;
    int16_t addmean = 0;
    int16_t psf = 0;
    int16_t mirror = 0;
    int16_t scalogram = 0;  // --SCALOGRAM: write the .scl.npy and .scl.json files
    int16_t logint = 0;     // --LOGINT: integrals over scales in ln s on the transform's own scales
    int16_t logscale = 0;
    int16_t bandstop = 0;
    int16_t integrate2d = 0;
    int16_t sdevnorm = 0;
    int16_t write_sdv = 0;
    int16_t write_frq = 0;
    int16_t write_kts = 0;
    int16_t write_ktw = 0;
    int16_t write_hw = 0;
    int16_t write_ts = 0;
    int16_t use_minv = 0;
    int16_t oldformat = 0;
    int16_t copy_comment = 0;
    int16_t write_log = 1;
    int16_t overwrite = 0;
    int16_t notice = 0;
    int16_t help = 0;
    int16_t help_more = 0;
};

constexpr int kMaxPoints = 65536;
constexpr int kMaxDil = 384;
constexpr float kMirrorShare = 0.2f;
constexpr float twopi = 6.2831855f;
constexpr float recon_const = 0.62665707f;
constexpr float min_period = 2.0f;
constexpr float window_cycles = 4.0f;
constexpr float kFreqLow = 0.5f;
constexpr float kFreqHigh = 8.0f;
constexpr float kAmpDivisor = 2.274864912f;
constexpr float kOutFilterThreshold = 0.2f;
constexpr const char* kVersion = "1.43u";

// Result-file extensions; index 9 is the logfile's name.
enum ExtIndex { EXT_SDV, EXT_SIS, EXT_SIW, EXT_KTO, EXT_KTS, EXT_KTW, EXT_FRQ, EXT_TS, EXT_HW, EXT_LOG };
extern const char* const ext_table[10];

extern Params params;
extern Switches sw;
extern std::array<uint8_t, kMaxDil> dilzero;  // entry d-1 set: dilation d is zeroed
extern int xused;                             // an -X list is in force
extern float w0_over_2pi;

extern std::string progname;     // invocation's last path component, cut at its first '.'
extern std::string switch_text;  // upper-cased letters of the single-dash arguments, then the environment
extern long start_time;

// Position of the first occurrence of letter c in switch_text, or npos.
std::size_t find_switch(char c);
// Flag letter (off form aware): given and not followed by '-'.
bool flag_given(char c);

// Number conversions of switch values: decimal integer with strtol rules
// (saturated to 32 bits, no number gives 0); decimal float rounded to single.
int to_int(const char* text);
float to_float(const char* text);

// Reads and checks the letter switches of switch_text (steps 1 to 22):
// fills params/sw, grows for --MIRROR, derives constants, prints the
// parameter line. Ends the process with status 4 on a refused value.
void read_switches();
