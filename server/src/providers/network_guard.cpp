/*
 * Decides whether a database host and port may be contacted. Host text is resolved to numeric
 * addresses, each is reduced to a canonical byte form, classified into a range, and checked
 * against a NetworkPolicy. check_target is the entry point for a named host: it throws when the
 * name does not resolve or when any resolved address is refused, and otherwise returns the
 * addresses with IPv4 first. check_srv_targets runs check_target on every SRV answer, and the
 * sockaddr overload of refusal_reason applies the same rules to a raw socket address. Lookups use
 * the policy's resolver when one is set, otherwise a SystemResolver.
 */
#include "providers/network_guard.hpp"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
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
  // Only the first 4 bytes are meaningful when v6 is false; the rest stay zero.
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

// IPv4 is tried before IPv6, so dotted text never reaches the IPv6 branch.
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
    // Addresses under the mapped or nat64 prefix carry an IPv4 address in their last 4 bytes, so
    // they are reduced to it and classified by the IPv4 rules.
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
  // Compares only the bytes used by the family, so an IPv4 and an IPv6 address never match.
  return a.v6 == b.v6 && std::memcmp(a.bytes.data(), b.bytes.data(), a.v6 ? 16 : 4) == 0;
}

// Checks are ordered and the first match wins; anything unmatched is global.
AddressClass classify(const Address& a) {
  const auto* b = a.bytes.data();
  if (!a.v6) {
    if (b[0] == 0) return AddressClass::unspecified;
    if (b[0] == 127) return AddressClass::loopback;
    if (b[0] == 169 && b[1] == 254) return AddressClass::link_local;
    if (b[0] == 10) return AddressClass::private_net;
    // The mask keeps the top nibble of the second byte: 172.31 gives 31 & 0xf0 = 16 and is
    // private, while 172.32 gives 32 and falls through to global.
    if (b[0] == 172 && (b[1] & 0xf0) == 16) return AddressClass::private_net;
    if (b[0] == 192 && b[1] == 168) return AddressClass::private_net;
    // 100.64 through 100.127 match, since 64..127 & 0xc0 = 64; 100.128 gives 128 and does not.
    if (b[0] == 100 && (b[1] & 0xc0) == 64) return AddressClass::private_net;  // shared (CGNAT)
    if (b[0] == 198 && (b[1] & 0xfe) == 18) return AddressClass::private_net;  // benchmarking
    if (b[0] >= 224) return AddressClass::multicast;  // multicast, reserved, broadcast
    return AddressClass::global;
  }
  static constexpr unsigned char zero[16] = {};
  if (std::memcmp(b, zero, 16) == 0) return AddressClass::unspecified;
  // Only the all-zero address followed by a final 1 counts as IPv6 loopback.
  if (std::memcmp(b, zero, 15) == 0 && b[15] == 1) return AddressClass::loopback;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressClass::link_local;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return AddressClass::private_net;  // site-local
  if ((b[0] & 0xfe) == 0xfc) return AddressClass::private_net;
  if (b[0] == 0xff) return AddressClass::multicast;
  return AddressClass::global;
}

// Metadata services that sit outside the link-local range.
bool is_metadata_service(const Address& a) {
  // Each known text is parsed on every call and compared in canonical form, so any spelling of the
  // same address matches.
  for (std::string_view known : {"fd00:ec2::254", "100.100.100.200"}) {
    if (auto m = parse_numeric(known); m && same(*m, a)) return true;
  }
  return false;
}

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Bracketed text must be "[host]:port". Otherwise the last colon splits, so "db:5432" gives host
// "db", and text without a colon is rejected.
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
  // The whole port text must be digits in 1..65535; an empty port, a sign, trailing text or zero
  // all give nullopt.
  if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return Endpoint{std::string(host), static_cast<std::uint16_t>(value)};
}

// Does address:port reach the server itself?
bool is_own_endpoint(const Address& target, AddressClass target_class, std::uint16_t port,
                     const NetworkPolicy& policy) {
  // Connecting to the unspecified address reaches the local machine, so it is treated like
  // loopback here.
  const bool local_target =
      target_class == AddressClass::loopback || target_class == AddressClass::unspecified;
  for (const auto& text : policy.own_endpoints) {
    auto endpoint = parse_endpoint(text);
    // Entries that do not parse or have another port are skipped rather than rejected.
    if (!endpoint || endpoint->port != port) continue;
    // A "localhost" entry is matched by name, because it does not parse as numeric.
    if (endpoint->host == "localhost" && local_target) return true;
    auto own = parse_numeric(endpoint->host);
    if (!own) continue;
    switch (classify(*own)) {
      // An endpoint bound to the unspecified address listens on every interface, so loopback
      // targets and any listed own address on that port count as this server.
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
      // A specific own address matches only that exact address.
      default:
        if (same(*own, target)) return true;
    }
  }
  return false;
}

}  // namespace

// Unlike refusal_reason, this throws on non-numeric input instead of returning text.
AddressClass classify_address(std::string_view numeric_address) {
  auto a = parse_numeric(numeric_address);
  if (!a) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(numeric_address) + "\" is not a numeric address.");
  }
  return classify(*a);
}

