// The platform's system log: a handle made from a subsystem and a category
// writes one entry per call at a chosen level. The format text knows three
// placeholders: "%{public}@" is replaced by its argument, "%@" and
// "%{private}@" by "<private>" (arguments are private unless marked public),
// and "%%" is a literal percent sign.
//
//   platform::system_log::Log log("org.example.ranker", "AutocompleteRanker");
//   log.write(platform::system_log::Level::kDebug, "%{public}@", {"ready"});
//
// Entries go to one process-wide sink, standard error by default; tests and
// hosts replace it with setSink(). Writers may run on any thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace platform::system_log {

enum class Level { kDebug, kInfo, kDefault, kError, kFault };

// "debug", "info", "default", "error" or "fault".
std::string_view levelName(Level level);

struct Entry {
  std::string subsystem;
  std::string category;
  Level level;
  std::string message;  // the format with its arguments filled in
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Called once per entry, possibly from several threads at once.
  virtual void write(const Entry& entry) = 0;
};

// Replaces the process-wide sink; nullptr restores the standard-error sink.
// Returns the sink that was in place.
std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink);

// Renders `format` with `args` as described at the top of this file. Missing
// arguments render as empty text; surplus arguments are ignored.
std::string render(std::string_view format, std::initializer_list<std::string_view> args);

class Log {
 public:
  Log(std::string subsystem, std::string category);

  void write(Level level, std::string_view format,
             std::initializer_list<std::string_view> args) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace platform::system_log
