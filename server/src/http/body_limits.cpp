/*
 * Picks a body limit per request path, falling back to `standard`, and writes byte counts as whole
 * units for limit messages.
 */
#include "http/body_limits.hpp"

#include <algorithm>

namespace varnel::http {

std::size_t BodyLimits::for_target(std::string_view target) const {
  // A target without '?' is used whole; the lookup is exact, so "/upload/" and "/upload" differ.
  const std::string_view path = target.substr(0, target.find('?'));
  const auto it = by_path.find(path);
  return it == by_path.end() ? standard : it->second;
}

std::size_t BodyLimits::largest() const {
  std::size_t most = standard;
  for (const auto& [path, limit] : by_path) most = std::max(most, limit);
  return most;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = 1024 * kKiB;
  // Rounds down: 1.5 MiB is "1 MiB", and 1023 is "1023 bytes".
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace varnel::http
