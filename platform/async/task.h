// Asynchronous calls as C++20 coroutines.
//
// Task<T> is a lazy coroutine that produces a T or throws. A task starts when
// it is awaited (co_await inside another task) or handed to syncWait(), which
// blocks the calling thread until the task has finished and returns its
// value or rethrows its error.
//
//   platform::async::Task<int> answer() { co_return 42; }
//   platform::async::Task<int> twice() { co_return 2 * co_await answer(); }
//   int v = platform::async::syncWait(twice());   // 84
//
// A task that suspends on a continuation (continuation.h) goes on running on
// the thread that resumes it.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::async {

namespace detail {

// The outcome of a task: nothing yet, a value, or an error.
template <class T>
class Outcome {
 public:
  void setValue(T value) { value_.emplace(std::move(value)); }
  void setError(std::exception_ptr error) { error_ = std::move(error); }
  T take() {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <>
class Outcome<void> {
 public:
  void setValue() {}
  void setError(std::exception_ptr error) { error_ = std::move(error); }
  void take() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

template <class T, class Promise>
struct PromiseResult {
  void return_value(T value) { static_cast<Promise*>(this)->outcome.setValue(std::move(value)); }
};

template <class Promise>
struct PromiseResult<void, Promise> {
  void return_void() { static_cast<Promise*>(this)->outcome.setValue(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseResult<T, promise_type> {
    detail::Outcome<T> outcome;
    std::coroutine_handle<> continuation;

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
        std::coroutine_handle<> next = self.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { outcome.setError(std::current_exception()); }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Awaiting starts the task and resumes the awaiting coroutine when it ends.
  bool await_ready() const noexcept { return handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() { return handle_.promise().outcome.take(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

// A coroutine that runs at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
};

template <class T>
Detached runAndSignal(Task<T>& task, std::optional<Outcome<T>>& out,
                      std::shared_ptr<Latch> latch) {
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome.setValue();
    } else {
      outcome.setValue(co_await task);
    }
  } catch (...) {
    outcome.setError(std::current_exception());
  }
  out.emplace(std::move(outcome));
  std::lock_guard lock(latch->mutex);
  latch->done = true;
  latch->cv.notify_all();
}

}  // namespace detail

// Runs `task` to its end, blocking the calling thread, and returns its value
// or rethrows its error.
template <class T>
T syncWait(Task<T> task) {
  auto latch = std::make_shared<detail::Latch>();
  std::optional<detail::Outcome<T>> outcome;
  detail::runAndSignal(task, outcome, latch);
  std::unique_lock lock(latch->mutex);
  latch->cv.wait(lock, [&] { return latch->done; });
  return outcome->take();
}

}  // namespace platform::async
