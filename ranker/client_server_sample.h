// Feature samples: the 75 named features of one suggestion, and its score.
//
//   ranker::ClientSample sample(platform::object::Number(int64_t{75}), /*isForServer=*/false);
//   sample.populateFeatures(entry.client_result(), request);
//   auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
//
// A sample belongs to one request and one thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object/object.h"
#include "ranker/feature_names.h"

namespace kvz::autocomplete {
class AutocompleteRankingFeatures;
class KVZAutocompletePersonalizationRequest;
class KVZAutocompleteClientResult;
class KVZAutocompleteServerResult;
class KVZAutocompleteSuggestion;
}  // namespace kvz::autocomplete

namespace ranker {

// The query as typed: field 1 of the browse parameters (field 5) of the
// autocomplete parameters (field 51) of the request's context (field 1); an
// absent message on the way reads as an empty one, and the query is then
// empty. The samples' query length and the engine's length gate read it.
const std::string& queryOf(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);

class ClientSample;
class ServerSample;

// The features that every sample of one request holds alike, whatever its
// record: the request context's (query length, locale, week day) and the
// one-hot groups of the record and of the position all at 0, over the
// initial values of the 75 names. A sample made from them takes only its
// record's own features: it holds exactly what a sample made with the count
// 75 and filled by populateFeatures holds, with fewer than half the writes. Made
// once per request; it does not refer to the request.
class RequestFeatures {
 public:
  explicit RequestFeatures(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);

 private:
  friend class ClientSample;
  friend class ServerSample;
  platform::object::Dictionary shared_;
};

class ClientServerSample {
 public:
  // initML:isForServer: enters the first `featureCount` names (clamped to 0..75) at their initial values.
  ClientServerSample(const platform::object::Number& featureCount, bool isForServer);
  virtual ~ClientServerSample() = default;
  ClientServerSample(const ClientServerSample&) = delete;
  ClientServerSample& operator=(const ClientServerSample&) = delete;

  // isForServer: whether the sample is a server entry's (no user distance then).
  bool isForServer() const { return is_for_server_; }
  // score: the model's probability of class 1; null until the wrapper sets it.
  const std::shared_ptr<const platform::object::Number>& score() const { return score_; }
  void setScore(std::shared_ptr<const platform::object::Number> score) { score_ = std::move(score); }
  // featuresDict: feature name to number (held unboxed, read as Number objects), handed to the model.
  const platform::object::Dictionary& featuresDict() const { return features_; }
  platform::object::Dictionary& featuresDict() { return features_; }
  // allFeatures: the 75 names in table order.
  static const std::vector<std::string>& allFeatures() { return allFeatureNames(); }

  // populateClientFeatures: the common filling of client and server samples from a suggestion and the request.
  void populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                              const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  // populateFeatureMLModel: stores the value rounded to a 32-bit float (out of range ±inf, NaN stays NaN).
  void populateFeatureMLModel(double value, std::string_view featureName);
  // populateBoolFeatureMLModel: stores 1.0 or 0.0.
  void populateBoolFeatureMLModel(bool value, std::string_view featureName);

  // getSuggestionsAutoCompleteTypeStr: the source type's feature name, "acTypeUnknown" outside 1..14.
  static std::string_view getSuggestionsAutoCompleteTypeStr(int sourceType);
  // getPOIOpenStateStr: the open state's feature name, "poiOpenStateIsUnknown" (no feature) outside 0..4.
  static std::string_view getPOIOpenStateStr(int openState);

  // The one-hot groups: each sets every flag of its group to 0 and at most
  // one, the one its argument names, to 1.

  // populateSuggestionTypeEnumFeatures: the fifteen type flags; the name to 1 unless "acTypeUnknown".
  void populateSuggestionTypeEnumFeatures(std::string_view typeFeature);
  // populatePOIOpenStateEnumFeatures: the five open-state flags, all 0.
  void populatePOIOpenStateEnumFeatures();
  // populateResultFeatures: "resultPos1" to "resultPos7", all 0.
  void populateResultFeatures();
  // populateQueryLengthFeatures: "queryLen<L>" for 1 to 6 bytes, "queryLen7" for more; 0 sets nothing.
  void populateQueryLengthFeatures(uint64_t queryLengthInBytes);
  // populateLocaleFeatures: the nine locale flags, byte for byte; "localeREST" is not written.
  void populateLocaleFeatures(std::string_view locale);
  // populateWeekDayFeatures: "weekDay" for days 0 to 4, "sat" for 5, "sun" for 6, none later.
  void populateWeekDayFeatures(uint32_t dayIndex);

 protected:
  // The 75 names at their initial values: what every sample of the engine
  // starts from.
  static const platform::object::Dictionary& allInitialFeatures();
  // A sample holding `features` (all 75 names).
  ClientServerSample(const platform::object::Dictionary& features, bool isForServer)
      : is_for_server_(isForServer), features_(features) {}
  // populateFeatures on a sample made from RequestFeatures: the record's one
  // type and open-state flags, its numbers and the distance.
  void populateRecordFeatures(const kvz::autocomplete::AutocompleteRankingFeatures& f);

  void set(Feature feature, float value) {
    features_.setSlotNumber(static_cast<size_t>(feature), platform::object::NumberValue(value));
  }
  void setFlag(Feature feature, bool on) { set(feature, on ? 1.0f : 0.0f); }
  // Every one-hot group's filling: group[on] to 1 and the others to 0; an
  // `on` past the group leaves them all 0. Inline, so that each group's loop
  // unrolls.
  template <size_t N>
  void setOneHot(const std::array<Feature, N>& group, size_t on) {
    for (size_t i = 0; i < N; ++i) setFlag(group[i], i == on);
  }

 private:
  // The type and open-state groups from the record's values, by index: the
  // same as populateSuggestionTypeEnumFeatures(getSuggestionsAutoCompleteTypeStr(sourceType)),
  // and as populatePOIOpenStateEnumFeatures() with the flag of
  // getPOIOpenStateStr(openState) set.
  void populateTypeFeatures(int sourceType);
  void populateOpenStateFeatures(int openState);
  // The features of populateClientFeatures that come from the request: query
  // length, locale and week day.
  void populateRequestContextFeatures(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  // The features of populateClientFeatures that come from the record's
  // numbers and flags, and the distance.
  void populateRecordValues(const kvz::autocomplete::AutocompleteRankingFeatures& f);
  // Only the flag that each value turns on, in groups that are all 0.
  void populateRecordFlags(int sourceType, int openState);

  friend class RequestFeatures;

  bool is_for_server_;
  std::shared_ptr<const platform::object::Number> score_;
  platform::object::Dictionary features_;
};

class ClientSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // The sample that ClientSample(75, false) and populateFeatures(result, request)
  // make, made from the request's shared features.
  ClientSample(const kvz::autocomplete::KVZAutocompleteClientResult& result, const RequestFeatures& request);
  // populateFeatures:request: fills the sample when the result has a suggestion with ranking features.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
};

class ServerSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // The sample that ServerSample(75, true) and populateFeatures(result,
  // request, serverResultPos) make, made from the request's shared features.
  ServerSample(const kvz::autocomplete::KVZAutocompleteServerResult& result, const RequestFeatures& request,
               int32_t serverResultPos);
  // populateFeatures:request:serverResultPos: the same, then the 1-based result position.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                        int32_t serverResultPos);
  // populateActualServerResultPosValue: "resultPos<p>" for 1 to 6, "resultPos7" for more, none for 0 or less.
  void populateActualServerResultPosValue(int32_t serverResultPos);
};

}  // namespace ranker
