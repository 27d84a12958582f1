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

struct LocaleFeature {
  std::string_view locale;
  Feature feature;
};
constexpr std::array<LocaleFeature, 9> kLocaleFeatures = {{
    {"US", Feature::localeUS}, {"GB", Feature::localeGB}, {"JP", Feature::localeJP},
    {"AU", Feature::localeAU}, {"DE", Feature::localeDE}, {"CA", Feature::localeCA},
    {"FR", Feature::localeFR}, {"VN", Feature::localeVN}, {"ESUS", Feature::localeESUS},
}};

// The index of the locale in kLocaleFeatures, or -1. The names are two or
// four characters long: compared in place, without a call per name.
int localeIndex(std::string_view locale) {
  for (size_t i = 0; i < kLocaleFeatures.size(); ++i) {
    const std::string_view name = kLocaleFeatures[i].locale;
    if (locale.size() != name.size()) continue;
    size_t same = 0;
    while (same < name.size() && locale[same] == name[same]) ++same;
    if (same == name.size()) return static_cast<int>(i);
  }
  return -1;
}

// The features of a sample made with the first `count` names, before filling.
platform::object::Dictionary initialFeatures(int64_t count) {
  platform::object::Dictionary features(featureKeyTable());
  for (int64_t i = 0; i < count; ++i)
    features.setSlotNumber(static_cast<size_t>(i), NumberValue(initialFeatureValue(static_cast<Feature>(i))));
  return features;
}

}  // namespace

// Every sample the engine makes holds all the names: those start as a copy of
// one shared dictionary (one block of plain numbers) instead of entering each
// initial value again.
ClientServerSample::ClientServerSample(const Number& featureCount, bool isForServer)
    : is_for_server_(isForServer),
      features_([count = std::clamp<int64_t>(featureCount.int64Value(), 0, kSampleFeatureCount)] {
        static const platform::object::Dictionary allInitial = initialFeatures(kSampleFeatureCount);
        return count == static_cast<int64_t>(kSampleFeatureCount) ? allInitial : initialFeatures(count);
      }()) {}

void ClientServerSample::populateFeatureMLModel(double value, std::string_view featureName) {
  features_.setNumber(featureName, NumberValue(platform::object::toFloat(value)));
}

void ClientServerSample::populateBoolFeatureMLModel(bool value, std::string_view featureName) {
  features_.setNumber(featureName, NumberValue(value ? 1.0f : 0.0f));
}

std::string_view ClientServerSample::getSuggestionsAutoCompleteTypeStr(int sourceType) {
  if (sourceType < 1 || sourceType > 14) return featureName(Feature::acTypeUnknown);
  return featureName(kTypeFeatures[sourceType]);
}

std::string_view ClientServerSample::getPOIOpenStateStr(int openState) {
  if (openState < 0 || openState > 4) return kUnknownOpenState;
  return featureName(kOpenStateFeatures[openState]);
}

void ClientServerSample::populateSuggestionTypeEnumFeatures(std::string_view typeFeature) {
  for (Feature f : kTypeFeatures) set(f, 0.0f);
  if (typeFeature != featureName(Feature::acTypeUnknown)) populateBoolFeatureMLModel(true, typeFeature);
}

void ClientServerSample::populateTypeFeatures(int sourceType) {
  // acTypeUnknown (index 0) is never set: an unknown type leaves every flag 0.
  for (int i = 0; i < static_cast<int>(kTypeFeatures.size()); ++i)
    setFlag(kTypeFeatures[i], i != 0 && i == sourceType);
}

void ClientServerSample::populateOpenStateFeatures(int openState) {
  for (int i = 0; i < static_cast<int>(kOpenStateFeatures.size()); ++i)
    setFlag(kOpenStateFeatures[i], i == openState);
}

void ClientServerSample::populatePOIOpenStateEnumFeatures() {
  for (Feature f : kOpenStateFeatures) set(f, 0.0f);
}

void ClientServerSample::populateResultFeatures() {
  for (Feature f : kResultPositionFeatures) set(f, 0.0f);
}

void ClientServerSample::populateQueryLengthFeatures(uint64_t queryLengthInBytes) {
  if (queryLengthInBytes == 0) return;
  const uint64_t on = std::min<uint64_t>(queryLengthInBytes, 7) - 1;
  for (size_t i = 0; i < kQueryLengthFeatures.size(); ++i) setFlag(kQueryLengthFeatures[i], i == on);
}

void ClientServerSample::populateLocaleFeatures(std::string_view locale) {
  const int on = localeIndex(locale);
  for (size_t i = 0; i < kLocaleFeatures.size(); ++i)
    setFlag(kLocaleFeatures[i].feature, static_cast<int>(i) == on);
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
