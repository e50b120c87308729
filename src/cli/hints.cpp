// Hints that follow the classic messages.
#include "cli/hints.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"

namespace {

// The arguments as given, and as the scan reads them (switches upper-cased).
std::vector<std::string> as_given, as_read;

// A whole argument that reads as a number: what a value looks like.
bool is_number(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    for (; *p; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)))
            digits = true;
        else if (*p != '.')
            return false;
    }
    return digits;
}

// "-P" and the like: a dash and one letter that takes a value.
bool bare_letter(const char* text) {
    return text[0] == '-' && text[1] && std::strchr("PFMIKEVWZR#", text[1]) && text[2] == '\0';
}

void separate_number(std::size_t i) {
    const char* value = as_read[i].c_str();
    const char* letter = as_read[i - 1].c_str();
    report_info("INFO: The value %s is an argument of its own after switch %s: write them together (%s%s).\n",
                value, letter, letter, value);
}

// Whether the number that starts at text has an exponent: mantissa, 'E', an
// optional sign and a digit, as to_float reads it. Returns the end of the
// exponent's digits, or nullptr.
const char* exponent_end(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    }
    if (!digits || *p != 'E') return nullptr;
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// The letter's own value ran into the E of the next switch ("-V0.3 -E6").
void exponent_taken(char letter, const std::string& read) {
    report_info("INFO: Exponents are read as switch E: switch %c took %s. Give -E first (-E6 -V0.3), and no value "
                "an exponent.\n",
                letter, read.c_str());
}
// Switch E's value came from an exponent ("-V1e-2").
void exponent_given(const std::string& where) {
    report_info("INFO: Exponents are read as switch E: the E of %s is switch E. Write the value without an exponent "
                "(0.01, not 1e-2).\n",
                where.c_str());
}

}  // namespace

void note_arguments(int argc, char** argv) {
    as_given.assign(argv, argv + argc);
    as_read = as_given;
    for (std::string& a : as_read)
        if (a[0] == '-') upcase(a.data());
}

void hint_system_reason(int err) {
    if (err != 0) report_info("INFO: The system's reason: %s.\n", std::strerror(err));
}

int create_failure(const std::string& name, int err) {
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return err;
}

void hint_window_rows(int rows) {
    const long long after = static_cast<long long>(rows) - params.nskip;
    report_info(
        "INFO: The file has %lld rows after the %d skipped, the window needs %d: switch -P sets the window's "
        "length, -K the rows skipped before it.\n",
        after > 0 ? after : 0LL, params.nskip, params.preq);
}

std::string row_text_shown(const char* text) {
    constexpr std::size_t kShown = 80;
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;  // the line's own end
    std::string out;
    for (std::size_t i = 0; i < n && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (n > kShown) out += "...";
    return out;
}

void hint_row_text(const char* text) { report_info("INFO: The row as read: %s\n", row_text_shown(text).c_str()); }

void hint_refused_value(char letter) {
    // The value given apart: "-P 512" leaves P without a number.
    const char bare[3] = {'-', letter, '\0'};
    for (std::size_t i = 1; i + 1 < as_read.size(); ++i)
        if (as_read[i] == bare && is_number(as_read[i + 1].c_str())) {
            separate_number(i + 1);
            return;
        }
    const std::size_t pos = find_switch(letter);
    if (pos == std::string::npos) return;
    if (letter != 'E') {
        // The letter's own value ran into an E: "-V0.3 -E6" reads V0.3E6.
        const char* start = switch_text.c_str() + pos;
        const char* end = exponent_end(start + 1);
        if (end) exponent_taken(letter, std::string(start + 1, end));
        return;
    }
    // Switch E's value came from an exponent when its E follows a digit or
    // a point inside the same argument ("-V1e-2").
    std::size_t at = 0;
    for (std::size_t i = 1; i < as_read.size(); ++i) {
        const char* a = as_read[i].c_str();
        if (a[0] != '-' || a[1] == '-' || a[1] == 'X') continue;
        const std::size_t len = std::strlen(a + 1);
        if (pos < at + len) {
            const std::size_t k = pos - at + 1;  // index of the E within a
            if (k >= 2 && (std::isdigit(static_cast<unsigned char>(a[k - 1])) || a[k - 1] == '.'))
                exponent_given(std::string(a));
            return;
        }
        at += len;
    }
    // Past the arguments: the environment's part of the joined text.
    if (pos > at && (std::isdigit(static_cast<unsigned char>(switch_text[pos - 1])) || switch_text[pos - 1] == '.'))
        exponent_given("the environment variable " + progname);
}

bool hint_separate_number(const char* arg) {
    if (!is_number(arg)) return false;
    for (std::size_t i = 2; i < as_read.size(); ++i)
        if (as_read[i] == arg && bare_letter(as_read[i - 1].c_str())) {
            separate_number(i);
            return true;
        }
    return false;
}

void hint_mask_case(const char* looked_for) {
    static const char kWord[] = "--MASKFN=";
    for (std::size_t i = 1; i < as_given.size(); ++i) {
        const std::string& given = as_given[i];
        if (given.size() < sizeof kWord - 1) continue;
        std::string head = given.substr(0, sizeof kWord - 1);
        upcase(head.data());
        if (head != kWord) continue;
        const std::string name = given.substr(sizeof kWord - 1);
        struct stat st;
        if (name != looked_for && stat(name.c_str(), &st) == 0)
            report_info(
                "INFO: Word-switch values are upper-cased: the maskfile was looked for as %s, and only %s exists. "
                "Name the file in capitals.\n",
                looked_for, name.c_str());
        return;
    }
}

void hint_threshold_input() {
    if (!isatty(0))
        report_info("INFO: Standard input is not a terminal: give the threshold with switch V (as -V0.3).\n");
}
