// Runs the case tables of tests/e2e against the built program: every case in
// a fresh temporary directory, each expectation checked against the run
// before it. The table format is described in tests/e2e/README.md.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared state and entry for the end-to-end runner: main sets g_program to the absolute path of
// the program under test, parses the whole table with parse and check_line, and registers one
// gtest test per case only if no line was refused. Each test calls run_case, which walks the
// case's lines in order. Setup keys change the case directory, the environment list or a
// RunOptions. An args: or together: line starts runs through spawn_program and wait_program and
// then resets the RunOptions. Later expectation lines read the last RunResult, the list of
// statuses or files in the directory.
std::string g_program;

// One parsed table line, kept in the order it appeared so run_case can replay setup and checks in
// sequence.
struct Line {
    // Line number in the table, used in every failure message.
    int number;
    // Text before the first colon when that colon comes before any blank; empty for a line with no
    // key, which check_line reports as unknown.
    std::string key;
    // Text after "key:" with one following blank dropped, or the whole line when there is no key.
    std::string value;
    std::vector<std::string> block;  // content lines of file: / file-eq:
};

// A case: the text after "=== " and its lines; run_case starts it in a directory of its own.
struct Case {
    std::string name;
    std::vector<Line> lines;
};

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Skips past the backslash; the bounds check above guarantees a following character
        // exists.
        char c = s[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case '\\': out += '\\'; break;
            default: out += '\\'; out += c;
        }
    }
    return out;
}

// Makes control characters visible for failure messages. A newline becomes "\n" followed by a real
// newline, so a diff of two outputs still lines up line by line.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n\n";
        else if (c == '\a') out += "\\a";
        else if (c == '\b') out += "\\b";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Splits on any whitespace; runs of blanks give no empty words.
std::vector<std::string> words(const std::string& s) {
    std::istringstream ss(s);
    std::vector<std::string> out;
    for (std::string w; ss >> w;) out.push_back(w);
    return out;
}

// Accepts an optional leading '-' followed by at least one digit: "-12" passes, while "-", "",
// "+3" and "1.5" fail.
bool is_int(const std::string& s) {
    if (s.empty()) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    return i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
}

// True when strtod consumes the whole text, so "1e-4" and "13.3" pass and "3x" fails; the empty
// check comes after the call and rejects "" separately.
bool is_number(const std::string& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

// What is wrong with the options of a gen: line ("" when nothing is).
std::string check_gen(const std::vector<std::string>& w) {
    // w[0] is the file name; options start at w[1].
    if (w.empty()) return "gen: needs a file name";
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        // An option without '=' gets the whole word as key and an empty value, which no branch
        // below accepts.
        const std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        // Each option key has its own value shape; period must also parse to a number above zero,
        // so "period=-3" and "period=0" are refused.
        const bool ok = (k == "rows" || k == "cols") ? is_int(v)
                        : (k == "count" || k == "comment") ? (v == "yes" || v == "no")
                        : k == "kind" ? (v == "wave" || v == "const" || v == "ramp" || v == "sine")
                        : k == "period" ? (is_number(v) && std::strtod(v.c_str(), nullptr) > 0)
                                        : false;
        if (!ok) return "gen: bad option \"" + w[i] + "\"";
    }
    return "";
}

// The signals signal-at: names, and a run's child resets to their default action.
const std::pair<const char*, int> kSignalNames[] = {
    {"TERM", SIGTERM}, {"INT", SIGINT},   {"HUP", SIGHUP},       {"PIPE", SIGPIPE}, {"USR1", SIGUSR1},
    {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"XCPU", SIGXCPU},     {"QUIT", SIGQUIT}, {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF}, {"POLL", SIGPOLL}, {"RTMIN", SIGRTMIN + 0}};

// Returns 0 for an unknown name; check_line relies on that 0 to refuse signal-at lines.
int signal_number(const std::string& name) {
    for (const auto& [n, sig] : kSignalNames)
        if (name == n) return sig;
    return 0;
}

// What is wrong with one line of a case ("" when nothing is): an unknown key,
// a value of the wrong shape, or an expectation with no run before it.
std::string check_line(const Line& l, bool after_run) {
    const std::string& k = l.key;
    const std::string& v = l.value;
    // Values that are lists are checked by word count, so blanks inside a value matter only where
    // a key takes several words.
    const std::vector<std::string> w = words(v);
    // Builds the message "key: expects shape" when ok is false, and returns an empty string
    // otherwise.
    auto needs = [&](bool ok, const char* shape) { return ok ? std::string() : k + ": expects " + shape; };
    // Expectation keys read the result of a run, so they need an args: or together: line earlier
    // in the same case.
    const bool expectation = k.rfind("stderr-", 0) == 0 || k.rfind("stdout-", 0) == 0 || k == "status";
    if (expectation && !after_run) return k + ": no args: line before it";
    if (k == "exe") return needs(!v.empty(), "a name (blanks are part of it)");
    if (k == "file" || k == "file-eq" || k == "mkdir" || k == "cwd" || k == "no-file" ||
        k == "expect-dir" || k == "regular-file")
        return needs(w.size() == 1, "one name");
    if (k == "gen") return check_gen(w);
    if (k == "copy") return needs(w.size() == 1 || w.size() == 2, "a path and an optional name");
    if (k == "env") return needs(v.find('=') != std::string::npos && v.find('=') > 0, "NAME=value");
    // These values are taken as typed, even when empty; an empty stderr-eq: asks for an empty
    // stderr.
    if (k == "stdin" || k == "args" || k == "stderr-eq" || k == "stdout-eq") return "";
    auto is_size = [](const std::string& t) {
        // One K/M/G suffix letter is stripped before the digit test, so "300M" passes, "-1K" fails
        // on the sign and a lone "M" fails because nothing is left.
        const std::string digits = !t.empty() && std::strchr("KkMmGg", t.back()) ? t.substr(0, t.size() - 1) : t;
        return is_int(digits) && digits[0] != '-';
    };
    if (k == "limit-as" || k == "limit-fsize") return needs(is_size(v), "a size such as 300M");
    if (k == "sweep-as")
        return needs(w.size() == 3 && is_size(w[0]) && is_size(w[1]) && is_size(w[2]), "three sizes: from, to, step");
    if (k == "close-fds")
        return needs(!w.empty() && std::all_of(w.begin(), w.end(), [](const std::string& t) {
                         return t == "0" || t == "1" || t == "2";
                     }),
                     "standard descriptors 0, 1, 2");
    if (k == "signal-at") return needs(w.size() >= 2 && signal_number(w.back()) != 0, "a text and a signal name");
    if (k == "kill-at") return needs(w.size() == 2 && is_int(w[1]) && w[1] != "0", "a system call and a count");
    if (k == "time-limit") return needs(is_int(v) && v != "0", "whole seconds");
    if (k == "mkfifo") return needs(w.size() == 1, "one name");
    if (k == "symlink") return needs(w.size() == 2, "a name and a target");
    if (k == "rm") return needs(!w.empty(), "names");
    if (k == "together") return needs(v.find(" && ") != std::string::npos, "runs joined by \" && \"");
    if (k == "same-pair") return needs(w.size() == 3, "three stems");
    if (k == "whole-sets") return needs(w.size() >= 2 && is_int(w[0]), "a line count and stems");
    if (k == "fake-more") return needs(v.empty(), "no value");
    if (k == "status") return needs(is_int(v), "a whole number");
    if (k == "stderr-has" || k == "stderr-lacks" || k == "stdout-has" || k == "stdout-lacks")
        return needs(!v.empty(), "a text");
    // The count must be followed by a blank and at least one more character, which is the text
    // that gets counted.
    if (k == "stderr-count" || k == "stdout-count")
        return needs(w.size() >= 2 && is_int(w[0]) && v.find(' ') + 1 < v.size(), "a count and a text");
    if (k == "file-has" || k == "file-lacks")
        return needs(w.size() >= 2 && v.find(' ') + 1 < v.size(), "a name and a text");
    if (k == "file-lines") return needs(w.size() == 2 && is_int(w[1]), "a name and a count");
    if (k == "same-file") return needs(w.size() == 2, "two names");
    if (k == "sum-close") return needs(w.size() == 4 && is_number(w[3]), "three names and a tolerance");
    if (k == "gain-close")
        return needs(w.size() == 5 && is_number(w[2]) && is_number(w[3]) && is_number(w[4]),
                     "two names, a period, a gain and a tolerance");
    if (k == "mean-close")
        return needs(w.size() == 3 && is_number(w[1]) && is_number(w[2]), "a name, a mean and a tolerance");
    if (k == "smooth-close") return needs(w.size() == 3 && is_number(w[2]), "two names and a tolerance");
    // A line without a key is reported with its whole text, for example "unknown key \"status
    // 0\"".
    return "unknown key \"" + (k.empty() ? l.value : k) + "\"";
}

