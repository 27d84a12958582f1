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
// Every operation takes the client's lock and may be called from any thread.
// Update handlers run on the thread that fires the notification, without the
// lock held, so a handler may call back into the client.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::quorb {

// One factor level: a boolean or a double, readable as either.
class QRBLevel {
 public:
  static QRBLevel boolean(bool value) { return QRBLevel(value ? 1.0 : 0.0, true); }
  static QRBLevel number(double value) { return QRBLevel(value, false); }

  bool booleanValue() const { return value_ != 0.0; }
  double doubleValue() const { return value_; }
  bool isBoolean() const { return boolean_; }

 private:
  QRBLevel(double value, bool boolean) : value_(value), boolean_(boolean) {}
  double value_;
  bool boolean_;
};

// What an update handler receives; it names the namespace that changed.
struct QRBNotification {
  std::string namespaceName;
};

// Returned when a handler is registered. Releasing the token leaves the
// handler registered; removeUpdateHandler() ends the registration.
class QRBNotificationToken {
 public:
  explicit QRBNotificationToken(std::size_t id) : id_(id) {}
  std::size_t id() const { return id_; }

 private:
  std::size_t id_;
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

  mutable std::mutex mutex_;
  std::map<std::string, Levels, std::less<>> published_;
  std::map<std::string, Levels, std::less<>> cached_;
  std::map<std::string, std::size_t, std::less<>> cacheCalls_;
  std::size_t refreshCalls_ = 0;
  std::size_t nextId_ = 1;
  std::vector<Registration> handlers_;
};

}  // namespace platform::quorb
