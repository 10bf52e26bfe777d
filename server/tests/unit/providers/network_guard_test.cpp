#include "providers/network_guard.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varnel::providers