// {N*c} stands for N times the character c (long names and arguments).
std::string expand_repeats(std::string text) {
    // After a replacement the search resumes just past the start of the inserted run, so "x{3*a}y"
    // becomes "xaaay" and the next '{' is looked for after it.
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t star = text.find('*', open);
        // Needs exactly one character between '*' and '}'. Text that does not fit, such as
        // "{3*ab}", is left unchanged.
        if (star == std::string::npos || star + 2 >= text.size() || text[star + 2] != '}') continue;
        const std::string count = text.substr(open + 1, star - open - 1);
        // The count must be a non-negative whole number; "{-2*a}" and "{n*a}" are kept literally.
        if (!is_int(count) || count[0] == '-') continue;
        text.replace(open, star + 3 - open, std::string(std::stoul(count), text[star + 1]));
    }
    return text;
}

// Reads a table; every line that is not a case, a comment, a known key with a
// value of its shape or the content of a file block lands in problems, so a
// misspelled key fails the table instead of dropping its expectation.
std::vector<Case> parse(std::istream& in, const std::string& path, std::vector<std::string>* problems) {
    std::vector<Case> cases;
    std::string text;
    int number = 0;
    // While true, raw lines are collected into the last file:/file-eq: block until a line that is
    // exactly "---"; they are neither expanded nor checked.
    bool in_block = false;
    int block_start = 0;
    // Whether the current case has had args: or together: yet; expectation lines and close_case
    // both depend on it.
    bool after_run = false;
    auto problem = [&](int at, const std::string& what) {
        problems->push_back(path + ":" + std::to_string(at) + ": " + what);
    };
    // Reports the previous case when it never ran the program; it is called at each new header and
    // once at end of input.
    auto close_case = [&]() {
        if (!cases.empty() && !after_run) problem(number, "case \"" + cases.back().name + "\" has no args: line");
    };
    while (std::getline(in, text)) {
        ++number;
        // Inside a block, blank lines and lines starting with '#' are content, not skipped.
        if (in_block) {
            if (text == "---") in_block = false;
            else cases.back().lines.back().block.push_back(text);
            continue;
        }
        // Blank and '#' lines are skipped only outside blocks.
        if (text.empty() || text[0] == '#') continue;
        if (text.rfind("=== ", 0) == 0) {
            close_case();
            const std::string name = text.substr(4);
            // A duplicate name is reported, but the case is still added so parsing goes on and
            // collects every problem.
            for (const Case& c : cases)
                if (c.name == name) problem(number, "case \"" + name + "\" appears twice");
            cases.push_back(Case{name, {}});
            after_run = false;
            continue;
        }
        // Keys before the first "=== " header have no case to belong to.
        if (cases.empty()) {
            problem(number, "line outside a case: " + text);
            continue;
        }
        // {N*c} repeats are expanded before the key is split off, so they can appear in keys and
        // values alike.
        text = expand_repeats(text);
        Line line{number, "", text, {}};
        std::size_t colon = text.find(':');
        // A colon counts as the key separator only if no blank comes before it; "status 0" has no
        // colon and "stderr-has: a:b" splits at the first colon.
        if (colon != std::string::npos && text.find(' ') > colon) {
            line.key = text.substr(0, colon);
            std::size_t start = colon + 1;
            // Only one blank after the colon is dropped, so further leading blanks stay part of
            // the value.
            if (start < text.size() && text[start] == ' ') ++start;
            line.value = text.substr(start);
        } else if (text == "fake-more") {
            // fake-more is the only key written without a colon.
            line.key = text;
            line.value.clear();
        }
        // A refused line is still appended, so later lines are checked too and all problems of the
        // table are reported together.
        const std::string wrong = check_line(line, after_run);
        if (!wrong.empty()) problem(number, wrong);
        // Only these two keys start runs, so only they make later expectations legal.
        if (line.key == "args" || line.key == "together") after_run = true;
        cases.back().lines.push_back(line);
        // The block opens after its key line has been stored, so content goes into that line's
        // block.
        if (line.key == "file" || line.key == "file-eq") {
            in_block = true;
            block_start = number;
        }
    }
    // Points at the line that opened the unclosed block.
    if (in_block) problem(block_start, "file block without its closing \"---\"");
    // Checks the final case, which has no following header to trigger the check.
    close_case();
    return cases;
}

