#include "providers/network_guard.hpp"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>

#include "../../fakes/fake_resolver.hpp"
#include "providers/curl_errors.hpp"
#include "providers/errors.hpp"

namespace varnel::providers {
namespace {

TEST(NetworkGuard, ClassifiesAddressesIncludingMappedForms) {
  struct Case {
    std::string address;
    AddressClass cls;
  };
  const Case cases[] = {
      {"8.8.8.8", AddressClass::global},
      {"127.0.0.1", AddressClass::loopback},
      {"127.255.0.9", AddressClass::loopback},
      {"0.0.0.0", AddressClass::unspecified},
      {"10.1.2.3", AddressClass::private_net},
      {"172.16.0.1", AddressClass::private_net},
      {"172.32.0.1", AddressClass::global},
      {"192.168.1.1", AddressClass::private_net},
      {"100.64.0.1", AddressClass::private_net},
      {"169.254.169.254", AddressClass::link_local},
      {"224.0.0.1", AddressClass::multicast},
      {"255.255.255.255", AddressClass::multicast},
      {"::1", AddressClass::loopback},
      {"::", AddressClass::unspecified},
      {"fe80::1", AddressClass::link_local},
      {"febf::1", AddressClass::link_local},
      {"fd12:3456::1", AddressClass::private_net},
      {"2001:4860:4860::8888", AddressClass::global},
      {"::ffff:169.254.169.254", AddressClass::link_local},  // IPv4-mapped
      {"64:ff9b::a9fe:a9fe", AddressClass::link_local},      // NAT64 of 169.254.169.254
      {"[::1]", AddressClass::loopback},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_address(c.address), c.cls) << c.address;
  EXPECT_THROW(classify_address("db.example.com"), ProviderError);
}

TEST(NetworkGuard, RefusesMetadataAndOwnPortAndHonoursTheSwitches) {
  NetworkPolicy local;  // defaults: a local install
  local.own_endpoints = {"127.0.0.1:54321"};
  NetworkPolicy shared;
  shared.allow_loopback = false;
  shared.allow_private = false;
  NetworkPolicy wildcard;
  wildcard.own_endpoints = {"0.0.0.0:8443", "[::]:8443"};
  wildcard.own_addresses = {"192.168.7.9", "fe80::1"};  // this machine's interfaces

  struct Case {
    std::string address;
    std::uint16_t port;
    const NetworkPolicy* policy;
    bool allowed;
  };
  const Case cases[] = {
      {"169.254.169.254", 80, &local, false},
      {"fe80::a", 5432, &local, false},
      {"fd00:ec2::254", 80, &local, false},    // AWS metadata over IPv6
      {"100.100.100.200", 80, &local, false},  // Alibaba metadata
      {"127.0.0.1", 54321, &local, false},     // this server
      {"127.0.0.2", 54321, &local, false},     // loopback reaches it too
      {"::1", 54321, &local, false},
      {"0.0.0.0", 54321, &local, false},
      {"127.0.0.1", 5432, &local, true},
      {"192.168.0.10", 3306, &local, true},
      {"8.8.8.8", 54321, &local, true},  // someone else's port 54321
      {"127.0.0.1", 5432, &shared, false},
      {"10.0.0.4", 5432, &shared, false},
      {"::ffff:10.0.0.4", 5432, &shared, false},
      {"34.120.1.1", 5432, &shared, true},
      {"127.0.0.1", 8443, &wildcard, false},
      {"127.0.0.1", 8444, &wildcard, true},
      {"192.168.7.9", 8443, &wildcard, false},  // the server through a LAN interface
      {"192.168.7.10", 8443, &wildcard, true},  // another machine on that network
      {"224.0.0.251", 5353, &local, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_reason(c.address, c.port, *c.policy).empty(), c.allowed)
        << c.address << ":" << c.port;
  }
}

TEST(NetworkGuard, ResolvesNamesAndChecksEveryAddress) {
  NetworkPolicy policy;
  auto target = check_target("localhost", 5432, policy);
  ASSERT_FALSE(target.addresses.empty());
  EXPECT_NE(refusal_reason(target.addresses.front(), 5432, policy), "x");

  policy.allow_loopback = false;
  try {
    check_target("localhost", 5432, policy);
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::blocked_target);
    EXPECT_NE(std::string(e.what()).find("localhost"), std::string::npos);
  }
  try {
    check_target("no-such-host.invalid", 5432, policy);
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::unknown_host);
  }
  EXPECT_THROW(check_target("", 5432, policy), ProviderError);
  EXPECT_THROW(check_target("/var/run/postgresql", 5432, policy), ProviderError);
  try {
    check_target("169.254.169.254", 80, NetworkPolicy{});
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::blocked_target);
  }
}

