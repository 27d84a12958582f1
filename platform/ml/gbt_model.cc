#include "platform/ml/gbt_model.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "platform/ml/compiled_format.h"
#include "platform/ml/xgboost_source.h"

namespace platform::ml {
namespace {

// Larger compiled files are refused before they are read (sources have their
// own limit, kMaxModelSourceBytes).
constexpr uintmax_t kMaxModelFileBytes = uintmax_t{1} << 30;
// Scratch floats on the stack: one row of up to 256 inputs, and the rows and
// margins of a batch up to 4096 floats in all (a request's rows of the bundled
// model fit); larger ones go to the heap.
using RowScratch = SmallVector<float, 256>;
using BatchScratch = SmallVector<float, 4096>;

Result<std::string> readFile(const std::filesystem::path& path, uintmax_t maxBytes) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ErrorCode::kIo, "Cannot read model file " + path.string() + ": " + ec.message() + ".");
  if (size > maxBytes)
    return Error(ErrorCode::kInvalidModel, "Model file " + path.string() + " is too large (" + std::to_string(size) +
                                               " bytes, more than " + std::to_string(maxBytes) + ").");
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != std::char_traits<char>::eof())
    return Error(ErrorCode::kIo, "Cannot read model file " + path.string() + ".");
  return bytes;
}

// Copies the numbers of the inputs' slots into the row, with no branch on an
// empty slot; false when one was empty.
bool copyBoundSlots(const int32_t* __restrict slotOf, const object::Dictionary::Slot* __restrict values, size_t n,
                    float* __restrict row) {
  bool absent = false;
  for (size_t i = 0; i < n; ++i) {
    const object::Dictionary::Slot& value = values[slotOf[i]];
    absent |= value.holds != object::Dictionary::Slot::Holds::kNumber;
    row[i] = value.number.floatValue();
  }
  return !absent;
}

// The same where every slot holds a number, from their packed floats.
void copyFloats(const int32_t* __restrict slotOf, const float* __restrict floats, size_t n, float* __restrict row) {
#pragma GCC unroll 4
  for (size_t i = 0; i < n; ++i) row[i] = floats[slotOf[i]];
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
  return Error(error.code(), path.string() + ": " + error.localizedDescription());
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

const std::string* firstRepeatedName(const std::vector<std::string>& names) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (const std::string& name : names)
    if (!seen.insert(name).second) return &name;
  return nullptr;
}

void gbtMargins(const GbtForest& forest, float base_margin, const float* rows, size_t count, float* margins) {
  const size_t stride = forest.feature_names.size();
  for (size_t r = 0; r < count; ++r) margins[r] = base_margin;
  const GbtNode* nodes = forest.nodes.data();
  for (uint32_t offset : forest.tree_offsets) {
    const GbtNode* root = nodes + offset;
    for (size_t r = 0; r < count; ++r) margins[r] += gbtLeafValue(root, rows + r * stride);
  }
}

GbtModel::GbtModel(GbtForest forest) : forest_(std::move(forest)), base_margin_(baseMargin(forest_.base_score)) {
  fast_ = buildFastForest(forest_);
  for (const std::string& name : forest_.feature_names) description_.inputs.push_back({name, FeatureType::kDouble});
  description_.outputs = {{"target", FeatureType::kInt64}, {"classProbability", FeatureType::kDictionary}};
}

const GbtModel::Binding* GbtModel::bindingFor(const std::shared_ptr<const object::KeyTable>& table) const {
  const size_t count = binding_count_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    if (bindings_[i]->table == table) return bindings_[i].get();
  std::lock_guard lock(binding_mutex_);
  const size_t now = binding_count_.load(std::memory_order_relaxed);
  for (size_t i = count; i < now; ++i)
    if (bindings_[i]->table == table) return bindings_[i].get();
  if (now == kMaxBindings) return nullptr;  // the caller reads by name
  auto binding = std::make_unique<Binding>();
  binding->table = table;
  for (const std::string& name : forest_.feature_names) binding->slot_of_input.push_back(table->slotOf(name));
  binding->all_inputs_bound = std::find(binding->slot_of_input.begin(), binding->slot_of_input.end(), -1) ==
                              binding->slot_of_input.end();
  bindings_[now] = std::move(binding);
  binding_count_.store(now + 1, std::memory_order_release);
  return bindings_[now].get();
}

std::optional<Error> GbtModel::gatherRow(const FeatureProvider& input, float* row) const {
  std::optional<Error> error = gatherInputs(input, row);
  // A batch evaluates every row; a failed one holds zeros rather than what
  // was gathered before the failure (or nothing).
  if (error) std::fill(row, row + forest_.feature_names.size(), 0.0f);
  return error;
}