// The runner's own check: tables it must refuse, each with the complaint it
// must make, and one it must take. Returns the count of failures.
int self_test() {
    // A null complaint marks a table that must give no problem at all.
    struct Sample { const char* table; const char* complaint; };
    const Sample samples[] = {
        {"=== a\nargs: x\nstderr-hass: PANIC\n", "unknown key \"stderr-hass\""},
        {"=== a\nargs: x\nstatus 0\n", "unknown key \"status 0\""},
        {"=== a\nargs: x\nstatus: zero\n", "status: expects a whole number"},
        {"=== a\nstatus: 0\nargs: x\n", "status: no args: line before it"},
        {"=== a\ngen: d.dat rows=64\n", "case \"a\" has no args: line"},
        {"=== a\ngen: d.dat row=64\nargs: x\n", "gen: bad option \"row=64\""},
        {"=== a\nfile: d.dat\n1\nargs: x\n", "file block without its closing \"---\""},
        {"args: x\n=== a\nargs: x\n", "line outside a case: args: x"},
        {"=== a\nargs: x\n=== a\nargs: y\n", "case \"a\" appears twice"},
        {"=== a\nargs: x\nfile-lines: d.sis many\n", "file-lines: expects a name and a count"},
        {"=== a\nargs: x\nstderr-has:\n", "stderr-has: expects a text"},
        {"=== a\nlimit-as: lots\nargs: x\n", "limit-as: expects a size such as 300M"},
        {"=== a\nargs: x\nsum-close: a b c\n", "sum-close: expects three names and a tolerance"},
        {"=== a\nargs: x\nsmooth-close: a b\n", "smooth-close: expects two names and a tolerance"},
        {"=== a\ngen: d.dat rows=64 kind=sine period=-3\nargs: x\n", "gen: bad option \"period=-3\""},
        {"=== a\nfake-more now\nargs: x\n", "unknown key \"fake-more now\""},
        {"=== good\n# note\nfile: d.dat\nany: text\n---\ngen: e.dat rows=8 cols=2 count=no kind=ramp comment=yes\n"
         "env: kelvor=p64\nstdin: 1\\n\nlimit-as: 300M\nfake-more\ncwd: run\nargs: -P8 d.dat\nstatus: 0\n"
         "stderr-has: text\nstderr-eq:\nstdout-count: 2 a b\nfile-lines: d.sis 8\nfile-has: d.sis 1 2\n"
         "same-file: a b\nsum-close: a b c 1e-4\nmean-close: a 0 1e-5\nno-file: x\n"
         "gen: s.dat rows=64 kind=sine period=13.3\ngain-close: a b 13.3 1 0.01\nsmooth-close: a b 2e-5\n",
         nullptr},
    };
    // Each sample is parsed from scratch; only problems[0] is compared with the expected
    // complaint, so a table with several faults must report the intended one first.
    int failures = 0;
    for (const Sample& s : samples) {
        std::istringstream in(s.table);
        std::vector<std::string> problems;
        parse(in, "t", &problems);
        const bool refused = !problems.empty();
        const bool said = s.complaint && refused && problems[0].find(s.complaint) != std::string::npos;
        // A sample fails if an expected complaint is missing or wrong, or if a table that should
        // pass is refused.
        if (s.complaint ? !said : refused) {
            ++failures;
            std::printf("self-test: table\n%s-> %s\n", s.table,
                        refused ? problems[0].c_str() : "taken, though it should be refused");
        }
    }
    // The returned count becomes the exit status in main: 0 when every sample behaves, 1
    // otherwise.
    std::printf("self-test: %d of %zu samples wrong\n", failures, sizeof samples / sizeof samples[0]);
    return failures;
}

// Splits an argument line on blanks; a single quote toggles quoting and is dropped. "a '' 'b c'"
// gives ["a", "", "b c"], because a quote alone marks an argument as present.
std::vector<std::string> split_args(const std::string& s, const std::string& dir) {
    std::vector<std::string> out;
    std::string cur;
    bool have = false, quoted = false;
    for (char c : s) {
        if (c == '\'') {
            quoted = !quoted;
            have = true;
        } else if (c == ' ' && !quoted) {
            if (have) out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) out.push_back(cur);
    for (auto& a : out) {
        std::size_t pos;
        while ((pos = a.find("{dir}")) != std::string::npos) a.replace(pos, 5, dir);
        // {dir} is replaced with the case directory and escapes are applied only after splitting,
        // so an escape cannot join two words; only quotes keep a blank inside one argument.
        a = unescape(a);
    }
    return out;
}

// Reads a whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads a leading decimal number and shifts it by a K, M or G suffix: "300M" is 300 << 20 =
// 314572800 bytes. Anything after the first suffix letter is ignored.
long parse_size(const std::string& v) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (*end == 'K' || *end == 'k') n <<= 10;
    if (*end == 'M' || *end == 'm') n <<= 20;
    if (*end == 'G' || *end == 'g') n <<= 30;
    return n;
}

// A deterministic series: a slow wave, a faster one and bounded pseudo-noise
// (kind=wave), or a constant, a ramp, a unit sine of a given period.
void generate(const fs::path& path, const std::string& options) {
    // The defaults apply when an option is absent: no rows, two columns, a count line, no comment
    // line, kind wave.
    long rows = 0;
    int cols = 2;
    double period = 0;
    bool count = true, comment = false;
    std::string kind = "wave";
    std::istringstream ss(options);
    std::string tok;
    while (ss >> tok) {
        std::size_t eq = tok.find('=');
        // Options were already checked by check_gen; words without '=' are skipped here.
        if (eq == std::string::npos) continue;
        std::string k = tok.substr(0, eq), v = tok.substr(eq + 1);
        if (k == "rows") rows = std::atol(v.c_str());
        else if (k == "cols") cols = std::atoi(v.c_str());
        else if (k == "count") count = (v == "yes");
        else if (k == "kind") kind = v;
        else if (k == "comment") comment = (v == "yes");
        else if (k == "period") period = std::atof(v.c_str());
    }
    // Creates parent folders first so a name such as "sub/d.dat" can be written.
    fs::create_directories(path.parent_path());
    std::FILE* fp = std::fopen(path.c_str(), "w");
    // If the file cannot be opened, nothing is written and no failure is raised; later checks on
    // the file will fail instead.
    if (!fp) return;
    // The "!" comment line comes first, then the count line holding rows; with rows=0 the file
    // holds only "0".
    if (comment) std::fprintf(fp, "! generated series\n");
    if (count) std::fprintf(fp, "%ld\n", rows);
    // Fixed seed: the wave series comes out the same in every run, so output files can be compared
    // byte for byte.
    unsigned state = 12345u;
    for (long i = 0; i < rows; ++i) {
        double v;
        if (kind == "const") {
            v = 1.5;
        } else if (kind == "ramp") {
            v = static_cast<double>(i);
        } else if (kind == "sine") {
            v = std::sin(2 * M_PI * i / period);
        } else {
            // A linear congruential step of the unsigned state; unsigned arithmetic wraps modulo
            // 2^32 rather than overflowing.
            state = state * 1103515245u + 12345u;
            // Fifteen bits of the state scaled into [0, 1), minus 0.5, give noise in [-0.5, 0.5);
            // the 0.3 factor below bounds its part of v to [-0.15, 0.15).
            double noise = ((state >> 16) & 0x7fff) / 32768.0 - 0.5;
            v = std::sin(2 * M_PI * i / 37.0) + 0.5 * std::sin(2 * M_PI * i / 5.3) + 0.3 * noise;
        }
        // Each row writes cols-1 copies of its 1-based index before the value: cols=3 and i=0 give
        // "1 1 v".
        for (int c = 1; c < cols; ++c) std::fprintf(fp, "%ld ", i + 1);
        std::fprintf(fp, "%.6f\n", v);
    }
    std::fclose(fp);
}

