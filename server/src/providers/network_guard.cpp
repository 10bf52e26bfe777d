#include "providers/network_guard.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "providers/errors.hpp"

namespace varnel::providers {
namespace {

// An address in one canonical form: IPv4 as 4 bytes, IPv6 as 16 (mapped IPv4 unwrapped).
struct Address {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};
};

std::string strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // Zone index ("fe80::1%eth0") does not change the class.
  auto pct = host.find('%');
  return std::string(host.substr(0, pct));
}

std::optional<Address> parse_numeric(std::string_view text) {
  std::string host = strip_brackets(text);
  Address a;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    std::memcpy(a.bytes.data(), &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr unsigned char nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(v6.s6_addr, mapped, 12) == 0 || std::memcmp(v6.s6_addr, nat64, 12) == 0) {
      std::memcpy(a.bytes.data(), v6.s6_addr + 12, 4);
      return a;
    }
    a.v6 = true;
    std::memcpy(a.bytes.data(), v6.s6_addr, 16);
    return a;
  }
  return std::nullopt;
}

bool same(const Address& a, const Address& b) {
  return a.v6 == b.v6 && std::memcmp(a.bytes.data(), b.bytes.data(), a.v6 ? 16 : 4) == 0;
}

AddressClass classify(const Address& a) {
  const auto* b = a.bytes.data();
  if (!a.v6) {
    if (b[0] == 0) return AddressClass::unspecified;
    if (b[0] == 127) return AddressClass::loopback;
    if (b[0] == 169 && b[1] == 254) return AddressClass::link_local;
    if (b[0] == 10) return AddressClass::private_net;
    if (b[0] == 172 && (b[1] & 0xf0) == 16) return AddressClass::private_net;
    if (b[0] == 192 && b[1] == 168) return AddressClass::private_net;
    if (b[0] == 100 && (b[1] & 0xc0) == 64) return AddressClass::private_net;  // shared (CGNAT)
    if (b[0] == 198 && (b[1] & 0xfe) == 18) return AddressClass::private_net;  // benchmarking
    if (b[0] >= 224) return AddressClass::multicast;  // multicast, reserved, broadcast
    return AddressClass::global;
  }
  static constexpr unsigned char zero[16] = {};
  if (std::memcmp(b, zero, 16) == 0) return AddressClass::unspecified;
  if (std::memcmp(b, zero, 15) == 0 && b[15] == 1) return AddressClass::loopback;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressClass::link_local;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return AddressClass::private_net;  // site-local
  if ((b[0] & 0xfe) == 0xfc) return AddressClass::private_net;
  if (b[0] == 0xff) return AddressClass::multicast;
  return AddressClass::global;
}

// Metadata services that sit outside the link-local range.
bool is_metadata_service(const Address& a) {
  for (std::string_view known : {"fd00:ec2::254", "100.100.100.200"}) {
    if (auto m = parse_numeric(known); m && same(*m, a)) return true;
  }
  return false;
}

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return Endpoint{std::string(host), static_cast<std::uint16_t>(value)};
}

// Does address:port reach the server itself?
bool is_own_endpoint(const Address& target, AddressClass target_class, std::uint16_t port,
                     const NetworkPolicy& policy) {
  const bool local_target =
      target_class == AddressClass::loopback || target_class == AddressClass::unspecified;
  for (const auto& text : policy.own_endpoints) {
    auto endpoint = parse_endpoint(text);
    if (!endpoint || endpoint->port != port) continue;
    if (endpoint->host == "localhost" && local_target) return true;
    auto own = parse_numeric(endpoint->host);
    if (!own) continue;
    switch (classify(*own)) {
      case AddressClass::unspecified: {
        if (local_target) return true;
        for (const auto& address : policy.own_addresses) {
          auto mine = parse_numeric(address);
          if (mine && same(*mine, target)) return true;
        }
        break;
      }
      case AddressClass::loopback:
        if (local_target) return true;
        break;
      default:
        if (same(*own, target)) return true;
    }
  }
  return false;
}

}  // namespace

AddressClass classify_address(std::string_view numeric_address) {
  auto a = parse_numeric(numeric_address);
  if (!a) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(numeric_address) + "\" is not a numeric address.");
  }
  return classify(*a);
}

std::string refusal_reason(std::string_view numeric_address, std::uint16_t port,
                           const NetworkPolicy& policy) {
  auto a = parse_numeric(numeric_address);
  if (!a) return "it is not a numeric address";
  const AddressClass cls = classify(*a);
  if (cls == AddressClass::link_local || is_metadata_service(*a)) {
    return "link-local and cloud metadata addresses are never allowed";
  }
  if (cls == AddressClass::multicast) return "multicast and reserved addresses are not databases";
  if (is_own_endpoint(*a, cls, port, policy)) return "that is this server's own address";
  if ((cls == AddressClass::loopback || cls == AddressClass::unspecified) &&
      !policy.allow_loopback) {
    return "loopback addresses are switched off on this server";
  }
  if (cls == AddressClass::private_net && !policy.allow_private) {
    return "private network addresses are switched off on this server";
  }
  return {};
}

ResolvedTarget check_target(std::string_view host_text, std::uint16_t port,
                            const NetworkPolicy& policy) {
  const std::string host = strip_brackets(host_text);
  if (host.empty()) throw ProviderError(ErrorKind::invalid_request, "A host name is required.");
  if (host.find_first_of("/\\ \t\r\n") != std::string::npos) {
    throw ProviderError(ErrorKind::invalid_request, "\"" + host + "\" is not a valid host name.");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    throw ProviderError(ErrorKind::unknown_host,
                        "Unknown host \"" + host + "\": the name does not resolve.");
  }
  ResolvedTarget target{host, port, {}};
  for (auto* it = list; it != nullptr; it = it->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (it->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr, text, sizeof text);
    } else if (it->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ai_addr)->sin6_addr, text,
                sizeof text);
    } else {
      continue;
    }
    if (std::find(target.addresses.begin(), target.addresses.end(), text) ==
        target.addresses.end()) {
      target.addresses.emplace_back(text);
    }
  }
  freeaddrinfo(list);
  if (target.addresses.empty()) {
    throw ProviderError(ErrorKind::unknown_host,
                        "Unknown host \"" + host + "\": the name does not resolve.");
  }
  for (const auto& address : target.addresses) {
    std::string reason = refusal_reason(address, port, policy);
    if (!reason.empty()) {
      throw ProviderError(ErrorKind::blocked_target,
                          "Connections to " + host + " are not allowed: " + reason + ".");
    }
  }
  // IPv4 first: most database servers listen there.
  std::stable_partition(target.addresses.begin(), target.addresses.end(),
                        [](const std::string& a) { return a.find(':') == std::string::npos; });
  return target;
}

std::vector<std::string> local_interface_addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (auto* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (it->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text,
                sizeof text);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr, text,
                sizeof text);
    } else {
      continue;
    }
    addresses.emplace_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace varnel::providers