// A shared server's policy, with names answered by a fake DNS.
NetworkPolicy public_server_policy(std::shared_ptr<fakes::FakeResolver> dns) {
  NetworkPolicy policy;
  policy.allow_loopback = false;
  policy.allow_private = false;
  policy.own_endpoints = {"0.0.0.0:443"};
  policy.resolver = std::move(dns);
  return policy;
}

TEST(NetworkGuard, RefusalsReadExactlyLikeAClosedPort) {
  const std::string host = "db.example.test";
  // What each engine says when nothing listens on the port.
  const std::string closed_port[] = {
      map_postgres_error("connection to server at \"db.example.test\" (203.0.113.9), port 5432 "
                         "failed: Connection refused\n\tIs the server running on that host and "
                         "accepting TCP/IP connections?",
                         "", Phase::connect, host, "shop", {})
          .what(),
      map_mysql_error(2003, "Can't connect to server on 'db.example.test' (111)", Phase::connect,
                      host, "shop", {})
          .what(),
      curl_transport_error(CURLE_COULDNT_CONNECT, host).what(),
  };
  const ProviderError plain_refused(ErrorKind::refused, closed_port[0]);
  for (const auto& text : closed_port) EXPECT_EQ(text, closed_port[0]);

  struct Case {
    std::string address;
    std::uint16_t port;
    std::string reason;  // in the log note only
  };
  const Case cases[] = {
      {"127.0.0.1", 5432, "loopback"},    {"127.3.4.5", 3306, "loopback"},
      {"::1", 5432, "loopback"},          {"10.0.0.1", 5432, "private"},
      {"::ffff:10.0.0.1", 5432, "private"}, {"192.168.1.20", 27017, "private"},
      {"169.254.169.254", 80, "metadata"}, {"fd00:ec2::254", 80, "metadata"},
      {"127.0.0.1", 443, "own address"},
  };
  for (const auto& c : cases) {
    auto dns = std::make_shared<fakes::FakeResolver>();
    dns->answer(host, {{"203.0.113.9", c.address}});  // one bad address among good ones
    try {
      check_target(host, c.port, public_server_policy(dns));
      ADD_FAILURE() << c.address << " was allowed";
    } catch (const ProviderError& e) {
      EXPECT_EQ(std::string(e.what()), closed_port[0]) << c.address;
      EXPECT_EQ(public_kind(e.kind()), ErrorKind::refused) << c.address;
      EXPECT_EQ(e.http_status(), plain_refused.http_status()) << c.address;
      EXPECT_TRUE(e.detail().empty()) << c.address;
      EXPECT_NE(e.log_note().find(c.address), std::string::npos) << e.log_note();
    }
  }
  auto dns = std::make_shared<fakes::FakeResolver>();
  dns->answer(host, {{"203.0.113.9", "2001:db8::5"}});
  EXPECT_EQ(check_target(host, 5432, public_server_policy(dns)).addresses,
            (std::vector<std::string>{"203.0.113.9", "2001:db8::5"}));
}

TEST(NetworkGuard, SrvTargetsAreCheckedLikeHosts) {
  auto dns = std::make_shared<fakes::FakeResolver>();
  dns->srv_record("_mongodb._tcp.public.example.test", {{"a.public.example.test", 27017},
                                                        {"b.public.example.test", 27018}})
      .srv_record("_mongodb._tcp.mixed.example.test",
                  {{"a.public.example.test", 27017}, {"inside.example.test", 27017}})
      .answer("a.public.example.test", {{"203.0.113.10"}})
      .answer("b.public.example.test", {{"203.0.113.11"}})
      .answer("inside.example.test", {{"10.1.2.3"}});
  const NetworkPolicy policy = public_server_policy(dns);
  const auto targets = check_srv_targets("_mongodb._tcp.public.example.test", policy);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[1].host, "b.public.example.test");
  EXPECT_EQ(targets[1].port, 27018);
  try {
    check_srv_targets("_mongodb._tcp.mixed.example.test", policy);
    ADD_FAILURE() << "a private SRV target was allowed";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::blocked_target);
    EXPECT_EQ(std::string(e.what()), connection_refused_text("inside.example.test"));
  }
  try {
    check_srv_targets("_mongodb._tcp.none.example.test", policy);
    ADD_FAILURE() << "an SRV name without a record was accepted";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::unknown_host);
  }
}

}  // namespace
}  // namespace varnel::providers