// What one run left: its status (exit code, or 128 plus the signal number) and its captured stdout
// and stderr.
struct RunResult {
    // -1 until a run has been waited for, so a check against an earlier run never matches by
    // chance.
    int status = -1;
    std::string out, err;
};

// How the next run is started (reset after every run).
struct RunOptions {
    // The bytes written to the run's stdin file before the fork.
    std::string input;
    // A zero limit leaves the child's limit as inherited; a positive one sets both soft and hard
    // limits.
    long limit_as = 0;
    long limit_fsize = 0;
    std::vector<int> closed_fds;     // standard descriptors left closed
    std::string signal_text;         // when stderr shows this text ...
    int signal = 0;                  // ... the run gets this signal
    std::string kill_syscall;        // the run is killed (SIGKILL) at this system call ...
    int kill_at = 0;                 // ... at its n-th call (run under strace)
    int time_limit = 120;            // seconds, then SIGKILL
};

// A started run: its process id and the files its stdout and stderr go to, which wait_program
// reads afterwards.
struct Child {
    pid_t pid = -1;
    fs::path out_path, err_path;
};

// Forks a child with stdin, stdout and stderr redirected to files in dir named with tag, so runs
// started together do not share files. The child limits itself and then execs the program, or
// strace around it for kill-at. The parent returns at once without waiting.
Child spawn_program(const fs::path& dir, const std::string& exe, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env, const RunOptions& opt,
                    bool fake_more, const std::string& subdir, const std::string& tag) {
    Child c;
    fs::path in_path = dir / (".stdin" + tag);
    c.out_path = dir / (".stdout" + tag);
    c.err_path = dir / (".stderr" + tag);
    {
        // The stdin file is complete and closed before the fork, so the child never reads a
        // partial input.
        std::ofstream f(in_path, std::ios::binary);
        f << opt.input;
    }
    c.pid = fork();
    if (c.pid == 0) {
        // All paths opened in the child are absolute, so the chdir does not affect them; if the
        // directory cannot be entered the child ends with 127.
        if (chdir((dir / subdir).c_str()) != 0) _exit(127);
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // Puts dir/.bin ahead of PATH so the shell script written by fake-more is found as "more",
        // with /usr/bin:/bin as the fallback when PATH is unset.
        if (fake_more) {
            std::string path = (dir / ".bin").string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
            setenv("PATH", path.c_str(), 1);
        }
        // open returns the lowest free descriptor, so any of these may already be 0, 1 or 2; they
        // are closed below only when above 2, so a descriptor dup2 just set up is never closed.
        int fd0 = open(in_path.c_str(), O_RDONLY);
        int fd1 = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        // Closing happens after every dup2, so none of the three redirections is lost.
        for (int fd : {fd0, fd1, fd2})
            if (fd > 2) close(fd);
        // Listed descriptors are closed after redirection, so the program starts with those
        // descriptors closed.
        for (int fd : opt.closed_fds) close(fd);
        // The default dispositions, whatever the test process had.
        signal(SIGXFSZ, SIG_DFL);
        // An ignored disposition would survive exec, so each named signal and SIGXFSZ is set back
        // to default; then limit-fsize and signal-at act on the program as they would on a normal
        // run.
        for (const auto& named : kSignalNames) signal(named.second, SIG_DFL);
        // Limits are set in the child only, so the runner's own memory and file size stay
        // unlimited.
        if (opt.limit_as > 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(opt.limit_as);
            setrlimit(RLIMIT_AS, &rl);
        }
        if (opt.limit_fsize > 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(opt.limit_fsize);
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The pointers refer to strings living until exec, including inject and trace built below.
        std::vector<char*> argv;
        // kill-at: strace kills the run at its n-th call of that system call.
        const std::string inject = "inject=" + opt.kill_syscall + ":signal=KILL:when=" + std::to_string(opt.kill_at);
        const std::string trace = "trace=" + opt.kill_syscall;
        // -f follows child processes, -qq quiets strace's own messages and -o /dev/null drops the
        // trace, so the program's stderr stays as it would be.
        if (opt.kill_at > 0)
            for (const char* a : {"strace", "-f", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str()})
                argv.push_back(const_cast<char*>(a));
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // strace is looked up on PATH; the program itself is run by execv with exe exactly as
        // given, resolved against the working directory set above.
        if (opt.kill_at > 0) execvp("strace", argv.data());
        else execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return c;
}

// Polls once a millisecond without blocking, so it can send the signal-at signal and enforce the
// time limit while the child runs.
RunResult wait_program(const Child& c, const RunOptions& opt) {
    RunResult r;
    int wstatus = 0;
    bool signalled = false;
    // waited counts polls, so the default 120 seconds allows 120000 polls; each poll also rereads
    // stderr, so real time can run longer.
    for (int waited = 0;; ++waited) {
        pid_t done = waitpid(c.pid, &wstatus, WNOHANG);
        if (done == c.pid) break;
        // Rereads the whole stderr file each poll and sends the signal once, the first time the
        // text appears.
        if (opt.signal && !signalled && slurp(c.err_path).find(opt.signal_text) != std::string::npos) {
            kill(c.pid, opt.signal);
            signalled = true;
        }
        // After SIGKILL a blocking wait reaps the child, so wstatus holds its end and no zombie
        // remains.
        if (waited > opt.time_limit * 1000) {  // a hung run is a failure, not a hang of the suite
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &wstatus, 0);
            break;
        }
        usleep(1000);
    }
    // A run killed by a signal reports 128 plus its number: SIGKILL (9) gives 137 and SIGSEGV (11)
    // gives 139.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(c.out_path);
    r.err = slurp(c.err_path);
    return r;
}

// Starts one run with no tag and waits for it; the sweep-as loop uses this.
RunResult run_program(const fs::path& dir, const std::string& exe, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env, const RunOptions& opt,
                      bool fake_more, const std::string& subdir) {
    return wait_program(spawn_program(dir, exe, args, env, opt, fake_more, subdir, ""), opt);
}


// The numbers of a result file, comment and header lines skipped.
std::vector<double> values_of(const fs::path& p) {
    std::vector<double> out;
    std::ifstream in(p);
    std::string line;
    // Each line without '!' adds the number strtod reads at its start; a line that begins with no
    // number adds 0.
    while (std::getline(in, line))
        if (line.find('!') == std::string::npos) out.push_back(std::strtod(line.c_str(), nullptr));
    return out;
}

// Amplitude of the sine of the period in values[] (least squares with a
// cosine and a constant), over the middle half: away from the window ends.
double sine_amplitude(const std::vector<double>& values, double period) {
    // Fits a sine, a cosine and a constant to the values with index from n/4 to 3n/4-1: for n=64
    // that is indices 16 to 47.
    const std::size_t n = values.size();
    double m[3][4] = {};
    // Accumulates the 3x3 normal matrix and, in column 3, the right-hand side of the least-squares
    // fit.
    for (std::size_t i = n / 4; i < 3 * n / 4; ++i) {
        const double w = 2 * M_PI * static_cast<double>(i) / period;
        const double b[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * values[i];
        }
    }
    // Gauss-Jordan on the normal equations (symmetric positive definite).
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            // No pivoting; this relies on the diagonal staying non-zero, which holds when the
            // fitted window covers enough of the period.
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    // After elimination each row r holds only its diagonal, so m[r][3]/m[r][r] is that
    // coefficient; the amplitude is the hypotenuse of the sine and cosine parts, and the constant
    // is not used.
    return std::hypot(m[0][3] / m[0][0], m[1][3] / m[1][1]);
}

// Each line gets a trailing newline: a block of "1" and "2" becomes "1\n2\n", and an empty block
// an empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

// Counts newline characters, so a last line without one is not counted.
int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s)
        if (c == '\n') ++n;
    return n;
}

