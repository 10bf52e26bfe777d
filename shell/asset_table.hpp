#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel::shell {

// One embedded file: its path (with the leading "/"), its Brotli-compressed bytes and the size
// of the bytes once expanded.
struct AssetEntry {
  std::string_view path;
  std::string_view compressed;
  std::size_t size = 0;
};

// The read-only table of embedded files, sorted by path so a lookup is a binary search. Built
// at compile time by the generated source (see tools/embed_assets.cpp).
class AssetTable {
 public:
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  constexpr const AssetEntry* find(std::string_view path) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      const int order = entries_[mid].path.compare(path);
      if (order == 0) return &entries_[mid];
      if (order < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return nullptr;
  }

  // True when the paths are strictly increasing; the generated table asserts it at compile time.
  constexpr bool is_sorted_unique() const {
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (!(entries_[i - 1].path < entries_[i].path)) return false;
    }
    return true;
  }

  constexpr std::span<const AssetEntry> entries() const { return entries_; }

  // Position of an entry of this table, for per-entry caches.
  std::size_t index_of(const AssetEntry& entry) const {
    return static_cast<std::size_t>(&entry - entries_.data());
  }

 private:
  std::span<const AssetEntry> entries_;
};

// The table built from web/dist into this executable.
const AssetTable& embedded_assets();

// Percent-decodes a request path. An escape that is not "%" and two hex digits stays as written;
// byte sequences that are not valid UTF-8 become U+FFFD each (maximal invalid subpart).
std::string percent_decode_lossy(std::string_view path);

// Media type for a file, from its name and, when the name says nothing, from its first bytes.
std::string_view media_type_for(std::string_view name, std::string_view content);

// Finds the entry a request path is served from: the exact file, the name plus ".html", the
// name plus "/index.html", else the entry page. Returns nullptr only if the table has no
// entry page. Each fallback writes a debug line naming the missing name and the next candidate.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// What the custom-scheme handler sends back for one request.
struct ServedAsset {
  std::string_view path;        // the table key served, e.g. "/index.html"
  std::string_view body;        // expanded bytes; valid as long as the server lives
  std::string_view media_type;  // e.g. "text/html"
  std::optional<std::string_view> content_security_policy;  // HTML only
};

// Serves request paths from a table. Expanded bytes are cached per entry after the first
// request; serve() may be called from any thread.
class AssetServer {
 public:
  AssetServer(const AssetTable& table, std::string content_security_policy);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Never throws for any request path; nullopt when nothing can be served (no entry page, or
  // an entry that does not expand).
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  const std::string& content_security_policy() const { return content_security_policy_; }

 private:
  struct Slot;
  const std::string* expanded(const AssetEntry& entry) const;

  AssetTable table_;
  std::string content_security_policy_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace varnel::shell
