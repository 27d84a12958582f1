#include "platform/process_log/process_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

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

}  // namespace

void processLog(std::string_view line) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.sink(line);
}

void processLogf(const char* format, ...) {
  char stack[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(n) < sizeof stack) {
    va_end(copy);
    processLog(std::string_view(stack, n));
    return;
  }
  std::vector<char> heap(static_cast<size_t>(n) + 1);
  std::vsnprintf(heap.data(), heap.size(), format, copy);
  va_end(copy);
  processLog(std::string_view(heap.data(), n));
}

ProcessLogSink setProcessLogSink(ProcessLogSink sink) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  ProcessLogSink previous = std::move(s.sink);
  s.sink = sink ? std::move(sink) : ProcessLogSink(writeToStandardError);
  return previous;
}

}  // namespace platform