// Names the program gives its result files (the kurtosis files may be bare
// extensions such as ".kto").
bool is_result_name(const std::string& name) {
    // Matched as suffixes; a name equal to an extension, such as ".kto", matches too.
    static const char* const kExt[] = {".sis", ".siw", ".sdv", ".ts",  ".frq",     ".hw",
                                       ".kto", ".kts", ".ktw", ".scl.npy", ".scl.json"};
    for (const char* e : kExt) {
        std::size_t n = std::strlen(e);
        if (name.size() >= n && name.compare(name.size() - n, n, e) == 0) return true;
    }
    return false;
}

// Only regular files directly in dir; subfolders are not entered.
std::vector<std::string> file_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path().filename().string());
    // Sorted so listings compare equal as vectors and failure messages come out in a fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

// A trailing newline adds no empty last line, so "a\n" and "a" both give ["a"].
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        // Moves past the newline; at the end of the text this stops the loop.
        start = end + 1;
    }
    return out;
}

// Where two texts first differ, and in how many lines.
std::string describe_difference(const std::string& want, const std::string& got) {
    auto a = split_lines(want), b = split_lines(got);
    // first stays at n when every line matches, which happens when the texts differ only in a
    // final newline, since split_lines ignores it.
    std::size_t n = std::max(a.size(), b.size()), differing = 0, first = n;
    for (std::size_t i = 0; i < n; ++i) {
        bool same = i < a.size() && i < b.size() && a[i] == b[i];
        if (!same) {
            ++differing;
            if (first == n) first = i;
        }
    }
    std::ostringstream ss;
    ss << a.size() << " lines expected, " << b.size() << " written, " << differing << " differ";
    // With no differing line the difference must be in line ends, as with "a\n" against "a".
    if (first < n)
        ss << "; first at line " << first + 1 << ": expected [" << (first < a.size() ? a[first] : "<none>")
           << "] written [" << (first < b.size() ? b[first] : "<none>") << "]";
    else
        ss << " (line ends differ)";
    return ss.str();
}

// Files the runner did not make that begin with '.': temporaries left behind.
std::vector<std::string> stray_temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    // Recursive, so a temporary left in a subfolder such as one made by cwd: is found too.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] != '.' || !e.is_regular_file()) continue;
        // Stdin, stdout and stderr capture files, including tagged ones like ".stdout1", are the
        // runner's own.
        if (name.rfind(".stdin", 0) == 0 || name.rfind(".stdout", 0) == 0 || name.rfind(".stderr", 0) == 0) continue;
        // The fake more script lives in .bin and is not a leftover.
        if (e.path().parent_path().filename() == ".bin") continue;
        // A bare extension name has no second dot, so ".kto" is allowed while ".scl.npy" or
        // ".d.sis.tmp" is reported.
        if (is_result_name(name) && name.find('.', 1) == std::string::npos) continue;  // a bare ".kto"
        out.push_back(fs::relative(e.path(), dir).string());
    }
    return out;
}

// The result files and temporaries of the case directory (before a sweep step).
void remove_results(const fs::path& dir) {
    // Removes result files and names that start with '.' and contain ".s"; besides leftovers this
    // also removes the capture files, which the next run writes again.
    for (const auto& name : file_names(dir))
        if (is_result_name(name) || (name[0] == '.' && name.find(".s") != std::string::npos)) fs::remove(dir / name);
}

// Update mode is on only when KELVOR_GOLDEN_UPDATE is exactly "1".
bool golden_update() {
    const char* v = std::getenv("KELVOR_GOLDEN_UPDATE");
    return v && std::string(v) == "1";
}

