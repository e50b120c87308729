#pragma once

// Longest line value_line() writes: sign, 7 digits, point, "E+38", the pad to
// 15 columns and the line feed all fit.
constexpr int kValueLineMax = 32;

// The bytes printf("%-15.7G\n", (double)v) writes, without printf: 7
// significant digits correctly rounded, %G's choice between fixed and
// exponent form, trailing zeros and a bare point dropped, "INF"/"NAN" with
// their sign, padded with blanks to 15 columns. Returns the length.
int value_line(char* out, float v);
