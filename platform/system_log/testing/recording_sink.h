// A system-log sink that keeps every entry it is given, for tests that read
// what was logged.
//
//   auto sink = std::make_shared<platform::system_log::testing::RecordingSink>();
//   auto previous = platform::system_log::setSink(sink);
#pragma once

#include <mutex>
#include <vector>

#include "platform/system_log/system_log.h"

namespace platform::system_log::testing {

class RecordingSink final : public Sink {
 public:
  void write(const Entry& entry) override {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
  }
  std::mutex mutex;  // guards entries while writers may run
  std::vector<Entry> entries;
};

}  // namespace platform::system_log::testing
