/*
 * Parses numeric IPv4 and IPv6 text into a 16-byte array with a family flag, and tests whether an
 * address falls inside prefix networks. IPv4-mapped IPv6 text is folded into plain IPv4.
 * parse_ip_address feeds parse_ip_network. parse_ip_networks applies parse_ip_network to each
 * comma-separated item, and contains_address checks one address against the resulting list. A
 * network's base must have every bit past its prefix cleared. Matching compares whole bytes first,
 * then one masked partial byte, and never matches across families.
 */
#include "core/ip_address.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace varnel::core {
namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address: ten zero bytes, then two 0xff bytes. The IPv4
// address follows in bytes 12 to 15.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// inet_ntop reads only the first 4 bytes for IPv4. The zero-filled buffer is sized for the longest
// IPv6 text, so the result is always terminated.
std::string IpAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton needs a terminated string; anything longer than an address is not one.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string copy(text);
  IpAddress out;
  // IPv4 is tried first and fills bytes 0 to 3 with v6 left false. Only text that fails the
  // dotted-quad parse goes on to the IPv6 parse.
  if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) return out;
  if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) != 1) return std::nullopt;
  out.v6 = true;
  if (std::memcmp(out.bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    IpAddress v4;
    std::memcpy(v4.bytes.data(), out.bytes.data() + 12, 4);
    return v4;
  }
  return out;
}

bool IpNetwork::contains(const IpAddress& address) const {
  if (address.v6 != base.v6) return false;
  int bits = prefix;
  // Walks the prefix one byte at a time. With prefix 20, bytes 0 and 1 are compared whole and byte
  // 2 under mask 0xf0, and then bits is negative and the loop stops. Prefix 0 compares nothing, so
  // it matches every address of the same family.
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask =
        bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
    if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
  const auto slash = text.find('/');
  auto address = parse_ip_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  // Without a slash the network is one address: /32 for IPv4, /128 for IPv6.
  IpNetwork network{*address, address->v6 ? 128 : 32};
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int prefix = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      prefix = prefix * 10 + (c - '0');
    }
    // An IPv4-mapped network written in IPv6 form counts its prefix from the IPv4 part.
    const bool written_as_v6 = text.substr(0, slash).find(':') != std::string_view::npos;
    if (prefix > (written_as_v6 ? 128 : 32)) return std::nullopt;
    if (!address->v6 && written_as_v6) {
      if (prefix < 96) return std::nullopt;
      prefix -= 96;
    }
    network.prefix = prefix;
  }
  // Host bits set ("10.0.0.1/8") are most likely a typo for another network: refuse them.
  IpAddress masked = network.base;
  for (int i = 0, bits = network.prefix; i < 16; ++i, bits -= 8) {
    if (bits >= 8) continue;
    masked.bytes[static_cast<std::size_t>(i)] &=
        bits <= 0 ? 0 : static_cast<std::uint8_t>(0xff << (8 - bits));
  }
  if (!(masked == network.base)) return std::nullopt;
  return network;
}

std::vector<IpNetwork> parse_ip_networks(std::string_view list) {
  std::vector<IpNetwork> out;
  std::size_t start = 0;
  // Empty items, such as those from ",," or a trailing comma, are skipped. An empty or all-blank
  // list therefore yields no networks.
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const auto end = comma == std::string_view::npos ? list.size() : comma;
    const std::string_view item = trim(list.substr(start, end - start));
    if (!item.empty()) {
      auto network = parse_ip_network(item);
      if (!network) {
        // The rejected entry is quoted cut to 60 characters, so a long setting cannot flood the
        // message.
        throw std::invalid_argument("'" + std::string(item.substr(0, 60)) +
                                    "' is not an IP address or network (a.b.c.d[/n], v6[/n])");
      }
      out.push_back(*network);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// A linear scan that stops at the first match. An empty list contains no address.
bool contains_address(const std::vector<IpNetwork>& networks, const IpAddress& address) {
  for (const auto& n : networks) {
    if (n.contains(address)) return true;
  }
  return false;
}

}  // namespace varnel::core
