// A checked continuation: the bridge from a completion-handler call into a
// Task.
//
//   platform::async::Task<Bytes> fetch() {
//     co_return co_await platform::async::withCheckedThrowingContinuation<Bytes>(
//         [](platform::async::CheckedContinuation<Bytes> c) {
//           startWork([c](Bytes b) mutable { c.resume(std::move(b)); });
//         });
//   }
//
// The continuation is resumed exactly once, with a value or with an error:
// - a second resume is refused (it returns false and its value or error is
//   dropped), so a handler that fires twice cannot resume the task twice;
// - when the last copy of a continuation is destroyed before any resume, the
//   task resumes by throwing ContinuationLeaked instead of waiting forever;
// - an exception escaping the body before a resume resumes the task with
//   that exception.
// Resuming may happen on any thread, also inside the body before it returns;
// the awaiting task then goes on without suspending.
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/async/task.h"

namespace platform::async {

class ContinuationLeaked : public std::logic_error {
 public:
  ContinuationLeaked() : std::logic_error("continuation dropped without being resumed") {}
};

namespace detail {

template <class T>
class ContinuationState {
 public:
  enum Phase : int { kRunningBody, kSuspended, kCompleted };

  // Returns false when the continuation was already resumed.
  template <class Fill>
  bool complete(Fill&& fill) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
    fill(outcome_);
    if (phase_.exchange(kCompleted, std::memory_order_acq_rel) == kSuspended) awaiting_.resume();
    return true;
  }
  // After the body returned: true when the task must suspend (no resume yet).
  bool suspendUnlessCompleted(std::coroutine_handle<> awaiting) {
    awaiting_ = awaiting;
    int expected = kRunningBody;
    return phase_.compare_exchange_strong(expected, kSuspended, std::memory_order_acq_rel);
  }
  T take() { return outcome_.take(); }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<int> phase_{kRunningBody};
  std::coroutine_handle<> awaiting_;
  Outcome<T> outcome_;
};

// Shared by every copy of one continuation; its destruction detects a leak.
template <class T>
struct ContinuationOwner {
  explicit ContinuationOwner(std::shared_ptr<ContinuationState<T>> s) : state(std::move(s)) {}
  ~ContinuationOwner() {
    state->complete([](Outcome<T>& o) {
      o.setError(std::make_exception_ptr(ContinuationLeaked()));
    });
  }
  std::shared_ptr<ContinuationState<T>> state;
};

}  // namespace detail

template <class T>
class CheckedContinuation {
 public:
  template <class U = T>
    requires(!std::is_void_v<T>)
  bool resume(U&& value) {
    return owner_->state->complete(
        [&](detail::Outcome<T>& o) { o.setValue(std::forward<U>(value)); });
  }
  bool resume()
    requires std::is_void_v<T>
  {
    return owner_->state->complete([](detail::Outcome<T>& o) { o.setValue(); });
  }
  bool resumeThrowing(std::exception_ptr error) {
    return owner_->state->complete([&](detail::Outcome<T>& o) { o.setError(std::move(error)); });
  }

 private:
  template <class, class>
  friend class ContinuationAwaiter;
  explicit CheckedContinuation(std::shared_ptr<detail::ContinuationOwner<T>> owner)
      : owner_(std::move(owner)) {}
  std::shared_ptr<detail::ContinuationOwner<T>> owner_;
};

template <class T, class Body>
class ContinuationAwaiter {
 public:
  explicit ContinuationAwaiter(Body body)
      : body_(std::move(body)), state_(std::make_shared<detail::ContinuationState<T>>()) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) {
    {
      CheckedContinuation<T> continuation(
          std::make_shared<detail::ContinuationOwner<T>>(state_));
      try {
        body_(continuation);
      } catch (...) {
        continuation.resumeThrowing(std::current_exception());
      }
    }
    return state_->suspendUnlessCompleted(awaiting);
  }
  T await_resume() { return state_->take(); }

 private:
  Body body_;
  std::shared_ptr<detail::ContinuationState<T>> state_;
};

// Suspends the calling task, hands `body` a continuation and resumes when the
// continuation is resumed. Use with co_await.
template <class T, class Body>
ContinuationAwaiter<T, Body> withCheckedThrowingContinuation(Body body) {
  return ContinuationAwaiter<T, Body>(std::move(body));
}

}  // namespace platform::async