// expect-dir: every file of the folder must be in the case directory with the
// same bytes, and the case directory may hold no result file that the folder
// lacks. Under KELVOR_GOLDEN_UPDATE=1 the folder is rewritten from the run.
void expect_dir(const fs::path& want_dir, const fs::path& dir, const std::string& where) {
    // In update mode nothing is compared and no failure is raised for this line.
    if (golden_update()) {
        fs::create_directories(want_dir);
        // Clears the folder first so result files the run no longer writes disappear from it; only
        // result-named files are copied back.
        for (const auto& name : file_names(want_dir)) fs::remove(want_dir / name);
        for (const auto& name : file_names(dir))
            if (is_result_name(name)) fs::copy_file(dir / name, want_dir / name);
        std::printf("[ updated  ] %s\n", want_dir.lexically_normal().string().c_str());
        return;
    }
    if (!fs::is_directory(want_dir)) {
        ADD_FAILURE() << where << ": no folder " << want_dir.lexically_normal().string();
        return;
    }
    // Every file in the folder is compared, whatever its name; in the other direction only
    // result-named files in the case directory count as extra.
    std::vector<std::string> wanted = file_names(want_dir);
    for (const auto& name : wanted) {
        if (!fs::exists(dir / name)) {
            ADD_FAILURE() << where << ": " << name << " was not written";
            continue;
        }
        std::string want = slurp(want_dir / name), got = slurp(dir / name);
        if (want != got) ADD_FAILURE() << where << ": " << name << " differs: " << describe_difference(want, got);
    }
    for (const auto& name : file_names(dir))
        if (is_result_name(name) && std::find(wanted.begin(), wanted.end(), name) == wanted.end())
            ADD_FAILURE() << where << ": extra result file " << name;
}

