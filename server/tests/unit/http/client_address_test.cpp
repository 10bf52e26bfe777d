/*
 * Tests ClientAddress, which picks the client IP from the peer address and X-Forwarded-For
 * headers, given a set of trusted proxy networks. The header is read only when the direct peer is
 * trusted. Hops are then walked from the right, skipping trusted ones. The last test checks that
 * the HTTP Pipeline stores this result in Request::client_address, both for requests it handles
 * and for ones it rejects.
 */
#include "http/client_address.hpp"

#include <gtest/gtest.h>

#include "http/pipeline.hpp"

namespace varnel::http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Only the peer address and headers are set; method and path keep their defaults.
Request from(std::string peer, Headers headers) {
  Request r;
  r.remote_address = std::move(peer);
  r.headers = std::move(headers);
  return r;
}

TEST(ClientAddress, ReadsForwardedForOnlyFromTrustedProxies) {
  // One comma-separated string mixes a single host, an IPv4 range and an IPv6 range.
  const ClientAddress clients(core::parse_ip_networks("10.0.0.1, 10.9.0.0/16, fd00::/8"));
  struct Case {
    const char* what;
    std::string peer;
    Headers headers;
    std::string client;
  };
  const Case cases[] = {
      {"untrusted peer: the header is the client's own claim",
       "203.0.113.5",
       {{"x-forwarded-for", "198.51.100.1"}},
       "203.0.113.5"},
      {"trusted peer, one hop", "10.0.0.1", {{"x-forwarded-for", "198.51.100.1"}}, "198.51.100.1"},
      {"trusted peer without the header", "10.0.0.1", {}, "10.0.0.1"},
      {"spaces and tabs around hops",
       "10.0.0.1",
       {{"x-forwarded-for", " 1.1.1.1 ,\t2.2.2.2 "}},
       "2.2.2.2"},
      {"forged left part is skipped: right-most untrusted hop wins",
       "10.0.0.1",
       {{"x-forwarded-for", "6.6.6.6, 198.51.100.1, 10.9.3.4"}},
       "198.51.100.1"},
      {"several headers are one list, in order",
       "10.0.0.1",
       {{"x-forwarded-for", "6.6.6.6"}, {"x-forwarded-for", "198.51.100.2, 10.9.0.7"}},
       "198.51.100.2"},
      {"IPv6 client, canonical form",
       "10.0.0.1",
       {{"x-forwarded-for", "2001:DB8:0::1"}},
       "2001:db8::1"},
      {"IPv6 proxy", "fd00::2", {{"x-forwarded-for", "198.51.100.3"}}, "198.51.100.3"},
      {"mapped peer counts as its IPv4 address",
       "::ffff:10.0.0.1",
       {{"x-forwarded-for", "198.51.100.4"}},
       "198.51.100.4"},
      {"every hop trusted: the farthest",
       "10.0.0.1",
       {{"x-forwarded-for", "10.9.1.1, 10.9.2.2"}},
       "10.9.1.1"},
      {"garbage: the peer", "10.0.0.1", {{"x-forwarded-for", "<script>"}}, "10.0.0.1"},
      {"one bad hop spoils the header",
       "10.0.0.1",
       {{"x-forwarded-for", "198.51.100.1, unknown"}},
       "10.0.0.1"},
      {"empty hop", "10.0.0.1", {{"x-forwarded-for", "198.51.100.1,,10.9.0.1"}}, "10.0.0.1"},
      {"port in the hop is not an address",
       "10.0.0.1",
       {{"x-forwarded-for", "198.51.100.1:4711"}},
       "10.0.0.1"},
      {"bracketed IPv6", "10.0.0.1", {{"x-forwarded-for", "[2001:db8::1]"}}, "10.0.0.1"},
      {"empty header", "10.0.0.1", {{"x-forwarded-for", ""}}, "10.0.0.1"},
      {"other forwarding headers are not read",
       "10.0.0.1",
       {{"x-real-ip", "198.51.100.9"}},
       "10.0.0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clients.of(from(c.peer, c.headers)), c.client) << c.what;
  }
}

TEST(ClientAddress, WithoutTrustedProxiesThePeerIsTheClient) {
  // A default ClientAddress trusts no proxy and ignores the header, yet still reports a mapped
  // peer as plain IPv4.
  const ClientAddress clients;
  EXPECT_EQ(clients.of(from("127.0.0.1", {{"x-forwarded-for", "198.51.100.1"}})), "127.0.0.1");
  EXPECT_EQ(clients.of(from("::ffff:127.0.0.1", {})), "127.0.0.1");
}

TEST(ClientAddress, PipelineSetsItBeforeTheHandlerAndForRejectedRequests) {
  Router router;
  std::string seen;
  router.add("GET", "/rest/v1/:table", [&seen](Request& r) {
    seen = r.client_address;
    return Response::json(200, "[]");
  });
  // Loopback is the only trusted proxy here, so the forwarded address replaces the peer.
  PipelineConfig config{"vpk", {}, {"127.0.0.1:54321"}, core::parse_ip_networks("127.0.0.1"), {}};
  const Pipeline pipeline(config, router, {});

  Request request =
      from("127.0.0.1",
           {{"host", "127.0.0.1:54321"}, {"apikey", "vpk"}, {"x-forwarded-for", "198.51.100.7"}});
  request.method = "GET";
  request.path = "/rest/v1/projects";
  EXPECT_EQ(pipeline.handle(request).status, 200);
  EXPECT_EQ(seen, "198.51.100.7");

  Request big = from("127.0.0.1", {{"x-forwarded-for", "198.51.100.8"}});
  big.path = "/rest/v1/feedbacks";
  // reject still fills client_address on the request it is given, even though this request has no
  // host or apikey header.
  pipeline.reject(big, 413);
  EXPECT_EQ(big.client_address, "198.51.100.8");
}

}  // namespace
}  // namespace varnel::http
