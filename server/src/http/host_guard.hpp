#pragma once
// DNS-rebinding guard: a page on another site that points its own host name at our address can
// only reach us with its host name in the Host header, so only our own names are accepted.
#include <string>
#include <string_view>
#include <vector>

namespace varnel::http {

class HostGuard {
 public:
  // Lower-case "host:port" (or bare "host" for a default port) values; see Settings::allowed_hosts.
  explicit HostGuard(std::vector<std::string> allowed);
  bool allowed(std::string_view host_header) const;

 private:
  std::vector<std::string> allowed_;
};

}  // namespace varnel::http
