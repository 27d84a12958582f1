// The platform's clock, replaceable in tests. monotonicSeconds() never goes
// backwards and is what durations are measured with.
#pragma once

#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double monotonicSeconds() const = 0;
};

// The process-wide clock (the system's monotonic clock unless replaced).
std::shared_ptr<const Clock> clock();

// Replaces the process-wide clock; nullptr restores the system's.
// Returns the clock that was in place.
std::shared_ptr<const Clock> setClock(std::shared_ptr<const Clock> replacement);

}  // namespace platform
