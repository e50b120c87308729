#include "io/valuetext.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {

// 10^k for k = -34 .. 53, each the correctly rounded double of its literal.
constexpr int kPow10Min = -34;
constexpr double kPow10[] = {
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20,
    1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
    1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
    1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48,
    1e49, 1e50, 1e51, 1e52, 1e53};

// The 7 significant digits of a finite, non-zero |d| rounded as printf rounds
// them (to nearest, a tie to even, on the exact binary value), and the
// exponent X of the %E form. Scaling by a power of ten in double errs by a
// few units of 2^-52, far below 1e-6 at |s| < 1e7, so the rounding of s is
// decided exactly unless s lies within 1e-6 of a tie; those few values, and
// ties themselves, take to_chars, which formats exactly as printf does.
void seven_digits(double a, char* digits, int* exponent) {
    // Decade estimate from the binary exponent: floor((e - 1) * log10(2)),
    // at most one too low; the loop below settles it.
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e2 = static_cast<int>(bits >> 52) - 1022;  // a = f * 2^e2, f in [0.5, 1); a float's value is a normal double
    int x = ((e2 - 1) * 78913) >> 18;
    double s = 0.0;
    for (;;) {
        s = a * kPow10[6 - x - kPow10Min];
        if (s < 1e6) --x;
        else if (s >= 1e7) ++x;
        else break;
    }
    // A misjudged decade right at a power of ten gives the same digits and
    // exponent either way (1000000, one decade up), since no tie is near.
    double whole = static_cast<double>(static_cast<uint32_t>(s));  // s > 0: truncation is the floor
    const double frac = s - whole;
    if (std::fabs(frac - 0.5) < 1e-6) {
        char sci[32];
        const auto res = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 6);
        // "d.dddddde+XX" (2 or 3 exponent digits)
        digits[0] = sci[0];
        std::memcpy(digits + 1, sci + 2, 6);
        int ex = 0;
        for (const char* p = sci + 10; p < res.ptr; ++p) ex = ex * 10 + (*p - '0');
        *exponent = sci[9] == '-' ? -ex : ex;
        return;
    }
    if (frac > 0.5) whole += 1.0;
    uint32_t r = static_cast<uint32_t>(whole);
    if (r == 10000000) {
        r = 1000000;
        ++x;
    }
    for (int i = 6; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + r % 10);
        r /= 10;
    }
    *exponent = x;
}

}  // namespace

int value_line(char* out, float v) {
    const double d = static_cast<double>(v);
    std::memset(out, ' ', 16);  // the pad to 15 columns, written over
    char* p = out;
    if (std::signbit(d)) *p++ = '-';
    if (!std::isfinite(d)) {
        std::memcpy(p, std::isnan(d) ? "NAN" : "INF", 3);
        p += 3;
    } else if (d == 0.0) {
        *p++ = '0';
    } else {
        char digits[7];
        int x = 0;
        seven_digits(std::fabs(d), digits, &x);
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
    if (p - out < 15) p = out + 15;
    *p++ = '\n';
    return static_cast<int>(p - out);
}
