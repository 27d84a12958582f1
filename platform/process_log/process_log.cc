#include "platform/process_log/process_log.h"

#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include <langinfo.h>

namespace platform {
namespace {

void writeToStandardError(std::string_view line) {
  std::string framed(line);
  framed += '\n';
  std::fwrite(framed.data(), 1, framed.size(), stderr);
  std::fflush(stderr);
}

struct LogState {
  std::mutex mutex;
  ProcessLogSink sink = writeToStandardError;
};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: logging may happen during exit
  return *s;
}

// printf writes the locale's decimal point, std::to_chars always a '.'.
bool decimalPointIsDot() { return std::string_view(nl_langinfo(RADIXCHAR)) == "."; }

// Writes `value` with `precision` (0 to 9) digits after the point, exactly as
// printf's %.<precision>f does in the C locale, for values whose scaled
// magnitude fits 64 bits; returns nullptr for any other value, which the
// caller hands to std::to_chars. The value is m × 2^-k: m × 10^precision is
// an exact 128-bit integer, and its rounding to a multiple of 2^k (halfway
// cases to even) gives the digits.
char* writeFixed(char* out, char* limit, double value, int precision) {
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

// Formats a line whose conversions are only %s, %d, %zu, %f, %.<digit>f and
// %% without the C library's formatter, whose set-up costs more than these
// lines; std::to_chars writes numbers exactly as printf does in the C locale.
// Returns the length, or -1 when the format holds any other conversion, a %s
// argument is null, a double meets a decimal point other than '.', or the
// line does not fit; the caller then formats with vsnprintf.
int formatPlain(char* out, std::size_t capacity, const char* format, va_list args) {
  std::size_t length = 0;
  auto put = [&](std::string_view text) {
    if (text.size() > capacity - length) return false;
    std::memcpy(out + length, text.data(), text.size());
    length += text.size();
    return true;
  };
  auto putNumber = [&](auto... value) {
    const auto [end, error] = std::to_chars(out + length, out + capacity, value...);
    if (error != std::errc()) return false;
    length = static_cast<std::size_t>(end - out);
    return true;
  };
  auto putFixed = [&](double value, int precision) {
    if (char* end = writeFixed(out + length, out + capacity, value, precision)) {
      length = static_cast<std::size_t>(end - out);
      return true;
    }
    return putNumber(value, std::chars_format::fixed, precision);
  };
  for (const char* p = format; *p != '\0';) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) return put(p) ? static_cast<int>(length) : -1;
    if (!put(std::string_view(p, static_cast<std::size_t>(percent - p)))) return -1;
    const char* conversion = percent + 1;
    bool fits;
    if (*conversion == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) return -1;
      fits = put(text);
    } else if (*conversion == 'd') {
      fits = putNumber(va_arg(args, int));
    } else if (conversion[0] == 'z' && conversion[1] == 'u') {
      fits = putNumber(va_arg(args, std::size_t));
      ++conversion;
    } else if (*conversion == 'f' && decimalPointIsDot()) {
      fits = putFixed(va_arg(args, double), 6);
    } else if (conversion[0] == '.' && conversion[1] >= '0' && conversion[1] <= '9' && conversion[2] == 'f' &&
               decimalPointIsDot()) {
      fits = putFixed(va_arg(args, double), conversion[1] - '0');
      conversion += 2;
    } else if (*conversion == '%') {
      fits = put("%");
    } else {
      return -1;
    }
    if (!fits) return -1;
    p = conversion + 1;
  }
  return static_cast<int>(length);
}

// Formats with the C library into `stack`, or into `heap` when the line is
// longer; an encoding error gives no line.
std::optional<std::string_view> formatWithLibrary(std::span<char> stack, std::vector<char>& heap,
                                                  const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(stack.data(), stack.size(), format, copy);
  va_end(copy);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) < stack.size()) return std::string_view(stack.data(), n);
  heap.resize(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(heap.data(), heap.size(), format, args);
  return std::string_view(heap.data(), n);
}

}  // namespace

void processLog(std::string_view line) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.sink(line);
}

void processLogf(const char* format, ...) {
  char stack[512];
  std::vector<char> heap;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int plain = formatPlain(stack, sizeof stack, format, copy);
  va_end(copy);
  const std::optional<std::string_view> line =
      plain >= 0 ? std::string_view(stack, static_cast<std::size_t>(plain))
                 : formatWithLibrary(stack, heap, format, args);
  va_end(args);
  if (line) processLog(*line);
}

ProcessLogSink setProcessLogSink(ProcessLogSink sink) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  ProcessLogSink previous = std::move(s.sink);
  s.sink = sink ? std::move(sink) : ProcessLogSink(writeToStandardError);
  return previous;
}

}  // namespace platform
