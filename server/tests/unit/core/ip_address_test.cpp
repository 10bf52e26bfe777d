#include "core/ip_address.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace varnel::core {
namespace {

TEST(IpAddress, ParsesOnlyPlainNumericAddressesAndCanonicalises) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  const Case cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"::1", "::1"},
      {"::ffff:198.51.100.2", "198.51.100.2"},  // mapped: the IPv4 client it stands for
      {"", nullptr},
      {"localhost", nullptr},
      {"203.0.113.7:8080", nullptr},
      {"[2001:db8::1]", nullptr},
      {"fe80::1%eth0", nullptr},
      {"1.2.3", nullptr},
      {"01.2.3.4", nullptr},
      {"256.1.1.1", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4/32", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_ip_address(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->text(), c.canonical) << c.text;
    }
  }
}

TEST(IpNetwork, MatchesAddressesInsideThePrefixOnly) {
  struct Case {
    const char* network;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"198.51.100.9", "198.51.100.9", true},
      {"198.51.100.9", "198.51.100.10", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // families never match each other
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/127", "2001:db8::1", true},
      {"2001:db8::/127", "2001:db8::2", false},
      {"::ffff:10.0.0.0/104", "10.1.2.3", true},  // mapped network, counted from the IPv4 part
      {"10.0.0.0/8", "::ffff:10.9.9.9", true},
  };
  for (const auto& c : cases) {
    const auto network = parse_ip_network(c.network);
    const auto address = parse_ip_address(c.address);
    ASSERT_TRUE(network && address) << c.network << " " << c.address;
    EXPECT_EQ(network->contains(*address), c.inside) << c.network << " " << c.address;
  }
}

TEST(IpNetwork, RefusesMalformedAndAmbiguousNetworks) {
  for (const char* bad :
       {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8/8", "10.0.0.1/8", "fd00::/129",
        "fd00::1/8", "example.com/8", "10.0.0.0/ 8", "/8", "::ffff:10.0.0.0/8"}) {
    EXPECT_FALSE(parse_ip_network(bad)) << bad;
  }
}

TEST(IpNetwork, ListsParseWholeOrNotAtAll) {
  const auto list = parse_ip_networks(" 10.0.0.0/8 , ::1,,192.0.2.1 ");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(contains_address(list, *parse_ip_address("::1")));
  EXPECT_TRUE(contains_address(list, *parse_ip_address("10.20.30.40")));
  EXPECT_FALSE(contains_address(list, *parse_ip_address("192.0.2.2")));
  EXPECT_TRUE(parse_ip_networks("").empty());
  try {
    parse_ip_networks("10.0.0.0/8, proxy.internal");
    FAIL() << "a host name was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("proxy.internal"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel::core
