// Numbers as text, written without the C library's formatter (whose set-up
// costs more than these short texts) and, except for the fixed form under a
// locale whose decimal point is not '.', without depending on the locale.
//
//   char text[number_text::kShortestCapacity];
//   char* end = number_text::writeShortest(text, 0.7);            // "0.7"; 1e-06; 100000
//   end = number_text::writeShortestWithPoint(text, 100000.0);    // "100000.0"; 0.0005; 1e+16
//   char fixed[64];
//   if (char* e = number_text::writeFixed(fixed, fixed + 64, 2.675, 2)) ...  // "2.67", as "%.2f"
//   else ... format with printf
//
// The two shortest forms give the fewest significant digits that read back
// as the same value (std::from_chars or strtod); they differ in where the
// plain notation stops and in how whole numbers end.
#pragma once

#include <cstddef>

namespace platform::number_text {

// Room for every text of writeShortest and writeShortestWithPoint; the
// longest are 24 characters ("-1.2345678901234567e-308",
// "-0.000012345678901234567"). No terminating zero is written.
inline constexpr std::size_t kShortestCapacity = 31;

// The shortest text, placed like %g places it: plain notation for decimal
// exponents from -5 to 16 (1e-5 <= |value| < 1e17, and zero), scientific
// beyond ("1e-06", "1.5e+17"). A whole number has no point ("-100000", "0",
// "-0"); whole numbers from 2^digits on, which the shortest digits would
// round, spell out their exact digits ("1152921504606846976"). Every NaN is
// "nan"; infinities are "inf" and "-inf". Returns the end of the text.
// REQUIRES: out has kShortestCapacity characters.
char* writeShortest(char* out, double value);
char* writeShortest(char* out, float value);

// The shortest text with plain notation for 1e-4 <= |value| < 1e16 and for
// zero, where a whole number keeps one digit after the point ("100000.0",
// "0.0", "-0.0", "0.0005", "0.30000000000000004"); scientific outside that
// range ("1e-05", "1e+16", "-2.5e+300"); "nan", "-nan", "inf" and "-inf".
// Returns the end of the text. REQUIRES: out has kShortestCapacity
// characters.
char* writeShortestWithPoint(char* out, double value);

// The text printf's "%.<precision>f" writes, for precision 0 to 9, into
// [out, limit). Returns its end, or nullptr when the text does not fit or
// the locale's decimal point is not '.'; the caller then formats with the C
// library, which follows the locale.
char* writeFixed(char* out, char* limit, double value, int precision);

// Whether the current locale's decimal point is '.' (printf writes the
// locale's, the writers above always a '.').
bool decimalPointIsDot();

}  // namespace platform::number_text
