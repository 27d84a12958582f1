// The one table of sample features. It drives the 75 names of every feature
// sample (in this order), their initial values, and the 73 inputs of the
// ranking model (every feature marked as an input, in the same order).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/object/object.h"

// X(identifier, "name", is a model input)
#define AR_SAMPLE_FEATURES(X)                                                 \
  X(istourist, "istourist", true)                                             \
  X(acTypeClient, "acTypeClient", true)                                       \
  X(acTypeClientFavorite, "acTypeClientFavorite", true)                       \
  X(acTypeClientContacts, "acTypeClientContacts", true)                       \
  X(acTypeClientAtlorecentQuery, "acTypeClientAtlorecentQuery", true)         \
  X(acTypeClientElquon, "acTypeClientElquon", true)                           \
  X(acTypeClientParkedCar, "acTypeClientParkedCar", true)                     \
  X(acTypeClientUserLocation, "acTypeClientUserLocation", true)               \
  X(acTypeClientAtlorecentDirections, "acTypeClientAtlorecentDirections", true) \
  X(acTypeClientPathomy, "acTypeClientPathomy", true)                         \
  X(acTypeServer, "acTypeServer", true)                                       \
  X(acTypeClientMarkedLocation, "acTypeClientMarkedLocation", true)           \
  X(acTypeClientBelvixMail, "acTypeClientBelvixMail", true)                   \
  X(acTypeClientAtlorecentPlace, "acTypeClientAtlorecentPlace", true)         \
  X(acTypeClientBelvixMessages, "acTypeClientBelvixMessages", true)           \
  X(shownToUser, "shownToUser", true)                                         \
  X(fractionOfMatch, "fractionOfMatch", true)                                 \
  X(distanceToSuggestion, "distanceToSuggestion", true)                       \
  X(distanceToSuggestionFromViewportCenter, "distanceToSuggestionFromViewportCenter", true) \
  X(contactRelevanceScore, "contactRelevanceScore", true)                     \
  X(matchedUsingName, "matchedUsingName", true)                               \
  X(matchedUsingOrganization, "matchedUsingOrganization", true)               \
  X(matchedUsingAddress, "matchedUsingAddress", true)                         \
  X(matchedUsingLabel, "matchedUsingLabel", true)                             \
  X(matchedUsingEventName, "matchedUsingEventName", true)                     \
  X(kinvoyRank, "kinvoyRank", true)                                           \
  X(isFavorite, "isFavorite", true)                                           \
  X(atloSuggestionsContactRelevanceScore, "atloSuggestionsContactRelevanceScore", true) \
  X(atloSuggestionsPoiRelevanceScore, "atloSuggestionsPoiRelevanceScore", true) \
  X(poiOpenStateCurrentlyClosed, "poiOpenStateCurrentlyClosed", true)         \
  X(poiOpenStateCurrentlyOpen, "poiOpenStateCurrentlyOpen", true)             \
  X(poiOpenStateIsOpeningSoon, "poiOpenStateIsOpeningSoon", true)             \
  X(poiOpenStateIsClosingSoon, "poiOpenStateIsClosingSoon", true)             \
  X(queryLen1, "queryLen1", true)                                             \
  X(queryLen2, "queryLen2", true)                                             \
  X(queryLen3, "queryLen3", true)                                             \
  X(queryLen4, "queryLen4", true)                                             \
  X(queryLen5, "queryLen5", true)                                             \
  X(queryLen6, "queryLen6", true)                                             \
  X(queryLen7, "queryLen7", true)                                             \
  X(resultPos1, "resultPos1", true)                                           \
  X(resultPos2, "resultPos2", true)                                           \
  X(resultPos3, "resultPos3", true)                                           \
  X(resultPos4, "resultPos4", true)                                           \
  X(resultPos5, "resultPos5", true)                                           \
  X(resultPos6, "resultPos6", true)                                           \
  X(resultPos7, "resultPos7", true)                                           \
  X(localeUS, "localeUS", true)                                               \
  X(localeGB, "localeGB", true)                                               \
  X(localeJP, "localeJP", true)                                               \
  X(localeREST, "localeREST", true)                                           \
  X(localeAU, "localeAU", true)                                               \
  X(localeDE, "localeDE", true)                                               \
  X(localeCA, "localeCA", true)                                               \
  X(localeFR, "localeFR", true)                                               \
  X(localeVN, "localeVN", true)                                               \
  X(localeESUS, "localeESUS", true)                                           \
  X(prefixLastTokenMatchCover, "prefixLastTokenMatchCover", true)             \
  X(prefixMatchCover, "prefixMatchCover", true)                               \
  X(prefixMatchPosition, "prefixMatchPosition", true)                         \
  X(prefixMatchWordBoundary, "prefixMatchWordBoundary", true)                 \
  X(prefixTokenIsNumberFirstQueryToken, "prefixTokenIsNumberFirstQueryToken", true) \
  X(prefixTokenMatchLengthFirstQueryToken, "prefixTokenMatchLengthFirstQueryToken", true) \
  X(prefixTokenMatchLocationFirstQueryToken, "prefixTokenMatchLocationFirstQueryToken", true) \
  X(prefixTokenMatchPositionFirstQueryToken, "prefixTokenMatchPositionFirstQueryToken", true) \
  X(prefixTokenIsNumberSecondQueryToken, "prefixTokenIsNumberSecondQueryToken", true) \
  X(prefixTokenMatchLengthSecondQueryToken, "prefixTokenMatchLengthSecondQueryToken", true) \
  X(prefixTokenMatchLocationSecondQueryToken, "prefixTokenMatchLocationSecondQueryToken", true) \
  X(prefixTokenMatchPositionSecondQueryToken, "prefixTokenMatchPositionSecondQueryToken", true) \
  X(acTypeUnknown, "acTypeUnknown", false)                                    \
  X(poiOpenStatePermanentlyClosed, "poiOpenStatePermanentlyClosed", false)    \
  X(weekDay, "weekDay", true)                                                 \
  X(sat, "sat", true)                                                         \
  X(sun, "sun", true)                                                         \
  X(distance, "distance", true)

