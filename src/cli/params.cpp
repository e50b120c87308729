/*
 * Turns the switch letters gathered in switch_text into this thread's params and sw records,
 * checking each value and calling fatal_exit(4) when one is refused. A letter is found by its
 * first occurrence, and its value is read from the text right after it with to_int or to_float.
 * last_read remembers which letter was read, so refuse can hint about that letter. read_switches
 * runs its checks in a fixed order because later checks read what earlier ones set: J feeds W, V
 * and --SIGNIF= feed W's upper bound, Z feeds D, and P with --MIRROR feeds npoints, nfft and the
 * dyadic limit.
 */
#include "cli/params.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/hints.h"
#include "cli/messages.h"
#include "wavelet/morlet.h"

// The order must match ExtIndex, so ext_table[EXT_SIW] is ".siw"; the last entry is the logfile's
// name, not an extension.
const char* const ext_table[10] = {".sdv", ".sis", ".siw", ".kto", ".kts",
                                   ".ktw", ".frq", ".ts",  ".hw",  "logfile"};

// Each thread starts from the member defaults of Params and Switches, so one thread's run does not
// see another thread's switches.
thread_local Params params;
thread_local Switches sw;
thread_local std::array<uint8_t, kMaxDil> dilzero{};
thread_local int xused = 0;
thread_local float w0_over_2pi = 0.0f;
thread_local bool alpha_given = false;

// Unlike the records above, these two are shared by all threads.
std::string progname;
std::string switch_text;
thread_local long start_time = 0;

// Only the first occurrence counts, so a letter repeated later in the text has no effect.
std::size_t find_switch(char c) { return switch_text.find(c); }

// For "Q-" the letter is followed by '-', so this gives false; for "Q" at the end of the text, or
// for "QZ", it gives true.
bool flag_given(char c) {
    std::size_t pos = find_switch(c);
    return pos != std::string::npos && (pos + 1 >= switch_text.size() || switch_text[pos + 1] != '-');
}

void report_bad_dilation(int d) { notice_line("INFO: Filter switch (-X) invalid. Value:%d\n", d); }

int to_int(const char* text) {
    // strtol saturates instead of overflowing; narrow to the 32-bit range.
    long v = std::strtol(text, nullptr, 10);
    // For "99999999999" strtol returns a value above INT_MAX, so this gives INT_MAX; a range check
    // then refuses it rather than seeing a wrapped number.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

float to_float(const char* text) {
    // Only the decimal form is a number here: strtod alone would also take
    // INF, NAN and hex forms, and a NaN would slip past every range check.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) { ++p; digits = true; }
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) { ++p; digits = true; }
    }
    // Text with no digit, such as "INF", "." or "E5", gives 0.
    if (!digits) return 0.0f;
    // The exponent is taken only when a digit follows it: for "1.5E" the number stops at "1.5".
    if (*p == 'E' || *p == 'e') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
            p = q;
        }
    }
    // strtod sees only the accepted span, so for "0x1A" it reads "0" and the result is 0.
    std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

namespace {

// pos must not be npos; every caller has first checked that the letter is present.
const char* after(std::size_t pos) { return switch_text.c_str() + pos + 1; }
bool present(char c) { return find_switch(c) != std::string::npos; }
thread_local char last_read = '\0';  // the switch whose value was read last: a refusal is about it
// last_read is set before the lookup, so a refusal right after this call names this letter.
int int_value(char c) { return to_int(after(find_switch(last_read = c))); }
float float_value(char c) { return to_float(after(find_switch(last_read = c))); }

[[noreturn]] void refuse() {
    hint_refused_value(last_read);
    fatal_exit(4);
}

// Switches M, I and E: when given, a finite value above 0, else the run ends
// with panic_fmt (one float conversion for the value). Infinite values (an
// overlong mantissa or exponent) pass "> 0" but would poison every later
// conversion, so they are refused with the same message.
void positive_value(char c, float* into, const char* panic_fmt) {
    // An absent letter leaves the default from Params.
    if (!present(c)) return;
    *into = float_value(c);
    // "M0" and "M-2" fail the "> 0" test and are refused.
    if (!(*into > 0.0f) || std::isinf(*into)) {
        report_msg(panic_fmt, static_cast<double>(*into));
        refuse();
    }
}

// --SIGNIF=, --NOISE= and --ALPHA=: their values, and what they can not
// go with. The thresholds then come from the level p, so V has no place,
// nor has the mask rule, which needs none of them.
void significance_switches() {
    // Without --SIGNIF=, a given --NOISE= or --ALPHA= is reported, then reset to its default.
    if (!sw.signif) {
        if (alpha_given || sw.white_noise != 0)
            report_msg("INFO: Wordswitches --NOISE= and --ALPHA= are only used with --SIGNIF=.\nIgnoring them!!\n");
        sw.white_noise = 0;
        // The default alpha is -1, which means the coefficient is estimated for each file.
        params.alpha = Params{}.alpha;
        return;
    }
    if (!(params.signif > 0.0f && params.signif < 1.0f)) {
        report_msg("PANIC: Wrong value on significance level (--SIGNIF=). Must be between 0 and 1: Value=%g\n",
                   static_cast<double>(params.signif));
        refuse();
    }
    if (sw.psf) {
        report_msg("PANIC: Wordswitch --MASKFN= can not be used with --SIGNIF=.\n");
        refuse();
    }
    if (present('V')) {
        report_msg("PANIC: Switch V can not be used with --SIGNIF=: every scale's threshold comes from the level.\n");
        refuse();
    }
    // A negative value is reported as a --NOISE= value that is neither RED nor WHITE.
    if (sw.white_noise < 0) {
        report_msg("PANIC: Wrong value on the background (--NOISE=). Must be RED or WHITE.\n");
        refuse();
    }
    if (alpha_given && sw.white_noise) {
        report_msg("PANIC: Wordswitch --ALPHA= can not be used with --NOISE=WHITE.\n");
        refuse();
    }
    if (alpha_given && !(params.alpha >= 0.0f && params.alpha < 1.0f)) {
        report_msg("PANIC: Wrong value on the lag-1 coefficient (--ALPHA=). Must be >= 0 and < 1: Value=%g\n",
                   static_cast<double>(params.alpha));
        refuse();
    }
}

}  // namespace

