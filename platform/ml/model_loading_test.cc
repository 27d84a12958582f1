// Loading models when memory is short or the source is large: the memory the
// source reader takes and the largest source it reads. This binary replaces
// the global allocator to count live bytes.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/xgboost_source.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gLiveBytes{0};
std::atomic<long> gPeakLiveBytes{0};

void* allocate(std::size_t size) {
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
  const auto dir = std::filesystem::temp_directory_path() / ("model-limit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "Large.drunel";
  std::ofstream(path) << source;
  std::filesystem::resize_file(path, kMaxModelSourceBytes + 1);  // sparse: no disk spent
  long peak = 0;
  std::optional<Result<ModelPtr>> loaded;
  peak = peakHeapOf([&] { loaded.emplace(loadModelFromSource(path)); });
  ASSERT_FALSE(loaded->ok());
  EXPECT_NE(loaded->error().localizedDescription().find("too large"), std::string::npos)
      << loaded->error().localizedDescription();
  EXPECT_LT(peak, 1 << 20);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::ml
