// autocomplete-rank: a command-line host for the ranking plug-in. It loads
// the plug-in next to this program, asks it for the autocomplete-ranking
// module and ranks one request.
//
// Exit status: 0 whenever rank returned and its answer and log were written
// (whatever the response's status), and after --help; 2 on a usage error; 1
// on an unreadable or unwritable file, a request larger than
// kMaxRequestBytes, a refused model, a plug-in that cannot be loaded, when
// rank threw, or when memory ran out. A log file that cannot be opened fails
// the run before the request is read, so no answer is written; one that
// cannot be written fails the run only after the answer was written. Every
// exit 1 writes one line to standard error. A pipe whose reader is gone is
// a file that cannot be written like any other; standard error, the default
// log, is not checked. A level for a factor of the module's namespace that
// the module does not read is named in a warning, and the run goes on.
//
// No file the run reads is written (file_checks.h): an output (--out,
// --log, standard output when it takes the answer or the log, standard
// error always) that is the file of an input (--request, standard input for
// "--request -", --model, --compile, the libraries loaded, the plug-in among
// them) is a usage error, found before anything is opened; so is one file
// for the answer and the log. When standard error itself is such a file,
// nothing at all is written: the exit status 2 is the one answer. A closed
// standard stream is kept closed (standard_streams.h): its number never goes
// to a file the run opens, and its other names fail as it does.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "module/autocomplete_ranker_configuration.h"
#include "module/host/checked_write.h"
#include "module/host/file_checks.h"
#include "module/host/standard_streams.h"
#include "platform/async/task.h"
#include "platform/experiment/qrb_client.h"
#include "platform/host/atlo_intelligence.h"
#include "platform/host/bundle_loader.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"
#include "platform/process_log/process_log.h"
#include "platform/system_log/system_log.h"

