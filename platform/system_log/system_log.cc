/*
 * Turns a log call into an Entry and passes it to one process-wide sink. Log::write renders the
 * message first, then fetches the current sink from a mutex-guarded slot and calls it after the
 * lock is released. Sinks may therefore run concurrently and must do their own locking.
 */
#include "platform/system_log/system_log.h"

#include <cstdio>
#include <mutex>

namespace platform::system_log {
namespace {

class StandardErrorSink final : public Sink {
 public:
  void write(const Entry& entry) override {
    std::string line = entry.category;
    line += ' ';
    line += levelName(entry.level);
    line += ": ";
    line += entry.message;
    line += '\n';
    // The entry goes out in a single fwrite, so its pieces are not interleaved with other threads'
    // output.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<Sink> sink = std::make_shared<StandardErrorSink>();
};

SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

// Returns a shared_ptr copy, which keeps the sink alive through a write even if setSink replaces
// it meanwhile.
std::shared_ptr<Sink> currentSink() {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.sink;
}

}  // namespace

std::string_view levelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kDefault: return "default";
    case Level::kError: return "error";
    case Level::kFault: return "fault";
  }
  return "default";
}

std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink) {
  if (!sink) sink = std::make_shared<StandardErrorSink>();
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // After the swap the parameter holds the former sink, which is returned.
  s.sink.swap(sink);
  return sink;
}

std::string render(std::string_view format, std::initializer_list<std::string_view> args) {
  static constexpr std::string_view kPublic = "%{public}@";
  static constexpr std::string_view kPrivate = "%{private}@";
  static constexpr std::string_view kPlain = "%@";
  std::string out;
  out.reserve(format.size());
  auto next = args.begin();
  auto take = [&]() -> std::string_view {
    if (next == args.end()) return {};
    return *next++;
  };
  for (std::size_t i = 0; i < format.size();) {
    std::string_view rest = format.substr(i);
    if (rest.starts_with(kPublic)) {
      out += take();
      i += kPublic.size();
    } else if (rest.starts_with(kPrivate) || rest.starts_with(kPlain)) {
      // The hidden argument is still consumed, to keep later ones aligned: "%@ %{public}@" with
      // {"a", "b"} gives "<private> b".
      take();
      out += "<private>";
      i += rest.starts_with(kPlain) ? kPlain.size() : kPrivate.size();
    } else if (rest.starts_with("%%")) {
      out += '%';
      i += 2;
    } else {
      // A percent sign that starts no known placeholder is copied as it stands.
      out += format[i++];
    }
  }
  return out;
}

Log::Log(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Log::write(Level level, std::string_view format,
                std::initializer_list<std::string_view> args) const {
  currentSink()->write(Entry{subsystem_, category_, level, render(format, args)});
}

}  // namespace platform::system_log
