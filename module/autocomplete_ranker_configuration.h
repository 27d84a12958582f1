// The experiment settings: the seven tuning values of the ranking
// (AutocompleteRankerConfiguration), read from the experiment service for
// every request, and their configuration line.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ranker/ranker_configuration.h"

namespace platform::quorb {
class QRBClient;
}

namespace ranker {

// The experiment service's namespace of the seven factors.
inline constexpr std::string_view kExperimentNamespace = "ATLO_SRP_AUTOCOMPLETE";

// The seven factors of kExperimentNamespace that readExperimentConfiguration
// reads, named as the configuration's fields; kExperimentFactors lists them
// in field order.
inline constexpr std::string_view kEnableAutocompleteRankerModule = "enableAutocompleteRankerModule";
inline constexpr std::string_view kViewportFreshnessThreshold = "viewportFreshnessThreshold";
inline constexpr std::string_view kScoreDemotionFactor = "scoreDemotionFactor";
inline constexpr std::string_view kDistanceThresholdForSuppression = "distanceThresholdForSuppression";
inline constexpr std::string_view kAgeThresholdForDistanceSuppression = "ageThresholdForDistanceSuppression";
inline constexpr std::string_view kServerScoreAdjustment = "serverScoreAdjustment";
inline constexpr std::string_view kLengthThreshold = "lengthThreshold";
inline constexpr std::array<std::string_view, 7> kExperimentFactors = {
    kEnableAutocompleteRankerModule,     kViewportFreshnessThreshold, kScoreDemotionFactor,
    kDistanceThresholdForSuppression,    kAgeThresholdForDistanceSuppression,
    kServerScoreAdjustment,              kLengthThreshold};

// readExperimentConfiguration: each factor of kExperimentNamespace, in field
// order; a factor without a level keeps its default. Values pass unchecked
// (negative, zero and not-a-number values included).
AutocompleteRankerConfiguration readExperimentConfiguration(const platform::quorb::QRBClient& client);

// The configuration line: "⚙️ Quorb Configuration: enableRankerModule=false, viewportFreshness=600.0, …".
// Each level is the shortest decimal text that reads back as the same double
// (platform::number_text::writeShortestWithPoint).
std::string configurationLine(const AutocompleteRankerConfiguration& configuration);

}  // namespace ranker
