#include "module/host/file_checks.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ranker::cli {
namespace {

// What a write through a name could destroy: a regular file, or the place
// where a file not yet made would be made. Anything else keeps no bytes.
struct Identity {
  enum class Kind { kNothing, kRegularFile, kToBeMade };
  Kind kind = Kind::kNothing;
  dev_t device = 0;  // of the file, or of the folder it would be made in
  ino_t inode = 0;
  std::string name;  // the last name, for a file to be made

  bool sameAs(const Identity& other) const {
    return kind != Kind::kNothing && kind == other.kind && device == other.device && inode == other.inode &&
           name == other.name;
  }
};

// As many links as the system follows in one name.
constexpr int kMaxLinks = 40;

// Where open(O_CREAT) would make a file under this name, which does not
// exist: its links are followed as the system follows them, dangling ones
// too, and the place is the folder of the last one, with its last name.
// Nothing when no file can be made there.
Identity placeToBeMade(std::string path) {
  for (int hops = 0;; ++hops) {
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    if (size < 0) {
      if (errno != EINVAL && errno != ENOENT) return {};  // EINVAL: no link; ENOENT: the name itself
      break;
    }
    if (hops == kMaxLinks || static_cast<std::size_t>(size) == sizeof target) return {};
    std::string next(target, static_cast<std::size_t>(size));
    // A relative target is read from the link's folder, kept as given
    // (relative stays relative, so no path grows past PATH_MAX).
    if (!next.starts_with('/')) next.insert(0, path, 0, path.rfind('/') + 1);
    path = std::move(next);
  }
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return {Identity::Kind::kToBeMade, info.st_dev, info.st_ino, std::move(name)};
}

Identity identify(const RunFile& file) {
  struct stat info;
  if ((file.stream >= 0 ? ::fstat(file.stream, &info) : ::stat(file.path.c_str(), &info)) == 0) {
    if (!S_ISREG(info.st_mode)) return {};
    return {Identity::Kind::kRegularFile, info.st_dev, info.st_ino, {}};
  }
  if (file.stream >= 0 || errno != ENOENT) return {};
  return placeToBeMade(file.path);
}

// The answer's or the log's name as the one-file message gives it.
std::string shortName(const RunFile& file) {
  if (file.stream == STDOUT_FILENO) return "standard output";
  if (file.stream == STDERR_FILENO) return "standard error";
  return file.path;
}

}  // namespace

RunFile RunFile::named(std::string_view option, std::string path) {
  std::string label(option);
  label += ' ';
  label += path;
  return {std::move(label), std::move(path), -1};
}

RunFile RunFile::standardStream(int stream, std::string label) { return {std::move(label), {}, stream}; }

bool sameFile(const RunFile& a, const RunFile& b) { return identify(a).sameAs(identify(b)); }

std::optional<Refusal> refuseOutputsOverwritingInputs(const RunFiles& files) {
  std::vector<Identity> inputs;
  inputs.reserve(files.inputs.size());
  for (const RunFile& input : files.inputs) inputs.push_back(identify(input));
  auto inputUnder = [&](const Identity& output) -> const RunFile* {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (output.sameAs(inputs[i])) return &files.inputs[i];
    }
    return nullptr;
  };

  if (inputUnder(identify(RunFile::standardStream(STDERR_FILENO, {})))) return Refusal{};

  std::vector<std::pair<const RunFile*, Identity>> outputs;
  if (files.answer) outputs.emplace_back(&*files.answer, identify(*files.answer));
  if (files.log) outputs.emplace_back(&*files.log, identify(*files.log));
  if (outputs.size() == 2) {
    const RunFile &answer = *files.answer, &log = *files.log;
    const bool oneStream = answer.stream >= 0 && answer.stream == log.stream;
    if (oneStream || outputs[0].second.sameAs(outputs[1].second)) {
      const std::string answerName = shortName(answer), logName = shortName(log);
      return Refusal{"the answer and the log would go to the same file: " + answerName +
                     (answerName != logName ? " and " + logName : "")};
    }
  }
  for (const auto& [output, identity] : outputs) {
    if (const RunFile* input = inputUnder(identity)) {
      return Refusal{output->label + " would overwrite the file of " + input->label};
    }
  }
  return std::nullopt;
}

}  // namespace ranker::cli