namespace {

namespace atlo = platform::atlo;
namespace cli = ranker::cli;
namespace object = platform::object;
namespace ml = platform::ml;

// The usage text, in three pieces around the default namespace and the
// factors the module reads.
constexpr const char kUsageBeforeNamespace[] =
    "usage: autocomplete-rank --request FILE [--model FILE] [--level [NAMESPACE:]FACTOR=VALUE]...\n"
    "                         [--meta KEY=s:TEXT|KEY=n:NUMBER]... [--no-metadata]\n"
    "                         [--out FILE] [--log FILE]\n"
    "       autocomplete-rank --compile SRC --out DST\n"
    "       autocomplete-rank --help\n"
    "\n"
    "  --request FILE  the serialized ranking request, at most 64 MiB ('-' reads standard input)\n"
    "  --model FILE    the ranking model: compiled when the name ends in .drunelc, else a source\n"
    "                  model compiled in memory; without it the host has no model\n"
    "  --level         an experiment level; NAMESPACE is ";
constexpr const char kUsageAfterNamespace[] =
    " unless given\n"
    "                  (one colon at most); VALUE is true, false or a finite decimal number: an\n"
    "                  optional sign, digits with an optional point, an optional exponent\n"
    "                  (600, -3, +2, .5, 1e-05); no spaces, hexadecimal, nan or inf. Of its\n"
    "                  namespace the module reads the factors\n";
constexpr const char kUsageAfterFactors[] =
    "                  and no other: a level of another is set, with a warning\n"
    "  --meta          a metadata entry: s: a string, n: a number (an integer when written as one)\n"
    "  --no-metadata   the host gives no metadata dictionary at all (not with --meta)\n"
    "  --out FILE      where the response bytes go (default, and '-': standard output); with\n"
    "                  --compile, needed: where the compiled model goes ('-': standard output)\n"
    "  --log FILE      where the log lines go (default: standard error; '-': standard output);\n"
    "                  truncated first; one that cannot be opened ends the run before the\n"
    "                  request is read; not the file of --out, unless a device such as /dev/null\n"
    "  --compile SRC   compile a source model into the compiled form and exit\n"
    "  -h, --help      print this text to standard output and exit\n"
    "\n"
    "Each of --request, --model, --out, --log and --compile is given once, with a name. No\n"
    "output (the answer, the log, standard output or error) may be a file the run reads\n"
    "(--request, --model, --compile, the libraries this program loaded, the plug-in), however\n"
    "it is named.\n"
    "\n"
    "Exit status: 0 when the answer and the log were written, 2 on a usage error (with nothing\n"
    "written when standard error is a file the run reads), 1 on any other failure (after\n"
    "writing the answer when only the log could not be written).\n";

std::string usage() {
  std::string text = kUsageBeforeNamespace + std::string(ranker::kExperimentNamespace) + kUsageAfterNamespace;
  for (std::string_view factor : ranker::kExperimentFactors) {
    text += "                    ";
    text += factor;
    text += '\n';
  }
  return text + kUsageAfterFactors;
}

// The largest request read: far beyond any keystroke's request, and small
// enough to hold. A larger input, or an endless one (/dev/zero, a pipe that
// never closes), is refused once it passes the limit.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} << 20;
static_assert(kMaxRequestBytes == 67108864, "the usage text says 64 MiB");

constexpr const char kPluginFileName[] = "libautocomplete_ranker_plugin.so";
constexpr const char kPlatformLibraryName[] = "libar_platform.so";

struct UsageError {
  std::string message;
};

struct Failure {
  std::string message;
};

struct Level {
  std::string namespaceName;
  std::string factor;
  platform::quorb::QRBLevel value;
};

struct Options {
  bool help = false;
  std::optional<std::string> request;
  std::optional<std::string> model;
  std::vector<Level> levels;
  std::map<std::string, object::ObjectPtr> meta;  // the last value of a key wins
  bool noMetadata = false;
  std::optional<std::string> out;
  std::optional<std::string> log;
  std::optional<std::string> compile;
  std::optional<std::string> usageError;  // the first mistake
};

std::optional<double> parseDouble(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInteger(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;  // out of range
  return value;
}

// A level's number: an optional sign, decimal digits with at most one point
// among them, an optional exponent (e or E, an optional sign, digits), and a
// finite value. Spaces, hexadecimal, nan and inf are refused.
std::optional<double> parseLevelNumber(const std::string& text) {
  std::size_t i = 0;
  auto skipSign = [&] {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  };
  auto skipDigits = [&] {  // returns how many
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  skipSign();
  std::size_t digits = skipDigits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += skipDigits();
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    skipSign();
    if (skipDigits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const auto value = parseDouble(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;  // beyond the range of a double
  return value;
}

Level parseLevel(const std::string& argument) {
  const auto equals = argument.find('=');
  if (equals == std::string::npos) throw UsageError{"--level needs [NAMESPACE:]FACTOR=VALUE: " + argument};
  std::string name = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  std::string namespaceName(ranker::kExperimentNamespace);
  if (const auto colon = name.find(':'); colon != std::string::npos) {
    namespaceName = name.substr(0, colon);
    name = name.substr(colon + 1);
  }
  if (name.find(':') != std::string::npos) {
    throw UsageError{"--level needs [NAMESPACE:]FACTOR=VALUE with one colon at most: " + argument};
  }
  if (namespaceName.empty()) throw UsageError{"--level needs a namespace before the colon: " + argument};
  if (name.empty()) throw UsageError{"--level needs a factor name: " + argument};
  if (value == "true" || value == "false") {
    return {namespaceName, name, platform::quorb::QRBLevel::boolean(value == "true")};
  }
  if (auto number = parseLevelNumber(value)) {
    return {namespaceName, name, platform::quorb::QRBLevel::number(*number)};
  }
  throw UsageError{"--level value must be true, false or a finite decimal number: " + argument};
}

void parseMeta(const std::string& argument, Options& options) {
  const auto equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError{"--meta needs KEY=s:TEXT or KEY=n:NUMBER: " + argument};
  }
  const std::string key = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  if (value.starts_with("s:")) {
    options.meta[key] = object::String::make(value.substr(2));
  } else if (value.starts_with("n:")) {
    const std::string number = value.substr(2);
    if (auto integer = parseInteger(number)) {
      options.meta[key] = object::Number::make(*integer);
    } else if (auto real = parseDouble(number)) {
      options.meta[key] = object::Number::make(*real);
    } else {
      throw UsageError{"--meta number is not a number: " + argument};
    }
  } else {
    throw UsageError{"--meta value must start with s: or n: " + argument};
  }
}

// Reads the arguments and nothing else: no file is looked at. After a
// mistake it reads on, so that every file named is known to the file
// checks, but a --help after a mistake is not taken: the first mistake
// stands.
Options parseOptions(int argc, char** argv) {
  Options options;
  auto valueOf = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw UsageError{std::string(argv[i]) + " needs a value"};
    return argv[++i];
  };
  // An option that names one file: given once, and with a name.
  auto fileOf = [&](int& i, std::optional<std::string>& slot) {
    const std::string option = argv[i];
    std::string name = valueOf(i);
    if (slot) throw UsageError{option + " given twice"};
    if (name.empty()) throw UsageError{option + " needs a file name, not an empty one"};
    slot = std::move(name);
  };
  auto mistake = [&](const UsageError& e) {
    if (!options.usageError) options.usageError = e.message;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = !options.usageError;
      return options;  // whatever follows
    }
    try {
      if (arg == "--request") {
        fileOf(i, options.request);
      } else if (arg == "--model") {
        fileOf(i, options.model);
      } else if (arg == "--level") {
        options.levels.push_back(parseLevel(valueOf(i)));
      } else if (arg == "--meta") {
        parseMeta(valueOf(i), options);
      } else if (arg == "--no-metadata") {
        options.noMetadata = true;
      } else if (arg == "--out") {
        fileOf(i, options.out);
      } else if (arg == "--log") {
        fileOf(i, options.log);
      } else if (arg == "--compile") {
        fileOf(i, options.compile);
      } else {
        throw UsageError{"unknown argument: " + std::string(arg)};
      }
    } catch (const UsageError& e) {
      mistake(e);
    }
  }
  if (options.usageError) return options;
  if (options.compile) {
    if (!options.out) {
      mistake({"--compile needs --out"});
    } else if (options.request || options.model || !options.levels.empty() || !options.meta.empty() ||
               options.noMetadata || options.log) {
      mistake({"--compile takes only --out"});
    }
  } else if (!options.request) {
    mistake({"--request is required"});
  } else if (options.noMetadata && !options.meta.empty()) {
    mistake({"--no-metadata and --meta exclude each other"});
  }
  return options;
}

// Standard output is where "-" and no name at all send the answer, and
// where "-" sends the log.
bool isStandardOutput(const std::optional<std::string>& path) { return !path || *path == "-"; }

// The plug-in beside this program; nothing when the program's own path
// cannot be read (no /proc).
std::optional<std::filesystem::path> pluginBesideProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.parent_path() / kPluginFileName;
}

// The libraries this process has loaded, from the dynamic linker's own list
// (no /proc needed): the platform library, the system's and, once it is
// mapped here, the plug-in with the libraries it needs. Writing over a
// loaded library destroys it and can crash the run. The program itself is
// not among them: the system refuses to write a running program (ETXTBSY).
std::vector<cli::RunFile> loadedLibraries(const std::optional<std::filesystem::path>& plugin) {
  // Mapped with the flags the run loads it with, which then finds it loaded;
  // a plug-in that cannot be loaded is reported there.
  if (plugin) ::dlopen(plugin->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  std::vector<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* list) {
        // The program has no name here, the system's virtual library no path.
        if (info->dlpi_name != nullptr && std::strchr(info->dlpi_name, '/') != nullptr) {
          static_cast<std::vector<std::string>*>(list)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  std::vector<cli::RunFile> libraries;
  for (std::string& name : names) {
    const char* what = plugin && name == plugin->string()                                  ? "the plug-in "
                       : std::filesystem::path(name).filename() == kPlatformLibraryName ? "the platform library "
                                                                                         : "the library ";
    libraries.push_back({what + name, std::move(name), -1});
  }
  return libraries;
}

// The files the run reads and writes, its standard streams among them, as
// the file checks take them. A usage error writes only its message, to
// standard error, which must miss every file named; --help reads none of
// them, and writes the usage to standard output (standard error only when
// that fails).
cli::RunFiles runFiles(const Options& options, const std::optional<std::filesystem::path>& plugin) {
  cli::RunFiles files;
  if (options.help) {
    files.inputs = loadedLibraries(std::nullopt);
    return files;
  }
  const bool runs = !options.usageError;
  if (options.compile) files.inputs.push_back(cli::RunFile::named("--compile", *options.compile));
  if (options.request) {
    files.inputs.push_back(*options.request == "-"
                               ? cli::RunFile::standardStream(STDIN_FILENO, "--request - (standard input)")
                               : cli::RunFile::named("--request", *options.request));
  }
  if (options.model) files.inputs.push_back(cli::RunFile::named("--model", *options.model));
  for (cli::RunFile& library : loadedLibraries(runs ? plugin : std::nullopt)) {
    files.inputs.push_back(std::move(library));
  }
  if (!runs) return files;
  files.answer = isStandardOutput(options.out)
                     ? cli::RunFile::standardStream(STDOUT_FILENO, "standard output (the answer)")
                     : cli::RunFile::named("--out", *options.out);
  if (options.compile) return files;
  if (!options.log) {
    files.log = cli::RunFile::standardStream(STDERR_FILENO, "standard error (the log)");
  } else if (*options.log == "-") {
    files.log = cli::RunFile::standardStream(STDOUT_FILENO, "standard output (the log)");
  } else {
    files.log = cli::RunFile::named("--log", *options.log);
  }
  return files;
}

// The system's text for an error number ("No space left on device").
std::string reason(int error) { return std::generic_category().message(error != 0 ? error : EIO); }

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The request's bytes, from a file or, for "-", standard input; at most
// kMaxRequestBytes of them. A regular file is measured before it is read.
std::vector<std::uint8_t> readRequest(const std::string& path, const cli::ClosedStandardStreams& closed) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  File owned(nullptr, std::fclose);
  std::FILE* in = stdin;
  if (!standardInput) {
    owned.reset(cli::openFile(closed, path.c_str(), "rb"));
    if (!owned) throw Failure{"cannot read " + name + ": " + reason(errno)};
    in = owned.get();
  }
  const Failure tooLarge{"cannot read " + name + ": a request holds at most " + std::to_string(kMaxRequestBytes) +
                         " bytes"};
  std::vector<std::uint8_t> bytes;
  struct stat info;
  if (::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxRequestBytes) throw tooLarge;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  // Reads up to one byte past the limit, so that a larger input is seen.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    const std::size_t have = bytes.size();
    const std::size_t want = std::min(kChunk, kMaxRequestBytes + 1 - have);
    bytes.resize(have + want);
    errno = 0;
    const std::size_t got = std::fread(bytes.data() + have, 1, want, in);
    const int error = errno;
    bytes.resize(have + got);
    if (bytes.size() > kMaxRequestBytes) throw tooLarge;
    if (got < want) {
      if (std::ferror(in)) throw Failure{"cannot read " + name + ": " + reason(error)};
      return bytes;
    }
  }
}

// Writes the bytes to the stream and closes it; the flush and the close
// report what the buffered write could not.
void writeAndClose(std::FILE* out, std::span<const std::uint8_t> bytes, const std::string& name) {
  const int error = ranker::cli::writeFlushAndClose(out, bytes.data(), bytes.size());
  if (error != 0) throw Failure{"cannot write " + name + ": " + reason(error)};
}

// Writes the bytes to the file named, or to standard output (isStandardOutput);
// `what` names them there.
void writeOutput(const std::optional<std::string>& path, std::span<const std::uint8_t> bytes,
                 const std::string& what, const cli::ClosedStandardStreams& closed) {
  if (isStandardOutput(path)) return writeAndClose(stdout, bytes, what + " to standard output");
  std::FILE* out = cli::openFile(closed, path->c_str(), "wb");
  if (out == nullptr) throw Failure{"cannot write " + *path + ": " + reason(errno)};
  writeAndClose(out, bytes, *path);
}

// Writes the log lines of both logs, one per line, in the order written,
// and keeps the error number of the first line that could not be written.
class LogWriter {
 public:
  explicit LogWriter(std::FILE* file) : file_(file) {}
  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    const int callersError = errno;  // logging leaves errno as it found it
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                         std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
    if (!written && error_ == 0) error_ = errno != 0 ? errno : EIO;
    errno = callersError;
  }
  int error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
  int error_ = 0;
};

