#include "platform/process_log/process_log.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/number_text/number_text.h"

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

// Formats a line whose conversions are only %s, %d, %zu, %f, %.<digit>f and
// %% without the C library's formatter, whose set-up costs more than these
// lines; std::to_chars and number_text::writeFixed write numbers exactly as
// printf does in the C locale. Returns the length, or -1 when the format
// holds any other conversion, a %s argument is null, a double meets a
// decimal point other than '.', or the line does not fit; the caller then
// formats with vsnprintf.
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
    char* end = number_text::writeFixed(out + length, out + capacity, value, precision);
    if (end != nullptr) length = static_cast<std::size_t>(end - out);
    return end != nullptr;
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
    } else if (*conversion == 'f') {
      fits = putFixed(va_arg(args, double), 6);
    } else if (conversion[0] == '.' && conversion[1] >= '0' && conversion[1] <= '9' && conversion[2] == 'f') {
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
