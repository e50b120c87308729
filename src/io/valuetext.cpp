#include "io/valuetext.h"

#include <charconv>
#include <cmath>
#include <cstring>

int value_line(char* out, float v) {
    const double d = static_cast<double>(v);
    char* p = out;
    if (std::signbit(d)) *p++ = '-';
    if (!std::isfinite(d)) {
        std::memcpy(p, std::isnan(d) ? "NAN" : "INF", 3);
        p += 3;
    } else {
        // The 7 significant digits and the decimal exponent X of the %E form,
        // correctly rounded as printf rounds (to_chars formats as printf does).
        char sci[32];
        const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific, 6);
        // sci holds "d.dddddde+XX" (2 or 3 exponent digits).
        char digits[7];
        digits[0] = sci[0];
        std::memcpy(digits + 1, sci + 2, 6);
        int x = 0;
        for (const char* e = sci + 10; e < res.ptr; ++e) x = x * 10 + (*e - '0');
        if (sci[9] == '-') x = -x;
        int kept = 7;  // without the trailing zeros
        while (kept > 1 && digits[kept - 1] == '0') --kept;
        if (x < -4 || x >= 7) {
            *p++ = digits[0];
            if (kept > 1) {
                *p++ = '.';
                std::memcpy(p, digits + 1, static_cast<std::size_t>(kept - 1));
                p += kept - 1;
            }
            *p++ = 'E';
            *p++ = x < 0 ? '-' : '+';
            const int ax = x < 0 ? -x : x;
            if (ax >= 100) *p++ = static_cast<char>('0' + ax / 100);
            *p++ = static_cast<char>('0' + ax / 10 % 10);
            *p++ = static_cast<char>('0' + ax % 10);
        } else if (x >= 0) {
            // %f with 6 - X decimals rounds at the same digit as the %E form.
            std::memcpy(p, digits, static_cast<std::size_t>(x + 1));
            p += x + 1;
            if (kept > x + 1) {
                *p++ = '.';
                std::memcpy(p, digits + x + 1, static_cast<std::size_t>(kept - x - 1));
                p += kept - x - 1;
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -x - 1; ++i) *p++ = '0';
            std::memcpy(p, digits, static_cast<std::size_t>(kept));
            p += kept;
        }
    }
    while (p - out < 15) *p++ = ' ';
    *p++ = '\n';
    return static_cast<int>(p - out);
}