namespace ranker {

// Feature indices, in table order.
enum class Feature : int {
#define AR_FEATURE_ENUM(id, name, input) id,
  AR_SAMPLE_FEATURES(AR_FEATURE_ENUM)
#undef AR_FEATURE_ENUM
};

inline constexpr std::size_t kSampleFeatureCount = 0
#define AR_FEATURE_COUNT(id, name, input) +1
    AR_SAMPLE_FEATURES(AR_FEATURE_COUNT)
#undef AR_FEATURE_COUNT
    ;

inline constexpr std::size_t kModelInputCount = 0
#define AR_INPUT_COUNT(id, name, input) +(input ? 1 : 0)
    AR_SAMPLE_FEATURES(AR_INPUT_COUNT)
#undef AR_INPUT_COUNT
    ;

static_assert(kSampleFeatureCount == 75);
static_assert(kModelInputCount == 73);

namespace feature_lookup {
// The names' bytes, each at the start of a row of its own, so that a view of
// one (as featureName gives) is known by its address alone.
constexpr std::size_t kRowBytes = 64;
inline constexpr auto kNameRows = [] {
  constexpr std::string_view names[] = {
#define AR_FEATURE_NAME(id, name, input) name,
      AR_SAMPLE_FEATURES(AR_FEATURE_NAME)
#undef AR_FEATURE_NAME
  };
  std::array<std::array<char, kRowBytes>, kSampleFeatureCount> rows{};
  for (std::size_t i = 0; i < kSampleFeatureCount; ++i) {
    if (names[i].size() >= kRowBytes) throw "a feature name is longer than its row: raise kRowBytes";
    for (std::size_t j = 0; j < names[i].size(); ++j) rows[i][j] = names[i][j];
  }
  return rows;
}();
}  // namespace feature_lookup

// The 75 names in table order, as views of their rows.
inline constexpr std::array<std::string_view, kSampleFeatureCount> kFeatureNames = [] {
  std::array<std::string_view, kSampleFeatureCount> views{};
  for (std::size_t i = 0; i < kSampleFeatureCount; ++i) {
    const auto& row = feature_lookup::kNameRows[i];
    std::size_t length = 0;
    while (row[length] != '\0') ++length;
    views[i] = std::string_view(row.data(), length);
  }
  return views;
}();

inline constexpr std::array<bool, kSampleFeatureCount> kFeatureIsModelInput = {
#define AR_FEATURE_INPUT(id, name, input) input,
    AR_SAMPLE_FEATURES(AR_FEATURE_INPUT)
#undef AR_FEATURE_INPUT
};

constexpr std::string_view featureName(Feature feature) { return kFeatureNames[static_cast<int>(feature)]; }

// The initial value of a feature: -100000 for the three distances, 0 otherwise.
constexpr float initialFeatureValue(Feature feature) {
  return feature == Feature::distanceToSuggestion || feature == Feature::distanceToSuggestionFromViewportCenter ||
                 feature == Feature::distance
             ? -100000.0f
             : 0.0f;
}

namespace feature_lookup {
// A hash of a feature name that is injective on the 75 names (checked below):
// its length and three of its bytes, so that a name is found with one
// comparison. A name that is not a feature may share a bucket with one.
constexpr std::size_t kBuckets = 256;
constexpr std::size_t bucketOf(std::string_view name) {
  const std::size_t n = name.size();
  if (n < 2) return n;
  const auto byte = [&name](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
  return (n * 54 + 12 * (byte(n - 1) + byte(n - 2)) + byte(n - 1 < 16 ? n - 1 : 16)) % kBuckets;
}
// The feature of each bucket, or -1.
constexpr std::array<signed char, kBuckets> kFeatureOfBucket = [] {
  std::array<signed char, kBuckets> table{};
  for (signed char& slot : table) slot = -1;
  for (std::size_t i = 0; i < kSampleFeatureCount; ++i) {
    signed char& slot = table[bucketOf(kFeatureNames[i])];
    if (slot != -1) throw "two feature names share a bucket: change bucketOf";
    slot = static_cast<signed char>(i);
  }
  return table;
}();
}  // namespace feature_lookup

// The feature of a name, or -1 when the name is no feature. O(1): a view of
// the table's own name (as featureName gives) by its address, any other name
// by one hash of four bytes and one comparison.
constexpr int featureSlotOf(std::string_view name) {
  if (!std::is_constant_evaluated()) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(name.data()) -
                                  reinterpret_cast<std::uintptr_t>(feature_lookup::kNameRows.data());
    const std::size_t row = offset / feature_lookup::kRowBytes;
    if (offset % feature_lookup::kRowBytes == 0 && row < kSampleFeatureCount &&
        kFeatureNames[row].size() == name.size())
      return static_cast<int>(row);
  }
  const int slot = feature_lookup::kFeatureOfBucket[feature_lookup::bucketOf(name)];
  if (slot < 0) return -1;
  return kFeatureNames[static_cast<std::size_t>(slot)] == name ? slot : -1;
}
static_assert(featureSlotOf("distance") == static_cast<int>(Feature::distance));
static_assert(featureSlotOf("poiOpenStateIsUnknown") == -1);

// The one-hot groups of a sample, each in the order of the values that turn
// its flags on.
// Source types 0 to 14; acTypeUnknown (type 0, and any type past 14) is never on.
inline constexpr std::array<Feature, 15> kTypeFeatures = {
    Feature::acTypeUnknown,
    Feature::acTypeClientPathomy,               // 1
    Feature::acTypeClientBelvixMessages,        // 2
    Feature::acTypeClientBelvixMail,            // 3
    Feature::acTypeClientAtlorecentQuery,       // 4
    Feature::acTypeClientAtlorecentDirections,  // 5
    Feature::acTypeClientAtlorecentPlace,       // 6
    Feature::acTypeClientContacts,              // 7
    Feature::acTypeClientFavorite,              // 8
    Feature::acTypeServer,                      // 9
    Feature::acTypeClient,                      // 10
    Feature::acTypeClientUserLocation,          // 11
    Feature::acTypeClientParkedCar,             // 12
    Feature::acTypeClientMarkedLocation,        // 13
    Feature::acTypeClientElquon,                // 14
};
// Open states 0 to 4.
inline constexpr std::array<Feature, 5> kOpenStateFeatures = {
    Feature::poiOpenStateCurrentlyClosed,    // 0
    Feature::poiOpenStatePermanentlyClosed,  // 1
    Feature::poiOpenStateCurrentlyOpen,      // 2
    Feature::poiOpenStateIsOpeningSoon,      // 3
    Feature::poiOpenStateIsClosingSoon,      // 4
};
// Query lengths of 1 to 6 bytes, and 7 or more.
inline constexpr std::array<Feature, 7> kQueryLengthFeatures = {
    Feature::queryLen1, Feature::queryLen2, Feature::queryLen3, Feature::queryLen4,
    Feature::queryLen5, Feature::queryLen6, Feature::queryLen7,
};
// Server positions 1 to 6, and 7 or later.
inline constexpr std::array<Feature, 7> kResultPositionFeatures = {
    Feature::resultPos1, Feature::resultPos2, Feature::resultPos3, Feature::resultPos4,
    Feature::resultPos5, Feature::resultPos6, Feature::resultPos7,
};
// The locales of kLocaleFeatures; localeREST is never written.
inline constexpr std::array<std::string_view, 9> kLocales = {"US", "GB", "JP", "AU", "DE", "CA", "FR", "VN", "ESUS"};
inline constexpr std::array<Feature, 9> kLocaleFeatures = {
    Feature::localeUS, Feature::localeGB, Feature::localeJP, Feature::localeAU,   Feature::localeDE,
    Feature::localeCA, Feature::localeFR, Feature::localeVN, Feature::localeESUS,
};

// The 75 names as strings, in table order (one shared list).
const std::vector<std::string>& allFeatureNames();
// The 73 model inputs, in table order.
const std::vector<std::string>& modelInputNames();
// The key table of every sample's feature dictionary: the 75 names, slot = index.
const std::shared_ptr<const platform::object::KeyTable>& featureKeyTable();

}  // namespace ranker
