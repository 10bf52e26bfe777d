#pragma once
// Numeric IP addresses and networks, parsed strictly (no host names, no zone ids, no ports), for
// settings that list addresses and for headers that carry them. An IPv4-mapped IPv6 address
// (::ffff:a.b.c.d) is treated as its IPv4 address, so a dual-stack listener and a proxy's header
// name one client the same way.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::core {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first 4

  // The canonical text (inet_ntop), e.g. "2001:db8::1" for "2001:DB8:0::1".
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

std::optional<IpAddress> parse_ip_address(std::string_view text);

struct IpNetwork {
  IpAddress base;
  int prefix = 0;  // bits; 32 or 128 for a single address
  bool contains(const IpAddress& address) const;
};

// "a.b.c.d", "a.b.c.d/n", "v6" or "v6/n"; the bits after the prefix must be zero.
std::optional<IpNetwork> parse_ip_network(std::string_view text);

// A comma-separated list of networks; throws std::invalid_argument naming the first bad entry.
std::vector<IpNetwork> parse_ip_networks(std::string_view list);

bool contains_address(const std::vector<IpNetwork>& networks, const IpAddress& address);

}  // namespace varnel::core
