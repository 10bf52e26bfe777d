#pragma once
// The tables one connection has read from the catalogue, each with the version of its catalogue
// rows at that moment. An entry is only used after the database confirmed, in the same round
// trip as the statement built from it, that the version is still the current one.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "providers/postgres/catalogue.hpp"

namespace varnel::providers {

struct CachedTable {
  PgTable table;
  std::string version;
};

class TableCache {
 public:
  // Entries kept per connection; a full cache starts over rather than tracking use.
  static constexpr std::size_t kMaxEntries = 64;

  // The entry for a table as the request named it, or null.
  CachedTable* find(std::string_view requested) {
    auto it = entries_.find(std::string(requested));
    return it == entries_.end() ? nullptr : &it->second;
  }

  void remember(std::string_view requested, CachedTable entry) {
    if (entries_.size() >= kMaxEntries && !entries_.count(std::string(requested))) {
      entries_.clear();
    }
    entries_[std::string(requested)] = std::move(entry);
  }

  void forget(std::string_view requested) { entries_.erase(std::string(requested)); }

 private:
  std::unordered_map<std::string, CachedTable> entries_;
};

}  // namespace varnel::providers
