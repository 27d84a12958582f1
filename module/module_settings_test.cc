// Configuration reading, the configuration line, the timing line and the
// performance measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/experiment/qrb_client.h"
#include "module/autocomplete_ranker_configuration.h"
#include "module/autocomplete_ranker_logging.h"
#include "module/performance_measurement.h"
#include "platform/system_log/system_log.h"
#include "platform/system_log/testing/recording_sink.h"

namespace {

using platform::quorb::QRBLevel;
using ranker::AutocompleteRankerConfiguration;

// Pins the text and values that the settings code produces: levels are read from a client into a
// configuration, the configuration is formatted into a line, and the logger sends that line to the
// system log. The configuration tests use a client of their own, so no level leaks between them.
// The logging tests and the stepping-clock test replace a process-wide sink or clock and put the
// old one back before their assertions, so a failure cannot leave the replacement installed.
constexpr const char* kDefaultLine =
    "⚙️ Quorb Configuration: enableRankerModule=false, viewportFreshness=600.0, "
    "scoreDemotion=10.0, distanceThreshold=50000.0, ageThreshold=86400.0, "
    "serverScoreAdjustment=0.0, lengthThreshold=0.0";

TEST(Configuration, DefaultsWhenTheServiceHasNoLevel) {
  platform::quorb::QRBClient client;
  const AutocompleteRankerConfiguration c = ranker::readExperimentConfiguration(client);
  // Equality with a default-constructed configuration alone would still hold if a default changed;
  // the literal values and the line below pin the numbers themselves.
  EXPECT_EQ(c, AutocompleteRankerConfiguration{});
  EXPECT_EQ(c.viewportFreshnessThreshold, 600.0);
  EXPECT_EQ(c.ageThresholdForDistanceSuppression, 86400.0);
  EXPECT_EQ(ranker::configurationLine(c), kDefaultLine);
}

TEST(Configuration, LevelsOfTheNamespaceOverrideDefaultsUnchecked) {
  platform::quorb::QRBClient client;
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "viewportFreshnessThreshold", QRBLevel::number(-1));
  // Zero is a level like the others. Treating it as missing would bring back the default of 10.
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "scoreDemotionFactor", QRBLevel::number(0));
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "distanceThresholdForSuppression",
                  QRBLevel::number(std::numeric_limits<double>::quiet_NaN()));
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "serverScoreAdjustment", QRBLevel::number(0.25));
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "lengthThreshold", QRBLevel::number(3));
  // The same factor under another namespace has no effect.
  client.setLevel("OTHER", "ageThresholdForDistanceSuppression", QRBLevel::number(1));

  const AutocompleteRankerConfiguration c = ranker::readExperimentConfiguration(client);
  EXPECT_TRUE(c.enableAutocompleteRankerModule);
  EXPECT_EQ(c.viewportFreshnessThreshold, -1.0);
  EXPECT_EQ(c.scoreDemotionFactor, 0.0);
  // NaN is unequal to itself, so EXPECT_EQ could not confirm that it came through.
  EXPECT_TRUE(std::isnan(c.distanceThresholdForSuppression));
  EXPECT_EQ(c.ageThresholdForDistanceSuppression, 86400.0);
  EXPECT_EQ(c.serverScoreAdjustment, 0.25);
  EXPECT_EQ(c.lengthThreshold, 3.0);
  EXPECT_EQ(ranker::configurationLine(c),
            "⚙️ Quorb Configuration: enableRankerModule=true, viewportFreshness=-1.0, "
            "scoreDemotion=0.0, distanceThreshold=nan, ageThreshold=86400.0, "
            "serverScoreAdjustment=0.25, lengthThreshold=3.0");
}

TEST(Configuration, BooleanFactorIsTrueForAnyNonZeroLevel) {
  platform::quorb::QRBClient client;
  // 0.5 tells a comparison with zero from a conversion to an integer, which would cut it to 0 and
  // give false.
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "enableAutocompleteRankerModule", QRBLevel::number(0.5));
  EXPECT_TRUE(ranker::readExperimentConfiguration(client).enableAutocompleteRankerModule);
  client.setLevel("ATLO_SRP_AUTOCOMPLETE", "enableAutocompleteRankerModule", QRBLevel::boolean(false));
  EXPECT_FALSE(ranker::readExperimentConfiguration(client).enableAutocompleteRankerModule);
}

