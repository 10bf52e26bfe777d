#pragma once
// A bounded least-recently-used map from statement text to a prepared handle, one per
// connection (so it needs no lock). The evict callback releases a handle pushed out.
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace varnel::store {

template <typename Handle>
class StatementCache {
 public:
  using Evict = std::function<void(Handle&)>;

  StatementCache(std::size_t capacity, Evict evict)
      : capacity_(capacity), evict_(std::move(evict)) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached handle for `key`, marked most recently used; nullptr when absent.
  Handle* find(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  Handle& insert(std::string key, Handle handle) {
    if (index_.size() >= capacity_ && !order_.empty()) {
      auto& victim = order_.back();
      evict_(victim.second);
      index_.erase(victim.first);
      order_.pop_back();
    }
    order_.emplace_front(std::move(key), std::move(handle));
    index_[order_.front().first] = order_.begin();
    return order_.front().second;
  }

  void erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    evict_(it->second->second);
    order_.erase(it->second);
    index_.erase(it);
  }

  // Forgets every handle without calling the evict callback (the connection is gone).
  void drop_all() {
    index_.clear();
    order_.clear();
  }

  void clear() {
    for (auto& entry : order_) evict_(entry.second);
    drop_all();
  }

  std::size_t size() const { return index_.size(); }

 private:
  std::size_t capacity_;
  Evict evict_;
  std::list<std::pair<std::string, Handle>> order_;
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Handle>>::iterator>
      index_;
};

}  // namespace varnel::store
