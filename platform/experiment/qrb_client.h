// The experiment and rollout configuration service's client.
//
// Factor levels are kept per namespace in two layers: the levels the service
// has published (set through the seams below, as a rollout would) and the
// levels cached in the process, which are what levelForFactor() answers.
// cacheFactorLevelsWithNamespaceName() copies a namespace's published levels
// into the cache.
//
//   auto client = platform::quorb::QRBClient::client();
//   client->cacheFactorLevelsWithNamespaceName("NS");
//   if (auto level = client->levelForFactor("factor", "NS")) use(level->doubleValue());
//
// Every operation takes a lock of the client and may be called from any
// thread. Update handlers run on the thread that fires the notification,
// without a lock held, so a handler may call back into the client and
// release tokens.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::quorb {

// One factor level: a boolean or a double, readable as either.
class QRBLevel {
 public:
  static QRBLevel boolean(bool value) { return QRBLevel(value ? 1.0 : 0.0); }
  static QRBLevel number(double value) { return QRBLevel(value); }

  bool booleanValue() const { return value_ != 0.0; }
  double doubleValue() const { return value_; }

 private:
  explicit QRBLevel(double value) : value_(value) {}
  double value_;
};

// What an update handler receives; it names the namespace that changed.
struct QRBNotification {
  std::string namespaceName;
};

// Returned when a handler is registered; copies of a token share its
// registration. Releasing the last copy ends the registration, as does
// removeUpdateHandler() at once; either may happen on any thread, inside a
// handler too, and after the client is gone. A notification under way on
// another thread took its handlers when it began and may still call a handler
// once after its registration ended, so a handler that reaches an object which
// may go away holds it weakly.
class QRBNotificationToken {
 public:
  std::size_t id() const { return id_; }

 private:
  friend class QRBClient;
  QRBNotificationToken(std::size_t id, std::shared_ptr<const void> registration)
      : id_(id), registration_(std::move(registration)) {}

  std::size_t id_;
  // Shared by the copies; ends the registration when the last one goes.
  std::shared_ptr<const void> registration_;
};

class QRBClient {
 public:
  using UpdateHandler = std::function<void(const QRBNotification&)>;

  // The process's client; the same object on every call.
  static std::shared_ptr<QRBClient> client();

  QRBClient() = default;
  QRBClient(const QRBClient&) = delete;
  QRBClient& operator=(const QRBClient&) = delete;

  // The cached level of `factor` in `namespaceName`, or nothing.
  std::optional<QRBLevel> levelForFactor(std::string_view factor,
                                         std::string_view namespaceName) const;
  void cacheFactorLevelsWithNamespaceName(std::string_view namespaceName);
  std::shared_ptr<QRBNotificationToken> addUpdateHandlerForNamespaceName(
      std::string_view namespaceName, UpdateHandler handler);
  void removeUpdateHandler(const QRBNotificationToken& token);
  void refresh();

  // Seams for hosts and tests: publish or withdraw levels, fire the update
  // notification of a namespace (on the calling thread), count calls.
  void publishLevel(std::string_view namespaceName, std::string_view factor, QRBLevel level);
  void withdrawLevel(std::string_view namespaceName, std::string_view factor);
  // Publishes and caches at once.
  void setLevel(std::string_view namespaceName, std::string_view factor, QRBLevel level);
  // Calls every handler of the namespace; returns how many ran.
  std::size_t notifyUpdate(std::string_view namespaceName);
  std::size_t cacheCallCount(std::string_view namespaceName) const;
  std::size_t refreshCallCount() const;
  std::size_t handlerCount(std::string_view namespaceName) const;
  // Forgets every level, handler and count.
  void reset();

 private:
  using Levels = std::map<std::string, QRBLevel, std::less<>>;
  struct Registration {
    std::size_t id;
    std::string namespaceName;
    std::shared_ptr<const UpdateHandler> handler;
  };
  // The registrations, under a lock of their own; shared with the tokens,
  // which may outlive the client.
  struct Handlers {
    std::mutex mutex;
    std::size_t nextId = 1;
    std::vector<Registration> registrations;
  };
  struct Lease;  // what a token's copies share
  static void endRegistration(Handlers& handlers, std::size_t id);

  mutable std::mutex mutex_;
  std::map<std::string, Levels, std::less<>> published_;
  std::map<std::string, Levels, std::less<>> cached_;
  std::map<std::string, std::size_t, std::less<>> cacheCalls_;
  std::size_t refreshCalls_ = 0;
  const std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace platform::quorb
