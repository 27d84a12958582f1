#include "module/autocomplete_ranker_configuration.h"

#include <charconv>
#include <string_view>
#include <utility>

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

namespace {

// Appends shortestDoubleText(value).
void appendShortestDouble(std::string& text, double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, ec == std::errc() ? end : buffer);
  text += digits;
  // to_chars writes "nan", "inf", exponents ("1e+16") or plain digits; only
  // the plain whole numbers need the ".0".
  if (digits.find_first_of(".ena") == std::string_view::npos) text += ".0";
}

}  // namespace

std::string shortestDoubleText(double value) {
  std::string text;
  appendShortestDouble(text, value);
  return text;
}

std::string configurationLine(const AutocompleteRankerConfiguration& c) {
  std::string line;
  line.reserve(256);  // the whole line, in one allocation
  line += "⚙️ Quorb Configuration: enableRankerModule=";
  line += c.enableAutocompleteRankerModule ? "true" : "false";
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
