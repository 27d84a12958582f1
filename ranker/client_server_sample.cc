#include "ranker/client_server_sample.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ranker {
namespace {

using platform::object::Number;
using platform::object::NumberValue;

constexpr std::array<Feature, 15> kTypeFeatures = {
    Feature::acTypeUnknown,
    Feature::acTypeClientPathomy,              // 1
    Feature::acTypeClientBelvixMessages,       // 2
    Feature::acTypeClientBelvixMail,           // 3
    Feature::acTypeClientAtlorecentQuery,      // 4
    Feature::acTypeClientAtlorecentDirections, // 5
    Feature::acTypeClientAtlorecentPlace,      // 6
    Feature::acTypeClientContacts,             // 7
    Feature::acTypeClientFavorite,             // 8
    Feature::acTypeServer,                     // 9
    Feature::acTypeClient,                     // 10
    Feature::acTypeClientUserLocation,         // 11
    Feature::acTypeClientParkedCar,            // 12
    Feature::acTypeClientMarkedLocation,       // 13
    Feature::acTypeClientElquon,               // 14
};

constexpr std::array<Feature, 5> kOpenStateFeatures = {
    Feature::poiOpenStateCurrentlyClosed,    // 0
    Feature::poiOpenStatePermanentlyClosed,  // 1
    Feature::poiOpenStateCurrentlyOpen,      // 2
    Feature::poiOpenStateIsOpeningSoon,      // 3
    Feature::poiOpenStateIsClosingSoon,      // 4
};
constexpr std::string_view kUnknownOpenState = "poiOpenStateIsUnknown";

constexpr std::array<Feature, 7> kQueryLengthFeatures = {
    Feature::queryLen1, Feature::queryLen2, Feature::queryLen3, Feature::queryLen4,
    Feature::queryLen5, Feature::queryLen6, Feature::queryLen7,
};

constexpr std::array<Feature, 7> kResultPositionFeatures = {
    Feature::resultPos1, Feature::resultPos2, Feature::resultPos3, Feature::resultPos4,
    Feature::resultPos5, Feature::resultPos6, Feature::resultPos7,
};

constexpr std::array<std::string_view, 9> kLocales = {"US", "GB", "JP", "AU", "DE", "CA", "FR", "VN", "ESUS"};
constexpr std::array<Feature, 9> kLocaleFeatures = {
    Feature::localeUS, Feature::localeGB, Feature::localeJP, Feature::localeAU,   Feature::localeDE,
    Feature::localeCA, Feature::localeFR, Feature::localeVN, Feature::localeESUS,
};

// The flag of a one-hot group that a value turns on: its index in the group,
// or kNoFlag.
constexpr size_t kNoFlag = SIZE_MAX;

// Source types 1 to 14 have a flag; acTypeUnknown (index 0) is never on.
size_t typeFlag(int sourceType) {
  return sourceType >= 1 && sourceType < static_cast<int>(kTypeFeatures.size()) ? static_cast<size_t>(sourceType)
                                                                                 : kNoFlag;
}

size_t openStateFlag(int openState) {
  return openState >= 0 && openState < static_cast<int>(kOpenStateFeatures.size()) ? static_cast<size_t>(openState)
                                                                                    : kNoFlag;
}

// The locale's index in kLocales, or kNoFlag. The names are two or four
// characters long: compared in place, without a call per name.
size_t localeFlag(std::string_view locale) {
  for (size_t i = 0; i < kLocales.size(); ++i) {
    const std::string_view name = kLocales[i];
    if (locale.size() != name.size()) continue;
    size_t same = 0;
    while (same < name.size() && locale[same] == name[same]) ++same;
    if (same == name.size()) return i;
  }
  return kNoFlag;
}

// The features of a sample made with the first `count` names, before filling.
platform::object::Dictionary initialFeatures(int64_t count) {
  platform::object::Dictionary features(featureKeyTable());
  for (int64_t i = 0; i < count; ++i)
    features.setSlotNumber(static_cast<size_t>(i), NumberValue(initialFeatureValue(static_cast<Feature>(i))));
  return features;
}

}  // namespace

