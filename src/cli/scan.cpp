/*
 * Parses the command line at start-up and prints the help, the banner and the closing lines.
 * start_up first checks every argument for --MASKFN=. It then upper-cases each argument that
 * starts with '-', in place, and hands it to take_switch. take_switch sends word switches to
 * word_switch and -X lists to dilation_list, and appends any other letters to switch_text; the
 * environment variable named after the program is appended after them. The shared records sw,
 * params, dilzero and switch_text are filled here for later stages to read, and closing_lines
 * writes the elapsed time and notice at the end of a run.
 */
#include "cli/scan.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/extensions.h"
#include "cli/hints.h"
#include "cli/messages.h"
#include "cli/params.h"
#include "io/scalogram.h"

namespace {

const char kCopyright[] = "Copyright (C) the Kelvor developers.";
const char kAuthor[] = "Author: the Kelvor developers.";
const char kCredit[] =
    "Method: coherent structures separated by thresholding continuous Morlet wavelet coefficients.\n";

void print_notice(std::FILE* out) { std::fprintf(out, "\n%s\n%s\n", kCopyright, kAuthor); }

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Stores one word switch (already upper-cased) into the run records.
void word_switch(const char* arg) {
    // Skips the leading "--". Each test is a prefix match, so trailing text is accepted: "--MEANX"
    // counts as MEAN. The first matching test in this chain wins.
    const char* word = arg + 2;
    if (starts_with(word, "CHECKSIZE")) {
        sw.checksize = 1;
    } else if (starts_with(word, "DEBUG=")) {
        sw.debug = static_cast<int16_t>(to_int(word + 6));
    } else if (starts_with(word, "SWATCH")) {
        sw.swatch = 1;
    } else if (starts_with(word, "MEAN")) {
        sw.addmean = 1;
    } else if (starts_with(word, "MASKFN=")) {
        // A mask file turns on phase-sensitive filtering (sw.psf) and replaces the threshold
        // params.epss with kMaskEpss.
        params.maskfn = word + 7;
        params.epss = kMaskEpss;
        sw.psf = 1;
    } else if (starts_with(word, "ANGLE=")) {
        params.angle = to_float(word + 6);
        if (params.angle < 0.0f || params.angle > kMaxAngle) {
            report_msg("INFO: Switch ANGLE must be between 0 and %d degrees: Value=%.1f\nDefault value used!!\n",
                       static_cast<int>(kMaxAngle), static_cast<double>(params.angle));
            // An angle out of range falls back to the value a default-constructed Params holds, so
            // the run goes on.
            params.angle = Params{}.angle;
        }
    } else if (starts_with(word, "SIGNIF=")) {
        sw.signif = 1;
        params.signif = to_float(word + 7);
    } else if (starts_with(word, "NOISE=")) {
        // Checked by read_switches: -1 stands for neither name.
        const char* name = word + 6;
        const int white = std::strcmp(name, "WHITE") == 0 ? 1 : std::strcmp(name, "RED") == 0 ? 0 : -1;
        sw.white_noise = static_cast<int16_t>(white);
    } else if (starts_with(word, "ALPHA=")) {
        params.alpha = to_float(word + 6);
        // alpha_given records that ALPHA came from the command line, apart from the value itself.
        alpha_given = true;
    } else if (starts_with(word, "SCALOGRAM")) {
        sw.scalogram = 1;
    } else if (starts_with(word, "MIRROR")) {
        // Zero is tested after the narrowing, so the mode can never end up off.
        sw.mirror = static_cast<int16_t>(to_int(word + 6));
        if (sw.mirror == 0) sw.mirror = 1;
    } else if (starts_with(word, "LOGINT")) {
        sw.logint = 1;
    } else if (starts_with(word, "SPLINEINT")) {
        sw.splineint = 1;
    } else {
        // An unknown word switch only prints a message; the run continues.
        report_msg("INFO: Wordswitch %s not found.\n Usage: --wswitch Ex: --testswitch or --testvalue=2\n", arg);
    }
}

// Dilations are numbered from 1 on the command line and stored 0-based: d=4 sets dilzero[3].
// Values outside 1..kMaxDil are not stored and go to report_bad_dilation.
void flag_dilation(int d) {
    if (d >= 1 && d <= kMaxDil)
        dilzero[d - 1] = 1;
    else
        report_bad_dilation(d);
}

// One -X argument (upper-cased): replaces any earlier list.
void dilation_list(const char* arg) {
    // Clearing first makes the last -X argument the only one that counts, and xused marks that a
    // list was given at all.
    dilzero.fill(0);
    xused = 1;
    const char* list = arg + 2;
    // The first number is read before the loop. Each ',' then starts a new number, and each '-'
    // closes a range begun by the last number read. For -X1,3-5,8 as the help shows: 1 is flagged,
    // ',' reads and flags 3, '-' reads 5 and flags 3 to 5, and ',' reads 8, giving dilations 1, 3,
    // 4, 5 and 8.
    int a = to_int(list);
    flag_dilation(a);
    for (const char* p = list; *p; ++p) {
        if (*p == ',') {
            a = to_int(p + 1);
            flag_dilation(a);
        } else if (*p == '-') {
            int b = to_int(p + 1);
            // A range must rise: 5-5 or 5-3 ends the run with status 1.
            if (b <= a) {
                report_msg("PANIC: Data switch (-X) invalid. Value:%d-%d i.e. A-B when A<B.\n", a, b);
                fatal_exit(1);
            }
            // Only the part of the range inside the list is flagged; a start
            // outside was reported when it was read, an end outside is reported here.
            int lo = a < 1 ? 1 : a;
            int hi = b > kMaxDil ? kMaxDil : b;
            for (int d = lo; d <= hi; ++d) dilzero[d - 1] = 1;
            if (b < 1 || b > kMaxDil) report_bad_dilation(b);
        }
    }
}

bool names_maskfile(const char* arg) {
    if (!starts_with(arg, "--")) return false;
    // Works on a copy, so the prescan leaves argv as it is; start_up upper-cases the switch
    // arguments itself afterwards.
    std::string copy = arg;
    upcase(copy.data());
    return starts_with(copy.c_str(), "--MASKFN=");
}

// Prints the usage text to stdout, with defaults taken from a default-constructed Params and file
// extensions from ext_table. The extra switch line and the credit appear only when help_more is
// set.
void print_help() {
    const char* name = progname.c_str();
    const Params defaults;
    std::printf("PANIC: At least one filename must be given.\n\n");
    std::printf("Removes coherent structures using wavelet transformation.\n\n");
    std::printf("Usage:\n %s <DataFile.ext> (-P#F#M#I#K#E#) (-X#..) (-V#W#R#Z#) (-YJADQHLUBNOTGS)\n\n", name);
    std::printf(
        "The Datafile must have at least %d column(es) of data.\n* and/or ? can be used in the datafilename.\n\n", 1);
    std::printf("Switch P sets no. of points in the timeseries. Max:%d Default value is:%d\n\n", kMaxPoints,
                defaults.npoints);
    std::printf("Switch F sets no. of frequency steps (dilations). Max:%d Default value is:%d\n\n", kMaxDil,
                defaults.ndil);
    std::printf("Switch M sets the time-frequency parameter (sigma). Default value is:%.2f\n\n",
                static_cast<double>(defaults.sigma));
    std::printf("Switch I sets the timestep parameter (dt). Default value is:%.2f\n\n", static_cast<double>(defaults.dt));
    std::printf("Switch K sets an offset in the datafile (nskip). Default value is:%d\n\n", defaults.nskip);
    std::printf("Switch E sets the omega constant in the transform (w0). (Default value is: %.1f)\n\n",
                static_cast<double>(defaults.w0));
    std::printf(
        "Switch X sets given dilations to zero in the transformation.\nExample: -X1,3-5,8 (Sets dilations 1,3,4,5 & 8 "
        "to zero)\nNote that the switch can NOT be written together with other switches.\n\n");
    std::printf(
        "Switch Y use alternative wavelet transformation. (log)\nSwitch V sets the threshold parameter (epss).\nSwitch "
        "W sets low threshold for bandpass/bandstop.\nSwitch J sets bandstopfilter. Default: bandpass. (Only weak "
        "signal)\nSwitch A sets 2D integration for weak signal/bandfilter.\nSwitch Z use standard deviation "
        "normalizing. (Z1=div Z2=mult)\n\n");
    std::printf(
        "Switch D write standard deviation file: %s. Used with switch Z.\nSwitch Q write wavelet frequency file: "
        "%s.\nSwitch H write original & Signal strong kurtosis file: %s.\nSwitch L write original & Signal weak "
        "kurtosis file: %s.\nSwitch U write Signal weak filter histogram file: %s.\nSwitch B write timescale file: "
        "%s.\n\n",
        ext_table[EXT_SDV], ext_table[EXT_FRQ], ext_table[EXT_KTS], ext_table[EXT_KTW], ext_table[EXT_HW],
        ext_table[EXT_TS]);
    std::printf(
        "Switch N use minimum value when filtering. Default value is:0\nSwitch R use output filtering/sets filtertype: "
        "1 or 2. Default is:1\nSwitch O use old datafiles without no. of points first.\nSwitch T writes the datafile "
        "commentline in the result files.\nSwitch G do not write logfile: %s\nSwitch S overwrites existing "
        "resultfiles.\n\n",
        ext_table[EXT_LOG]);
    std::printf(
        "WordSwitch --MEAN adds input data meanvalue to %s & %s result files.\nNote that a wordswitch can NOT be "
        "written together with other switches.\n\nWordSwitch --MIRROR adds mirrored data at the beginning and the end "
        "of the\ntimeseries to reduce endeffects. (%d%%)\n\n",
        ext_table[EXT_SIS], ext_table[EXT_SIW], static_cast<int>(std::lround(kMirrorShare * 100.0)));
    std::printf(
        "Results are written to files with extensions %s & %s.\n\nExample usage: %s TESTFILE.DAT -P256 "
        "-X4,11\n\nRemoves coherent structrures in TESTFILE.DAT using 256 points wavelet\ntransformation with "
        "dilations 4 & 11 set to zero.\n\n",
        ext_table[EXT_SIS], ext_table[EXT_SIW], name);
    std::printf(
        "Usage for phase sensitive filtering:\n %s <DataFile.ext> --MASKFN=maskfile.ext --ANGLE=# -V# "
        "(-P#F#M#I#K#E#)\n (-R#Z#) (-YADQHLUBNOTGS)\n\nWhere MASKFN is the filename for the maskfile. ANGLE is the "
        "maximum angle\ndifference between the datafile and the maskfile transformation and V is the\nminimum "
        "relative maskfile transformation amplitude for filtering.\nResults are written to: %s(strong maskfile phase "
        "correlation) & %s(weak).\nDefault value for ANGLE is: %.1f (degrees). Default value for V is: %.2f "
        "(1%%)\n\n",
        name, ext_table[EXT_SIS], ext_table[EXT_SIW], static_cast<double>(params.angle),
        static_cast<double>(kMaskEpss));
    std::printf(
        "Datafile example:\n! Lines with \"!\" are interpreted as comments\n! No. of lines in the datafile (If no. of "
        "lines is missing use switch -O)\n16\n! Data (Column 1 is optional. The data is in column 2.)\n1 -2\n2 "
        "1e2\n3 1.2\n4 -7.22e-10\n.\n.\n.\n");
    if (sw.help_more) {
        std::printf(
            "\n--swatch stopwatch --debug=(123) -C Copyright -#(123)quiet --checksize usefilesize\n\n");
        std::fputs(kCredit, stdout);
    }
    print_notice(stdout);
    print_extensions(stdout);
}

// "<path> <flag> | more", without a shell: the path is one argument however
// it is spelt (blanks, ';' and the like are no syntax). The pager is found
// on PATH, like the program when its path holds no '/'. What either returns
// does not matter.
void show_help_paged(const char* path, const char* flag) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the children. The dup2 file actions give each child
    // only its own end, as stdout or stdin, because the duplicate does not carry the flag. If the
    // pipe cannot be made, no help is shown.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t to_pipe, from_pipe;
    posix_spawn_file_actions_init(&to_pipe);
    posix_spawn_file_actions_adddup2(&to_pipe, pipe_fds[1], 1);
    posix_spawn_file_actions_init(&from_pipe);
    posix_spawn_file_actions_adddup2(&from_pipe, pipe_fds[0], 0);
    char* help_argv[] = {const_cast<char*>(path), const_cast<char*>(flag), nullptr};
    char* more_argv[] = {const_cast<char*>("more"), nullptr};
    pid_t help = -1, pager = -1;
    if (posix_spawnp(&help, path, &to_pipe, nullptr, help_argv, environ) != 0) help = -1;
    // The parent closes its write end once the help process holds its copy, so the pager sees end
    // of input when that process exits. The end is closed even when the spawn failed.
    close(pipe_fds[1]);
    if (posix_spawnp(&pager, "more", &from_pipe, nullptr, more_argv, environ) != 0) pager = -1;
    close(pipe_fds[0]);
    posix_spawn_file_actions_destroy(&to_pipe);
    posix_spawn_file_actions_destroy(&from_pipe);
    int status;
    // Only processes that were started are waited for, the help process first and then the pager,
    // so the call returns after the pager quits.
    if (help > 0) waitpid(help, &status, 0);
    if (pager > 0) waitpid(pager, &status, 0);
}

}  // namespace

