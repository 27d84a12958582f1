#include "platform/experiment/qrb_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::quorb::QRBClient;
using platform::quorb::QRBLevel;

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

  const platform::quorb::QRBNotificationToken kept = *token;
  token.reset();  // releasing the token keeps the registration
  EXPECT_EQ(client.notifyUpdate("NS"), 1u);
  client.removeUpdateHandler(kept);
  EXPECT_EQ(client.notifyUpdate("NS"), 0u);
  EXPECT_EQ(calls, 2);
}

TEST(QRBClient, ServesReadersWhileAnotherThreadPublishesAndNotifies) {
  QRBClient client;
  std::atomic<int> handled{0};
  client.addUpdateHandlerForNamespaceName("NS", [&](const platform::quorb::QRBNotification&) {
    client.cacheFactorLevelsWithNamespaceName("NS");
    ++handled;
  });
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) {
      client.publishLevel("NS", "f", QRBLevel::number(i));
      client.notifyUpdate("NS");
    }
  });
  double last = -1;
  for (int i = 0; i < 2000; ++i) {
    if (auto level = client.levelForFactor("f", "NS")) {
      EXPECT_GE(level->doubleValue(), last) << "levels arrive in publishing order";
      last = level->doubleValue();
    }
  }
  writer.join();
  EXPECT_EQ(handled.load(), 500);
  EXPECT_EQ(client.levelForFactor("f", "NS")->doubleValue(), 499.0);
}

TEST(QRBClient, ClientIsOneObjectPerProcess) {
  EXPECT_EQ(QRBClient::client().get(), QRBClient::client().get());
}

}  // namespace
