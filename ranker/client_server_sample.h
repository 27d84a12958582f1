// Feature samples: the 75 named features of one suggestion, and its score.
//
//   ranker::ClientSample sample(platform::object::Number(int64_t{75}), /*isForServer=*/false);
//   sample.populateFeatures(entry.client_result(), request);   // or a SampleRequest, made once per request
//   auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
//
// A sample belongs to one request and one thread.
#pragma once

#include <algorithm>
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

// The request as its samples read it: the request, and what every sample of
// it takes alike, read once: the query's length in bytes, the locale and the
// day index of the request context. It refers to the request, which must
// outlive it.
class SampleRequest {
 public:
  explicit SampleRequest(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);

  const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request() const { return request_; }
  uint64_t queryLength() const { return query_length_; }
  std::string_view locale() const { return locale_; }
  uint32_t dayIndex() const { return day_index_; }

 private:
  const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request_;
  uint64_t query_length_;
  std::string_view locale_;
  uint32_t day_index_;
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

  // populateClientFeatures: the common filling of client and server samples
  // from a suggestion and the request, through the named operations below,
  // in this order: the type, open-state and result-position groups, the
  // request's query length, locale and day, then the record's fields.
  void populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                              const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  // The same, with what the request's samples share read once.
  void populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                              const SampleRequest& request);
  // populateFeatureMLModel: stores the value rounded to a 32-bit float (out of range ±inf, NaN stays NaN).
  void populateFeatureMLModel(double value, std::string_view featureName) {
    storeByName(featureName, platform::object::toFloat(value));
  }
  // populateBoolFeatureMLModel: stores 1.0 or 0.0.
  void populateBoolFeatureMLModel(bool value, std::string_view featureName) {
    storeByName(featureName, value ? 1.0f : 0.0f);
  }
  // The same two with the feature's name resolved at compile time.
  void populateFeatureMLModel(double value, Feature feature) {
    writeSlots([&](const auto& slots) { storeFeature(slots, feature, platform::object::toFloat(value)); });
  }
  void populateBoolFeatureMLModel(bool value, Feature feature) {
    writeSlots([&](const auto& slots) { storeFeature(slots, feature, value ? 1.0f : 0.0f); });
  }

  // getSuggestionsAutoCompleteTypeStr: the source type's feature name, "acTypeUnknown" outside 1..14.
  static std::string_view getSuggestionsAutoCompleteTypeStr(int sourceType) {
    const bool named = sourceType >= 1 && sourceType < static_cast<int>(kTypeFeatures.size());
    return featureName(kTypeFeatures[named ? static_cast<size_t>(sourceType) : 0]);
  }
  // getPOIOpenStateStr: the open state's feature name, kUnknownOpenState (no feature) outside 0..4.
  static std::string_view getPOIOpenStateStr(int openState) {
    const bool named = openState >= 0 && openState < static_cast<int>(kOpenStateFeatures.size());
    return named ? featureName(kOpenStateFeatures[static_cast<size_t>(openState)]) : kUnknownOpenState;
  }
  static constexpr std::string_view kUnknownOpenState = "poiOpenStateIsUnknown";

  // The one-hot groups: each sets every flag of its group to 0 and at most
  // one, the one its argument names, to 1. Each runs its body, below, over
  // the sample's slots; populateClientFeatures runs them all over one.

  // populateSuggestionTypeEnumFeatures: the fifteen type flags; the name to 1 unless "acTypeUnknown".
  void populateSuggestionTypeEnumFeatures(std::string_view typeFeature) {
    bool stored = true;
    writeSlots([&](const auto& slots) { stored = populateSuggestionTypeEnumFeatures(slots, typeFeature); });
    if (!stored) storeByName(typeFeature, 1.0f);
  }
  // populatePOIOpenStateEnumFeatures: the five open-state flags, all 0.
  void populatePOIOpenStateEnumFeatures() {
    writeSlots([&](const auto& slots) { populatePOIOpenStateEnumFeatures(slots); });
  }
  // populateResultFeatures: "resultPos1" to "resultPos7", all 0.
  void populateResultFeatures() {
    writeSlots([&](const auto& slots) { populateResultFeatures(slots); });
  }
  // populateQueryLengthFeatures: "queryLen<L>" for 1 to 6 bytes, "queryLen7" for more; 0 sets nothing.
  void populateQueryLengthFeatures(uint64_t queryLengthInBytes) {
    writeSlots([&](const auto& slots) { populateQueryLengthFeatures(slots, queryLengthInBytes); });
  }
  // populateLocaleFeatures: the nine locale flags, byte for byte; "localeREST" is not written.
  void populateLocaleFeatures(std::string_view locale) {
    writeSlots([&](const auto& slots) { populateLocaleFeatures(slots, locale); });
  }
  // populateWeekDayFeatures: "weekDay" for days 0 to 4, "sat" for 5, "sun" for 6, none later.
  void populateWeekDayFeatures(uint32_t dayIndex) {
    writeSlots([&](const auto& slots) { populateWeekDayFeatures(slots, dayIndex); });
  }

 protected:
  // The flag of a one-hot group that a value turns on: its index in the
  // group, or kNoFlag.
  static constexpr size_t kNoFlag = SIZE_MAX;

  // The slot-keyed body of every write: the feature's slot takes the number.
  template <class Slots>
  static void storeFeature(const Slots& slots, Feature feature, float value) {
    slots.set(static_cast<size_t>(feature), platform::object::NumberValue(value));
  }
  // The body of the name-keyed writes: false, with nothing written, when the
  // name is no feature.
  template <class Slots>
  static bool storeNamed(const Slots& slots, std::string_view name, float value) {
    const int slot = featureSlotOf(name);
    if (slot < 0) return false;
    storeFeature(slots, static_cast<Feature>(slot), value);
    return true;
  }
  // A name-keyed write: into the feature's slot, or under a name that is no
  // feature, outside the slots.
  void storeByName(std::string_view name, float value) {
    bool stored = false;
    writeSlots([&](const auto& slots) { stored = storeNamed(slots, name, value); });
    if (!stored) features_.setNumber(name, platform::object::NumberValue(value));
  }
  // Runs fill(slots) over the features' slots: through the dictionary's slot
  // writer while every slot holds a plain number (always in a sample of all
  // 75 names that only these operations changed), else slot by slot.
  template <class Fill>
  void writeSlots(Fill&& fill) {
    if (const auto writer = features_.slotNumberWriter()) {
      fill(*writer);
    } else {
      fill(DictionarySlots{features_});
    }
  }
  // Every one-hot group's filling: group[on] to 1 and the others to 0; an
  // `on` past the group leaves them all 0. Inline, so that each group's loop
  // unrolls.
  template <class Slots, size_t N>
  static void setOneHot(const Slots& slots, const std::array<Feature, N>& group, size_t on) {
    for (size_t i = 0; i < N; ++i) storeFeature(slots, group[i], i == on ? 1.0f : 0.0f);
  }

  // The bodies of the named operations above. The type's body returns false
  // when the name is no feature: that name is then the caller's to store.
  template <class Slots>
  static bool populateSuggestionTypeEnumFeatures(const Slots& slots, std::string_view typeFeature) {
    const int slot = featureSlotOf(typeFeature);
    setOneHot(slots, kTypeFeatures, kNoFlag);
    if (slot < 0) return false;
    if (slot != static_cast<int>(Feature::acTypeUnknown)) storeFeature(slots, static_cast<Feature>(slot), 1.0f);
    return true;
  }
  template <class Slots>
  static void populatePOIOpenStateEnumFeatures(const Slots& slots) {
    setOneHot(slots, kOpenStateFeatures, kNoFlag);
  }
  template <class Slots>
  static void populateResultFeatures(const Slots& slots) {
    setOneHot(slots, kResultPositionFeatures, kNoFlag);
  }
  template <class Slots>
  static void populateQueryLengthFeatures(const Slots& slots, uint64_t queryLengthInBytes) {
    if (queryLengthInBytes == 0) return;
    setOneHot(slots, kQueryLengthFeatures, static_cast<size_t>(std::min<uint64_t>(queryLengthInBytes, 7) - 1));
  }
  template <class Slots>
  static void populateLocaleFeatures(const Slots& slots, std::string_view locale) {
    setOneHot(slots, kLocaleFeatures, localeFlag(locale));
  }
  template <class Slots>
  static void populateWeekDayFeatures(const Slots& slots, uint32_t dayIndex) {
    storeFeature(slots, Feature::weekDay, dayIndex <= 4 ? 1.0f : 0.0f);
    storeFeature(slots, Feature::sat, dayIndex == 5 ? 1.0f : 0.0f);
    storeFeature(slots, Feature::sun, dayIndex == 6 ? 1.0f : 0.0f);
  }
  // The record's field features and the distance (step 8 of the filling).
  template <class Slots>
  void populateFieldFeatures(const Slots& slots, const kvz::autocomplete::AutocompleteRankingFeatures& f);

  // The locale's index in kLocales, or kNoFlag. The names are two or four
  // characters long: compared in place, without a call per name.
  static size_t localeFlag(std::string_view locale) {
    for (size_t i = 0; i < kLocales.size(); ++i) {
      const std::string_view name = kLocales[i];
      if (locale.size() != name.size()) continue;
      size_t same = 0;
      while (same < name.size() && locale[same] == name[same]) ++same;
      if (same == name.size()) return i;
    }
    return kNoFlag;
  }

 private:
  struct DictionarySlots {
    platform::object::Dictionary& features;
    void set(size_t slot, platform::object::NumberValue value) const { features.setSlotNumber(slot, value); }
  };

  bool is_for_server_;
  std::shared_ptr<const platform::object::Number> score_;
  platform::object::Dictionary features_;
};

class ClientSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // populateFeatures:request: fills the sample when the result has a suggestion with ranking features.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result, const SampleRequest& request);
};

class ServerSample final : public ClientServerSample {
 public:
  using ClientServerSample::ClientServerSample;
  // populateFeatures:request:serverResultPos: the same, then the 1-based result position.
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                        int32_t serverResultPos);
  void populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result, const SampleRequest& request,
                        int32_t serverResultPos);
  // populateActualServerResultPosValue: "resultPos<p>" for 1 to 6, "resultPos7" for more, none for 0 or less.
  void populateActualServerResultPosValue(int32_t serverResultPos) {
    if (serverResultPos <= 0) return;
    populateBoolFeatureMLModel(true, kResultPositionFeatures[static_cast<size_t>(std::min(serverResultPos, 7) - 1)]);
  }
};

}  // namespace ranker