void upcase(char* text) {
    // Bytes are compared as unsigned, so high bytes are 0x80..0xFF. a..z drop by 0x20, and each of
    // the three listed high bytes drops by 0x20 as well.
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        if (*p >= 0x61 && *p <= 0x7A)
            *p = static_cast<unsigned char>(*p - 0x20);
        else if (*p == 0xE4)
            *p = 0xC4;
        else if (*p == 0xE5)
            *p = 0xC5;
        else if (*p == 0xF6)
            *p = 0xD6;
    }
}

void take_switch(const char* arg, bool maskfile_named) {
    if (starts_with(arg, "--")) {
        word_switch(arg);
    } else if (arg[1] == 'X') {
        if (maskfile_named)
            report_msg("INFO: Switch X can not be used with switch --MASKFN=.\nIgnoring switch X!!\n");
        else
            dilation_list(arg);
    } else {
        // Letter groups go to switch_text without their dash: -P256F8 adds "P256F8". Word switches
        // are never added there.
        switch_text += arg + 1;
    }
}

bool names_mask_file(const char* arg) { return names_maskfile(arg); }

void start_up(int argc, char** argv) {
    note_arguments(argc, argv);
    // When argv[0] is absent, the empty path gives an empty progname.
    const char* path = (argc > 0 && argv[0]) ? argv[0] : "";
    const char* slash = std::strrchr(path, '/');
    progname = slash ? slash + 1 : path;
    // progname is the last path component cut at its first '.': /opt/bin/scan.v2.run gives scan.
    progname = progname.substr(0, progname.find('.'));
    start_time = static_cast<long>(std::time(nullptr));

    // An -X list is void wherever --MASKFN= stands, before or after it.
    bool maskfile_named = false;
    for (int i = 1; i < argc; ++i) maskfile_named = maskfile_named || names_maskfile(argv[i]);

    int nfiles = 0;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        // Anything not starting with '-' counts as a data file. Upper-casing edits argv in place,
        // and switch_args keeps those same pointers.
        if (arg[0] == '-') {
            upcase(arg);
            switch_args.push_back(arg);
            take_switch(arg, maskfile_named);
        } else {
            ++nfiles;
        }
    }

    // The variable is looked up under progname as spelt, not upper-cased. Its upper-cased value is
    // kept in switch_env and its letters follow the command-line ones in switch_text.
    if (const char* env = std::getenv(progname.c_str())) {
        std::string value = env;
        upcase(value.data());
        switch_env = value;
        switch_text += value;
    }

    if (flag_given('#')) {
        // The level is read from just past the position find_switch gives for '#'. A level of 0
        // becomes 1, so giving the switch always quiets the run.
        sw.quiet = static_cast<int16_t>(to_int(switch_text.c_str() + find_switch('#') + 1));
        if (sw.quiet == 0) sw.quiet = 1;
    }
    sw.help = flag_given('@') ? 1 : 0;
    sw.help_more = find_switch('?') != std::string::npos ? 1 : 0;

    // With no data file and no -@, the program runs itself again with -@ (with ? added when
    // help_more is set) through more, then exits with 0. Flushing first keeps already buffered
    // text from appearing after the child's output.
    if (nfiles == 0 && !sw.help) {
        std::fflush(stdout);
        std::fflush(stderr);
        show_help_paged(path, sw.help_more ? "-@?" : "-@");
        fatal_exit(0);
    }

    // An explicit help request prints the banner and help to stdout and ends the run with status
    // 1.
    if (sw.help) {
        std::printf(" <<< %s >>>  Version: %s\n\n", progname.c_str(), kVersion);
        print_help();
        fatal_exit(1);
    }

    // Quiet 0 prints the banner to stderr, levels 1 and 2 print only a short tag, and higher
    // levels print nothing.
    if (sw.quiet == 0)
        std::fprintf(stderr, "\n <<< %s >>>  Version: %s\n\n", progname.c_str(), kVersion);
    else if (sw.quiet >= 1 && sw.quiet <= 2)
        std::fputs("WJ: ", stderr);
}

void closing_lines() {
    progress_flush();
    if (sw.swatch)
        std::fprintf(stderr, "\nElapsed time: %ld s.\n", static_cast<long>(std::time(nullptr)) - start_time);
    // The notice is printed when sw.notice is set. Otherwise it appears only in a run with quiet 0
    // whose closing second is a multiple of 19; all other runs get just a line end.
    if (sw.notice)
        print_notice(stderr);
    else if (sw.quiet == 0 && static_cast<long>(std::time(nullptr)) % 19 == 0)
        print_notice(stderr);
    else
        std::fputs("\n", stderr);
}
