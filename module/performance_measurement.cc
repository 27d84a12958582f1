/*
 * Reads one clock before and after the awaited operation and scales the difference to
 * milliseconds, so 0.25 seconds becomes 250.0.
 */
#include "module/performance_measurement.h"

#include "platform/clock/clock.h"

namespace ranker {

platform::async::Task<double> DefaultPerformanceMeasurement::measure(
    std::function<platform::async::Task<void>()> operation) {
  const auto clock = platform::clock();
  const double start = clock->monotonicSeconds();
  co_await operation();
  co_return (clock->monotonicSeconds() - start) * 1000.0;
}

}  // namespace ranker
