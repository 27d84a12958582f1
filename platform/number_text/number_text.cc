#include "platform/number_text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include <langinfo.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace platform::number_text {
namespace {

// Writes the shortest text of a finite value: plain notation for decimal
// exponents from minExponent to maxExponent, scientific beyond. One
// conversion: std::to_chars gives the shortest digits in scientific
// notation, and in the plain range the point is moved within the buffer.
// Returns the end of the text; `out` has kShortestCapacity characters.
template <class T>
char* writeFiniteDigits(char* out, T value, int minExponent, int maxExponent) {
  char* const limit = out + kShortestCapacity;
  // [-]d[.ddd]e±dd[d]: the shortest digits and their decimal exponent.
  char* const end = std::to_chars(out, limit, value, std::chars_format::scientific).ptr;
  char* const e = end[-4] == 'e' ? end - 4 : end - 5;
  int exponent = 0;
  for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (e[1] == '-') exponent = -exponent;
  if (exponent < minExponent || exponent > maxExponent) return end;
  // From 2^digits on, a value is a whole number whose plain form may spell
  // out its exact digits rather than the shortest ones and zeros: leave
  // those to the fixed-notation conversion.
  constexpr T kExact = T(uint64_t{1} << std::numeric_limits<T>::digits);
  if (std::fabs(value) >= kExact) return std::to_chars(out, limit, value, std::chars_format::fixed).ptr;
  // Below that the plain form is the same digits with the point moved.
  char* const first = out + (out[0] == '-');  // the first digit
  char* const rest = first + 2;               // the digits after the point, if any
  const int more = e > first + 1 ? static_cast<int>(e - rest) : 0;
  if (exponent < 0) {  // 0.000ddd
    const int zeros = -exponent - 1;
    std::memmove(first + 3 + zeros, rest, static_cast<size_t>(more));
    first[2 + zeros] = first[0];
    std::memset(first + 2, '0', static_cast<size_t>(zeros));
    first[0] = '0';
    first[1] = '.';
    return first + 3 + zeros + more;
  }
  // ddd.ddd or ddd000: the first `exponent` digits after the point move in front of it.
  const int moved = std::min(exponent, more);
  std::memmove(first + 1, rest, static_cast<size_t>(moved));
  if (more > exponent) {
    first[1 + exponent] = '.';
    return e;
  }
  std::memset(first + 1 + moved, '0', static_cast<size_t>(exponent - moved));
  return first + 1 + exponent;
}

// Whether the value is subnormal, from its bits: a float compare takes a
// subnormal for 0 on a thread that reads denormals as zero (DAZ).
template <class T>
bool isSubnormal(T value) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  constexpr Bits kSmallestNormal = std::bit_cast<Bits>(std::numeric_limits<T>::min());
  const Bits magnitude = std::bit_cast<Bits>(value) & ~(Bits{1} << (sizeof(T) * 8 - 1));
  return magnitude != 0 && magnitude < kSmallestNormal;
}

#if defined(__x86_64__) || defined(__i386__)
// Turns DAZ (MXCSR bit 6) off on this thread for its scope. It saves the
// whole MXCSR and puts it back when the scope ends, so the thread gets back
// its modes and its exception flags as they were: a flag raised inside the
// scope is cleared again.
class DenormalsAreZeroOff {
 public:
  DenormalsAreZeroOff() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~kDenormalsAreZero); }
  ~DenormalsAreZeroOff() { _mm_setcsr(saved_); }
  DenormalsAreZeroOff(const DenormalsAreZeroOff&) = delete;
  DenormalsAreZeroOff& operator=(const DenormalsAreZeroOff&) = delete;

 private:
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  const unsigned saved_;
};
#endif

// writeFiniteDigits in any float mode: std::to_chars tells zero by a float
// compare, which a subnormal passes on a DAZ thread (it would write "0"), so
// a subnormal is written with DAZ off for the call.
template <class T>
char* writeFinite(char* out, T value, int minExponent, int maxExponent) {
#if defined(__x86_64__) || defined(__i386__)
  if (isSubnormal(value)) [[unlikely]] {
    const DenormalsAreZeroOff dazOff;
    return writeFiniteDigits(out, value, minExponent, maxExponent);
  }
#endif
  return writeFiniteDigits(out, value, minExponent, maxExponent);
}

// writeShortest for both widths: the exponent range of %g with its default
// precision of 17 digits.
template <class T>
char* writeShortestOf(char* out, T value) {
  if (std::isnan(value)) return std::copy_n("nan", 3, out);
  if (std::isinf(value)) return value < 0 ? std::copy_n("-inf", 4, out) : std::copy_n("inf", 3, out);
  return writeFinite(out, value, -5, 16);
}

}  // namespace

char* writeShortest(char* out, double value) { return writeShortestOf(out, value); }
char* writeShortest(char* out, float value) { return writeShortestOf(out, value); }

char* writeShortestWithPoint(char* out, double value) {
  if (std::isnan(value)) return std::signbit(value) ? std::copy_n("-nan", 4, out) : std::copy_n("nan", 3, out);
  if (std::isinf(value)) return value < 0 ? std::copy_n("-inf", 4, out) : std::copy_n("inf", 3, out);
  // Decimal exponents -4 to 15 are exactly 1e-4 <= |value| < 1e16: both
  // bounds are doubles, and no other double has them as shortest digits.
  char* const end = writeFinite(out, value, -4, 15);
  // Only a plain whole number lacks both a point and an exponent.
  if (std::find_if(out, end, [](char c) { return c == '.' || c == 'e'; }) != end) return end;
  return std::copy_n(".0", 2, end);
}

bool decimalPointIsDot() { return std::string_view(nl_langinfo(RADIXCHAR)) == "."; }

namespace internal {

char* writeFixedWithLibrary(char* out, char* limit, double value, int precision) {
  const auto [end, error] = std::to_chars(out, limit, value, std::chars_format::fixed, precision);
  return error == std::errc() ? end : nullptr;
}

}  // namespace internal

}  // namespace platform::number_text