const platform::object::Dictionary& ClientServerSample::allInitialFeatures() {
  static const platform::object::Dictionary allInitial = initialFeatures(kSampleFeatureCount);
  return allInitial;
}

// Every sample the engine makes holds all the names: those start as a copy of
// one shared dictionary (one block of plain numbers) instead of entering each
// initial value again.
ClientServerSample::ClientServerSample(const Number& featureCount, bool isForServer)
    : is_for_server_(isForServer),
      features_([count = std::clamp<int64_t>(featureCount.int64Value(), 0, kSampleFeatureCount)] {
        return count == static_cast<int64_t>(kSampleFeatureCount) ? allInitialFeatures() : initialFeatures(count);
      }()) {}

void ClientServerSample::populateFeatureMLModel(double value, std::string_view featureName) {
  features_.setNumber(featureName, NumberValue(platform::object::toFloat(value)));
}

void ClientServerSample::populateBoolFeatureMLModel(bool value, std::string_view featureName) {
  features_.setNumber(featureName, NumberValue(value ? 1.0f : 0.0f));
}

std::string_view ClientServerSample::getSuggestionsAutoCompleteTypeStr(int sourceType) {
  const size_t flag = typeFlag(sourceType);
  return featureName(flag == kNoFlag ? Feature::acTypeUnknown : kTypeFeatures[flag]);
}

std::string_view ClientServerSample::getPOIOpenStateStr(int openState) {
  const size_t flag = openStateFlag(openState);
  return flag == kNoFlag ? kUnknownOpenState : featureName(kOpenStateFeatures[flag]);
}

void ClientServerSample::populateSuggestionTypeEnumFeatures(std::string_view typeFeature) {
  // acTypeUnknown (index 0) is never set; a name outside the group is set as it is.
  size_t on = kNoFlag;
  for (size_t i = 1; i < kTypeFeatures.size(); ++i)
    if (featureName(kTypeFeatures[i]) == typeFeature) on = i;
  setOneHot(kTypeFeatures, on);
  if (on == kNoFlag && typeFeature != featureName(Feature::acTypeUnknown))
    populateBoolFeatureMLModel(true, typeFeature);
}

void ClientServerSample::populatePOIOpenStateEnumFeatures() { setOneHot(kOpenStateFeatures, kNoFlag); }

void ClientServerSample::populateTypeFeatures(int sourceType) { setOneHot(kTypeFeatures, typeFlag(sourceType)); }

void ClientServerSample::populateOpenStateFeatures(int openState) {
  setOneHot(kOpenStateFeatures, openStateFlag(openState));
}

void ClientServerSample::populateRecordFlags(int sourceType, int openState) {
  if (const size_t on = typeFlag(sourceType); on != kNoFlag) setFlag(kTypeFeatures[on], true);
  if (const size_t on = openStateFlag(openState); on != kNoFlag) setFlag(kOpenStateFeatures[on], true);
}

void ClientServerSample::populateResultFeatures() { setOneHot(kResultPositionFeatures, kNoFlag); }

void ClientServerSample::populateQueryLengthFeatures(uint64_t queryLengthInBytes) {
  if (queryLengthInBytes == 0) return;
  setOneHot(kQueryLengthFeatures, static_cast<size_t>(std::min<uint64_t>(queryLengthInBytes, 7) - 1));
}

void ClientServerSample::populateLocaleFeatures(std::string_view locale) {
  setOneHot(kLocaleFeatures, localeFlag(locale));
}

void ClientServerSample::populateWeekDayFeatures(uint32_t dayIndex) {
  setFlag(Feature::weekDay, dayIndex <= 4);
  setFlag(Feature::sat, dayIndex == 5);
  setFlag(Feature::sun, dayIndex == 6);
}

void ServerSample::populateActualServerResultPosValue(int32_t serverResultPos) {
  if (serverResultPos <= 0) return;
  set(kResultPositionFeatures[std::min(serverResultPos, 7) - 1], 1.0f);
}

}  // namespace ranker
