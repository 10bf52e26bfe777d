#include "http/client_address.hpp"

#include <optional>

namespace varnel::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every hop of every X-Forwarded-For header, in order (several headers count as one list);
// std::nullopt when any entry is not a plain address.
std::optional<std::vector<core::IpAddress>> forwarded_hops(const Request& request) {
  std::vector<core::IpAddress> hops;
  for (const auto& [name, value] : request.headers) {
    if (name != "x-forwarded-for") continue;
    std::string_view rest = value;
    for (;;) {
      const auto comma = rest.find(',');
      const auto hop = core::parse_ip_address(trim(rest.substr(0, comma)));
      if (!hop) return std::nullopt;
      hops.push_back(*hop);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return hops;
}

}  // namespace

ClientAddress::ClientAddress(std::vector<core::IpNetwork> trusted_proxies)
    : trusted_(std::move(trusted_proxies)) {}

std::string ClientAddress::of(const Request& request) const {
  const auto peer = core::parse_ip_address(request.remote_address);
  if (!peer) return request.remote_address;
  if (trusted_.empty() || !core::contains_address(trusted_, *peer)) return peer->text();
  const auto hops = forwarded_hops(request);
  if (!hops || hops->empty()) return peer->text();
  for (auto it = hops->rbegin(); it != hops->rend(); ++it) {
    if (!core::contains_address(trusted_, *it)) return it->text();
  }
  // Every hop is one of ours: the farthest one is the best we know.
  return hops->front().text();
}

}  // namespace varnel::http
