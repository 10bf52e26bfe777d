// Two whole servers in one process keep their own request limits and their own connection
// pools: nothing one counts or opens is seen, reused or closed by the other.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/in_process_server.hpp"
#include "support/server_process.hpp"

namespace varnel::test_support {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

int send_code(const InProcessServer& server, const std::string& email) {
  return static_cast<int>(
      server.call("send-auth-otp", json::serialize(json::object{{"email", email}})).status);
}

TEST(TwoServersTest, EachServerCountsItsOwnLimits) {
  InProcessServer a;
  InProcessServer b;
  // One code a minute per address: the second request to A is refused ...
  EXPECT_EQ(send_code(a, "ada@example.com"), 200);
  EXPECT_EQ(send_code(a, "ada@example.com"), 429);
  // ... while B has not seen the address yet.
  EXPECT_EQ(send_code(b, "ada@example.com"), 200);
  EXPECT_EQ(send_code(b, "ada@example.com"), 429);
}

// Sessions on the test PostgreSQL server connected to `database`.
int sessions_on(const std::string& admin_url, const std::string& database) {
  PGconn* conn = PQconnectdb(admin_url.c_str());
  const char* params[] = {database.c_str()};
  PGresult* r = PQexecParams(
      conn, "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
      1, nullptr, params, nullptr, nullptr, 0);
  const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  PQfinish(conn);
  return n;
}

class ProjectOnServer {
 public:
  ProjectOnServer(InProcessServer& server, const std::string& database_url)
      : server_(server), session_(server.sign_up("owner@example.com")) {
    const auto created = server_.call(
        "project-secure",
        json::serialize(json::object{{"action", "create-project"},
                                     {"payload",
                                      {{"name", "Shop"},
                                       {"db_provider", "custom_postgres"},
                                       {"credentials", {{"connection_string", database_url}}}}}}),
        session_.access_token);
    EXPECT_EQ(created.status, 200) << created.body;
    id_ = json::value_to<std::string>(json::parse(created.body).at("project").at("id"));
  }

  // The PostgreSQL session that answers a statement of this project.
  std::int64_t backend_pid() {
    const auto r = server_.call(
        "project-proxy",
        json::serialize(json::object{{"project_id", id_},
                                     {"action", "query-exec"},
                                     {"payload", {{"sql", "SELECT pg_backend_pid() AS pid"}}}}),
        session_.access_token);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("rows").at(0).at("pid").to_number<std::int64_t>();
  }

 private:
  InProcessServer& server_;
  Session session_;
  std::string id_;
};

TEST(TwoServersTest, EachServerOwnsItsPoolsAndClosesThemWhenItGoes) {
  const auto admin = TestDatabase::admin_url();
  if (!admin) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  TestDatabase db_a;
  TestDatabase db_b;
  auto a = std::make_unique<InProcessServer>();
  InProcessServer b;
  ProjectOnServer on_a(*a, db_a.url());
  ProjectOnServer on_b(b, db_b.url());

  // Each statement goes through a pooled connection that stays open for the next one.
  EXPECT_EQ(on_a.backend_pid(), on_a.backend_pid());
  const std::int64_t b_pid = on_b.backend_pid();
  EXPECT_GE(sessions_on(*admin, db_a.name()), 1);
  EXPECT_GE(sessions_on(*admin, db_b.name()), 1);

  // A goes away with its connections; B keeps its own and answers on the same one.
  a.reset();
  int left = -1;
  for (int i = 0; i < 250 && left != 0; ++i) {
    left = sessions_on(*admin, db_a.name());
    if (left != 0) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(on_b.backend_pid(), b_pid);
}

}  // namespace
}  // namespace varnel::test_support
