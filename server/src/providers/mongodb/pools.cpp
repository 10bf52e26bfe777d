// One driver pool per project key, bounded in number and closed when idle.
#include <mongoc/mongoc.h>

#include "providers/mongodb/connection.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::providers {

MongoPools::MongoPools(PoolLimits limits) : limits_(limits) { detail::init_mongoc_once(); }

// Every remaining pool is destroyed with the registry, whatever its in_use count.
MongoPools::~MongoPools() {
  for (auto& [key, entry] : entries_) mongoc_client_pool_destroy(entry.pool);
}

// The pool goes first: its monitors may still be opening connections through the guard.
void MongoPools::close(std::vector<Entry>& entries) {
  for (auto& entry : entries) mongoc_client_pool_destroy(entry.pool);
  entries.clear();
}

// The source's client is nulled so that only one Client gives it back.
MongoPools::Client::Client(Client&& other) noexcept
    : owner_(other.owner_),
      key_(std::move(other.key_)),
      pool_(other.pool_),
      client_(std::exchange(other.client_, nullptr)) {}

MongoPools::Client::~Client() {
  if (client_ != nullptr) owner_->give_back(key_, pool_, client_);
}

// The lookup and counting happen under the lock. Building a new pool (policy checks, DNS, driver
// setup) happens outside it, and when two threads race, the loser's pool is closed. Eviction
// removes only idle entries, oldest last_used first; if every entry is in use, the count may stay
// above total. For example, with total 2, an idle A and a busy B, adding C closes A.
MongoPools::Client MongoPools::borrow(const std::string& key, const MongoConfig& config,
                                      const TimeBudget& budget, const NetworkPolicy& policy) {
  mongoc_client_pool_t* pool = nullptr;
  StreamGuard* guard = nullptr;
  bool checked = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      pool = it->second.pool;
      guard = it->second.guard.get();
      checked = it->second.checked;
      ++it->second.in_use;
      it->second.last_used = std::chrono::steady_clock::now();
    }
  }
  if (pool == nullptr) {
    check_seed_hosts(config, policy);
    auto uri = prepared_uri(config, budget, limits_.per_key);
    bson_error_t error;
    mongoc_client_pool_t* fresh = mongoc_client_pool_new_with_error(uri.get(), &error);
    if (fresh == nullptr) throw_mongo_error(error, mongo_secrets(config));
    mongoc_client_pool_set_error_api(fresh, MONGOC_ERROR_API_VERSION_2);
    Entry made;
    made.pool = fresh;
    made.guard = std::make_unique<StreamGuard>(
        StreamGuard{policy, static_cast<std::int32_t>(budget.connect.count())});
    guard_pool(fresh, made.guard.get());  // before the first pop starts the monitors
    std::vector<Entry> to_close;
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = entries_.try_emplace(key);
      if (!inserted) {
        to_close.push_back(std::move(made));  // another thread was faster
      } else {
        it->second.pool = made.pool;
        it->second.guard = std::move(made.guard);
      }
      pool = it->second.pool;
      guard = it->second.guard.get();
      checked = it->second.checked;
      ++it->second.in_use;
      it->second.last_used = std::chrono::steady_clock::now();
      // Bound the number of driver pools: drop the least recently used idle ones.
      while (entries_.size() > limits_.total) {
        auto oldest = entries_.end();
        for (auto e = entries_.begin(); e != entries_.end(); ++e) {
          if (e->second.in_use == 0 &&
              (oldest == entries_.end() || e->second.last_used < oldest->second.last_used)) {
            oldest = e;
          }
        }
        if (oldest == entries_.end()) break;
        to_close.push_back(std::move(oldest->second));
        entries_.erase(oldest);
      }
    }
    // Pools are destroyed only after the lock is released.
    close(to_close);
  }
  // Popping may block until a client is free, once the per-key number of clients are all out.
  mongoc_client_t* client = mongoc_client_pool_pop(pool);
  guard_client(client, guard);  // the client's own connections (the pool's are guarded above)
  // The lease exists before the check, so a throwing check still returns the client through the
  // destructor.
  Client lease(this, key, pool, client);
  // Only the first successful check marks the entry; later borrows of it skip
  // check_reached_servers.
  if (!checked) {
    try {
      check_reached_servers(client, config, policy);
    } catch (const ProviderError& e) {
      if (e.kind() == ErrorKind::blocked_target) {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end()) it->second.checked = false;
      }
      throw;
    }
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) it->second.checked = true;
  }
  return lease;
}

// The client goes back to its pool before the lock is taken. The entry's counters change only if
// it is still registered.
void MongoPools::give_back(const std::string& key, mongoc_client_pool_t* pool,
                           mongoc_client_t* client) {
  mongoc_client_pool_push(pool, client);
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    --it->second.in_use;
    it->second.last_used = std::chrono::steady_clock::now();
  }
}

// Entries idle for longer than idle_timeout and with no client out are removed under the lock,
// then closed after it is released.
void MongoPools::sweep() {
  std::vector<Entry> to_close;
  {
    std::lock_guard lock(mutex_);
    const auto limit = std::chrono::steady_clock::now() - limits_.idle_timeout;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.in_use == 0 && it->second.last_used < limit) {
        to_close.push_back(std::move(it->second));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  close(to_close);
}

std::size_t MongoPools::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace varnel::providers
