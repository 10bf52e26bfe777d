// The MongoDB driver's connections: each one is judged by the network policy and made to the
// address that was judged. No MongoDB server is needed: a plain TCP listener on loopback shows
// where a connection went.
#include "providers/mongodb/checked_stream.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "../../fakes/fake_resolver.hpp"
#include "providers/config.hpp"
#include "providers/errors.hpp"
#include "providers/mongodb_provider.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::providers {
namespace {

// A loopback port that accepts connections and counts them.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::uint16_t port() const { return port_; }
  int accepted() {
    int count = 0;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 200) == 1) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) break;
      close(client);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port nothing listens on.
std::uint16_t free_port() {
  std::uint16_t port = 0;
  {
    Listener briefly;
    port = briefly.port();
  }
  return port;
}

mongoc_host_list_t host_entry(const std::string& name, std::uint16_t port) {
  mongoc_host_list_t host{};
  std::snprintf(host.host, sizeof host.host, "%s", name.c_str());
  std::snprintf(host.host_and_port, sizeof host.host_and_port, "%s:%u", name.c_str(), port);
  host.port = port;
  host.family = AF_UNSPEC;
  return host;
}

struct Uri {
  Uri() : uri(mongoc_uri_new("mongodb://localhost/")) {}
  ~Uri() { mongoc_uri_destroy(uri); }
  mongoc_uri_t* uri;
};

TEST(MongoCheckedStream, ConnectsToTheJudgedAddressAndRefusesLikeAClosedPort) {
  Listener open_port;
  const std::uint16_t closed = free_port();

  auto dns = std::make_shared<fakes::FakeResolver>();
  // The check's answer, then what a rebinding DNS would say next.
  dns->answer("rebind.test", {{"127.0.0.1"}, {"10.0.0.7"}});
  dns->answer("inside.test", {{"10.0.0.7"}});
  StreamGuard guard;
  guard.policy.allow_private = false;
  guard.policy.resolver = dns;
  guard.connect_timeout_ms = 2000;
  Uri uri;

  bson_error_t error{};
  auto host = host_entry("rebind.test", open_port.port());
  mongoc_stream_t* stream = open_checked_stream(uri.uri, &host, &guard, &error);
  ASSERT_NE(stream, nullptr) << error.message;
  mongoc_stream_destroy(stream);
  // One lookup, and the system resolver (which does not know the name) never asked.
  EXPECT_EQ(dns->lookups("rebind.test"), 1);
  EXPECT_EQ(open_port.accepted(), 1);

  // The next lookup answers a private address: refused, nothing reached.
  bson_error_t refused{};
  EXPECT_EQ(open_checked_stream(uri.uri, &host, &guard, &refused), nullptr);
  EXPECT_EQ(open_port.accepted(), 0);

  // Nothing listening and a refused target say the same.
  guard.policy.allow_private = true;
  auto nothing = host_entry("rebind.test", closed);
  dns->answer("rebind.test", {{"127.0.0.1"}});
  bson_error_t closed_error{};
  EXPECT_EQ(open_checked_stream(uri.uri, &nothing, &guard, &closed_error), nullptr);
  guard.policy.allow_private = false;
  dns->answer("rebind.test", {{"10.0.0.7"}});
  bson_error_t policy_error{};
  EXPECT_EQ(open_checked_stream(uri.uri, &nothing, &guard, &policy_error), nullptr);
  EXPECT_STREQ(closed_error.message, policy_error.message);
  EXPECT_EQ(closed_error.domain, policy_error.domain);
  EXPECT_EQ(closed_error.code, policy_error.code);
  EXPECT_EQ(map_mongo_error(policy_error.domain, policy_error.code, policy_error.message, {}).kind(),
            ErrorKind::refused);
}

TEST(MongoCheckedStream, SrvSeedsThatPointInsideAreRefusedBeforeConnecting) {
  auto dns = std::make_shared<fakes::FakeResolver>();
  dns->srv_record("_mongodb._tcp.cluster.example.test", {{"node1.cluster.example.test", 27017}})
      .answer("node1.cluster.example.test", {{"10.20.30.40"}})
      .srv_record("_db._tcp.custom.example.test", {{"node1.custom.example.test", 27017}})
      .answer("node1.custom.example.test", {{"127.0.0.1"}});
  ProviderSettings settings;
  settings.network.allow_loopback = false;
  settings.network.allow_private = false;
  settings.network.resolver = dns;
  settings.budget.connect = std::chrono::milliseconds(1500);
  ProviderHub hub(settings);
  // Nothing listens on 127.0.0.1:1: the words a closed port gets.
  ProviderHub open_hub(ProviderSettings{});
  const std::string closed_text =
      open_hub.mongodb(parse_mongo_config("mongodb://127.0.0.1:1/shop", ""), "p")
          ->test_connection()
          .error;
  for (const std::string uri :
       {"mongodb+srv://app:hunter22@cluster.example.test/shop",
        "mongodb+srv://app:hunter22@custom.example.test/shop?srvServiceName=db"}) {
    auto p = hub.mongodb(parse_mongo_config(uri, ""), "project-srv");
    const ConnectionCheck check = p->test_connection();
    EXPECT_FALSE(check.valid) << uri;
    EXPECT_EQ(check.error_kind, ErrorKind::blocked_target) << uri;
    EXPECT_EQ(check.error, closed_text) << uri;
    EXPECT_EQ(check.error.find("hunter22"), std::string::npos);
    try {
      p->list_tables();  // the pooled path
      ADD_FAILURE() << uri;
    } catch (const ProviderError& e) {
      EXPECT_EQ(std::string(e.what()), closed_text) << uri;
    }
  }
}

TEST(MongoCheckedStream, PooledAndSingleClientsOpenEveryConnectionThroughTheCheck) {
  // The system's resolver does not know these names: a connection to the listener can only
  // come through the checked path.
  Listener server;
  auto dns = std::make_shared<fakes::FakeResolver>();
  dns->answer("pool.test", {{"127.0.0.1"}});
  ProviderSettings settings;
  settings.network.resolver = dns;
  settings.budget.connect = std::chrono::milliseconds(800);
  ProviderHub hub(settings);
  auto p = hub.mongodb(
      parse_mongo_config("mongodb://pool.test:" + std::to_string(server.port()) + "/shop", ""),
      "project-pool");
  EXPECT_FALSE(p->test_connection().valid);  // a listener that hangs up is no MongoDB server
  EXPECT_GE(server.accepted(), 1);
  EXPECT_THROW(p->list_tables(), ProviderError);
  EXPECT_GE(server.accepted(), 1);
}

}  // namespace
}  // namespace varnel::providers
