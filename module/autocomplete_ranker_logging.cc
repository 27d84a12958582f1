/*
 * Builds the text of the module's log events and sends each through one private write, so level
 * and format are the same for all of them. Most texts are fixed; the configuration line is cached
 * per thread because it is needed for every request but seldom changes, and the completion text is
 * formatted anew each time.
 */
#include "module/autocomplete_ranker_logging.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "module/autocomplete_ranker_configuration.h"
#include "platform/number_text/number_text.h"

namespace ranker {
namespace {

// Comparing with == would fail in two ways: NaN never equals itself, so its line would be rebuilt
// on every call, and 0.0 equals -0.0, so the wrong text would be reused. A field added to the
// configuration must be added here too, or a change in it leaves a stale line.
bool sameBits(const AutocompleteRankerConfiguration& a, const AutocompleteRankerConfiguration& b) {
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  return a.enableAutocompleteRankerModule == b.enableAutocompleteRankerModule &&
         same(a.viewportFreshnessThreshold, b.viewportFreshnessThreshold) &&
         same(a.scoreDemotionFactor, b.scoreDemotionFactor) &&
         same(a.distanceThresholdForSuppression, b.distanceThresholdForSuppression) &&
         same(a.ageThresholdForDistanceSuppression, b.ageThresholdForDistanceSuppression) &&
         same(a.serverScoreAdjustment, b.serverScoreAdjustment) && same(a.lengthThreshold, b.lengthThreshold);
}

}  // namespace

std::string rankingCompletedText(double milliseconds) {
  constexpr std::string_view kPrefix = "🏁 Ranking completed successfully in ";
  char number[64];
  std::size_t length;
  if (const char* end = platform::number_text::writeFixed(number, number + sizeof number, milliseconds, 2)) {
    length = static_cast<std::size_t>(end - number);
  } else {  // printf's text, cut to the buffer as printf cuts it
    const int n = std::snprintf(number, sizeof number, "%.2f", milliseconds);
    // snprintf returns the length the full text would have, not what it stored: 1e100 needs 104
    // characters, but only 63 fit before the terminating zero. A negative result means an error
    // and leaves the number out.
    length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof number - 1);
  }
  std::string text;
  text.reserve(kPrefix.size() + length + 3);
  text += kPrefix;
  text.append(number, length);
  text += " ms";
  return text;
}

AutocompleteRankerLogger::AutocompleteRankerLogger() : logger_(kLogSubsystem, kLogCategory) {}

void AutocompleteRankerLogger::write(std::string_view text) const {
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
  // The values are matched to fields by position and six of them are doubles, so a swapped pair
  // would still compile.
  const AutocompleteRankerConfiguration configuration{
      enableAutocompleteRankerModule, viewportFreshnessThreshold, scoreDemotionFactor,
      distanceThresholdForSuppression, ageThresholdForDistanceSuppression, serverScoreAdjustment,
      lengthThreshold};
  // The values change only with the experiment's levels: each thread keeps
  // the line of the configuration it logged last, and writes it again while
  // the values are the same bit for bit (so -0.0 and NaN payloads keep their
  // own text).
  struct Last {
    AutocompleteRankerConfiguration configuration;
    std::string line;
  };
  thread_local Last last;
  // An empty line marks the thread's first call, when the default configuration could match
  // without any text having been built.
  if (last.line.empty() || !sameBits(last.configuration, configuration)) {
    // Built before the configuration is stored, so if this throws, the old line and its
    // configuration still belong together.
    last.line = configurationLine(configuration);
    last.configuration = configuration;
  }
  write(last.line);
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
