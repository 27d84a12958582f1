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

class AutocompleteRankerLogging {
 public:
  virtual ~AutocompleteRankerLogging() = default;
  virtual void logInitialized() = 0;
  virtual void logConfiguration(bool enableAutocompleteRankerModule,
                                double viewportFreshnessThreshold, double scoreDemotionFactor,
                                double distanceThresholdForSuppression,
                                double ageThresholdForDistanceSuppression,
                                double serverScoreAdjustment, double lengthThreshold) = 0;
  virtual void logRankingStarted() = 0;
  virtual void logRankingCompleted(double milliseconds) = 0;
  virtual void logConfigurationUpdated() = 0;
};

// "🏁 Ranking completed successfully in 12.35 ms" ("%.2f").
std::string rankingCompletedText(double milliseconds);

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
