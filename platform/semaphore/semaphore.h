// A counting semaphore with a time-out.
//
//   auto done = std::make_shared<platform::Semaphore>(0);
//   startWork([done] { done->signal(); });
//   if (!done->wait(std::chrono::seconds(3))) { /* timed out */ }
//
// Hold it by shared_ptr when the signalling side may outlive the waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Semaphore {
 public:
  explicit Semaphore(int64_t initial = 0) : count_(initial) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one and wakes one waiter.
  void signal();
  // Takes one, waiting at most `timeout`; false when the time ran out first.
  bool wait(std::chrono::steady_clock::duration timeout);
  // Takes one, waiting as long as it takes.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int64_t count_;
};

}  // namespace platform