class SystemLogToWriter : public platform::system_log::Sink {
 public:
  explicit SystemLogToWriter(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}
  void write(const platform::system_log::Entry& entry) override {
    std::string text = entry.category;
    text += ' ';
    text += platform::system_log::levelName(entry.level);
    text += ": ";
    text += entry.message;
    writer_->line(text);
  }

 private:
  std::shared_ptr<LogWriter> writer_;
};

// Installs a system-log sink for the lifetime of the object.
class ScopedSystemLogSink {
 public:
  explicit ScopedSystemLogSink(std::shared_ptr<platform::system_log::Sink> sink)
      : previous_(platform::system_log::setSink(std::move(sink))) {}
  ~ScopedSystemLogSink() { platform::system_log::setSink(std::move(previous_)); }
  ScopedSystemLogSink(const ScopedSystemLogSink&) = delete;
  ScopedSystemLogSink& operator=(const ScopedSystemLogSink&) = delete;

 private:
  std::shared_ptr<platform::system_log::Sink> previous_;
};

// A model file that cannot be read is named with the system's reason; one
// the runtime refused is named once (the runtime's description starts with
// the path when it names it).
Failure modelRefused(const std::string& path, const ml::Error& error) {
  if (error.code() == ml::ErrorCode::kIo && error.systemError() != 0) {
    return Failure{"model " + path + " refused: cannot read it: " + reason(error.systemError())};
  }
  std::string_view why = error.localizedDescription();
  if (why.starts_with(path + ": ")) why.remove_prefix(path.size() + 2);
  return Failure{"model " + path + " refused: " + std::string(why)};
}

