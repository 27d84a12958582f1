/*
 * Supplies the models, log recorder and request builders that engine tests are made of.
 * ScriptedModel picks an answer by its running call count and turns it into a feature set, an
 * error or an exception. ThrowsAfterItsResults fails only once its batch results are stored. The
 * builders set optional fields only when given a value, so tests can tell an absent field from a
 * default one.
 */
#include "ranker/testing/scripted_model.h"

#include <stdexcept>

namespace ranker::testing {

namespace ml = platform::ml;

ml::Result<ml::FeatureSet> ScriptedModel::prediction(const ml::FeatureProvider&,
                                                     const ml::PredictionOptions&) const {
  Answer answer = Probability{0.5};
  {
    std::lock_guard lock(mutex_);
    // The index stops at the last answer: with two answers, calls 0, 1, 2 and 3 get answers 0, 1,
    // 1 and 1. The empty test also keeps size() - 1 from wrapping around.
    if (!script_.empty()) answer = script_[std::min(calls_, script_.size() - 1)];
    // Counted before the answer is acted on, so failing and throwing predictions are included in
    // calls().
    ++calls_;
  }
  ml::FeatureSet out;
  if (const auto* p = std::get_if<Probability>(&answer)) {
    // The comparison is strict: 0.5 gives class 0, and 0.51 gives class 1.
    out.set("target", ml::FeatureValue::fromInt64(p->p > 0.5 ? 1 : 0));
    out.set("classProbability", ml::FeatureValue::fromDictionary({{0, 1.0 - p->p}, {1, p->p}}));
    return out;
  }
  if (const auto* f = std::get_if<Fails>(&answer)) {
    return ml::Error(ml::ErrorCode::kInvalidArgument, f->description);
  }
  if (std::holds_alternative<NoClassOne>(answer)) {
    out.set("classProbability", ml::FeatureValue::fromDictionary({{0, 1.0}}));
    return out;
  }
  if (std::holds_alternative<ThrowsStandard>(answer)) throw std::runtime_error("model exploded");
  // Reached for ThrowsUnknown. An int is not a std::exception, so only a catch-all or a handler
  // for int stops it. A new Answer alternative without its own branch would also end here.
  throw 42;
}

std::size_t ScriptedModel::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

ml::Result<ml::FeatureSet> ThrowsAfterItsResults::prediction(const ml::FeatureProvider&,
                                                             const ml::PredictionOptions&) const {
  return ml::FeatureSet::classifierOutput(0, 0.5, 0.5);
}

void ThrowsAfterItsResults::predictEachInto(std::span<const ml::FeatureProvider* const> inputs,
                                            std::span<ml::PredictionSlot> results,
                                            const ml::PredictionOptions& options) const {
  // The qualified call runs the base version instead of this override, and the results are filled
  // before the throw.
  Model::predictEachInto(inputs, results, options);
  throw std::runtime_error("model exploded");
}

// The sink is the last member declared, so the mutex and the lines exist before it can deliver and
// are destroyed after it.
ProcessLogRecorder::ProcessLogRecorder()
    : sink_([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
      }) {}

std::vector<std::string> ProcessLogRecorder::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> ProcessLogRecorder::linesStartingWith(std::string_view prefix) const {
  std::vector<std::string> out;
  // lines() returns a copy, so the lock is not held while filtering.
  for (const auto& line : lines()) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

kvz::autocomplete::KVZAutocompletePersonalizedResultEntry clientEntry(const ClientFields& fields) {
  kvz::autocomplete::KVZAutocompletePersonalizedResultEntry entry;
  entry.set_entry_type(kvz::autocomplete::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_CLIENT);
  auto& suggestion = *entry.mutable_client_result()->mutable_suggestion();
  if (!fields.label.empty()) suggestion.set_text(fields.label);
  // Creates the record even if no optional field follows, so a client entry always has ranking
  // features.
  auto& f = *suggestion.mutable_ranking_features();
  f.set_source_type(static_cast<kvz::autocomplete::AutocompleteSourceType>(fields.sourceType));
  if (fields.distanceFromUser) f.set_distance_to_suggestion(*fields.distanceFromUser);
  if (fields.distanceFromViewportCenter) {
    f.set_distance_to_suggestion_from_viewport_center(*fields.distanceFromViewportCenter);
  }
  if (fields.age) f.set_age(*fields.age);
  // False leaves the field absent instead of storing an explicit false.
  if (fields.prominent) f.set_is_prominent(true);
  if (fields.score) entry.set_score(*fields.score);
  return entry;
}

kvz::autocomplete::AutocompleteEntry businessKey(uint64_t id) {
  kvz::autocomplete::AutocompleteEntry key;
  key.set_entry_type(kvz::autocomplete::BUSINESS);
  key.mutable_business()->set_id(id);
  return key;
}

kvz::autocomplete::KVZAutocompletePersonalizedResultEntry serverEntry(uint64_t businessId,
                                                                       std::optional<float> score,
                                                                       const std::string& label) {
  kvz::autocomplete::KVZAutocompletePersonalizedResultEntry entry;
  // With an empty label the suggestion itself stays absent, not just its text.
  if (!label.empty()) entry.mutable_server_result()->mutable_suggestion()->set_text(label);
  entry.set_entry_type(kvz::autocomplete::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_SERVER);
  *entry.mutable_server_result()->mutable_autocomplete_entry() = businessKey(businessId);
  if (score) entry.set_score(*score);
  return entry;
}

std::string labelOf(const kvz::autocomplete::KVZAutocompletePersonalizedResultEntry& entry) {
  // A server result takes precedence; an entry with neither result gives an empty string.
  return entry.has_server_result() ? entry.server_result().suggestion().text()
                                   : entry.client_result().suggestion().text();
}

kvz::autocomplete::KVZAutocompletePersonalizationRequest requestWithQuery(const std::string& query) {
  kvz::autocomplete::KVZAutocompletePersonalizationRequest request;
  request.mutable_request_context()
      ->mutable_autocomplete_parameters()
      ->mutable_all_entries_with_browse()
      ->set_query(query);
  return request;
}

}  // namespace ranker::testing