// Replays one case: setup lines change the directory and options, run lines start the program, and
// check lines use the latest run. Each key is handled by at most one branch across the three
// if-chains below.
void run_case(const std::string& table, const Case& c) {
#ifdef KELVOR_SANITIZED
    // GTEST_SKIP returns from run_case, so a skipped case makes no directory.
    for (auto& l : c.lines)
        if (l.key == "limit-as" || l.key == "sweep-as")
            GTEST_SKIP() << "address-space limits do not mix with the sanitizers";
#endif
    const fs::path table_dir = fs::absolute(table).parent_path();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the path is copied into a
    // writable string.
    fs::path dir = fs::temp_directory_path() / ("kelvor-e2e-XXXXXX");
    std::string tmpl = dir.string();
    // FAIL returns from run_case, so nothing below runs without a directory.
    if (!mkdtemp(tmpl.data())) FAIL() << "mkdtemp";
    dir = tmpl;
    // Environment settings build up over the whole case and are never reset by a run.
    std::vector<std::pair<std::string, std::string>> env;
    // Run options apply only to the next run; every branch that starts runs resets them.
    RunOptions opt;
    long sweep_from = 0, sweep_to = 0, sweep_step = 0;
    bool fake_more = false;
    // Starts as the absolute program path; exe: swaps in a name used as typed.
    std::string exe = g_program;
    // The working directory of runs, relative to the case directory; cwd: changes it for all later
    // runs.
    std::string subdir = ".";
    RunResult last;
    std::vector<int> statuses;
    bool ran = false;
    for (const Line& l : c.lines) {
        // Names the table, line, key and value so every failure points back to its line.
        std::string where = table + ":" + std::to_string(l.number) + ": " + l.key + ": " + l.value;
        const std::string& k = l.key;
        const std::string& v = l.value;
        if (k == "file") {
            std::ofstream f(dir / unescape(v), std::ios::binary);
            f << join(l.block);
        } else if (k == "gen") {
            std::istringstream ss(v);
            std::string name;
            ss >> name;
            // The rest of the value after the name, leading blank included, goes to generate as
            // its options.
            generate(dir / unescape(name), v.substr(name.size()));
        } else if (k == "copy") {
            std::istringstream ss(v);
            std::string from, to;
            ss >> from >> to;
            // Without a second word the copy keeps the source's file name; the source is relative
            // to the table's folder.
            if (to.empty()) to = fs::path(from).filename().string();
            std::error_code ec;
            // Overwrites an existing file; an error is reported and the case continues.
            fs::copy_file(table_dir / from, dir / to, fs::copy_options::overwrite_existing, ec);
            if (ec) ADD_FAILURE() << where << ": " << ec.message();
        } else if (k == "mkdir") {
            fs::create_directories(dir / v);
        } else if (k == "env") {
            std::size_t eq = v.find('=');
            // check_line made sure '=' exists and is not first; only the value is unescaped.
            env.emplace_back(v.substr(0, eq), unescape(v.substr(eq + 1)));
        } else if (k == "stdin") {
            opt.input = unescape(v);
        } else if (k == "limit-as") {
            opt.limit_as = parse_size(v);
        } else if (k == "limit-fsize") {
            opt.limit_fsize = parse_size(v);
        } else if (k == "close-fds") {
            std::istringstream ss(v);
            int fd;
            while (ss >> fd) opt.closed_fds.push_back(fd);
        } else if (k == "signal-at") {
            // The signal name is the last word; everything before the last blank, escapes applied,
            // is the text to wait for in stderr.
            const std::size_t sp = v.rfind(' ');
            opt.signal_text = unescape(v.substr(0, sp));
            opt.signal = signal_number(v.substr(sp + 1));
        } else if (k == "kill-at") {
            std::istringstream ss(v);
            // check_line made sure the count is a whole number other than zero.
            ss >> opt.kill_syscall >> opt.kill_at;
        } else if (k == "time-limit") {
            opt.time_limit = std::atoi(v.c_str());
        } else if (k == "mkfifo") {
            // A fifo is not a regular file, so file_names and stray_temporaries skip it.
            if (mkfifo((dir / v).c_str(), 0644) != 0) ADD_FAILURE() << where << ": mkfifo";
        } else if (k == "sweep-as") {
            std::istringstream ss(v);
            std::string a, b, c;
            ss >> a >> b >> c;
            sweep_from = parse_size(a), sweep_to = parse_size(b), sweep_step = parse_size(c);
        } else if (k == "rm") {
            std::istringstream ss(v);
            std::string name;
            while (ss >> name) fs::remove(dir / name);
        } else if (k == "symlink") {
            std::istringstream ss(v);
            std::string name, target;
            ss >> name >> target;
            // The target is stored as typed, so a relative target is resolved from the link's
            // folder when used.
            fs::create_symlink(target, dir / name);
        } else if (k == "fake-more") {
            // The script writes all it reads to more.out in the run's working directory; only the
            // owner may run it.
            fake_more = true;
            fs::create_directories(dir / ".bin");
            std::ofstream f(dir / ".bin" / "more");
            f << "#!/bin/sh\ncat > more.out\n";
            f.close();
            fs::permissions(dir / ".bin" / "more", fs::perms::owner_all);
        }
        // Made at once so the next run can chdir into it.
        if (k == "cwd") {
            fs::create_directories(dir / v);
            subdir = v;
        } else if (k == "stdout-count" || k == "stderr-count") {
            std::size_t sp = v.find(' ');
            const int want = std::atoi(v.substr(0, sp).c_str());
            const std::string needle = unescape(v.substr(sp + 1));
            const std::string& text = k == "stdout-count" ? last.out : last.err;
            int found = 0;
            // Searching again from pos + 1 counts overlapping matches: "aa" in "aaa" counts 2.
            for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++found;
            EXPECT_EQ(found, want) << where;
        }
        if (k == "exe") {
            // The link is named after the last part of v and points at the real program, so
            // "bin/prog" is run as typed through a link named "prog" in the case directory.
            fs::create_symlink(g_program, dir / fs::path(v).filename());
            exe = v;
        } else if (k == "args" && sweep_step > 0) {
            // One run per address-space limit: each ends complete (0) or out
            // of memory (2) with nothing left, or never starts (the loader).
            std::vector<std::string> args = split_args(v, dir.string());
            // Inclusive range: from 100M to 300M in steps of 100M gives three runs at 100M, 200M
            // and 300M.
            for (long lim = sweep_from; lim <= sweep_to; lim += sweep_step) {
                // Each step starts without earlier results, so a leftover cannot be taken for
                // output of this step.
                remove_results(dir);
                // Each step copies the options, so all steps share stdin, signals and other
                // settings and differ only in the address-space limit.
                RunOptions step = opt;
                step.limit_as = lim;
                last = run_program(dir, exe, args, env, step, fake_more, subdir);
                // No banner yet: the loader found no room to start the program, and
                // ends with 127 or, failing inside itself, with SIGSEGV (run without -#).
                const bool loader = (last.status == 127 || last.status == 128 + SIGSEGV) &&
                                    last.err.find(" <<< ") == std::string::npos &&
                                    last.err.find("PANIC") == std::string::npos;
                // Runs that fail to start must show no " <<< " or "PANIC" text in stderr to count
                // as loader failures; any other status besides 0 and 2 fails the step.
                EXPECT_TRUE(last.status == 0 || last.status == 2 || loader)
                    << where << " at " << lim << ": status " << last.status << "\nstderr:\n" << printable(last.err);
                const std::vector<std::string> names = file_names(dir);
                const bool any_result =
                    std::any_of(names.begin(), names.end(), [](const std::string& n) { return is_result_name(n); });
                // A failing step must leave no result file, and no step may leave a temporary
                // behind.
                if (last.status != 0) {
                    EXPECT_FALSE(any_result) << where << " at " << lim;
                }
                EXPECT_EQ(stray_temporaries(dir), std::vector<std::string>{}) << where << " at " << lim;
            }
            // The sweep leaves no results, so later file checks in the case see only what later
            // runs write.
            remove_results(dir);
            opt = RunOptions{};
            sweep_step = 0;
            // status: after a sweep checks only the final step's status.
            statuses.assign(1, last.status);
        } else if (k == "args" || k == "together") {
            // A renamed program is started as typed, relative to the case directory.
            // together: args && args ...: the runs start at once, every one must meet status:.
            std::vector<std::string> runs;
            // For args: the whole value is one run; together: splits at each " && " in order.
            std::string rest = v;
            for (std::size_t amp; k == "together" && (amp = rest.find(" && ")) != std::string::npos;) {
                runs.push_back(rest.substr(0, amp));
                rest = rest.substr(amp + 4);
            }
            runs.push_back(rest);
            std::vector<Child> children;
            // All runs are started before any is waited for, so they overlap; tags "", "1", "2"
            // keep their capture files apart.
            for (std::size_t i = 0; i < runs.size(); ++i)
                children.push_back(spawn_program(dir, exe, split_args(runs[i], dir.string()), env, opt, fake_more,
                                                 subdir, i ? std::to_string(i) : ""));
            // Each run is waited for in start order with the same options; last ends as the final
            // run's result, which the stdout and stderr checks read.
            statuses.clear();
            for (const Child& child : children) {
                last = wait_program(child, opt);
                statuses.push_back(last.status);
            }
            ran = true;
            // Options are cleared, so limits and signals set before this run do not carry to the
            // next.
            opt = RunOptions{};
        } else if (k == "status") {
            // Every run of a together: line, or the single run of args:, must end with this
            // status.
            for (int st : statuses)
                EXPECT_EQ(st, std::atoi(v.c_str())) << where << "\nstderr:\n" << printable(last.err)
                                                   << "\nstdout:\n" << printable(last.out);
        } else if (k == "stderr-has") {
            EXPECT_NE(last.err.find(unescape(v)), std::string::npos) << where << "\nstderr:\n" << printable(last.err);
        } else if (k == "stderr-lacks") {
            EXPECT_EQ(last.err.find(unescape(v)), std::string::npos) << where << "\nstderr:\n" << printable(last.err);
        } else if (k == "stdout-has") {
            EXPECT_NE(last.out.find(unescape(v)), std::string::npos) << where << "\nstdout:\n" << printable(last.out);
        } else if (k == "stdout-lacks") {
            EXPECT_EQ(last.out.find(unescape(v)), std::string::npos) << where << "\nstdout:\n" << printable(last.out);
        } else if (k == "stderr-eq") {
            EXPECT_EQ(printable(last.err), printable(unescape(v))) << where;
        } else if (k == "stdout-eq") {
            EXPECT_EQ(printable(last.out), printable(unescape(v))) << where;
        } else if (k == "file-has" || k == "file-lacks" || k == "file-lines") {
            std::size_t sp = v.find(' ');
            std::string name = v.substr(0, sp), rest = sp == std::string::npos ? "" : v.substr(sp + 1);
            // continue skips to the next line, so the other checks of the case still run.
            if (!fs::exists(dir / name)) {
                ADD_FAILURE() << where << ": no such file";
                continue;
            }
            std::string content = slurp(dir / name);
            // file-has and file-lacks search for the escaped text; file-lines compares the count
            // of newline characters.
            if (k == "file-has")
                EXPECT_NE(content.find(unescape(rest)), std::string::npos) << where << "\n" << printable(content);
            else if (k == "file-lacks")
                EXPECT_EQ(content.find(unescape(rest)), std::string::npos) << where << "\n" << printable(content);
            else
                EXPECT_EQ(count_lines(content), std::atoi(rest.c_str())) << where;
        } else if (k == "file-eq") {
            if (!fs::exists(dir / v)) {
                ADD_FAILURE() << where << ": no such file";
                continue;
            }
            // The expected bytes are the block lines, each ending in a newline.
            EXPECT_EQ(printable(slurp(dir / v)), printable(join(l.block))) << where;
        } else if (k == "sum-close") {
            std::istringstream ss(v);
            std::string a, b, c;
            double tol = 0;
            ss >> a >> b >> c >> tol;
            auto va = values_of(dir / a), vb = values_of(dir / b), vc = values_of(dir / c);
            // ASSERT ends the case at once, because the loop below indexes all three lists.
            ASSERT_TRUE(va.size() == vb.size() && vb.size() == vc.size() && !va.empty()) << where;
            for (std::size_t i = 0; i < va.size(); ++i)
                EXPECT_NEAR(va[i] + vb[i], vc[i], tol) << where << " at value " << i;
        } else if (k == "gain-close") {
            std::istringstream ss(v);
            std::string a, b;
            double period = 0, want = 0, tol = 0;
            ss >> a >> b >> period >> want >> tol;
            auto va = values_of(dir / a), vb = values_of(dir / b);
            // At least eight values are needed, so the middle half used by sine_amplitude holds
            // four or more.
            ASSERT_TRUE(va.size() == vb.size() && va.size() >= 8) << where;
            for (std::size_t i = 0; i < va.size(); ++i) va[i] += vb[i];
            EXPECT_NEAR(sine_amplitude(va, period), want, tol) << where;
        } else if (k == "smooth-close") {
            std::istringstream ss(v);
            std::string a, b;
            double tol = 0;
            ss >> a >> b >> tol;
            auto va = values_of(dir / a), vb = values_of(dir / b);
            ASSERT_TRUE(va.size() == vb.size() && va.size() >= 3) << where;
            // The first and last values have only one neighbour and are skipped; a constant 1 in a
            // expects (17+56+17)/45 = 2 in b.
            for (std::size_t i = 1; i + 1 < va.size(); ++i)
                EXPECT_NEAR(vb[i], (17 * va[i - 1] + 56 * va[i] + 17 * va[i + 1]) / 45, tol)
                    << where << " at value " << i;
        } else if (k == "mean-close") {
            std::istringstream ss(v);
            std::string a;
            double want = 0, tol = 0;
            ss >> a >> want >> tol;
            auto va = values_of(dir / a);
            // An empty list would divide by zero below, so the case stops here.
            ASSERT_FALSE(va.empty()) << where;
            double sum = 0;
            for (double x : va) sum += x;
            EXPECT_NEAR(sum / va.size(), want, tol) << where;
        } else if (k == "expect-dir") {
            expect_dir(table_dir / v, dir, where);
        } else if (k == "no-file") {
            // symlink_status does not follow links, so a dangling symlink with this name still
            // counts as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / v))) << where;
        } else if (k == "same-pair") {
            // same-pair: x a b: x.sis and x.siw are a's pair or b's pair, never a mix.
            std::istringstream ss(v);
            std::string x, a, b;
            ss >> x >> a >> b;
            // Joins the two files with '|' so one string compares both; missing files read as
            // empty.
            auto pair_of = [&](const std::string& n) {
                return slurp(dir / (n + ".sis")) + "|" + slurp(dir / (n + ".siw"));
            };
            const std::string got = pair_of(x);
            EXPECT_TRUE(got == pair_of(a) || got == pair_of(b)) << where;
        } else if (k == "regular-file") {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / v))) << where;
        } else if (k == "whole-sets") {
            // whole-sets: LINES a b ...: a.sis and a.siw both with LINES lines, or neither there.
            std::istringstream ss(v);
            int lines = 0;
            std::string base;
            ss >> lines;
            // Each stem must have both files or neither; line counts are checked only when both
            // exist.
            while (ss >> base) {
                const bool sis = fs::exists(dir / (base + ".sis")), siw = fs::exists(dir / (base + ".siw"));
                EXPECT_EQ(sis, siw) << where << ": " << base;
                if (sis && siw) {
                    EXPECT_EQ(count_lines(slurp(dir / (base + ".sis"))), lines) << where << ": " << base;
                    EXPECT_EQ(count_lines(slurp(dir / (base + ".siw"))), lines) << where << ": " << base;
                }
            }
        } else if (k == "same-file") {
            std::size_t sp = v.find(' ');
            // check_line ensured exactly two words, so sp is a real position.
            std::string a = v.substr(0, sp), b = v.substr(sp + 1);
            EXPECT_TRUE(fs::exists(dir / a) && fs::exists(dir / b)) << where;
            EXPECT_EQ(slurp(dir / a), slurp(dir / b)) << where;
        }
    }
    (void)ran;
    // Whatever a case did, no run leaves a temporary result file behind.
    EXPECT_EQ(stray_temporaries(dir), std::vector<std::string>{}) << table << ": " << c.name;
    // Removal errors are ignored, so a case that leaves an undeletable file still passes or fails
    // on its checks alone.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

