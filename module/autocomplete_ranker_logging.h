// The module's five log events, behind a small interface so that tests can
// record them. AutocompleteRankerLogger writes each one to the system log at
// debug level, category "AutocompleteRanker", format "%{public}@".
#pragma once

#include <string>
#include <string_view>

#include "platform/system_log/system_log.h"

namespace ranker {

inline constexpr const char* kLogSubsystem = "org.autocomplete-ranker.module";
inline constexpr const char* kLogCategory = "AutocompleteRanker";

// AutocompleteRankerLogging: the module's log events, one operation each.
class AutocompleteRankerLogging {
 public:
  virtual ~AutocompleteRankerLogging() = default;
  // logInitialized: "🔄 Initialized AutocompleteRankerModule".
  virtual void logInitialized() = 0;
  // logConfiguration: the configuration line of the seven values (configurationLine).
  virtual void logConfiguration(bool enableAutocompleteRankerModule,
                                double viewportFreshnessThreshold, double scoreDemotionFactor,
                                double distanceThresholdForSuppression,
                                double ageThresholdForDistanceSuppression,
                                double serverScoreAdjustment, double lengthThreshold) = 0;
  // logRankingStarted: "🔍 Starting autocomplete ranking process".
  virtual void logRankingStarted() = 0;
  // logRankingCompleted: rankingCompletedText(milliseconds).
  virtual void logRankingCompleted(double milliseconds) = 0;
  // logConfigurationUpdated: "🔄 Quorb configuration updated, refreshing client".
  virtual void logConfigurationUpdated() = 0;
};

// "🏁 Ranking completed successfully in 12.35 ms" ("%.2f").
std::string rankingCompletedText(double milliseconds);

// AutocompleteRankerLogger: the events to the system log (kLogSubsystem, kLogCategory), at debug level.
class AutocompleteRankerLogger : public AutocompleteRankerLogging {
 public:
  AutocompleteRankerLogger();

  void logInitialized() override;
  void logConfiguration(bool enableAutocompleteRankerModule, double viewportFreshnessThreshold,
                        double scoreDemotionFactor, double distanceThresholdForSuppression,
                        double ageThresholdForDistanceSuppression, double serverScoreAdjustment,
                        double lengthThreshold) override;
  void logRankingStarted() override;
  void logRankingCompleted(double milliseconds) override;
  void logConfigurationUpdated() override;

 private:
  void write(std::string_view text) const;
  platform::system_log::Log logger_;
};

}  // namespace ranker
