/*
 * Tests how log formats are rendered and how entries reach the installed sink. The first test runs
 * a table of formats, arguments and expected texts through render. The second installs a recording
 * sink, writes through a Log, puts the earlier sink back and then reads what was kept.
 */
#include "platform/system_log/system_log.h"
#include "platform/system_log/testing/recording_sink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using platform::system_log::testing::RecordingSink;

TEST(SystemLogRender, FillsPublicArgumentsAndHidesTheRest) {
  struct Case {
    const char* format;
    std::vector<std::string_view> args;
    const char* expected;
  };
  // A bare %@ is expected to be hidden just like %{private}@, and a placeholder left without an
  // argument to render as nothing, hence "only|".
  const Case cases[] = {
      {"%{public}@", {"🔍 text"}, "🔍 text"},
      {"a %{public}@ b %{public}@", {"1", "2"}, "a 1 b 2"},
      {"%@ and %{private}@ and %{public}@", {"x", "y", "z"}, "<private> and <private> and z"},
      {"100%% of %{public}@", {"it"}, "100% of it"},
      {"%{public}@|%{public}@", {"only"}, "only|"},
      {"no placeholders", {"ignored"}, "no placeholders"},
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases) {
    std::string out;
    // A braced list has its length fixed in the source, so the argument counts need separate
    // calls.
    switch (c.args.size()) {
      case 0: out = platform::system_log::render(c.format, {}); break;
      case 1: out = platform::system_log::render(c.format, {c.args[0]}); break;
      case 2: out = platform::system_log::render(c.format, {c.args[0], c.args[1]}); break;
      default: out = platform::system_log::render(c.format, {c.args[0], c.args[1], c.args[2]}); break;
    }
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

TEST(SystemLog, WritesOneEntryPerCallToTheReplacedSink) {
  auto sink = std::make_shared<RecordingSink>();
  auto previous = platform::system_log::setSink(sink);
  platform::system_log::Log log("org.example.test", "Category");
  log.write(platform::system_log::Level::kDebug, "%{public}@", {"first"});
  log.write(platform::system_log::Level::kError, "%{public}@", {"second"});
  // The log outlives this swap, so the count of two below also shows that a write goes to the sink
  // installed at that moment.
  platform::system_log::setSink(previous);
  log.write(platform::system_log::Level::kDebug, "%{public}@", {"not recorded"});

  ASSERT_EQ(sink->entries.size(), 2u);
  EXPECT_EQ(sink->entries[0].subsystem, "org.example.test");
  EXPECT_EQ(sink->entries[0].category, "Category");
  EXPECT_EQ(sink->entries[0].level, platform::system_log::Level::kDebug);
  EXPECT_EQ(sink->entries[0].message, "first");
  EXPECT_EQ(sink->entries[1].level, platform::system_log::Level::kError);
  EXPECT_EQ(platform::system_log::levelName(sink->entries[1].level), "error");
}

}  // namespace
