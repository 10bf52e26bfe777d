#pragma once
// Who a request comes from, for rate limits and session records. Behind a reverse proxy every
// connection comes from the proxy, so limits keyed on the TCP peer would put the whole world in
// one bucket. When (and only when) the peer is one of the trusted proxies, the client is read
// from X-Forwarded-For: the right-most hop that is not itself a trusted proxy, since everything
// left of it was written by the client and can be forged.
#include <string>
#include <vector>

#include "core/ip_address.hpp"
#include "http/message.hpp"

namespace varnel::http {

class ClientAddress {
 public:
  explicit ClientAddress(std::vector<core::IpNetwork> trusted_proxies = {});

  // The client's address for a request whose TCP peer is `request.remote_address`. The peer
  // itself when it is not a trusted proxy, when there is no X-Forwarded-For, or when that
  // header is malformed (any entry that is not a plain IP address).
  std::string of(const Request& request) const;

 private:
  std::vector<core::IpNetwork> trusted_;
};

}  // namespace varnel::http
