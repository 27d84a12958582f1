/*
 * Checks continuations and nested tasks from the outside: each test builds a small task, runs it
 * to its end with syncWait and looks at the value or exception that comes out. The cases cover a
 * resume inside the body, from another thread, twice, with an error and not at all.
 */
#include "platform/async/continuation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

using platform::async::CheckedContinuation;
using platform::async::Task;

// The resume completes the state while the body is still running, so await_suspend returns false.
Task<int> resumedInsideTheBody() {
  co_return co_await platform::async::withCheckedThrowingContinuation<int>(
      [](CheckedContinuation<int> c) { c.resume(7); });
}

TEST(CheckedContinuation, ResumedBeforeTheBodyReturnsGoesOnWithoutSuspending) {
  EXPECT_EQ(platform::async::syncWait(resumedInsideTheBody()), 7);
}

Task<std::string> resumedFromAnotherThread(std::thread& worker) {
  co_return co_await platform::async::withCheckedThrowingContinuation<std::string>(
      [&](CheckedContinuation<std::string> c) {
        // The caller owns the thread and must join it. The sleep gives the body time to return
        // first, so that the task normally really suspends.
        worker = std::thread([c]() mutable {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          c.resume(std::string("late"));
        });
      });
}

TEST(CheckedContinuation, ResumedLaterOnAnotherThread) {
  std::thread worker;
  EXPECT_EQ(platform::async::syncWait(resumedFromAnotherThread(worker)), "late");
  // The worker may still be running when syncWait returns, and destroying a joinable thread would
  // terminate the program.
  worker.join();
}

TEST(CheckedContinuation, SecondResumeIsRefusedAndTheFirstOutcomeStands) {
  // Both start as true, so the checks below pass only if the refused calls stored false.
  bool secondAccepted = true;
  bool errorAccepted = true;
  auto task = [&]() -> Task<int> {
    co_return co_await platform::async::withCheckedThrowingContinuation<int>(
        [&](CheckedContinuation<int> c) {
          EXPECT_TRUE(c.resume(1));
          secondAccepted = c.resume(2);
          errorAccepted = c.resumeThrowing(std::make_exception_ptr(std::runtime_error("late")));
        });
  };
  EXPECT_EQ(platform::async::syncWait(task()), 1);
  EXPECT_FALSE(secondAccepted);
  EXPECT_FALSE(errorAccepted);
}

TEST(CheckedContinuation, ErrorsReachTheAwaitingTask) {
  struct Case {
    const char* name;
    std::function<void(CheckedContinuation<int>)> body;
    std::string expected;
  };
  const Case cases[] = {
      {"resumed with an error",
       [](CheckedContinuation<int> c) {
         c.resumeThrowing(std::make_exception_ptr(std::runtime_error("failed")));
       },
       "failed"},
      {"body throws before resuming",
       [](CheckedContinuation<int>) { throw std::runtime_error("body"); }, "body"},
      {"dropped without a resume", [](CheckedContinuation<int>) {},
       "continuation dropped without being resumed"},
  };
  // In the last case the body's return destroys the final copy, and the owner's destructor
  // supplies the error.
  for (const Case& c : cases) {
    auto task = [&]() -> Task<int> {
      co_return co_await platform::async::withCheckedThrowingContinuation<int>(c.body);
    };
    try {
      platform::async::syncWait(task());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      // Compares text, not pointers, because expected is a std::string.
      EXPECT_EQ(e.what(), c.expected) << c.name;
    }
  }
}

TEST(Task, NestedTasksPassValuesAndErrors) {
  auto inner = [](int v) -> Task<int> {
    if (v < 0) throw std::invalid_argument("negative");
    co_return v * 2;
  };
  auto outer = [&](int v) -> Task<int> { co_return 1 + co_await inner(v); };
  // 20 doubled is 40, plus 1 is 41. For -1 the inner exception passes through the outer co_await.
  EXPECT_EQ(platform::async::syncWait(outer(20)), 41);
  EXPECT_THROW(platform::async::syncWait(outer(-1)), std::invalid_argument);
}

}  // namespace