// An empty result means allowed. Link-local and metadata addresses are refused before the policy
// flags are consulted, and the own-endpoint check runs before the loopback flag, so the server's
// own port stays refused even when loopback is allowed.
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

namespace {

// Other families leave the buffer empty, so an empty string is returned.
std::string numeric_text(const sockaddr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

std::vector<std::string> lookup_addresses(const NetworkPolicy& policy, const std::string& host) {
  return policy.resolver ? policy.resolver->addresses(host) : SystemResolver().addresses(host);
}

std::vector<SrvTarget> lookup_srv(const NetworkPolicy& policy, const std::string& name) {
  return policy.resolver ? policy.resolver->srv(name) : SystemResolver().srv(name);
}

// Returned rather than thrown so callers can throw it from different places.
ProviderError does_not_resolve(const std::string& host) {
  return {ErrorKind::unknown_host, "Unknown host \"" + host + "\": the name does not resolve."};
}

}  // namespace

// Returns an empty list on any lookup failure, which callers treat as an unresolvable name.
std::vector<std::string> SystemResolver::addresses(const std::string& host) const {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return out;
  for (auto* it = list; it != nullptr; it = it->ai_next) {
    // Each entry is converted to text and duplicates are dropped, since getaddrinfo can report the
    // same address once per socket type or protocol.
    if (it->ai_addr == nullptr) continue;
    std::string text = numeric_text(*it->ai_addr);
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) {
      out.push_back(std::move(text));
    }
  }
  freeaddrinfo(list);
  return out;
}

// Uses a private resolver state per call; a failed init or query yields an empty list.
std::vector<SrvTarget> SystemResolver::srv(const std::string& name) const {
  std::vector<SrvTarget> out;
  struct __res_state state {};
  if (res_ninit(&state) != 0) return out;
  // The answer buffer is fixed at 16 KiB; the parse runs only on a positive reply length.
  std::vector<unsigned char> answer(16 * 1024);
  const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer.data(),
                                static_cast<int>(answer.size()));
  ns_msg message{};
  if (length > 0 && ns_initparse(answer.data(), length, &message) == 0) {
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
      ns_rr record{};
      // Records that fail to parse, are not SRV, or are too short to hold priority, weight, port
      // and at least one target byte are skipped.
      if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv ||
          ns_rr_rdlen(record) < 7) {
        continue;
      }
      const unsigned char* data = ns_rr_rdata(record);  // priority, weight, port, target
      // The port is big-endian in rdata bytes 4 and 5, after the 2-byte priority and weight.
      const auto port = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
      char target[NS_MAXDNAME] = {};
      // The target name may be compressed, so it is expanded against the whole message.
      if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) <
          0) {
        continue;
      }
      out.push_back({target, port});
    }
  }
  res_nclose(&state);
  return out;
}

// Brackets and any zone index are removed before the name is validated and resolved.
ResolvedTarget check_target(std::string_view host_text, std::uint16_t port,
                            const NetworkPolicy& policy) {
  const std::string host = strip_brackets(host_text);
  if (host.empty()) throw ProviderError(ErrorKind::invalid_request, "A host name is required.");
  // Slashes, backslashes and whitespace are rejected before any lookup is made.
  if (host.find_first_of("/\\ \t\r\n") != std::string::npos) {
    throw ProviderError(ErrorKind::invalid_request, "\"" + host + "\" is not a valid host name.");
  }
  ResolvedTarget target{host, port, lookup_addresses(policy, host)};
  if (target.addresses.empty()) throw does_not_resolve(host);
  // One refused address rejects the whole host, so a name resolving to both a public and a
  // loopback address is refused.
  for (const auto& address : target.addresses) {
    std::string reason = refusal_reason(address, port, policy);
    if (!reason.empty()) {
      throw policy_refusal(host, address + " port " + std::to_string(port) + ": " + reason);
    }
  }
  // IPv4 first: most database servers listen there.
  std::stable_partition(target.addresses.begin(), target.addresses.end(),
                        [](const std::string& a) { return a.find(':') == std::string::npos; });
  return target;
}

// Only the port is taken from the socket address; the address itself goes through the text form
// and the same checks.
std::string refusal_reason(const sockaddr& address, const NetworkPolicy& policy) {
  std::uint16_t port = 0;
  if (address.sa_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  } else if (address.sa_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  } else {
    return "only IPv4 and IPv6 connections are made";
  }
  return refusal_reason(numeric_text(address), port, policy);
}

std::vector<SrvTarget> check_srv_targets(const std::string& srv_name,
                                         const NetworkPolicy& policy) {
  std::vector<SrvTarget> targets = lookup_srv(policy, srv_name);
  if (targets.empty()) throw does_not_resolve(srv_name);
  // check_target throws on the first refused or unresolvable target, so the list is returned only
  // when every target passes.
  for (const auto& target : targets) check_target(target.host, target.port, policy);
  return targets;
}

// A failed getifaddrs yields an empty list; interfaces without an address or with another family
// are skipped.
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
