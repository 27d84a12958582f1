// The one table of sample features. It drives the 75 names of every feature
// sample (in this order), their initial values, and the 73 inputs of the
// ranking model (every feature marked as an input, in the same order).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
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

inline constexpr std::array<std::string_view, kSampleFeatureCount> kFeatureNames = {
#define AR_FEATURE_NAME(id, name, input) name,
    AR_SAMPLE_FEATURES(AR_FEATURE_NAME)
#undef AR_FEATURE_NAME
};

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

// The 75 names as strings, in table order (one shared list).
const std::vector<std::string>& allFeatureNames();
// The 73 model inputs, in table order.
const std::vector<std::string>& modelInputNames();
// The key table of every sample's feature dictionary: the 75 names, slot = index.
const std::shared_ptr<const platform::object::KeyTable>& featureKeyTable();

}  // namespace ranker
