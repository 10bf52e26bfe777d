#pragma once
// How large a request body may be: one limit for every path, and larger ones for the few paths
// that carry files (an upload travels as base64 inside a JSON body). The listener reads no more
// than the path's limit, and its 413 answer names that limit.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace varnel::http {

struct BodyLimits {
  std::size_t standard = 10 * 1024 * 1024;
  std::map<std::string, std::size_t, std::less<>> by_path;  // exact paths, without the query

  // The limit of a request target (a query is ignored).
  std::size_t for_target(std::string_view target) const;
  std::size_t largest() const;
};

// "10 MiB", "512 KiB", "300 bytes": whole units, rounded down, for texts about a limit.
std::string size_text(std::size_t bytes);

}  // namespace varnel::http
