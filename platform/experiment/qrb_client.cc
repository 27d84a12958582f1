/*
 * Answers factor levels from a cached layer that changes only when a namespace's published levels
 * are copied into it, when setLevel() writes both layers, or on reset(). Publishing and
 * withdrawing therefore stay invisible to readers until the next
 * cacheFactorLevelsWithNamespaceName(). Levels and call counts share mutex_, while handler
 * registrations sit under a separate mutex in a block that tokens refer to weakly. No method here
 * holds both locks at once, so there is no lock order to keep.
 */
#include "platform/experiment/qrb_client.h"

#include <algorithm>

namespace platform::quorb {

std::shared_ptr<QRBClient> QRBClient::client() {
  static const std::shared_ptr<QRBClient> instance = std::make_shared<QRBClient>();
  return instance;
}

std::optional<QRBLevel> QRBClient::levelForFactor(std::string_view factor,
                                                  std::string_view namespaceName) const {
  std::lock_guard lock(mutex_);
  auto ns = cached_.find(namespaceName);
  if (ns == cached_.end()) return std::nullopt;
  auto level = ns->second.find(factor);
  if (level == ns->second.end()) return std::nullopt;
  return level->second;
}

void QRBClient::cacheFactorLevelsWithNamespaceName(std::string_view namespaceName) {
  std::lock_guard lock(mutex_);
  auto published = published_.find(namespaceName);
  // A namespace with nothing published caches an empty map, and the copy replaces the old one
  // whole, which is how a withdrawn factor disappears from the cache.
  Levels levels = published == published_.end() ? Levels{} : published->second;
  cached_.insert_or_assign(std::string(namespaceName), std::move(levels));
  ++cacheCalls_[std::string(namespaceName)];
}

// Ties a registration to the shared ownership inside a token. The weak pointer keeps a token from
// prolonging the life of the handler table, and once the table is gone the destructor does
// nothing.
struct QRBClient::Lease {
  Lease(const std::shared_ptr<Handlers>& h, std::size_t i) : handlers(h), id(i) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    if (const auto alive = handlers.lock()) endRegistration(*alive, id);
  }

  const std::weak_ptr<Handlers> handlers;
  const std::size_t id;
};

void QRBClient::endRegistration(Handlers& handlers, std::size_t id) {
  // Destroyed after the lock is released: what the handler holds may release
  // tokens as it goes.
  std::shared_ptr<const UpdateHandler> handler;
  std::lock_guard lock(handlers.mutex);
  auto it = std::find_if(handlers.registrations.begin(), handlers.registrations.end(),
                         [&](const Registration& r) { return r.id == id; });
  // Reached, for example, when removeUpdateHandler() or reset() came first and the token is
  // released later. Ids are not reused, so a late call cannot hit another registration.
  if (it == handlers.registrations.end()) return;
  handler = std::move(it->handler);
  handlers.registrations.erase(it);
}

std::shared_ptr<QRBNotificationToken> QRBClient::addUpdateHandlerForNamespaceName(
    std::string_view namespaceName, UpdateHandler handler) {
  auto shared = std::make_shared<const UpdateHandler>(std::move(handler));
  std::size_t id;
  {
    std::lock_guard lock(handlers_->mutex);
    id = handlers_->nextId++;
    handlers_->registrations.push_back(Registration{id, std::string(namespaceName), std::move(shared)});
  }
  // The token's constructor is private, so std::make_shared could not call it. A caller that
  // discards the returned pointer ends the registration at once.
  return std::shared_ptr<QRBNotificationToken>(
      new QRBNotificationToken(id, std::make_shared<const Lease>(handlers_, id)));
}

void QRBClient::removeUpdateHandler(const QRBNotificationToken& token) {
  endRegistration(*handlers_, token.id());
}

void QRBClient::refresh() {
  std::lock_guard lock(mutex_);
  ++refreshCalls_;
}

void QRBClient::publishLevel(std::string_view namespaceName, std::string_view factor,
                             QRBLevel level) {
  std::lock_guard lock(mutex_);
  published_[std::string(namespaceName)].insert_or_assign(std::string(factor), level);
}

void QRBClient::withdrawLevel(std::string_view namespaceName, std::string_view factor) {
  std::lock_guard lock(mutex_);
  auto ns = published_.find(namespaceName);
  if (ns == published_.end()) return;
  auto level = ns->second.find(factor);
  if (level != ns->second.end()) ns->second.erase(level);
}

void QRBClient::setLevel(std::string_view namespaceName, std::string_view factor,
                         QRBLevel level) {
  // One lock spans both writes, so a concurrent copy from published_ to cached_ cannot fall
  // between them.
  std::lock_guard lock(mutex_);
  published_[std::string(namespaceName)].insert_or_assign(std::string(factor), level);
  cached_[std::string(namespaceName)].insert_or_assign(std::string(factor), level);
}

std::size_t QRBClient::notifyUpdate(std::string_view namespaceName) {
  // The handlers are taken first and run without the lock; the copies keep
  // them alive should their registrations end meanwhile.
  std::vector<std::shared_ptr<const UpdateHandler>> toRun;
  {
    std::lock_guard lock(handlers_->mutex);
    for (const Registration& r : handlers_->registrations) {
      if (r.namespaceName == namespaceName) toRun.push_back(r.handler);
    }
  }
  const QRBNotification notification{std::string(namespaceName)};
  // An exception from a handler leaves through here, and the handlers after it are not called.
  for (const auto& handler : toRun) (*handler)(notification);
  return toRun.size();
}

std::size_t QRBClient::cacheCallCount(std::string_view namespaceName) const {
  std::lock_guard lock(mutex_);
  auto it = cacheCalls_.find(namespaceName);
  return it == cacheCalls_.end() ? 0 : it->second;
}

std::size_t QRBClient::refreshCallCount() const {
  std::lock_guard lock(mutex_);
  return refreshCalls_;
}

std::size_t QRBClient::handlerCount(std::string_view namespaceName) const {
  std::lock_guard lock(handlers_->mutex);
  return static_cast<std::size_t>(std::count_if(
      handlers_->registrations.begin(), handlers_->registrations.end(),
      [&](const Registration& r) { return r.namespaceName == namespaceName; }));
}

void QRBClient::reset() {
  {
    std::lock_guard lock(mutex_);
    published_.clear();
    cached_.clear();
    cacheCalls_.clear();
    refreshCalls_ = 0;
  }
  std::vector<Registration> ended;  // destroyed without the lock, as in endRegistration
  std::lock_guard lock(handlers_->mutex);
  // nextId keeps counting across a reset, so a token from before it cannot end a registration made
  // after it.
  ended.swap(handlers_->registrations);
}

}  // namespace platform::quorb
