#pragma once
// Keeps the provider layer from being turned against the machine it runs on: connection
// targets come from users, so without a check they could reach the cloud metadata service or
// the server's own port.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace varnel::providers {

struct SrvTarget {
  std::string host;
  std::uint16_t port = 0;
};

// Name lookups the policy relies on. The system's resolver is the default; a test hands in
// its own answers to play a hostile DNS server.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // Numeric addresses of a host name (a numeric host answers itself); empty when it does not
  // resolve.
  virtual std::vector<std::string> addresses(const std::string& host) const = 0;
  // The targets of an SRV record ("_mongodb._tcp.cluster.example.com"); empty when none.
  virtual std::vector<SrvTarget> srv(const std::string& name) const = 0;
};

// getaddrinfo and the system's DNS resolver (libresolv).
class SystemResolver : public Resolver {
 public:
  std::vector<std::string> addresses(const std::string& host) const override;
  std::vector<SrvTarget> srv(const std::string& name) const override;
};

struct NetworkPolicy {
  // A local install talks to databases on the same machine or network; a shared deployment
  // should switch these off.
  bool allow_loopback = true;
  bool allow_private = true;
  // The server's own listen addresses ("127.0.0.1:54321", "[::1]:54321", "0.0.0.0:54321");
  // connections to them are always refused.
  std::vector<std::string> own_endpoints;
  // The numeric addresses of this machine's interfaces, read once when the server starts
  // (local_interface_addresses); an own endpoint on 0.0.0.0 or :: is reachable through each.
  std::vector<std::string> own_addresses;
  // Who answers name lookups; null means the system's resolver.
  std::shared_ptr<const Resolver> resolver;
};

// The numeric addresses of this machine's network interfaces, read now.
std::vector<std::string> local_interface_addresses();

enum class AddressClass { global, loopback, private_net, link_local, unspecified, multicast };

// Classifies a numeric IPv4 or IPv6 address; IPv4-mapped IPv6 counts as its IPv4 address.
// Throws ProviderError(invalid_request) for text that is not a numeric address.
AddressClass classify_address(std::string_view numeric_address);

// Why this numeric address and port may not be used, or an empty text when they may.
std::string refusal_reason(std::string_view numeric_address, std::uint16_t port,
                           const NetworkPolicy& policy);

struct ResolvedTarget {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // numeric, every one of them allowed
};

// Resolves the host and checks every address it resolves to; connect to one of the returned
// addresses so that a second lookup cannot hand out a different one. Throws ProviderError:
// unknown_host when the name does not resolve, blocked_target when any address is refused
// (worded as a refused connection, see policy_refusal).
ResolvedTarget check_target(std::string_view host, std::uint16_t port, const NetworkPolicy& policy);

// The same judgement for a socket address a library is about to connect to (IPv4 or IPv6);
// an empty text when it may.
std::string refusal_reason(const sockaddr& address, const NetworkPolicy& policy);

// The host:port pairs an SRV record names, each checked like check_target. Throws
// unknown_host when the record has no targets.
std::vector<SrvTarget> check_srv_targets(const std::string& srv_name, const NetworkPolicy& policy);

}  // namespace varnel::providers
