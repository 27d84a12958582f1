#include "platform/semaphore/semaphore.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(SemaphoreTest, CountsSignalsAndTimesOut) {
  Semaphore s(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.wait(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  s.signal();
  s.signal();
  EXPECT_TRUE(s.wait(0ms));
  EXPECT_TRUE(s.wait(0ms));
  EXPECT_FALSE(s.wait(0ms));

  Semaphore initial(1);
  EXPECT_TRUE(initial.wait(0ms));
}

TEST(SemaphoreTest, SignalFromAnotherThreadWakesTheWaiter) {
  auto s = std::make_shared<Semaphore>(0);
  std::thread signaller([s] {
    std::this_thread::sleep_for(20ms);
    s->signal();
  });
  EXPECT_TRUE(s->wait(60s));  // a bound that only catches a hang
  signaller.join();
  // A signal after the waiter gave up stays counted, and the semaphore it
  // touches is still alive because the signaller shares it.
  std::thread late([s] { s->signal(); });
  late.join();
  s->wait();
}

}  // namespace
}  // namespace platform
