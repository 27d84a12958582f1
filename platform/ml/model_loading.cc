// The loaders of model.h: reading model files, compiling sources, and the
// private folder compiled models go to.
#include "platform/ml/model.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/ml/compiled_format.h"
#include "platform/ml/gbt_model.h"
#include "platform/ml/xgboost_source.h"

namespace platform::ml {
namespace {

// Larger compiled files are refused before they are read (sources have their
// own limit, kMaxModelSourceBytes).
constexpr uintmax_t kMaxModelFileBytes = uintmax_t{1} << 30;

// Reads the whole file through one descriptor. Every failure the system
// explains carries its error number; only a file that is no regular file
// (std::filesystem's answer: a folder, or not supported), or one that changed
// size while it was read, has none of its own.
Result<std::string> readFile(const std::filesystem::path& path, uintmax_t maxBytes) {
  auto cannotRead = [&](int error) {
    return Error(ErrorCode::kIo,
                 "Cannot read model file " + path.string() + ": " + std::generic_category().message(error) + ".", error);
  };
  // O_NONBLOCK: a FIFO is refused below instead of waiting for a writer; a
  // regular file's reads ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return cannotRead(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) return cannotRead(errno);
  if (!S_ISREG(info.st_mode)) return cannotRead(S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP);
  const uintmax_t size = static_cast<uintmax_t>(info.st_size);
  if (size > maxBytes)
    return Error(ErrorCode::kInvalidModel, "Model file " + path.string() + " is too large (" + std::to_string(size) +
                                               " bytes, more than " + std::to_string(maxBytes) + ").");
  // One byte more than the size, to see a file that grew.
  std::string bytes(static_cast<size_t>(size) + 1, '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannotRead(errno);
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (have != size) return Error(ErrorCode::kIo, "Cannot read model file " + path.string() + ".");
  bytes.resize(have);
  return bytes;
}

Result<GbtForest> parseSourceFile(const std::filesystem::path& source) {
  auto text = readFile(source, kMaxModelSourceBytes);
  if (!text.ok()) return text.error();
  return parseXGBoostJson(text.value());
}

// The one place where a loader turns a failure below it into an error: an
// allocation that fails (or a size beyond what a container can hold) and any
// other exception of the libraries below. The out-of-memory error allocates
// nothing: its text fits a string's inline buffer.
template <class T, class Load>
Result<T> guarded(Load&& load) {
  try {
    return load();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::exception& e) {
    return Error(ErrorCode::kIo, std::string("The model could not be loaded: ") + e.what() + ".");
  }
  return Error(ErrorCode::kOutOfMemory, "Out of memory.");
}

Error prefixed(const Error& error, const std::filesystem::path& path) {
  return Error(error.code(), path.string() + ": " + error.localizedDescription(), error.systemError());
}

std::optional<Error> writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Error(ErrorCode::kIo, "Cannot write compiled model " + path.string() + ".");
  return std::nullopt;
}

// The private folder of this process's compiled models, "drunelc-XXXXXX" in
// the temporary directory (mode 0700): made at the first compile and removed,
// with every model compiled into it, when the process exits. Each compile gets
// a folder of its own inside it, so models of the same name never meet. A
// forked child that compiles makes a folder of its own; its exit leaves its
// parent's alone. Never destroyed: the worker thread may compile during exit.
class CompiledModelFolders {
 public:
  static CompiledModelFolders& instance() {
    static auto* folders = new CompiledModelFolders;
    return *folders;
  }

  // A new empty folder (mode 0700) for one compiled model, or nothing. Once a
  // folder is made, nothing allocates (or can fail) until it is recorded.
  std::optional<std::string> make() {
    std::lock_guard lock(mutex_);
    if (exited_) return std::nullopt;
    std::error_code ec;
    if (owner_ != ::getpid() || !std::filesystem::is_directory(root_, ec)) {
      std::string root = (std::filesystem::temp_directory_path(ec) / "drunelc-XXXXXX").string();
      if (ec || ::mkdtemp(root.data()) == nullptr) return std::nullopt;  // mkdtemp makes it with mode 0700
      root_ = std::move(root);
      owner_ = ::getpid();
      if (!removalRegistered_) removalRegistered_ = std::atexit([] { instance().removeAtExit(); }) == 0;
    }
    std::string folder = root_ + "/XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
    return folder;
  }

 private:
  void removeAtExit() {
    std::lock_guard lock(mutex_);
    exited_ = true;
    std::error_code ec;
    if (owner_ == ::getpid()) std::filesystem::remove_all(root_, ec);
  }

  std::mutex mutex_;
  std::string root_;  // empty until the first compile
  pid_t owner_ = 0;   // the process that made root_
  bool removalRegistered_ = false;
  bool exited_ = false;
};

// Removes a folder when it goes out of scope, unless kept.
class FolderRemoval {
 public:
  explicit FolderRemoval(std::string&& folder) noexcept : folder_(std::move(folder)) {}
  ~FolderRemoval() {
    if (kept_) return;
    try {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    } catch (...) {  // out of memory: the folder stays until the process exits
    }
  }
  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;
  void keep() { kept_ = true; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool kept_ = false;
};

}  // namespace

Result<ModelPtr> loadModel(const std::filesystem::path& compiled, const ModelConfiguration&) {
  return guarded<ModelPtr>([&]() -> Result<ModelPtr> {
    auto bytes = readFile(compiled, kMaxModelFileBytes);
    if (!bytes.ok()) return bytes.error();
    auto forest = readCompiledModel(bytes.value());
    if (!forest.ok()) return prefixed(forest.error(), compiled);
    return ModelPtr(std::make_shared<GbtModel>(std::move(forest).value()));
  });
}

Result<ModelPtr> loadModelFromSource(const std::filesystem::path& source, const ModelConfiguration&) {
  return guarded<ModelPtr>([&]() -> Result<ModelPtr> {
    auto forest = parseSourceFile(source);
    if (!forest.ok()) return prefixed(forest.error(), source);
    return ModelPtr(std::make_shared<GbtModel>(std::move(forest).value()));
  });
}

Result<std::string> compileModelToBytes(const std::filesystem::path& source) {
  return guarded<std::string>([&]() -> Result<std::string> {
    auto forest = parseSourceFile(source);
    if (!forest.ok()) return prefixed(forest.error(), source);
    return writeCompiledModel(forest.value());
  });
}

Result<std::filesystem::path> compileModelTo(const std::filesystem::path& source,
                                             const std::filesystem::path& destination) {
  return guarded<std::filesystem::path>([&]() -> Result<std::filesystem::path> {
    auto bytes = compileModelToBytes(source);
    if (!bytes.ok()) return std::move(bytes).error();
    if (auto error = writeFile(destination, bytes.value())) return *error;
    return destination;
  });
}

Result<std::filesystem::path> compileModel(const std::filesystem::path& source) {
  return guarded<std::filesystem::path>([&]() -> Result<std::filesystem::path> {
    auto bytes = compileModelToBytes(source);
    if (!bytes.ok()) return std::move(bytes).error();
    std::optional<std::string> folder = CompiledModelFolders::instance().make();
    if (!folder) return Error(ErrorCode::kIo, "Cannot create a private directory for the compiled model.");
    FolderRemoval removal(std::move(*folder));  // unless the model is written
    std::filesystem::path compiled = std::filesystem::path(removal.folder()) / source.stem();
    compiled += ".drunelc";
    if (auto error = writeFile(compiled, bytes.value())) return *error;
    removal.keep();
    return compiled;
  });
}

}  // namespace platform::ml
