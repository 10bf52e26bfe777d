// One driver pool per project key, bounded in number and closed when idle.
#include <mongoc/mongoc.h>

#include "providers/mongodb/connection.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::providers {

MongoPools::MongoPools(PoolLimits limits) : limits_(limits) { detail::init_mongoc_once(); }

MongoPools::~MongoPools() {
  for (auto& [key, entry] : entries_) mongoc_client_pool_destroy(entry.pool);
}

MongoPools::Client::Client(Client&& other) noexcept
    : owner_(other.owner_),
      key_(std::move(other.key_)),
      pool_(other.pool_),
      client_(std::exchange(other.client_, nullptr)) {}

MongoPools::Client::~Client() {
  if (client_ != nullptr) owner_->give_back(key_, pool_, client_);
}

MongoPools::Client MongoPools::borrow(const std::string& key, const MongoConfig& config,
                                      const TimeBudget& budget, const NetworkPolicy& policy) {
  mongoc_client_pool_t* pool = nullptr;
  bool checked = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      pool = it->second.pool;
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
    std::vector<mongoc_client_pool_t*> to_close;
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = entries_.try_emplace(key);
      if (!inserted) {
        to_close.push_back(fresh);  // another thread was faster
      } else {
        it->second.pool = fresh;
      }
      pool = it->second.pool;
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
        to_close.push_back(oldest->second.pool);
        entries_.erase(oldest);
      }
    }
    for (auto* p : to_close) mongoc_client_pool_destroy(p);
  }
  mongoc_client_t* client = mongoc_client_pool_pop(pool);
  Client lease(this, key, pool, client);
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

void MongoPools::give_back(const std::string& key, mongoc_client_pool_t* pool,
                           mongoc_client_t* client) {
  mongoc_client_pool_push(pool, client);
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    --it->second.in_use;
    it->second.last_used = std::chrono::steady_clock::now();
  }
}

void MongoPools::sweep() {
  std::vector<mongoc_client_pool_t*> to_close;
  {
    std::lock_guard lock(mutex_);
    const auto limit = std::chrono::steady_clock::now() - limits_.idle_timeout;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.in_use == 0 && it->second.last_used < limit) {
        to_close.push_back(it->second.pool);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto* p : to_close) mongoc_client_pool_destroy(p);
}

std::size_t MongoPools::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace varnel::providers