// Returns 2 for a usage error, an unreadable table or a refused table, 0 or 1 for the self test,
// and otherwise what RUN_ALL_TESTS gives.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed gtest's own flags, so argc and argv hold only the
    // runner's arguments.
    if (argc == 2 && std::string(argv[1]) == "--self-test") return self_test() == 0 ? 0 : 1;
    if (argc < 3) {
        std::fprintf(stderr, "usage: e2e_runner <program> <table> | e2e_runner --self-test\n");
        return 2;
    }
    // Made absolute because runs chdir into their case directory before exec.
    g_program = fs::absolute(argv[1]).string();
    std::string table = argv[2];
    // The table's file name without extension becomes the gtest suite name.
    std::string suite = fs::path(table).stem().string();
    std::ifstream in(table);
    if (!in) {
        std::fprintf(stderr, "e2e_runner: cannot read %s\n", table.c_str());
        return 2;
    }
    std::vector<std::string> problems;
    // Every problem is printed and no case runs, so a table with one bad line fails as a whole.
    const std::vector<Case> cases = parse(in, table, &problems);
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
        std::fprintf(stderr, "e2e_runner: %zu problem(s) in the table; no case was run\n", problems.size());
        return 2;
    }
    for (const Case& c : cases) {
        // Characters other than letters and digits become '_', so "big file" is registered as
        // "big_file".
        std::string name = c.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, table.c_str(), 0,
                                [table, c]() -> ::testing::Test* {
                                    // Each test object owns its copies of the table path and case,
                                    // which the factory lambda captured by value.
                                    struct T : ::testing::Test {
                                        std::string table;
                                        Case c;
                                        T(std::string t, Case cc) : table(std::move(t)), c(std::move(cc)) {}
                                        void TestBody() override { run_case(table, c); }
                                    };
                                    // gtest takes ownership of the returned test and deletes it
                                    // after the run.
                                    return new T(table, c);
                                });
    }
    // Tests are registered above before RUN_ALL_TESTS runs them, in table order unless gtest flags
    // shuffle or filter them.
    return RUN_ALL_TESTS();
}
