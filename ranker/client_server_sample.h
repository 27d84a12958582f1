// Feature samples: the 75 named features of one suggestion, and its score.
//
//   ranker::ClientSample sample(platform::object::Number(int64_t{75}), /*isForServer=*/false);
//   sample.populateFeatures(entry.client_result(), request);
//   auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
//
// A sample belongs to one request and one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object/object.h"
#include "ranker/feature_names.h"

namespace kvz::autocomplete {
class KVZAutocompletePersonalizationRequest;
class KVZAutocompleteClientResult;
class KVZAutocompleteServerResult;
class KVZAutocompleteSuggestion;
}  // namespace kvz::autocomplete

namespace ranker {

class ClientServerSample {
 public:
  // initML:isForServer: — enters the first `featureCount` names (clamped to
  // 0..75) with their initial values.
  ClientServerSample(const platform::object::Number& featureCount, bool isForServer);
  virtual ~ClientServerSample() = default;
  ClientServerSample(const ClientServerSample&) = delete;
  ClientServerSample& operator=(const ClientServerSample&) = delete;

  bool isForServer() const { return is_for_server_; }
  // The model's score (probability of class 1); null until set.
  const std::shared_ptr<const platform::object::Number>& score() const { return score_; }
  void setScore(std::shared_ptr<const platform::object::Number> score) { score_ = std::move(score); }
  // Feature name -> number (held unboxed, read as Number objects); the
  // dictionary handed to the model.
  const platform::object::Dictionary& featuresDict() const { return features_; }
  platform::object::Dictionary& featuresDict() { return features_; }
  // The 75 names in table order.
  static const std::vector<std::string>& allFeatures() { return allFeatureNames(); }

  // The common filling shared by client and server samples.
  void populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                              const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  // Stores the value rounded to a 32-bit float (out of range: ±inf; NaN stays NaN).
  void populateFeatureMLModel(double value, std::string_view featureName);
  void populateBoolFeatureMLModel(bool value, std::string_view featureName);

  // "acTypeUnknown" for any value outside 1..14.
  static std::string_view getSuggestionsAutoCompleteTypeStr(int sourceType);
  // "poiOpenStateIsUnknown" (not a feature) for any value outside 0..4.
  static std::string_view getPOIOpenStateStr(int openState);

  void populateSuggestionTypeEnumFeatures(std::string_view typeFeature);
  void populatePOIOpenStateEnumFeatures();
  void populateResultFeatures();
  void populateQueryLengthFeatures(uint64_t queryLengthInBytes);
  void populateLocaleFeatures(std::string_view locale);
  void populateWeekDayFeatures(uint32_t dayIndex);

 protected:
  void set(Feature feature, float value) {
    features_.setSlotNumber(static_cast<size_t>(feature), platform::object::NumberValue(value));
  }
  void setFlag(Feature feature, bool on) { set(feature, on ? 1.0f : 0.0f); }

 private:
  // The same as populateSuggestionTypeEnumFeatures(getSuggestionsAutoCompleteTypeStr(sourceType)),
  // and as populatePOIOpenStateEnumFeatures() with the flag of
  // getPOIOpenStateStr(openState) set, by index rather than by name.
  void populateTypeFeatures(int sourceType);
  void populateOpenStateFeatures(int openState);

  bool is_for_server_;
  std::shared_ptr<const platform::object::Number> score_;
  platform::object::Dictionary features_;
};

class ClientSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // Fills the sample when the result has a suggestion with ranking features.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
};

class ServerSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // Fills the sample and its 1-based result position when the result has a
  // suggestion with ranking features.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                        int32_t serverResultPos);
  // Positions 1..6 set "resultPos<p>", 7 or more "resultPos7"; 0 or less nothing.
  void populateActualServerResultPosValue(int32_t serverResultPos);
};

}  // namespace ranker
