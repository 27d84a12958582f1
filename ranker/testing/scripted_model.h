// Test helpers: a model whose answers are scripted call by call, a recorder
// of process-log lines, and builders of request entries.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/ml/model.h"
#include "platform/process_log/process_log.h"

namespace ranker::testing {

// One scripted answer of the model.
struct Probability {
  double p;  // classProbability {0: 1 - p, 1: p}
};
struct Fails {
  std::string description;  // prediction fails with this error
};
struct NoClassOne {};          // classProbability without an entry for 1
struct ThrowsStandard {};      // prediction throws std::runtime_error("model exploded")
struct ThrowsUnknown {};       // prediction throws an int
using Answer = std::variant<Probability, Fails, NoClassOne, ThrowsStandard, ThrowsUnknown>;

// Answers the calls in order; once the script is used up it repeats the last
// answer (or 0.5 without a script).
class ScriptedModel : public platform::ml::Model {
 public:
  explicit ScriptedModel(std::vector<Answer> script = {}) : script_(std::move(script)) {}
  const platform::ml::ModelDescription& modelDescription() const override { return description_; }
  platform::ml::Result<platform::ml::FeatureSet> prediction(
      const platform::ml::FeatureProvider& input,
      const platform::ml::PredictionOptions& options = {}) const override;
  std::size_t calls() const;

 private:
  std::vector<Answer> script_;
  platform::ml::ModelDescription description_;
  mutable std::mutex mutex_;
  mutable std::size_t calls_ = 0;
};

// Collects the process-log lines written while it exists.
class ProcessLogRecorder {
 public:
  ProcessLogRecorder();
  std::vector<std::string> lines() const;
  // Lines that begin with the prefix.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::ScopedProcessLogSink sink_;
};

// Every prediction is 0.5; each batch call stores every input's result and
// then throws std::runtime_error("model exploded").
class ThrowsAfterItsResults : public platform::ml::Model {
 public:
  const platform::ml::ModelDescription& modelDescription() const override { return description_; }
  platform::ml::Result<platform::ml::FeatureSet> prediction(
      const platform::ml::FeatureProvider& input,
      const platform::ml::PredictionOptions& options = {}) const override;
  void predictEachInto(std::span<const platform::ml::FeatureProvider* const> inputs,
                       std::span<platform::ml::PredictionSlot> results,
                       const platform::ml::PredictionOptions& options = {}) const override;

 private:
  platform::ml::ModelDescription description_;
};

struct ClientFields {
  std::string label{};  // the suggestion's text
  int sourceType = 0;
  std::optional<float> score{};  // the score the request carries
  std::optional<int32_t> distanceFromUser{};
  std::optional<double> distanceFromViewportCenter{};
  std::optional<int32_t> age{};
  bool prominent = false;
};
kvz::autocomplete::KVZAutocompletePersonalizedResultEntry clientEntry(const ClientFields& argument);

// A server entry whose autocomplete entry is a business with the id; its
// suggestion's text is the label.
kvz::autocomplete::KVZAutocompletePersonalizedResultEntry serverEntry(uint64_t businessId,
                                                                       std::optional<float> score = {},
                                                                       const std::string& label = "");
// The suggestion text of a client or server entry.
std::string labelOf(const kvz::autocomplete::KVZAutocompletePersonalizedResultEntry& entry);
kvz::autocomplete::AutocompleteEntry businessKey(uint64_t id);

// The request with a query, so that the default length threshold lets it pass.
kvz::autocomplete::KVZAutocompletePersonalizationRequest requestWithQuery(const std::string& query = "cafe");

}  // namespace ranker::testing