// The runtime opens the model file itself; a name that reaches a closed
// standard stream fails first, as the stream does.
void refuseClosedStreamModel(const std::string& path, const cli::ClosedStandardStreams& closed) {
  if (closed.reachedBy(path.c_str())) throw Failure{"model " + path + " refused: cannot read it: " + reason(EBADF)};
}

ml::ModelPtr loadModel(const std::string& path, const cli::ClosedStandardStreams& closed) {
  refuseClosedStreamModel(path, closed);
  const bool compiled = path.ends_with(".drunelc");
  auto model = compiled ? ml::loadModel(path) : ml::loadModelFromSource(path);
  if (!model.ok()) throw modelRefused(path, model.error());
  return model.value();
}

// Compiles the source in memory, then writes the bytes to --out itself: so
// a destination that cannot be written is told from a refused source, and
// named with the system's reason.
int compile(const Options& options, const cli::ClosedStandardStreams& closed) {
  refuseClosedStreamModel(*options.compile, closed);
  auto compiled = ml::compileModelToBytes(*options.compile);
  if (!compiled.ok()) throw modelRefused(*options.compile, compiled.error());
  const std::string& bytes = compiled.value();
  writeOutput(options.out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "the compiled model", closed);
  return 0;
}

// Ranks the request once and writes the answer, with the log lines going to
// `writer` meanwhile.
void rankAndAnswer(const Options& options, const std::optional<std::filesystem::path>& plugin,
                   const cli::ClosedStandardStreams& closed, const std::shared_ptr<LogWriter>& writer) {
  ScopedSystemLogSink systemSink(std::make_shared<SystemLogToWriter>(writer));
  platform::ScopedProcessLogSink processSink([writer](std::string_view line) { writer->line(line); });

  atlo::AutocompleteRankerRequest request{readRequest(*options.request, closed)};
  ml::ModelPtr model = options.model ? loadModel(*options.model, closed) : nullptr;
  std::shared_ptr<object::Dictionary> metadata;
  if (!options.noMetadata) {
    metadata = std::make_shared<object::Dictionary>();
    for (const auto& [key, value] : options.meta) metadata->set(key, value);
  }
  auto client = platform::quorb::QRBClient::client();
  for (const Level& level : options.levels) {
    client->setLevel(level.namespaceName, level.factor, level.value);
  }

  if (!plugin) throw Failure{"cannot find the folder of this program"};
  std::string error;
  auto bundle = atlo::loadBundle(*plugin, &error);
  if (!bundle) throw Failure{error};
  auto module = bundle->module(atlo::ModuleType::autocompleteRanking);
  auto* ranker = dynamic_cast<atlo::AutocompleteRanker*>(module.get());
  if (!ranker) throw Failure{"the plug-in has no autocomplete-ranking module"};

  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(std::move(model), std::move(metadata));
  std::optional<atlo::AutocompleteRankerResponse> response;
  try {
    response.emplace(platform::async::syncWait(ranker->rank(std::move(request), manager, nullptr)));
  } catch (const std::exception& e) {
    throw Failure{std::string("rank failed: ") + e.what()};
  } catch (...) {
    throw Failure{"rank failed with an unknown exception"};
  }

  writeOutput(options.out, response->serializedResponse(), "the response", closed);
}

