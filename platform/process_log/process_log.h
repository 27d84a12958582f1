// The plain process log: every write is one line of text handed to the sink.
//
//   platform::processLog("[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
//   platform::processLogf("Successfully loaded model at: %s", path.c_str());
//
// The default sink writes the line and a newline to standard error. Tests and
// hosts replace it with setProcessLogSink; writes from any thread are
// serialised, and each reaches the sink whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using ProcessLogSink = std::function<void(std::string_view line)>;

// Writes one line (without a trailing newline; the sink adds its own framing).
void processLog(std::string_view line);

// printf-style formatting into one line.
void processLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink and returns the previous one. An empty function restores
// the standard-error sink.
ProcessLogSink setProcessLogSink(ProcessLogSink sink);

// Installs a sink for the lifetime of the object and restores the previous one.
class ScopedProcessLogSink {
 public:
  explicit ScopedProcessLogSink(ProcessLogSink sink) : previous_(setProcessLogSink(std::move(sink))) {}
  ~ScopedProcessLogSink() { setProcessLogSink(std::move(previous_)); }
  ScopedProcessLogSink(const ScopedProcessLogSink&) = delete;
  ScopedProcessLogSink& operator=(const ScopedProcessLogSink&) = delete;

 private:
  ProcessLogSink previous_;
};

}  // namespace platform
