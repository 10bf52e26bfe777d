/*
 * Accepts a Host header only when, lower-cased and with one trailing dot removed from the host
 * name, it equals an allowed value exactly.
 */
#include "http/host_guard.hpp"

#include <algorithm>
#include <cctype>

namespace varnel::http {

HostGuard::HostGuard(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}

bool HostGuard::allowed(std::string_view host_header) const {
  std::string host(host_header);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A fully qualified name may end with a dot.
  const auto colon = host.rfind(':');
  // The dot to drop sits before the port colon, or at the end when there is no colon or the value
  // is a bracketed IPv6 address ending in ']'. For example, "Example.com.:443" becomes
  // "example.com:443".
  const auto dot_at = colon == std::string::npos || host.back() == ']' ? host.size() : colon;
  if (dot_at > 0 && host[dot_at - 1] == '.') host.erase(dot_at - 1, 1);
  return std::find(allowed_.begin(), allowed_.end(), host) != allowed_.end();
}

}  // namespace varnel::http
