/*
 * Exercises the client through local instances, so that no levels, handlers or counts leak between
 * tests; only the singleton test touches the shared one. The single-threaded tests pin down when a
 * level becomes visible and when a registration ends. The two threaded tests run notifications
 * against readers and against token releases, and their final checks come after join(), when the
 * counts can no longer move.
 */
#include "platform/experiment/qrb_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::quorb::QRBClient;
using platform::quorb::QRBLevel;
using platform::quorb::QRBNotification;
using platform::quorb::QRBNotificationToken;

TEST(QRBClient, AnswersCachedLevelsOnlyAndPerNamespace) {
  QRBClient client;
  client.publishLevel("NS", "factor", QRBLevel::number(2.5));
  EXPECT_FALSE(client.levelForFactor("factor", "NS")) << "published but not cached";

  client.cacheFactorLevelsWithNamespaceName("NS");
  ASSERT_TRUE(client.levelForFactor("factor", "NS"));
  EXPECT_EQ(client.levelForFactor("factor", "NS")->doubleValue(), 2.5);
  EXPECT_FALSE(client.levelForFactor("factor", "OTHER"));
  EXPECT_FALSE(client.levelForFactor("missing", "NS"));

  client.withdrawLevel("NS", "factor");
  EXPECT_TRUE(client.levelForFactor("factor", "NS")) << "the cache keeps the old level";
  // The second copy finds the namespace published but empty, and so replaces the cached map with
  // an empty one.
  client.cacheFactorLevelsWithNamespaceName("NS");
  EXPECT_FALSE(client.levelForFactor("factor", "NS"));
  EXPECT_EQ(client.cacheCallCount("NS"), 2u);
}

TEST(QRBLevel, ReadsAsBooleanOrDouble) {
  EXPECT_TRUE(QRBLevel::boolean(true).booleanValue());
  EXPECT_EQ(QRBLevel::boolean(true).doubleValue(), 1.0);
  EXPECT_FALSE(QRBLevel::number(0.0).booleanValue());
  EXPECT_TRUE(QRBLevel::number(-0.5).booleanValue());
}

TEST(QRBClient, NotifiesHandlersOfTheNamespaceWhichMayCallBack) {
  QRBClient client;
  int calls = 0;
  auto token = client.addUpdateHandlerForNamespaceName("NS", [&](const platform::quorb::QRBNotification& n) {
    EXPECT_EQ(n.namespaceName, "NS");
    ++calls;
    client.refresh();  // the lock is not held while handlers run
    client.cacheFactorLevelsWithNamespaceName("NS");
  });
  client.addUpdateHandlerForNamespaceName("OTHER", [&](const platform::quorb::QRBNotification&) {
    ADD_FAILURE() << "handler of another namespace ran";
  });

  EXPECT_EQ(client.notifyUpdate("NS"), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(client.refreshCallCount(), 1u);

  // Copies the token object itself, not the shared_ptr to it, so the registration has to survive
  // through the state the two tokens share.
  const platform::quorb::QRBNotificationToken kept = *token;
  token.reset();  // a copy of the token keeps the registration
  EXPECT_EQ(client.notifyUpdate("NS"), 1u);
  client.removeUpdateHandler(kept);
  EXPECT_EQ(client.notifyUpdate("NS"), 0u);
  EXPECT_EQ(calls, 2);
}

TEST(QRBClient, ServesReadersWhileAnotherThreadPublishesAndNotifies) {
  QRBClient client;
  std::atomic<int> handled{0};
  const auto token = client.addUpdateHandlerForNamespaceName("NS", [&](const platform::quorb::QRBNotification&) {
    client.cacheFactorLevelsWithNamespaceName("NS");
    ++handled;
  });
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) {
      client.publishLevel("NS", "f", QRBLevel::number(i));
      client.notifyUpdate("NS");
    }
  });
  // Starts below the first published level, 0, so the first level read passes.
  double last = -1;
  for (int i = 0; i < 2000; ++i) {
    if (auto level = client.levelForFactor("f", "NS")) {
      // Only the writer thread publishes and copies into the cache, one value at a time, so a
      // reader may miss levels but does not see a smaller one after a larger.
      EXPECT_GE(level->doubleValue(), last) << "levels arrive in publishing order";
      last = level->doubleValue();
    }
  }
  writer.join();
  EXPECT_EQ(handled.load(), 500);
  // The loop publishes 0 to 499 and each notification caches before the next publish, so the last
  // level is 499 after 500 handler runs.
  EXPECT_EQ(client.levelForFactor("f", "NS")->doubleValue(), 499.0);
}

