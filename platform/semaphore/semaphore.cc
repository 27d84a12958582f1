/*
 * The mutex-guarded count keeps signals that arrive before a wait, and the wait predicates recheck
 * it, so a spurious wakeup takes nothing.
 */
#include "platform/semaphore/semaphore.h"

namespace platform {

void Semaphore::signal() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  cv_.notify_one();
}

bool Semaphore::wait(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

}  // namespace platform
