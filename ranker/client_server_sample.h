// Feature samples: the 75 named features of one suggestion, and its score.
//
//   ranker::ClientSample sample(platform::object::Number(int64_t{75}), /*isForServer=*/false);
//   sample.populateFeatures(entry.client_result(), request);   // or a SampleRequest, made once per request
//   auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
//
// A sample belongs to one request and one thread. The filling from a request
// (populateFeatures, populateClientFeatures, SampleRequest, queryOf) is in
// sample_filling.cc, the one file of the samples that reads the exchange's
// message headers.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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

// The query as typed: field 1 of the browse parameters (field 5) of the
// autocomplete parameters (field 51) of the request's context (field 1); an
// absent message on the way reads as an empty one, and the query is then
// empty. The samples' query length and the engine's length gate read it.
const std::string& queryOf(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);

// What every sample of a request takes alike, read once: the query's length
// in bytes, the locale and the day index of the request context. The locale
// is a view into the request, which must outlive this.
class SampleRequest {
 public:
  explicit SampleRequest(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);

  uint64_t queryLength() const { return query_length_; }
  std::string_view locale() const { return locale_; }
  uint32_t dayIndex() const { return day_index_; }

 private:
  uint64_t query_length_;
  std::string_view locale_;
  uint32_t day_index_;
};

// A feature as a sample's store operations take it: its name, or a Feature.
template <class Key>
concept FeatureKey = std::same_as<Key, Feature> || std::convertible_to<const Key&, std::string_view>;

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

  // Where the named operations below write, their last argument: the
  // sample's own slots (OwnSlots, the default), each write taking the
  // dictionary's quickest way, or the dictionary's slot writer, which
  // populateClientFeatures takes once for all its writes.
  struct OwnSlots {};
  using SlotWriter = platform::object::Dictionary::SlotNumberWriter;

  // Every write of a sample goes through these two, given the feature as
  // its name (one that is no feature is stored outside the slots) or as a
  // Feature of the table, whose slot is known at compile time.
  // populateFeatureMLModel: stores the value rounded to a 32-bit float (out of range ±inf, NaN stays NaN).
  template <FeatureKey Key, class Slots = OwnSlots>
  void populateFeatureMLModel(double value, const Key& feature, const Slots& slots = {}) {
    store(slots, feature, platform::object::toFloat(value));
  }
  // populateBoolFeatureMLModel: stores 1.0 or 0.0.
  template <FeatureKey Key, class Slots = OwnSlots>
  void populateBoolFeatureMLModel(bool value, const Key& feature, const Slots& slots = {}) {
    store(slots, feature, value ? 1.0f : 0.0f);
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
  // one, the one its argument names, to 1.

  // populateSuggestionTypeEnumFeatures: the fifteen type flags; the name to 1 unless "acTypeUnknown".
  template <class Slots = OwnSlots>
  void populateSuggestionTypeEnumFeatures(std::string_view typeFeature, const Slots& slots = {}) {
    setOneHot(slots, kTypeFeatures, kNoFlag);
    if (typeFeature != featureName(Feature::acTypeUnknown)) populateBoolFeatureMLModel(true, typeFeature, slots);
  }
  // populatePOIOpenStateEnumFeatures: the five open-state flags, all 0.
  template <class Slots = OwnSlots>
  void populatePOIOpenStateEnumFeatures(const Slots& slots = {}) {
    setOneHot(slots, kOpenStateFeatures, kNoFlag);
  }
  // populateResultFeatures: "resultPos1" to "resultPos7", all 0.
  template <class Slots = OwnSlots>
  void populateResultFeatures(const Slots& slots = {}) {
    setOneHot(slots, kResultPositionFeatures, kNoFlag);
  }
  // populateQueryLengthFeatures: "queryLen<L>" for 1 to 6 bytes, "queryLen7" for more; 0 sets nothing.
  template <class Slots = OwnSlots>
  void populateQueryLengthFeatures(uint64_t queryLengthInBytes, const Slots& slots = {}) {
    if (queryLengthInBytes == 0) return;
    setOneHot(slots, kQueryLengthFeatures, static_cast<size_t>(std::min<uint64_t>(queryLengthInBytes, 7) - 1));
  }
  // populateLocaleFeatures: the nine locale flags, byte for byte; "localeREST" is not written.
  template <class Slots = OwnSlots>
  void populateLocaleFeatures(std::string_view locale, const Slots& slots = {}) {
    setOneHot(slots, kLocaleFeatures, localeFlag(locale));
  }
  // populateWeekDayFeatures: "weekDay" for days 0 to 4, "sat" for 5, "sun" for 6, none later.
  template <class Slots = OwnSlots>
  void populateWeekDayFeatures(uint32_t dayIndex, const Slots& slots = {}) {
    populateBoolFeatureMLModel(dayIndex <= 4, Feature::weekDay, slots);
    populateBoolFeatureMLModel(dayIndex == 5, Feature::sat, slots);
    populateBoolFeatureMLModel(dayIndex == 6, Feature::sun, slots);
  }

 private:
  // The flag of a one-hot group that a value turns on: its index in the
  // group, or kNoFlag.
  static constexpr size_t kNoFlag = SIZE_MAX;

  // Every one-hot group's filling: group[on] to 1 and the others to 0; an
  // `on` past the group leaves them all 0. The loop's count is the group's
  // size, a constant, which lets the compiler unroll it into one store per
  // flag; nothing here requires it to.
  template <class Slots, size_t N>
  void setOneHot(const Slots& slots, const std::array<Feature, N>& group, size_t on) {
    for (size_t i = 0; i < N; ++i) populateBoolFeatureMLModel(i == on, group[i], slots);
  }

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

  // The one write: into the feature's slot, through the filling's slot
  // writer or the dictionary's quickest way.
  template <class Slots>
  void store(const Slots& slots, Feature feature, float value) {
    const auto slot = static_cast<size_t>(feature);
    if constexpr (std::is_same_v<Slots, SlotWriter>) {
      slots.set(slot, platform::object::NumberValue(value));
    } else if (const auto writer = features_.slotNumberWriter()) {
      writer->set(slot, platform::object::NumberValue(value));
    } else {
      features_.setSlotNumber(slot, platform::object::NumberValue(value));
    }
  }
  // By name: into the feature's slot, or, for a name that is no feature,
  // outside the slots.
  template <class Slots>
  void store(const Slots& slots, std::string_view name, float value) {
    const int slot = featureSlotOf(name);
    if (slot < 0) {
      features_.setNumber(name, platform::object::NumberValue(value));
    } else {
      store(slots, static_cast<Feature>(slot), value);
    }
  }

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