void read_switches() {
    // A character outside this set only produces a notice; it refuses nothing.
    static const char allowed[] = "1234567890.ZRGEB#ALHQKVWPFMISTDCO-@NYJU";
    for (char c : switch_text) {
        if (std::strchr(allowed, c) == nullptr)
            notice_line("INFO: Unknown character in switch/environment: \"%c\"\n", c);
    }

    // This line goes to stdout, not stderr.
    if (sw.debug > 1)
        std::printf("sw:(%s) sizeint:%d sizeshort:%d sizefloat:%d sizedouble:%d\n", switch_text.c_str(),
                    static_cast<int>(sizeof(int32_t)), static_cast<int>(sizeof(int16_t)),
                    static_cast<int>(sizeof(float)), static_cast<int>(sizeof(double)));

    if (flag_given('Q')) sw.write_frq = 1;
    if (flag_given('T')) sw.copy_comment = 1;
    if (flag_given('H')) sw.write_kts = 1;
    if (flag_given('L')) sw.write_ktw = 1;
    if (flag_given('B')) sw.write_ts = 1;
    if (flag_given('N')) sw.use_minv = 1;

    // J is tested with present rather than flag_given, so a '-' after it does not turn it off.
    if (present('J')) {
        if (sw.psf)
            report_msg("INFO: Switch J(Bandstop) can not be used with switch --MASKFN=.\nIgnoring switch J!!\n");
        else
            sw.bandstop = 1;
    }

    if (flag_given('O')) sw.oldformat = 1;
    if (flag_given('G')) sw.write_log = 0;
    if (flag_given('U')) sw.write_hw = 1;

    // A bare "Z" or "Z0" gives 1 (divide); "Z2" gives 2.
    if (flag_given('Z')) {
        sw.sdevnorm = static_cast<int16_t>(int_value('Z'));
        if (sw.sdevnorm == 0) sw.sdevnorm = 1;
    }

    // Must follow Z, because D checks the sdevnorm value set just above.
    if (flag_given('D')) {
        if (sw.sdevnorm == 0)
            notice_line("INFO: Switch D can only be used together with switch Z.\n");
        else
            sw.write_sdv = 1;
    }

    if (present('F')) {
        params.ndil = int_value('F');
        // F8 is accepted; F1 and F385 are refused.
        if (params.ndil < 2 || params.ndil > kMaxDil) {
            report_msg("PANIC: Wrong no. of frequency steps. Must be between 2 and %d: Value=%d\n", kMaxDil,
                       params.ndil);
            refuse();
        }
    }

    // An -X dilation above the final F only draws an INFO line; it is not refused.
    if (xused) {
        for (int d = 1; d <= kMaxDil; ++d) {
            if (sw.debug) std::printf("%d ", dilzero[d - 1]);
            if (dilzero[d - 1] && d > params.ndil) report_bad_dilation(d);
        }
    }

    // Y replaces any F value with kMaxDyadic, 15.
    if (flag_given('Y')) {
        params.ndil = kMaxDyadic;
        sw.logscale = 1;
        if (present('F'))
            notice_line("INFO: No. of frequency steps (switch F) can not be used with switch Y.\n");
    }

    // Runs before V and W: it refuses V under --SIGNIF=, and W reads sw.signif.
    significance_switches();

    if (present('V')) {
        params.epss = float_value('V');
        // The interval is open: V0 and V1 are both refused.
        if (params.epss <= 0.0f || params.epss >= 1.0f) {
            report_msg("PANIC: Wrong value on threshold parameter. Must be between 0 and %.3f: Value=%.3f\n", 1.0,
                       static_cast<double>(params.epss));
            refuse();
        }
    }

    if (present('W')) {
        params.epsw = float_value('W');
        // Under --SIGNIF= W is a second, lower significance level.
        const float upper = sw.signif ? params.signif : params.epss;
        // --MASKFN= takes precedence: W is dropped even when its value would have been refused.
        if (sw.psf) {
            report_msg(
                "INFO: Switch W(bandpass/bandstop) can not be used with switch --MASKFN=.\nIgnoring switch W!!\n");
            params.epsw = 0.0f;
        } else if (params.epsw < 0.0f || params.epsw >= upper) {
            report_msg("PANIC: Wrong value on low threshold parameter. Must be between 0 and %.3f: Value=%.3f\n",
                       static_cast<double>(upper), static_cast<double>(params.epsw));
            refuse();
        } else if (sw.quiet == 0) {
            std::fprintf(stderr, "INFO: Weak signal (%s) is %s filtered between %.3f and %.3f.\n", ext_table[EXT_SIW],
                         sw.bandstop ? "bandstop" : "bandpass", static_cast<double>(params.epsw),
                         static_cast<double>(upper));
        }
    }

    if (flag_given('A')) {
        sw.integrate2d = 1;
        if (sw.quiet == 0) std::fputs("INFO: Using 2D integration on weak signal.\n\n", stderr);
    }

    if (flag_given('R')) {
        params.filtertype = static_cast<int16_t>(int_value('R'));
        // A bare "R" or a value of 0 or below selects filter 1.
        if (params.filtertype <= 0) params.filtertype = 1;
        if (sw.quiet == 0) {
            std::fputs("INFO: Filtering outfiles. ", stderr);
            if (params.filtertype == 3)
                std::fputs("Maximum filter.\n\n", stderr);
            else if (params.filtertype == 2)
                std::fputs("2:nd order Butterworth LP f0=0.25\n\n", stderr);
            else
                std::fprintf(stderr, "Threshold: %.2f\n\n", static_cast<double>(kOutFilterThreshold));
        }
    }

    positive_value('M', &params.sigma,
                   "PANIC: Wrong value on the time-frequency parameter. Must be > 0: Value=%.2f\n");
    positive_value('I', &params.dt, "PANIC: Wrong value on the timestep parameter. Must be > 0: Value=%.2f\n");

    if (present('K')) {
        params.nskip = int_value('K');
        if (params.nskip < 0) {
            report_msg("PANIC: Wrong value on offset. Must be >= 0: Value=%d\n", params.nskip);
            refuse();
        }
    }

    positive_value('E', &params.w0,
                   "PANIC: Wrong value on omega constant. Must be > 0: Value=%.1f\nGood values 5-6.\n");

    if (present('P')) {
        params.npoints = int_value('P');
        if (params.npoints < 2 || params.npoints > kMaxPoints) {
            report_msg("PANIC: Wrong no. of points. Must be between 2 and %d: Value=%d\n", kMaxPoints,
                       params.npoints);
            refuse();
        }
        // preq keeps P as given, before --MIRROR grows npoints.
        params.preq = params.npoints;
        // The factor is 1 + 2 * 0.2, with 0.2 in single precision.
        const double grown = params.npoints * (1.0 + 2.0 * static_cast<double>(kMirrorShare));
        // For P60000, grown is about 84000, which is above 65536, so --MIRROR is turned off; for
        // P40000, grown is about 56000 and mirroring stays on.
        if (sw.mirror != 0 && static_cast<long>(grown) > kMaxPoints) {
            report_msg(
                "INFO: Wordswitch --MIRROR can not be used when switch P is set this high.\nValue=%d  Ignoring "
                "wordswitch --MIRROR!!\n",
                params.npoints);
            sw.mirror = 0;
        }
    }

    // This also applies when P is not given: with preq 1024, 1024 * 0.2f is 204.8, so nmir is 204
    // and npoints becomes 1432.
    if (sw.mirror != 0) {
        params.nmir = static_cast<int32_t>(static_cast<float>(params.preq) * kMirrorShare);
        params.npoints = params.preq + 2 * params.nmir;
    }

    // nfft is derived after mirroring, so in the example above it is 2864.
    params.nfft = 2 * params.npoints;
    w0_over_2pi = params.w0 / twopi;

    // The dyadic transform makes as many scales as it finds octaves in nfft;
    // only kMaxDyadic rows are allocated.
    if (sw.logscale && dyadic_count(params.nfft) > kMaxDyadic) {
        report_msg("PANIC: Switch Y can not be used with more than %d points: Value=%d\n", (1 << kMaxDyadic) - 1,
                   params.npoints);
        refuse();
    }

    // Both flags are always assigned here, whatever value they held before.
    sw.overwrite = flag_given('S') ? 1 : 0;
    sw.notice = present('C') ? 1 : 0;

    // The line shows preq, the length as given, not the mirrored npoints.
    if (sw.quiet == 0)
        std::fprintf(stderr, "P:%d F:%d M:%.2f I:%.2f K:%d E:%.1f SD:%d PSF:%d MIS:%d\n", params.preq, params.ndil,
                     static_cast<double>(params.sigma), static_cast<double>(params.dt), params.nskip,
                     static_cast<double>(params.w0), sw.sdevnorm, sw.psf, params.nmir);
}
