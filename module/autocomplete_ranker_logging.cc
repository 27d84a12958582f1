#include "module/autocomplete_ranker_logging.h"

#include <cstdio>

#include "module/autocomplete_ranker_configuration.h"

namespace ranker {

std::string rankingCompletedText(double milliseconds) {
  char number[64];
  std::snprintf(number, sizeof number, "%.2f", milliseconds);
  return std::string("🏁 Ranking completed successfully in ") + number + " ms";
}

AutocompleteRankerLogger::AutocompleteRankerLogger() : logger_(kLogSubsystem, kLogCategory) {}

void AutocompleteRankerLogger::write(const std::string& text) const {
  logger_.write(platform::system_log::Level::kDebug, "%{public}@", {text});
}

void AutocompleteRankerLogger::logInitialized() {
  write("🔄 Initialized AutocompleteRankerModule");
}

void AutocompleteRankerLogger::logConfiguration(bool enableAutocompleteRankerModule,
                                                double viewportFreshnessThreshold,
                                                double scoreDemotionFactor,
                                                double distanceThresholdForSuppression,
                                                double ageThresholdForDistanceSuppression,
                                                double serverScoreAdjustment,
                                                double lengthThreshold) {
  write(configurationLine({enableAutocompleteRankerModule, viewportFreshnessThreshold,
                           scoreDemotionFactor, distanceThresholdForSuppression,
                           ageThresholdForDistanceSuppression, serverScoreAdjustment,
                           lengthThreshold}));
}

void AutocompleteRankerLogger::logRankingStarted() {
  write("🔍 Starting autocomplete ranking process");
}

void AutocompleteRankerLogger::logRankingCompleted(double milliseconds) {
  write(rankingCompletedText(milliseconds));
}

void AutocompleteRankerLogger::logConfigurationUpdated() {
  write("🔄 Quorb configuration updated, refreshing client");
}

}  // namespace ranker
