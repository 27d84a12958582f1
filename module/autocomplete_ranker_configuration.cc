/*
 * Turns experiment levels into a configuration, and a configuration into its log line. Reading
 * starts from the defaults and overwrites a field only when the client has a level for its factor,
 * so a partly set experiment gives a mix of both. The text side never asks the client, so a line
 * shows exactly the values it was handed.
 */
#include "module/autocomplete_ranker_configuration.h"

#include <string_view>
#include <utility>

#include "platform/experiment/qrb_client.h"
#include "platform/number_text/number_text.h"

namespace ranker {

AutocompleteRankerConfiguration readExperimentConfiguration(const platform::quorb::QRBClient& client) {
  AutocompleteRankerConfiguration c;
  auto readDouble = [&](std::string_view name, double& field) {
    if (auto level = client.levelForFactor(name, kExperimentNamespace)) {
      field = level->doubleValue();
    }
  };
  if (auto level = client.levelForFactor(kEnableAutocompleteRankerModule, kExperimentNamespace)) {
    c.enableAutocompleteRankerModule = level->booleanValue();
  }
  readDouble(kViewportFreshnessThreshold, c.viewportFreshnessThreshold);
  readDouble(kScoreDemotionFactor, c.scoreDemotionFactor);
  readDouble(kDistanceThresholdForSuppression, c.distanceThresholdForSuppression);
  readDouble(kAgeThresholdForDistanceSuppression, c.ageThresholdForDistanceSuppression);
  readDouble(kServerScoreAdjustment, c.serverScoreAdjustment);
  readDouble(kLengthThreshold, c.lengthThreshold);
  return c;
}

namespace {

void appendShortestDouble(std::string& text, double value) {
  char buffer[platform::number_text::kShortestCapacity];
  // The writer returns the number of characters written, which append takes as the length, so the
  // buffer needs no terminating zero.
  text.append(buffer, platform::number_text::writeShortestWithPoint(buffer, value));
}

}  // namespace

std::string configurationLine(const AutocompleteRankerConfiguration& c) {
  std::string line;
  line.reserve(256);  // the whole line, in one allocation
  line += "⚙️ Quorb Configuration: enableRankerModule=";
  line += c.enableAutocompleteRankerModule ? "true" : "false";
  // Each label brings its own leading comma, so the flag must stay first in the line.
  const std::pair<const char*, double> values[] = {
      {", viewportFreshness=", c.viewportFreshnessThreshold},
      {", scoreDemotion=", c.scoreDemotionFactor},
      {", distanceThreshold=", c.distanceThresholdForSuppression},
      {", ageThreshold=", c.ageThresholdForDistanceSuppression},
      {", serverScoreAdjustment=", c.serverScoreAdjustment},
      {", lengthThreshold=", c.lengthThreshold},
  };
  for (const auto& [label, value] : values) {
    line += label;
    appendShortestDouble(line, value);
  }
  return line;
}

}  // namespace ranker