TEST(Logging, TimingLineHasTwoRoundedDecimals) {
  struct Case {
    double ms;
    const char* line;
  };
  // 12.3456 must become 12.35; cutting instead of rounding would give 12.34.
  const Case cases[] = {
      {1.234, "🏁 Ranking completed successfully in 1.23 ms"},
      {0, "🏁 Ranking completed successfully in 0.00 ms"},
      {12.3456, "🏁 Ranking completed successfully in 12.35 ms"},
      {0.5, "🏁 Ranking completed successfully in 0.50 ms"},
      {1500, "🏁 Ranking completed successfully in 1500.00 ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(ranker::rankingCompletedText(c.ms), c.line);
}

using platform::system_log::testing::RecordingSink;

TEST(Logging, EveryEventIsOneDebugEntryOfTheCategory) {
  auto sink = std::make_shared<RecordingSink>();
  auto previous = platform::system_log::setSink(sink);
  ranker::AutocompleteRankerLogger logger;
  logger.logInitialized();
  logger.logConfiguration(false, 600, 10, 50000, 86400, 0, 0);
  logger.logRankingStarted();
  // The double nearest 2.005 lies just below it, so two decimals give 2.00. The expected text
  // comes from the same function, which keeps this test about the entries and not the rounding.
  logger.logRankingCompleted(2.005);
  logger.logConfigurationUpdated();
  platform::system_log::setSink(previous);

  const std::vector<std::string> expected = {
      "🔄 Initialized AutocompleteRankerModule",
      kDefaultLine,
      "🔍 Starting autocomplete ranking process",
      ranker::rankingCompletedText(2.005),
      "🔄 Quorb configuration updated, refreshing client",
  };
  // Stops on a wrong count, because the loop indexes the entries by the expected size.
  ASSERT_EQ(sink->entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink->entries[i].message, expected[i]);
    EXPECT_EQ(sink->entries[i].category, "AutocompleteRanker");
    EXPECT_EQ(sink->entries[i].level, platform::system_log::Level::kDebug);
  }
}

// The logger keeps the line of the last configuration: every change of a
// value, down to the sign of a zero, gives the line of the new values, also
// when the values come back, and on another thread.
TEST(Logging, ConfigurationLineFollowsEveryChangeOfTheValues) {
  auto sink = std::make_shared<RecordingSink>();
  auto previous = platform::system_log::setSink(sink);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Neighbouring rows are chosen to catch a stale line. The first two are equal; the third and
  // fourth differ only in the sign of a zero, which == does not see; then come NaN, which never
  // equals itself, and NaN with the other sign. The last row returns to the values of the first.
  const AutocompleteRankerConfiguration configurations[] = {
      {},
      {},
      {false, 600, 10, 50000, 86400, -0.0, 0},
      {false, 600, 10, 50000, 86400, 0, 0},
      {true, 600, 10, 50000, 86400, 0, 0},
      {true, nan, 10, 50000, 86400, 0, 0},
      {true, -nan, 10, 50000, 86400, 0, 0},
      {true, 600, 10, 50000, 86400, 0, 0.5},
      {},
  };
  ranker::AutocompleteRankerLogger logger;
  auto logAll = [&] {
    for (const auto& c : configurations)
      logger.logConfiguration(c.enableAutocompleteRankerModule, c.viewportFreshnessThreshold, c.scoreDemotionFactor,
                              c.distanceThresholdForSuppression, c.ageThresholdForDistanceSuppression,
                              c.serverScoreAdjustment, c.lengthThreshold);
  };
  logAll();
  // The second run starts with the values the first ended on, but on a thread that has logged
  // nothing yet. Joining at once keeps the entries in order, with the second run after the first.
  std::thread(logAll).join();
  platform::system_log::setSink(previous);

  const size_t count = std::size(configurations);
  ASSERT_EQ(sink->entries.size(), 2 * count);
  // The index wraps at the nine configurations: entry 11 is row 2 logged by the second thread.
  for (size_t i = 0; i < 2 * count; ++i)
    EXPECT_EQ(sink->entries[i].message, ranker::configurationLine(configurations[i % count])) << i;
  // The loop takes its expected lines from configurationLine, so it would not notice a formatter
  // that drops the sign of zero. This does.
  EXPECT_NE(sink->entries[2].message, sink->entries[3].message);  // -0.0 and 0.0
}

TEST(Logging, TimingLineOfLargeAndOddValues) {
  // Values near a rounding edge follow their binary form: 2.675 is stored slightly below and
  // prints 2.67, while 0.005 is stored slightly above and prints 0.01. 1e300 has 301 digits before
  // the point, far more than the buffer takes.
  const double values[] = {0.005, 0.015, 2.675, 1e15, 1e300, -0.0, -1.5, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double ms : values) {
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", ms);  // the line's number: printf's, cut to 63 characters
    EXPECT_EQ(ranker::rankingCompletedText(ms),
              std::string("🏁 Ranking completed successfully in ") + number + " ms")
        << ms;
  }
}

// A clock that advances by a fixed step on every reading.
class SteppingClock : public platform::Clock {
 public:
  explicit SteppingClock(double step) : step_(step) {}
  // Advances before returning, so the first reading is 100 plus one step and two successive
  // readings differ by one step. The method is const, hence the mutable field.
  double monotonicSeconds() const override { return now_ += step_; }

 private:
  double step_;
  mutable double now_ = 100;
};

TEST(PerformanceMeasurement, ReturnsValueWithMonotonicMilliseconds) {
  auto previous = platform::setClock(std::make_shared<SteppingClock>(0.001234));
  ranker::DefaultPerformanceMeasurement pm;
  auto op = []() -> platform::async::Task<std::string> { co_return "value"; };
  auto measured = platform::async::syncWait(ranker::measureValue<std::string>(pm, op));
  platform::setClock(previous);
  EXPECT_EQ(measured.value, "value");
  // One step of 0.001234 s is 1.234 ms, so the clock is read once before and once after the
  // operation; another reading in between would give 2.468. The tolerance covers the rounding of a
  // small difference between numbers near 100.
  EXPECT_NEAR(measured.milliseconds, 1.234, 1e-9);
  EXPECT_EQ(ranker::rankingCompletedText(measured.milliseconds),
            "🏁 Ranking completed successfully in 1.23 ms");
}

TEST(PerformanceMeasurement, RethrowsTheOperationsErrorUnchanged) {
  // Not derived from std::exception, so a measurement that caught only standard exceptions or
  // wrapped the error would fail the catch below.
  struct OwnError {
    int code;
  };
  ranker::DefaultPerformanceMeasurement pm;
  auto op = []() -> platform::async::Task<int> {
    throw OwnError{17};
    // Never reached, but it makes the lambda a coroutine. Without it the throw would leave the
    // call to op() itself and not travel through the task.
    co_return 0;
  };
  try {
    platform::async::syncWait(ranker::measureValue<int>(pm, op));
    ADD_FAILURE() << "no error";
  } catch (const OwnError& e) {
    EXPECT_EQ(e.code, 17);
  }
}

}  // namespace
