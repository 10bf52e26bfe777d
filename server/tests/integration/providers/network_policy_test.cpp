// The network policy as the server builds it from its settings, against the real test
// databases of scripts/services (on 127.0.0.1). Names are answered by a fake DNS, so one name
// can point at any address the test needs.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "../../fakes/fake_resolver.hpp"
#include "core/settings.hpp"
#include "functions/runtime.hpp"
#include "providers/mysql_provider.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/provider_hub.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

const std::string kName = "db.internal.test";

core::Settings server_settings(std::map<std::string, std::string> env) {
  env.emplace("HOME", "/tmp");
  return core::settings_from_env([env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

core::Settings desktop() { return server_settings({}); }  // listens on 127.0.0.1

core::Settings shared_server() {
  return server_settings({{"VARNEL_LISTEN", "0.0.0.0:8443"},
                          {"VARNEL_TLS_CERT", "/c.pem"},
                          {"VARNEL_TLS_KEY", "/k.pem"},
                          {"VARNEL_PUBLIC_URL", "https://db.example"}});
}

ProviderSettings with_dns(const core::Settings& server,
                          std::shared_ptr<fakes::FakeResolver> dns) {
  ProviderSettings s = functions::provider_settings(server);
  s.budget.connect = std::chrono::milliseconds(3000);
  s.network.resolver = std::move(dns);
  return s;
}

// One engine under test: its real server's address and a way to open a provider at a host.
struct Engine {
  std::string name;
  std::string host;  // of the real test server
  std::uint16_t port;
  std::function<ConnectionCheck(ProviderHub&, const std::string& host, std::uint16_t port)> check;
};

std::vector<Engine> engines() {
  std::vector<Engine> out;
  if (auto url = testing::env("VARNEL_TEST_PG_URL")) {
    const PostgresConfig base = parse_postgres_url(*url);
    out.push_back({"postgres", base.hosts.at(0).name, base.hosts.at(0).port,
                   [base](ProviderHub& hub, const std::string& host, std::uint16_t port) {
                     PostgresConfig c = base;
                     c.hosts = {{host, port}};
                     return hub.postgres(c, "policy")->test_connection();
                   }});
  }
  if (auto url = testing::env("VARNEL_TEST_MYSQL_URL")) {
    const MysqlConfig base = parse_mysql_url(*url);
    out.push_back({"mysql", base.host, base.port,
                   [base](ProviderHub& hub, const std::string& host, std::uint16_t port) {
                     MysqlConfig c = base;
                     c.host = host;
                     c.port = port;
                     return hub.mysql(c, "policy")->test_connection();
                   }});
  }
  return out;
}

TEST(NetworkPolicyFromSettings, LocalDatabasesOnlyForALoopbackListenerAndRefusalsLookClosed) {
  const auto all = engines();
  if (all.empty()) GTEST_SKIP() << "no test database (scripts/services)";
  for (const auto& engine : all) {
    SCOPED_TRACE(engine.name);
    auto dns = std::make_shared<fakes::FakeResolver>();
    dns->answer(kName, {{engine.host}});

    // The desktop reaches its own database; a closed port there is an ordinary failure.
    ProviderHub local(with_dns(desktop(), dns));
    const ConnectionCheck reached = engine.check(local, kName, engine.port);
    EXPECT_TRUE(reached.valid) << reached.error;
    const ConnectionCheck closed = engine.check(local, kName, 1);
    ASSERT_FALSE(closed.valid);
    ASSERT_EQ(closed.error_kind, ErrorKind::refused) << closed.error;

    // A shared server refuses this machine and its networks in the very same words.
    for (const std::string& address :
         {engine.host, std::string("127.0.0.9"), std::string("10.0.0.1"), std::string("::1"),
          std::string("::ffff:10.0.0.1"), std::string("192.168.4.4")}) {
      dns->answer(kName, {{address}});
      ProviderHub shared(with_dns(shared_server(), dns));
      for (const std::uint16_t port : {engine.port, std::uint16_t{1}}) {
        const ConnectionCheck refused = engine.check(shared, kName, port);
        EXPECT_FALSE(refused.valid) << address;
        EXPECT_EQ(refused.error, closed.error) << address << ":" << port;
        EXPECT_EQ(public_kind(refused.error_kind), closed.error_kind) << address;
        EXPECT_EQ(boost::json::value_from(refused), boost::json::value_from(closed)) << address;
        EXPECT_NE(refused.log_note.find(address), std::string::npos) << refused.log_note;
      }
    }
  }
}

TEST(NetworkPolicyFromSettings, DriversConnectToTheCheckedAddressWithoutLookingAgain) {
  const auto all = engines();
  if (all.empty()) GTEST_SKIP() << "no test database (scripts/services)";
  for (const auto& engine : all) {
    SCOPED_TRACE(engine.name);
    // The check sees the real server; any later lookup would be told a private address. The
    // system's resolver does not know the name at all.
    auto dns = std::make_shared<fakes::FakeResolver>();
    dns->answer("rebind.test", {{engine.host}, {"10.0.0.7"}});
    core::Settings server = desktop();
    server.allow_private_targets = false;
    ProviderHub hub(with_dns(server, dns));
    const ConnectionCheck check = engine.check(hub, "rebind.test", engine.port);
    EXPECT_TRUE(check.valid) << check.error;
    EXPECT_EQ(dns->lookups("rebind.test"), 1);
    const ConnectionCheck again = engine.check(hub, "rebind.test", engine.port);
    EXPECT_FALSE(again.valid);  // the second answer is checked, not trusted
    EXPECT_EQ(again.error_kind, ErrorKind::blocked_target);
  }
}

}  // namespace
}  // namespace varnel::providers