std::optional<Error> GbtModel::gatherInputs(const FeatureProvider& input, float* row) const {
  using Slot = object::Dictionary::Slot;
  const FeatureSlots slots = input.slots();
  const Binding* binding = slots.table != nullptr && *slots.table ? bindingFor(*slots.table) : nullptr;
  const size_t n = forest_.feature_names.size();
  if (binding != nullptr && binding->all_inputs_bound) {
    const int32_t* slotOf = binding->slot_of_input.data();
    if (slots.floats != nullptr) {
      copyFloats(slotOf, slots.floats, n, row);
      return std::nullopt;
    }
    if (copyBoundSlots(slotOf, slots.values, n, row)) return std::nullopt;
    size_t first = 0;
    while (slots.values[slotOf[first]].holds == Slot::Holds::kNumber) ++first;
    return missingInput(first);
  }
  for (size_t i = 0; i < n; ++i) {
    if (binding != nullptr && binding->slot_of_input[i] >= 0) {
      const Slot& value = slots.values[binding->slot_of_input[i]];
      if (value.holds != Slot::Holds::kNumber) return missingInput(i);
      row[i] = value.number.floatValue();
      continue;
    }
    const std::optional<FeatureValue> value = input.featureValueForName(forest_.feature_names[i]);
    if (!value) return missingInput(i);
    if (value->type() == FeatureType::kDictionary)
      return Error(ErrorCode::kFeatureType, "The model input \"" + forest_.feature_names[i] + "\" is not a number.");
    row[i] = object::toFloat(value->doubleValue());
  }
  return std::nullopt;
}

Error GbtModel::missingInput(size_t input) const {
  return Error(ErrorCode::kMissingInput,
               "The model input \"" + forest_.feature_names[input] + "\" is missing from the features.");
}

FeatureSet GbtModel::outputFor(float probability) {
  const double p = probability;
  return FeatureSet::classifierOutput(probability > 0.5f ? 1 : 0, 1.0 - p, p);
}

Result<FeatureSet> GbtModel::prediction(const FeatureProvider& input, const PredictionOptions&) const {
  RowScratch row;
  row.grow(forest_.feature_names.size());
  if (auto error = gatherRow(input, row.data())) return *error;
  return outputFor(probability(row.data()));
}

Result<std::vector<FeatureSet>> GbtModel::predictions(std::span<const FeatureProvider* const> inputs,
                                                      const PredictionOptions& options) const {
  // The outputs in input order; the first failure fails them all.
  std::vector<FeatureSet> outputs;
  outputs.reserve(inputs.size());
  std::optional<Error> failure;
  predictEach(inputs, options, [&](size_t, Result<FeatureSet> output) {
    if (failure) return;
    if (output.ok())
      outputs.push_back(std::move(output).value());
    else
      failure = output.error();
  });
  if (failure) return *failure;
  return outputs;
}

void GbtModel::predictEach(std::span<const FeatureProvider* const> inputs, const PredictionOptions&,
                           const EachPrediction& each) const {
  const size_t n = forest_.feature_names.size();
  const size_t count = inputs.size();
  BatchScratch scratch;  // the rows, then one margin per row; each written before it is read
  scratch.growForOverwrite(count * n + count);
  float* rows = scratch.data();
  float* margins = rows + count * n;
  std::vector<std::pair<size_t, Error>> failures;  // in input order; empty (no allocation) when none fail
  for (size_t r = 0; r < count; ++r)
    if (auto error = gatherRow(*inputs[r], rows + r * n)) failures.emplace_back(r, std::move(*error));
  this->margins(rows, count, margins);
  auto failure = failures.begin();
  for (size_t r = 0; r < count; ++r) {
    if (failure != failures.end() && failure->first == r)
      each(r, std::move((failure++)->second));
    else
      each(r, outputFor(sigmoid(margins[r])));
  }
}

void GbtModel::margins(const float* rows, size_t count, float* out) const {
  if (fast_)
    gbtFastMargins(*fast_, base_margin_, rows, count, forest_.feature_names.size(), out);
  else
    gbtMargins(forest_, base_margin_, rows, count, out);
}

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

Result<std::filesystem::path> compileModelTo(const std::filesystem::path& source,
                                             const std::filesystem::path& destination) {
  return guarded<std::filesystem::path>([&]() -> Result<std::filesystem::path> {
    auto forest = parseSourceFile(source);
    if (!forest.ok()) return prefixed(forest.error(), source);
    if (auto error = writeFile(destination, writeCompiledModel(forest.value()))) return *error;
    return destination;
  });
}

Result<std::filesystem::path> compileModel(const std::filesystem::path& source) {
  return guarded<std::filesystem::path>([&]() -> Result<std::filesystem::path> {
    auto forest = parseSourceFile(source);
    if (!forest.ok()) return prefixed(forest.error(), source);
    std::optional<std::string> folder = CompiledModelFolders::instance().make();
    if (!folder) return Error(ErrorCode::kIo, "Cannot create a private directory for the compiled model.");
    FolderRemoval removal(std::move(*folder));  // unless the model is written
    std::filesystem::path compiled = std::filesystem::path(removal.folder()) / source.stem();
    compiled += ".drunelc";
    if (auto error = writeFile(compiled, writeCompiledModel(forest.value()))) return *error;
    removal.keep();
    return compiled;
  });
}

}  // namespace platform::ml
