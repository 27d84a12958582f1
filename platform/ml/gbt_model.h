// The runtime's loaded model for gradient-boosted tree classifiers: binds its
// declared inputs by name, gathers one float row per prediction and evaluates
// the forest. Immutable after construction apart from an internal,
// thread-safe cache of input bindings per provider key table.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/gbt_fast_forest.h"
#include "platform/ml/model.h"

namespace platform::ml {

class GbtModel final : public Model {
 public:
  // REQUIRES: validate(forest) passes, as it does for every forest the readers give.
  explicit GbtModel(GbtForest forest);

  const ModelDescription& modelDescription() const override { return description_; }
  Result<FeatureSet> prediction(const FeatureProvider& input, const PredictionOptions& options = {}) const override;
  // Gathers every row, evaluates them together, then stores the results.
  void predictEachInto(std::span<const FeatureProvider* const> inputs, std::span<PredictionSlot> results,
                       const PredictionOptions& options = {}) const override;

  const GbtForest& forest() const { return forest_; }
  float baseMarginValue() const { return base_margin_; }
  // The probability of class 1 for a row of the declared inputs, in order.
  float probability(const float* row) const {
    return sigmoid(fast_ ? gbtFastMargin(*fast_, base_margin_, row) : gbtMargin(forest_, base_margin_, row));
  }
  // The specialised forest, when the model fits it.
  const std::optional<GbtFastForest>& fastForest() const { return fast_; }

 private:
  struct Binding {
    std::shared_ptr<const object::KeyTable> table;
    std::vector<int32_t> slot_of_input;  // -1: the table lacks that input
    bool all_inputs_bound = false;       // no -1 in slot_of_input
  };
  static constexpr size_t kMaxBindings = 8;

  const Binding* bindingFor(const std::shared_ptr<const object::KeyTable>& table) const;
  // Reads the declared inputs into `row`, in order: one loop over the floats
  // of the slots the inputs are bound to, where the provider gives the floats
  // of a key table that holds every input; else gatherByName, the slow path.
  std::optional<Error> gather(const FeatureProvider& input, float* row) const;
  // Asks the provider for each input by name.
  std::optional<Error> gatherByName(const FeatureProvider& input, float* row) const;
  Error missingInput(size_t input) const;
  static FeatureSet outputFor(float probability);
  void margins(const float* rows, size_t count, float* out) const;

  GbtForest forest_;
  float base_margin_;
  std::optional<GbtFastForest> fast_;
  ModelDescription description_;
  // Append-only: readers scan [0, binding_count_) without the lock.
  mutable std::array<std::unique_ptr<const Binding>, kMaxBindings> bindings_;
  mutable std::atomic<size_t> binding_count_{0};
  mutable std::mutex binding_mutex_;
};

}  // namespace platform::ml
