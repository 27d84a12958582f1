// Loading models when memory is short or the source is large: every loader
// answers a failed allocation with an error, on the caller's thread and on the
// runtime's worker; the memory the source reader takes; the largest source it
// reads. This binary replaces the global allocator, to count live bytes and
// to make chosen allocations fail.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/xgboost_source.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gLiveBytes{0};
std::atomic<long> gPeakLiveBytes{0};
// While positive, counts allocations down: the one that takes it to 0 fails.
std::atomic<long> gFailCountdown{0};
// Allocations of at least this many bytes fail.
std::atomic<std::size_t> gFailFromBytes{SIZE_MAX};

void* allocate(std::size_t size) {
  if (size >= gFailFromBytes.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (gFailCountdown.load(std::memory_order_relaxed) > 0 && gFailCountdown.fetch_sub(1) == 1) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  if (gCounting.load(std::memory_order_relaxed)) {
    const long live = gLiveBytes.fetch_add(static_cast<long>(malloc_usable_size(p))) +
                      static_cast<long>(malloc_usable_size(p));
    long peak = gPeakLiveBytes.load();
    while (live > peak && !gPeakLiveBytes.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  if (gCounting.load(std::memory_order_relaxed)) gLiveBytes.fetch_sub(static_cast<long>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// The nothrow forms too (the standard library's temporary buffers use them),
// so that every block this test's delete frees came from its new.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace platform::ml {
namespace {

using testing::TinyModel;

// The most heap bytes that `work` holds live at once beyond what was live
// before it.
template <class Work>
long peakHeapOf(Work&& work) {
  gLiveBytes = 0;
  gPeakLiveBytes = 0;
  gCounting = true;
  work();
  gCounting = false;
  return gPeakLiveBytes.load();
}

// A folder of its own under the temporary directory, removed with the object.
struct ScratchDir {
  ScratchDir() : path(std::filesystem::temp_directory_path() / ("model-loading-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// A source of `trees` trees and its compiled file, in `dir`.
struct TinyFiles {
  TinyFiles(const std::filesystem::path& dir, size_t trees)
      : source(dir / "Tiny.drunel"), compiled(dir / "Tiny.drunelc") {
    TinyModel tiny;
    tiny.trees.assign(trees, testing::twoLevels());
    std::ofstream(source) << testing::toJson(tiny);
    EXPECT_TRUE(compileModelTo(source, compiled).ok());
  }
  std::filesystem::path source, compiled;
};

template <class T>
std::optional<Error> errorOf(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

// Each loader, with its n-th allocation made to fail, for every n up to the
// first run that needs fewer: it answers an error (or copes and succeeds) and
// never throws.
TEST(ModelLoadingTest, EveryLoaderAnswersAFailedAllocationWithAnError) {
  ScratchDir dir;
  const TinyFiles files(dir.path, 2);
  const auto compiledCopy = dir.path / "copy.drunelc";
  std::optional<Result<std::filesystem::path>> compiled;  // the last compileModel's, removed after it
  struct Loader {
    const char* what;
    std::function<std::optional<Error>()> load;
  } loaders[] = {
      {"loadModel", [&] { return errorOf(loadModel(files.compiled)); }},
      {"loadModelFromSource", [&] { return errorOf(loadModelFromSource(files.source)); }},
      {"compileModelToBytes", [&] { return errorOf(compileModelToBytes(files.source)); }},
      {"compileModelTo", [&] { return errorOf(compileModelTo(files.source, compiledCopy)); }},
      {"compileModel", [&] { return errorOf(compiled.emplace(compileModel(files.source))); }},
  };
  for (const Loader& loader : loaders) {
    long failures = 0;
    for (long n = 1;; ++n) {
      std::optional<Error> error;
      gFailCountdown = n;
      try {
        error = loader.load();
      } catch (const std::exception& e) {
        ADD_FAILURE() << loader.what << " threw " << e.what() << " at allocation " << n;
      }
      const bool injected = gFailCountdown.exchange(0) <= 0;
      if (compiled && compiled->ok()) std::filesystem::remove_all(compiled->value().parent_path());
      compiled.reset();
      if (!injected) {
        EXPECT_FALSE(error) << loader.what << ": " << error->localizedDescription();
        break;
      }
      if (!error) continue;  // the failed allocation was one it can do without
      ++failures;
      EXPECT_TRUE(error->code() == ErrorCode::kOutOfMemory || error->code() == ErrorCode::kIo)
          << loader.what << " at allocation " << n << ": " << error->localizedDescription();
    }
    EXPECT_GT(failures, 10) << loader.what;
  }
}

// On the worker thread a load or compile that runs out of memory completes
// with an error, and the worker goes on with the next call; so it does after
// a completion that throws.
TEST(ModelLoadingTest, TheWorkerCompletesFailedCallsAndOutlivesAThrowingCompletion) {
  ScratchDir dir;
  const TinyFiles files(dir.path, 500);  // files of well over 16 KB
  const auto& runtime = ModelRuntime::shared();

  gFailFromBytes = 16 << 10;
  std::promise<std::optional<Error>> loaded, compiled;
  runtime->loadCompiledModel(files.compiled, {}, [&](ModelPtr model, std::optional<Error> error) {
    EXPECT_FALSE(model);
    loaded.set_value(std::move(error));
  });
  runtime->compileModelSource(files.source, [&](std::optional<std::filesystem::path> path, std::optional<Error> error) {
    EXPECT_FALSE(path);
    compiled.set_value(std::move(error));
  });
  for (auto* result : {&loaded, &compiled}) {
    const std::optional<Error> error = result->get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::kOutOfMemory) << error->localizedDescription();
  }
  gFailFromBytes = SIZE_MAX;

  runtime->loadCompiledModel(files.compiled, {}, [](ModelPtr, std::optional<Error>) {
    throw std::runtime_error("a host's completion fails");
  });
  std::promise<bool> after;
  runtime->loadCompiledModel(files.compiled, {}, [&](ModelPtr model, std::optional<Error> error) {
    after.set_value(model != nullptr && !error);
  });
  EXPECT_TRUE(after.get_future().get());
}

// The entries of `dir` whose names begin with `prefix`.
size_t entriesNamed(const std::filesystem::path& dir, std::string_view prefix) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    count += entry.path().filename().string().starts_with(prefix);
  return count;
}

// Runs `child` in a forked process that exits normally when it returns; what
// it wrote to stderr and whether it succeeded.
bool inChildProcess(const std::function<bool()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) std::exit(child() ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Compiled models sit in one private folder per process, removed when the
// process exits: compiling, however often and however it ends, leaves nothing
// behind in the temporary directory, and a forked child's exit leaves its
// parent's models alone.
TEST(ModelLoadingTest, CompilingLeavesNothingInTheTemporaryDirectory) {
  ScratchDir dir;
  const TinyFiles files(dir.path, 2);
  const auto tmp = dir.path / "tmp";
  std::filesystem::create_directories(tmp);
  auto parentsModel = compileModel(files.source);
  ASSERT_TRUE(parentsModel.ok());

  const bool childPassed = inChildProcess([&] {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    bool passed = true;
    auto expect = [&](bool holds, const std::string& what) {
      if (!holds) std::fprintf(stderr, "child: %s\n", what.c_str());
      passed &= holds;
    };
    // Compiles that fail at each of their allocations in turn.
    for (long n = 1;; ++n) {
      gFailCountdown = n;
      auto compiled = compileModel(files.source);
      const bool injected = gFailCountdown.exchange(0) <= 0;
      if (compiled.ok()) std::filesystem::remove_all(compiled.value().parent_path());
      if (!injected) break;
    }
    expect(entriesNamed(tmp, "drunelc-") <= 1, "a failed compile left a folder");
    for (int i = 0; i < 20; ++i) {
      auto compiled = compileModel(files.source);
      expect(compiled.ok() && loadModel(compiled.value()).ok(), "compile and load " + std::to_string(i));
    }
    expect(!compileModel(dir.path / "absent.drunel").ok(), "a missing source compiled");
    expect(loadModelFromSource(files.source).ok(), "loaded from source");
    expect(entriesNamed(tmp, "drunelc-") == 1, "one folder while the process runs");
    return passed;
  });
  EXPECT_TRUE(childPassed);
  EXPECT_EQ(entriesNamed(tmp, ""), 0u) << "left in the temporary directory";
  EXPECT_TRUE(std::filesystem::exists(parentsModel.value()));
  std::filesystem::remove_all(parentsModel.value().parent_path());
}

// `count` numbers, comma-separated, inside brackets: a flat array of about
// 6 bytes a number.
std::string flatArray(size_t count) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) out += i ? ",0.125" : "0.125";
  return out + "]";
}

// Beside its text the source reader holds little more than the forest it makes,
// whatever the shape of the document: no tree of the document's values.
TEST(ModelSourceMemoryTest, ReadingHoldsLessThanTheText) {
  constexpr size_t kNumbers = 700'000;  // about 4 MB of text
  TinyModel arrayInATree;
  arrayInATree.trees = {testing::stumpOnX()};
  arrayInATree.trees[0].conditions = flatArray(kNumbers);
  TinyModel arrayBeside;
  arrayBeside.trees = {testing::stumpOnX()};
  std::string besideSource = testing::toJson(arrayBeside);
  besideSource.replace(besideSource.find(R"("attributes":{})"), 15, R"("attributes":)" + flatArray(kNumbers));
  TinyModel manyTrees;
  manyTrees.trees.assign(10'000, testing::twoLevels());
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"one flat number array", flatArray(kNumbers), false},
      {"a tree's split conditions", testing::toJson(arrayInATree), false},
      {"an array the reader does not need", besideSource, true},
      {"ten thousand trees", testing::toJson(manyTrees), true},
  };
  for (const Case& c : cases) {
    bool accepted = false;
    const long peak = peakHeapOf([&] { accepted = parseXGBoostJson(c.text).ok(); });
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_LT(peak, static_cast<long>(c.text.size()))
        << c.what << ": " << peak << " bytes for " << c.text.size() << " bytes of text";
  }
}

// A view of `size` readable bytes that start with `prefix` and go on with
// zero bytes, backed by untouched pages (no memory is spent on them).
class ZeroPaddedText {
 public:
  ZeroPaddedText(std::string_view prefix, size_t size) : size_(size) {
    data_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data_ == MAP_FAILED) throw std::bad_alloc();
    std::memcpy(data_, prefix.data(), prefix.size());
  }
  ~ZeroPaddedText() { ::munmap(data_, size_); }
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_;
  size_t size_;
};

TEST(ModelSourceMemoryTest, SourcesAboveTheLimitAreRefusedUnread) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX()};
  const std::string source = testing::toJson(tiny);
  {
    // At the limit the whole document is read; the zero bytes after it are
    // what is refused.
    ZeroPaddedText text(source, kMaxModelSourceBytes);
    auto atLimit = parseXGBoostJson(text.view());
    ASSERT_FALSE(atLimit.ok());
    EXPECT_EQ(atLimit.error().localizedDescription(),
              "Invalid model source: not JSON (unexpected text after the document at byte " +
                  std::to_string(source.size()) + ").");
  }
  ZeroPaddedText text(source, kMaxModelSourceBytes + 1);
  auto pastLimit = parseXGBoostJson(text.view());
  ASSERT_FALSE(pastLimit.ok());
  EXPECT_EQ(pastLimit.error().code(), ErrorCode::kInvalidModel);
  EXPECT_EQ(pastLimit.error().localizedDescription(),
            "Invalid model source: the source has 536870913 bytes, more than the 536870912 a source may have.");

  // A file that large is refused before it is read.
  ScratchDir dir;
  const auto path = dir.path / "Large.drunel";
  std::ofstream(path) << source;
  std::filesystem::resize_file(path, kMaxModelSourceBytes + 1);  // sparse: no disk spent
  std::optional<Result<ModelPtr>> loaded;
  const long peak = peakHeapOf([&] { loaded.emplace(loadModelFromSource(path)); });
  ASSERT_FALSE(loaded->ok());
  EXPECT_NE(loaded->error().localizedDescription().find("is too large (536870913 bytes, more than 536870912)"),
            std::string::npos)
      << loaded->error().localizedDescription();
  EXPECT_LT(peak, 1 << 20);
}

}  // namespace
}  // namespace platform::ml