TEST(QRBClient, ClientIsOneObjectPerProcess) {
  EXPECT_EQ(QRBClient::client().get(), QRBClient::client().get());
}

// The registration lasts while a copy of its token does, or until
// removeUpdateHandler(); a token may outlive its client.
TEST(QRBClient, ReleasingTheLastCopyOfTheTokenEndsTheRegistration) {
  // Held by pointer so that the client can be destroyed before one of its tokens, further down.
  auto client = std::make_unique<QRBClient>();
  int calls = 0;
  auto count = [&](const QRBNotification&) { ++calls; };

  auto dropped = client->addUpdateHandlerForNamespaceName("NS", count);
  dropped.reset();
  EXPECT_EQ(client->handlerCount("NS"), 0u);
  EXPECT_EQ(client->notifyUpdate("NS"), 0u);

  auto token = client->addUpdateHandlerForNamespaceName("NS", count);
  std::optional<QRBNotificationToken> copy = *token;
  token.reset();
  EXPECT_EQ(client->notifyUpdate("NS"), 1u) << "the copy keeps it";
  copy.reset();
  EXPECT_EQ(client->notifyUpdate("NS"), 0u);

  auto removed = client->addUpdateHandlerForNamespaceName("NS", count);
  client->removeUpdateHandler(*removed);
  EXPECT_EQ(client->notifyUpdate("NS"), 0u) << "removed while the token lives";
  removed.reset();  // ends nothing more

  auto outliving = client->addUpdateHandlerForNamespaceName("NS", count);
  // This is unique_ptr::reset(), which destroys the client, not QRBClient::reset(). The token
  // released next finds its handler table gone.
  client.reset();
  outliving.reset();
  EXPECT_EQ(calls, 1);
}

// Handlers run without the client's lock, and a registration's handler is
// destroyed without it: a handler may release tokens, its own included, and
// so may the destructor of something a handler holds.
TEST(QRBClient, HandlersAndTheirCapturesMayReleaseTokens) {
  QRBClient client;
  std::shared_ptr<QRBNotificationToken> first, second, third;
  int secondCalls = 0;
  first = client.addUpdateHandlerForNamespaceName("NS", [&](const QRBNotification&) {
    // Drops this handler's own registration while it runs. The copy that notifyUpdate() took keeps
    // the function and its captures alive until the call returns.
    first.reset();
    second.reset();
  });
  second = client.addUpdateHandlerForNamespaceName("NS", [&](const QRBNotification&) { ++secondCalls; });
  EXPECT_EQ(client.notifyUpdate("NS"), 2u) << "the second was taken before its release";
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(client.notifyUpdate("NS"), 0u);

  // Releasing the third token destroys its handler, whose capture releases
  // the fourth.
  struct ReleasesOnDestruction {
    explicit ReleasesOnDestruction(std::shared_ptr<QRBNotificationToken>& t) : token(t) {}
    ~ReleasesOnDestruction() { token.reset(); }
    std::shared_ptr<QRBNotificationToken>& token;
  };
  std::shared_ptr<QRBNotificationToken> fourth =
      client.addUpdateHandlerForNamespaceName("NS", [](const QRBNotification&) {});
  auto releaser = std::make_shared<ReleasesOnDestruction>(fourth);
  third = client.addUpdateHandlerForNamespaceName("NS", [releaser](const QRBNotification&) {});
  // Leaves the handler's capture as the sole owner, so destroying the handler runs the destructor.
  releaser.reset();
  EXPECT_EQ(client.handlerCount("NS"), 2u);
  // Ending the third registration re-enters endRegistration() for the fourth on the same thread.
  // Were the mutex still held at that point, this thread would lock a std::mutex it already owns.
  third.reset();
  EXPECT_EQ(fourth, nullptr);
  EXPECT_EQ(client.handlerCount("NS"), 0u);
}

TEST(QRBClient, TokensReleasedWhileAnotherThreadNotifies) {
  QRBClient client;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> ran{0};
  std::thread notifier([&] {
    while (!stop) ran += client.notifyUpdate("NS");
  });
  for (int i = 0; i < 2000; ++i) {
    auto state = std::make_shared<int>(i);  // freed with the handler
    auto token = client.addUpdateHandlerForNamespaceName("NS", [state](const QRBNotification&) { ++*state; });
    // Gives the notifier a chance to run between registration and release in every second round.
    if (i % 2 == 0) std::this_thread::yield();
  }
  stop = true;
  notifier.join();
  EXPECT_EQ(client.handlerCount("NS"), 0u);
  EXPECT_EQ(client.notifyUpdate("NS"), 0u);
}

}  // namespace
