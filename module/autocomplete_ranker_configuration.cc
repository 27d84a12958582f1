#include "module/autocomplete_ranker_configuration.h"

#include <charconv>

#include "platform/experiment/qrb_client.h"

namespace ranker {

AutocompleteRankerConfiguration readExperimentConfiguration(const platform::quorb::QRBClient& client) {
  AutocompleteRankerConfiguration c;
  auto readDouble = [&](std::string_view factor, double& field) {
    if (auto level = client.levelForFactor(factor, kExperimentNamespace)) {
      field = level->doubleValue();
    }
  };
  if (auto level = client.levelForFactor("enableAutocompleteRankerModule", kExperimentNamespace)) {
    c.enableAutocompleteRankerModule = level->booleanValue();
  }
  readDouble("viewportFreshnessThreshold", c.viewportFreshnessThreshold);
  readDouble("scoreDemotionFactor", c.scoreDemotionFactor);
  readDouble("distanceThresholdForSuppression", c.distanceThresholdForSuppression);
  readDouble("ageThresholdForDistanceSuppression", c.ageThresholdForDistanceSuppression);
  readDouble("serverScoreAdjustment", c.serverScoreAdjustment);
  readDouble("lengthThreshold", c.lengthThreshold);
  return c;
}

std::string shortestDoubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // to_chars writes "nan", "inf", exponents ("1e+16") or plain digits; only
  // the plain whole numbers need the ".0".
  if (text.find_first_of(".ena") == std::string::npos) text += ".0";
  return text;
}

std::string configurationLine(const AutocompleteRankerConfiguration& c) {
  std::string line = "⚙️ Quorb Configuration: enableRankerModule=";
  line += c.enableAutocompleteRankerModule ? "true" : "false";
  line += ", viewportFreshness=" + shortestDoubleText(c.viewportFreshnessThreshold);
  line += ", scoreDemotion=" + shortestDoubleText(c.scoreDemotionFactor);
  line += ", distanceThreshold=" + shortestDoubleText(c.distanceThresholdForSuppression);
  line += ", ageThreshold=" + shortestDoubleText(c.ageThresholdForDistanceSuppression);
  line += ", serverScoreAdjustment=" + shortestDoubleText(c.serverScoreAdjustment);
  line += ", lengthThreshold=" + shortestDoubleText(c.lengthThreshold);
  return line;
}

}  // namespace ranker
