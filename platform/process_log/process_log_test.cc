#include "platform/process_log/process_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(ProcessLogTest, OneLinePerWriteToTheReplaceableSink) {
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    ScopedProcessLogSink sink([&](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
    processLog("[XGBAutocompleteRanker] 🚀 Starting");
    processLogf("Score: %.4f of %d", 0.25, 3);
    const std::string wide(2000, 'w');
    processLogf("%s!", wide.c_str());  // longer than the stack buffer
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([t] {
        for (int i = 0; i < 100; ++i) processLogf("writer %d line %d", t, i);
      });
    for (auto& w : writers) w.join();
  }
  processLog("after the scope: standard error again");
  ASSERT_EQ(lines.size(), 403u);
  EXPECT_EQ(lines[0], "[XGBAutocompleteRanker] 🚀 Starting");
  EXPECT_EQ(lines[1], "Score: 0.2500 of 3");
  EXPECT_EQ(lines[2], std::string(2000, 'w') + "!");
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("writer ", 0), 0u) << lines[i];
}

}  // namespace
}  // namespace platform
