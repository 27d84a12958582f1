// Timing of one asynchronous operation.
//
//   DefaultPerformanceMeasurement pm;
//   Measured<Response> r = co_await measureValue<Response>(pm, [&] { return rankOnce(); });
//   log(r.milliseconds);
//
// The elapsed time comes from the platform's monotonic clock, so it is never
// negative and does not move with changes of the system time; it includes
// the time the operation spends suspended.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/async/task.h"

namespace ranker {

// PerformanceMeasurement: times one asynchronous operation.
class PerformanceMeasurement {
 public:
  virtual ~PerformanceMeasurement() = default;
  // measure: awaits `operation` and returns its elapsed time in milliseconds. An
  // error thrown by the operation is rethrown unchanged and no time is returned.
  virtual platform::async::Task<double> measure(std::function<platform::async::Task<void>()> operation) = 0;
};

// DefaultPerformanceMeasurement: measures with the platform's monotonic clock.
class DefaultPerformanceMeasurement : public PerformanceMeasurement {
 public:
  platform::async::Task<double> measure(std::function<platform::async::Task<void>()> operation) override;
};

template <class T>
struct Measured {
  T value;
  double milliseconds;
};

// The typed form of measure(): the operation's value together with the time.
// The task owns `operation` but refers to `measurement`, which must outlive it.
template <class T, class Operation>
platform::async::Task<Measured<T>> measureValue(PerformanceMeasurement& measurement, Operation operation) {
  std::optional<T> value;
  double milliseconds = co_await measurement.measure(
      [&]() -> platform::async::Task<void> { value.emplace(co_await operation()); });
  co_return Measured<T>{std::move(*value), milliseconds};
}

}  // namespace ranker
