#include "module/performance_measurement.h"

#include "system_log/clock.h"

namespace ranker {

async::Task<double> DefaultPerformanceMeasurement::measure(
    std::function<async::Task<void>()> operation) {
  const auto clock = system_log::clock();
  const double start = clock->monotonicSeconds();
  co_await operation();
  co_return (clock->monotonicSeconds() - start) * 1000.0;
}

}  // namespace ranker