// Names each level of the module's namespace for a factor the module never
// reads (a label of the configuration line, a misspelling): it is set all
// the same, and changes nothing.
void warnOfUnreadFactors(const Options& options) {
  for (const Level& level : options.levels) {
    if (level.namespaceName == ranker::kExperimentNamespace &&
        std::ranges::find(ranker::kExperimentFactors, level.factor) == ranker::kExperimentFactors.end()) {
      std::fprintf(stderr, "autocomplete-rank: warning: the module reads no factor %s of %s\n", level.factor.c_str(),
                   level.namespaceName.c_str());
    }
  }
}

// A log file that lost lines fails the run, after the answer was written; a
// failing standard error has nowhere to report to.
int rankOnce(const Options& options, const std::optional<std::filesystem::path>& plugin,
             const cli::ClosedStandardStreams& closed) {
  warnOfUnreadFactors(options);
  if (!options.log) {
    rankAndAnswer(options, plugin, closed, std::make_shared<LogWriter>(stderr));
    return 0;
  }
  const bool toStandardOutput = *options.log == "-";
  const std::string name = toStandardOutput ? "the log to standard output" : *options.log;
  std::FILE* logFile = toStandardOutput ? stdout : cli::openFile(closed, options.log->c_str(), "wb");
  if (logFile == nullptr) throw Failure{"cannot write " + name + ": " + reason(errno)};
  File ownedLog(logFile, std::fclose);
  auto writer = std::make_shared<LogWriter>(logFile);
  rankAndAnswer(options, plugin, closed, writer);  // the logs' sinks are gone when it returns
  int error = writer->error();
  errno = 0;
  if (std::fclose(ownedLog.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) throw Failure{"cannot write " + name + ": " + reason(error)};
  return 0;
}

// The run itself, once the arguments are read and the files checked.
int run(const Options& options, const std::optional<std::filesystem::path>& plugin,
        const cli::ClosedStandardStreams& closed) {
  if (options.help) {
    if (std::fputs(usage().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      throw Failure{"cannot write the usage to standard output: " + reason(errno)};
    }
    return 0;
  }
  return options.compile ? compile(options, closed) : rankOnce(options, plugin, closed);
}

}  // namespace

// Three steps: the arguments are read, the files checked, the run made.
// Nothing is opened or written before the check.
int main(int argc, char** argv) {
  // A write to a pipe whose reader is gone fails with EPIPE, which the
  // writers report, instead of ending the process before it can say so.
  std::signal(SIGPIPE, SIG_IGN);
  const auto closed = cli::ClosedStandardStreams::keepClosed();
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "autocomplete-rank: %s\n", message.c_str());
    return 1;
  };
  // The one place where running out of memory, or a size past what a
  // container holds, becomes a message instead of an abort.
  try {
    Options options = parseOptions(argc, argv);
    const auto plugin = options.compile ? std::nullopt : pluginBesideProgram();
    if (auto refusal = cli::refuseOutputsOverwritingInputs(runFiles(options, plugin))) {
      if (refusal->message.empty()) return 2;  // standard error is a file the run reads
      if (!options.usageError) options.usageError = std::move(refusal->message);
    }
    if (options.usageError) {
      std::fprintf(stderr, "autocomplete-rank: %s\n%s", options.usageError->c_str(), usage().c_str());
      return 2;
    }
    return run(options, plugin, closed);
  } catch (const Failure& e) {
    return fail(e.message);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error& e) {
    return fail(std::string("too large to hold: ") + e.what());
  }
}
