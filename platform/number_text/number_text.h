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

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace platform::number_text {

// Room for every text of writeShortest and writeShortestWithPoint; the
// longest are 24 characters ("-1.2345678901234567e-308",
// "-0.000012345678901234567"). No terminating zero is written.
inline constexpr std::size_t kShortestCapacity = 31;

// The shortest text, placed like %g places it: plain notation for decimal
// exponents from -5 to 16 (1e-5 <= |value| < 1e17, and zero), scientific
// beyond ("1e-06", "1.5e+17"). A whole number has no point ("-100000", "0",
// "-0"); whole numbers from 2^digits on, which the shortest digits would
// round, spell out their exact digits ("36028797018963968"). Every NaN is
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
// library, which follows the locale. Inline (below): the log lines of every
// entry go through it, mostly with a constant precision.
inline char* writeFixed(char* out, char* limit, double value, int precision);

// Whether the current locale's decimal point is '.' (printf writes the
// locale's, the writers here always a '.').
bool decimalPointIsDot();

// ---------------------------------------------------------------------------
// Implementation.

namespace internal {

// Writes `value` with `precision` (0 to 9) digits after the point, exactly as
// printf's %.<precision>f does in the C locale, for values whose scaled
// magnitude fits 64 bits; returns nullptr for any other value. The value is
// m × 2^-k: m × 10^precision is an exact 128-bit integer, and its rounding to
// a multiple of 2^k (halfway cases to even) gives the digits.
inline char* writeScaledFixed(char* out, char* limit, double value, int precision) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const uint64_t stored = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff || (biased == 0 && stored != 0)) return nullptr;  // infinite, NaN, subnormal
  // value = mantissa × 2^-shift (zero as 0 × 2^-1)
  const uint64_t mantissa = biased == 0 ? 0 : stored | uint64_t{1} << 52;
  const int shift = biased == 0 ? 1 : 1075 - biased;
  if (shift <= 0 || shift >= 128) return nullptr;  // from 2^52 on, or below 2^-75
  static constexpr uint32_t kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const uint32_t scale = kScales[precision];
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * scale;
  unsigned __int128 rounded = scaled >> shift;
  const unsigned __int128 rest = scaled - (rounded << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
  if (rounded > std::numeric_limits<uint64_t>::max()) return nullptr;
  const uint64_t whole = static_cast<uint64_t>(rounded) / scale;
  uint64_t fraction = static_cast<uint64_t>(rounded) % scale;
  // Sign, whole part, point and fraction: at most 1 + 20 + 1 + 9 characters.
  if (limit - out < 31) return nullptr;
  if (bits >> 63) *out++ = '-';
  out = std::to_chars(out, limit, whole).ptr;
  if (precision == 0) return out;
  *out++ = '.';
  for (int i = precision - 1; i >= 0; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
  return out + precision;
}

// The other values (infinities, NaN, magnitudes from 2^52 on or below
// 2^-75): std::to_chars writes printf's digits too, only slower. nullptr
// when the text does not fit.
char* writeFixedWithLibrary(char* out, char* limit, double value, int precision);

}  // namespace internal

inline char* writeFixed(char* out, char* limit, double value, int precision) {
  if (!decimalPointIsDot()) [[unlikely]]
    return nullptr;
  if (char* end = internal::writeScaledFixed(out, limit, value, precision)) [[likely]]
    return end;
  return internal::writeFixedWithLibrary(out, limit, value, precision);
}

}  // namespace platform::number_text
