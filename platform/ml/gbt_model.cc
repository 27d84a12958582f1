#include "platform/ml/gbt_model.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>

namespace platform::ml {
namespace {

// Scratch floats on the stack: one row of up to 256 inputs, and the rows and
// margins of a batch up to kBatchStackFloats floats in all (a typical
// request's rows of the bundled model fit); larger ones go to the heap.
using RowScratch = SmallVector<float, 256>;
constexpr size_t kBatchStackFloats = 4096;

// `size` floats, uninitialised: in `stack` when they fit, else in `heap`.
float* batchScratch(std::span<float, kBatchStackFloats> stack, std::unique_ptr<float[]>& heap, size_t size) {
  if (size <= stack.size()) return stack.data();
  heap = std::make_unique_for_overwrite<float[]>(size);
  return heap.get();
}

// Copies the inputs' floats into the row.
void readFloats(const int32_t* __restrict slotOf, const float* __restrict floats, size_t n, float* __restrict row) {
#pragma GCC unroll 4
  for (size_t i = 0; i < n; ++i) row[i] = floats[slotOf[i]];
}

}  // namespace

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

std::optional<Error> GbtModel::gather(const FeatureProvider& input, float* row) const {
  const FeatureSlots slots = input.slots();
  const bool bound = slots.table != nullptr && *slots.table && slots.floats != nullptr;
  const Binding* binding = bound ? bindingFor(*slots.table) : nullptr;
  if (binding == nullptr || !binding->all_inputs_bound) [[unlikely]]
    return gatherByName(input, row);
  readFloats(binding->slot_of_input.data(), slots.floats, forest_.feature_names.size(), row);
  return std::nullopt;
}

std::optional<Error> GbtModel::gatherByName(const FeatureProvider& input, float* row) const {
  for (size_t i = 0; i < forest_.feature_names.size(); ++i) {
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
  if (auto error = gather(input, row.data())) return *error;
  return outputFor(probability(row.data()));
}

void GbtModel::predictEachInto(std::span<const FeatureProvider* const> inputs, std::span<PredictionSlot> results,
                               const PredictionOptions&) const {
  const size_t n = forest_.feature_names.size();
  const size_t count = inputs.size();
  // The rows, then one margin per row; each written before it is read.
  float stack[kBatchStackFloats];
  std::unique_ptr<float[]> heap;
  float* rows = batchScratch(stack, heap, count * n + count);
  float* margins = rows + count * n;
  for (size_t r = 0; r < count; ++r) {
    float* row = rows + r * n;
    if (auto error = gather(*inputs[r], row)) [[unlikely]] {
      // The row is evaluated with the others and its margin dropped: zeros
      // rather than a partly gathered (or uninitialised) row.
      std::fill(row, row + n, 0.0f);
      results[r].emplace(std::move(*error));
    } else {
      results[r].reset();
    }
  }
  this->margins(rows, count, margins);
  for (size_t r = 0; r < count; ++r) {
    if (!results[r]) results[r].emplace(outputFor(sigmoid(margins[r])));
  }
}

void GbtModel::margins(const float* rows, size_t count, float* out) const {
  if (fast_)
    gbtFastMargins(*fast_, base_margin_, rows, count, forest_.feature_names.size(), out);
  else
    gbtMargins(forest_, base_margin_, rows, count, out);
}

}  // namespace platform::ml
