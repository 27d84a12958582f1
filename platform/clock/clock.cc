/*
 * Keeps the process-wide clock in one mutex-guarded slot. Callers get shared ownership, so a clock
 * that was already fetched stays usable after another thread replaces it.
 */
#include "platform/clock/clock.h"

#include <chrono>
#include <mutex>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  double monotonicSeconds() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
};

ClockSlot& slot() {
  static ClockSlot instance;
  return instance;
}

}  // namespace

std::shared_ptr<const Clock> clock() {
  ClockSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.clock;
}

std::shared_ptr<const Clock> setClock(std::shared_ptr<const Clock> replacement) {
  if (!replacement) replacement = std::make_shared<SystemClock>();
  ClockSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // After the swap `replacement` holds the previous clock, which is what the caller gets back.
  s.clock.swap(replacement);
  return replacement;
}

}  // namespace platform
