// The PostgreSQL provider against the real test server (scripts/services).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <thread>

#include "providers/postgres_provider.hpp"
#include "providers/provider_hub.hpp"
#include "support/provider_checks.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

using test_support::expect_refused;
using test_support::find_table;
using test_support::RefusedCall;
using test_support::row_ids;
using testing::PgAdmin;

// The password of kPasswordRole; the failing cases also put it into their URLs and pass it to
// expect_failed_check.
const char* const kPassword = "right-Pa55-word";
// The only role for which setup tries to add a password-checked pg_hba.conf line.
const char* const kPasswordRole = "varnel_prov_pw";

class PostgresProviderTest : public ::testing::Test {
 protected:
  // Creates the database and the role, grants the role CONNECT, and then tries the pg_hba.conf
  // change, recording whether it worked. Only after that does it fill the fixture database.
  // Without VARNEL_TEST_PG_URL it returns with base_ unset, which SetUp reads as "skip".
  static void SetUpTestSuite() {
    base_ = testing::env("VARNEL_TEST_PG_URL");
    if (!base_) return;
    db_ = testing::fixture_name("varnel_prov_");
    PgAdmin admin(*base_);
    admin.exec("DROP DATABASE IF EXISTS " + db_);
    admin.exec("CREATE DATABASE " + db_);
    admin.exec(std::string("DROP ROLE IF EXISTS ") + kPasswordRole);
    admin.exec(std::string("CREATE ROLE ") + kPasswordRole + " LOGIN PASSWORD '" + kPassword + "'");
    admin.exec("GRANT CONNECT ON DATABASE " + db_ + " TO " + kPasswordRole);
    // A false result drops the wrong-password case and skips restoring pg_hba.conf at teardown.
    password_auth_ = require_password_for_role(admin);

    // A second session connected to the new database, so the fixture tables are created there.
    PgAdmin fx(testing::pg_url(*base_, db_));
    // Serial ids 1 to 5 follow the insert order. Bob's created_at carries a +02 offset, his tags
    // include a comma and a NULL element, and chloé's avatar is an empty bytea. The ANALYZE at the
    // end fills planner statistics for the fresh tables.
    fx.exec(R"SQL(
CREATE TABLE users (
  id serial PRIMARY KEY, email text UNIQUE NOT NULL, name text,
  created_at timestamptz DEFAULT now(), balance numeric(40,10), big bigint, tags text[],
  profile jsonb, avatar bytea, active boolean DEFAULT true, score double precision, wait interval);
INSERT INTO users (email, name, created_at, balance, big, tags, profile, avatar, active, score, wait) VALUES
 ('ann@example.com', 'Ann Åström', '2024-05-01 10:00:00+00', 12.5, 1, '{a,b}', '{"plan":"pro","n":1}',
  '\x0102', true, 1.5, '1 day 2 hours'),
 ('bob@example.com', 'Bob', '2024-05-02 10:00:00+02', 12345678901234567890.0123456789, 9007199254740993,
  '{"x,y",NULL}', NULL, NULL, false, NULL, NULL),
 ('chloé@example.com', '陳大文', '2024-05-03 00:00:00+00', 0, -5, '{}', '[1,2]', '', true, -0.25, '-3 minutes'),
 ('dan_50%@example.com', 'Dan 50% off', '2024-05-04 00:00:00+00', 3, 0, NULL, '{}', NULL, true, 2, NULL),
 ('eve@example.com', NULL, '2024-05-05 00:00:00+00', NULL, NULL, NULL, NULL, NULL, true, NULL, NULL);
CREATE TABLE orders (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, user_id int REFERENCES users(id),
  total numeric(10,2), status text, placed_on date);
INSERT INTO orders (user_id, total, status, placed_on) VALUES
 (1, 10.00, 'paid', '2024-05-10'), (1, 20.50, 'paid', '2024-05-11'), (2, 7.25, 'new', '2024-05-12');
CREATE TABLE events (kind text, payload json, at timestamp);
INSERT INTO events VALUES ('dup', '{"a":1}', '2024-01-01 00:00:00'), ('dup', '{"a":1}', '2024-01-01 00:00:00'),
 ('one', NULL, NULL);
CREATE VIEW active_users AS SELECT id, email FROM users WHERE active;
CREATE TABLE "Weird ""Name""" (id int PRIMARY KEY, "select" text);
CREATE TABLE numbers (n int PRIMARY KEY);
INSERT INTO numbers SELECT generate_series(1, 1500);
-- Fast for a page read through the key's index, slow to count: 10 ms per row looked at.
CREATE FUNCTION nap(int) RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN PERFORM pg_sleep(0.01); RETURN true; END';
CREATE VIEW slow AS SELECT n AS id FROM numbers WHERE nap(n);
ANALYZE;
)SQL");
  }

  // Restores pg_hba.conf first. WITH (FORCE) ends sessions still connected to the fixture
  // database, such as pooled provider connections, so the drop can proceed.
  static void TearDownTestSuite() {
    if (!base_) return;
    PgAdmin admin(*base_);
    if (password_auth_) restore_hba(admin);
    admin.exec("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    admin.exec(std::string("DROP ROLE IF EXISTS ") + kPasswordRole);
  }

  void SetUp() override {
    if (!base_) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start)";
  }

  // The test server trusts every local login; one role of our own gets password checks so a
  // wrong password can be seen. The line is removed again at the end.
  static std::string hba_line() {
    return std::string("host all ") + kPasswordRole + " 127.0.0.1/32 scram-sha-256";
  }

  // Reads the file through pg_read_file, which needs server-side file rights. Any exception, such
  // as missing rights, gives false, and so does a file containing tabs or backslashes, since
  // write_hba's COPY text output would write those back escaped.
  static bool require_password_for_role(PgAdmin& admin) {
    try {
      std::string current = admin.value("SELECT pg_read_file(current_setting('hba_file'))");
      if (current.find('\t') != std::string::npos || current.find('\\') != std::string::npos)
        return false;
      // Prepended only if missing, so a leftover line from an earlier run is not added twice.
      if (current.find(hba_line()) == std::string::npos)
        write_hba(admin, hba_line() + "\n" + current);
      admin.exec("SELECT pg_reload_conf()");
      // pg_reload_conf only signals the server, so the pause gives the reload time before the
      // first password check.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Removes only the first occurrence of the line together with its newline; if the line is not
  // found, the file is left alone and no reload is sent.
  static void restore_hba(PgAdmin& admin) {
    std::string current = admin.value("SELECT pg_read_file(current_setting('hba_file'))");
    auto at = current.find(hba_line() + "\n");
    if (at == std::string::npos) return;
    current.erase(at, hba_line().size() + 1);
    write_hba(admin, current);
    admin.exec("SELECT pg_reload_conf()");
  }

  // Writes the content back through COPY ... TO the file: one row per line, with COPY ending each
  // row with a newline. Trailing newlines are stripped first so no blank lines pile up at the end.
  // The $varnel$ dollar quoting keeps quotes in the file from ending the literal.
  static void write_hba(PgAdmin& admin, std::string content) {
    while (!content.empty() && content.back() == '\n') content.pop_back();
    admin.exec("COPY (SELECT unnest(string_to_array($varnel$" + content +
               "$varnel$, E'\\n'))) TO '" + admin.value("SELECT current_setting('hba_file')") +
               "'");
  }

  // The URL of the fixture database; userinfo, such as "role:password", replaces the user of the
  // base URL when given.
  std::string url(const std::string& userinfo = {}) const {
    return testing::pg_url(*base_, db_, userinfo);
  }

  // Every provider in this suite is opened under the project label "project-1".
  std::unique_ptr<PostgresProvider> provider(ProviderHub& hub, const std::string& connection) {
    return hub.postgres(parse_postgres_url(connection), "project-1");
  }
  test_support::OpenProvider opener() {
    return [this](ProviderHub& hub) { return provider(hub, url()); };
  }

  static inline std::optional<std::string> base_;
  static inline std::string db_;
  static inline bool password_auth_ = false;
  ProviderHub hub_;
};

TEST_F(PostgresProviderTest, ConnectionTestsAnswerReadablyWithoutThePassword) {
  struct Case {
    std::string name;
    std::string connection;
    ErrorKind kind;
    std::string contains;
  };
  // Except for the wrong-password case, every case logs in as postgres; the test server trusts
  // local logins, so the password there is never what fails.
  std::vector<Case> cases = {
      {"unknown database",
       testing::pg_url(*base_, "no_such_db_here", "postgres:" + std::string(kPassword)),
       ErrorKind::no_database, "\"no_such_db_here\" does not exist"},
      {"refused port", "postgres://postgres:" + std::string(kPassword) + "@127.0.0.1:1/postgres",
       ErrorKind::refused, "Connection refused"},
      {"unknown host",
       "postgres://postgres:" + std::string(kPassword) + "@no-such-host.invalid/postgres",
       ErrorKind::unknown_host, "no-such-host.invalid"},
      {"TLS required but not offered",
       url("postgres:" + std::string(kPassword)) + "?sslmode=require", ErrorKind::tls,
       "does not offer"},
  };
  // Without the pg_hba.conf line there is no password check, so a wrong password could not fail.
  if (!password_auth_) {
    std::cerr << "note: the server's pg_hba.conf could not be changed; the wrong-password case is "
                 "left out\n";
  } else {
    cases.push_back({"wrong password", url(std::string(kPasswordRole) + ":not-" + kPassword),
                     ErrorKind::auth_failed, "check the user name and password"});
  }
  for (const auto& c : cases) {
    auto check = provider(hub_, c.connection)->test_connection();
    test_support::expect_failed_check(check, c.name, c.kind, c.contains, kPassword);
    // Beyond leaving out the password, the error text must not repeat the whole connection URL.
    EXPECT_EQ(check.error.find(c.connection), std::string::npos) << c.name;
  }
  auto ok = provider(hub_, url())->test_connection();
  EXPECT_TRUE(ok.valid) << ok.error;
  // The server_version must start with "15", so this suite expects a PostgreSQL 15 test server.
  EXPECT_EQ(ok.server_version.substr(0, 2), "15");
  // The right password for the role must pass, which shows the added pg_hba.conf line accepts
  // correct logins.
  if (password_auth_) {
    EXPECT_TRUE(
        provider(hub_, url(std::string(kPasswordRole) + ":" + kPassword))->test_connection().valid);
  }
}

TEST_F(PostgresProviderTest, NetworkPolicyStopsTheConnectionBeforeItIsMade) {
  ProviderSettings settings;
  settings.network.allow_loopback = false;
  ProviderHub strict(settings);
  auto check = provider(strict, url())->test_connection();
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.error_kind, ErrorKind::blocked_target);

  ProviderSettings own;
  // Pretend the database is this server: its host:port from the test URL.
  const std::string& base = *base_;
  const auto at = base.find('@') + 1;
  own.network.own_endpoints = {base.substr(at, base.find('/', at) - at)};
  ProviderHub self(own);
  // Listing the test server's own host:port as one of this server's endpoints makes the hub block
  // it before connecting.
  EXPECT_EQ(provider(self, url())->test_connection().error_kind, ErrorKind::blocked_target);
}

TEST_F(PostgresProviderTest, ListsDatabasesTablesAndColumnsFromTheCatalogue) {
  auto p = provider(hub_, url());
  auto dbs = p->list_databases();
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), db_), dbs.end());
  // template0 is left out even though the server always has it.
  EXPECT_EQ(std::find(dbs.begin(), dbs.end(), "template0"), dbs.end());

  auto tables = p->list_tables();
  auto find = [&](const std::string& name) { return find_table(tables, name); };
  ASSERT_TRUE(find("users"));
  EXPECT_EQ(find("users")->type, "BASE TABLE");
  // Tables report a row_count (5 and 1500 here), while the view reports none.
  EXPECT_EQ(find("users")->row_count, 5);
  EXPECT_EQ(find("numbers")->row_count, 1500);
  ASSERT_TRUE(find("active_users"));
  EXPECT_EQ(find("active_users")->type, "VIEW");
  EXPECT_FALSE(find("active_users")->row_count);
  EXPECT_TRUE(find("Weird \"Name\""));

  auto users = p->columns("users");
  ASSERT_EQ(users.size(), 12u);
  EXPECT_EQ(users[0].name, "id");
  EXPECT_TRUE(users[0].primary_key);
  EXPECT_FALSE(users[0].nullable);
  EXPECT_EQ(users[0].data_type, "integer");
  // A serial column shows its nextval(...) sequence default.
  EXPECT_NE(users[0].default_value.value_or("").find("nextval"), std::string::npos);
  EXPECT_EQ(users[6].name, "tags");
  // Arrays report data_type "ARRAY", with the element type in udt_name written as "text[]".
  EXPECT_EQ(users[6].data_type, "ARRAY");
  EXPECT_EQ(users[6].udt_name, "text[]");
  EXPECT_EQ(users[1].nullable, false);
  EXPECT_EQ(users[2].nullable, true);
  auto orders = p->columns("orders");
  // An identity column has no stored default, so default_value spells out "generated always as
  // identity"; the JSON form writes nullable as "NO".
  EXPECT_EQ(orders[0].default_value, "generated always as identity");
  EXPECT_EQ(boost::json::value_from(orders[0]).as_object().at("is_nullable"), "NO");
  // A schema-qualified name finds the same table.
  EXPECT_EQ(p->columns("public.users").size(), 12u);

  auto stats = p->stats();
  EXPECT_EQ(stats.database, db_);
  EXPECT_GE(stats.table_count, 5);
  EXPECT_GE(stats.view_count, 2);
  EXPECT_GT(stats.size_bytes.value_or(0), 0);

  auto fks = p->foreign_keys();
  ASSERT_EQ(fks.size(), 1u);
  EXPECT_EQ(fks[0].table, "orders");
  EXPECT_EQ(fks[0].columns, std::vector<std::string>{"user_id"});
  EXPECT_EQ(fks[0].referenced_table, "users");
  EXPECT_EQ(fks[0].referenced_columns, std::vector<std::string>{"id"});
}

TEST_F(PostgresProviderTest, PagesSortAndSearchWithEscapedPatterns) {
  auto p = provider(hub_, url());
  const test_support::PageCase cases[] = {
      {"first page by key", 2, 0, "", "", "", {}, {1, 2}, 5},
      {"last page", 2, 4, "", "", "", {}, {5}, 5},
      {"past the end", 2, 10, "", "", "", {}, {}, 5},
      {"text descending, nulls last", 10, 0, "name", "desc", "", {}, {3, 4, 2, 1, 5}, 5},
      {"text ascending, nulls last", 10, 0, "name", "asc", "", {}, {1, 2, 4, 3, 5}, 5},
      {"offset into a sort", 2, 1, "email", "desc", "", {}, {4, 3}, 5},
      {"search every column", 10, 0, "", "", "ann", {}, {1}, 1},
      {"percent is literal", 10, 0, "", "", "%", {}, {4}, 1},
      {"underscore is literal", 10, 0, "", "", "_", {}, {4}, 1},
      // Unescaped, "\x" would mean "x" and match every e-mail ("example"); escaped it only
      // matches the bytea texts "\x0102" and "\x".
      {"backslash is literal", 10, 0, "", "", "\\x", {}, {1, 3}, 2},
      {"quote is only text", 10, 0, "", "", "'; DROP TABLE users; --", {}, {}, 0},
      {"case-insensitive in chosen columns", 2, 0, "", "", "EXAMPLE", {"email", "name"}, {1, 2}, 5},
      {"only the chosen column", 10, 0, "", "", "example.com", {"name"}, {}, 0},
      {"inside json", 10, 0, "", "", "pro", {"profile"}, {1}, 1},
      {"unicode", 10, 0, "", "", "大文", {}, {3}, 1},
  };
  for (const auto& c : cases) {
    auto page = p->rows(test_support::page_request("users", c));
    EXPECT_EQ(row_ids(page), c.want) << c.name;
    EXPECT_EQ(page.count, c.count) << c.name;
    // These small filtered reads are counted exactly, never estimated.
    EXPECT_FALSE(page.count_is_estimate) << c.name;
  }
  // Tables without a key page by physical position; views by their first column.
  RowsRequest events;
  events.table = "events";
  events.limit = 2;
  auto e1 = p->rows(events);
  events.offset = 2;
  auto e2 = p->rows(events);
  EXPECT_EQ(e1.rows.size() + e2.rows.size(), 3u);
  EXPECT_EQ(e1.count, 3);
  // Ids descending from the view, with Bob (id 2, inactive) filtered out, give 5, 4, 3, 1.
  RowsRequest view;
  view.table = "active_users";
  view.order_dir = "desc";
  view.order_by = "id";
  EXPECT_EQ(row_ids(p->rows(view)), (std::vector<std::int64_t>{5, 4, 3, 1}));
}

TEST_F(PostgresProviderTest, ValuesComeBackInTheDocumentedForms) {
  auto p = provider(hub_, url());
  RowsRequest r;
  r.table = "users";
  r.limit = 3;
  auto page = p->rows(r);
  ASSERT_EQ(page.rows.size(), 3u);
  const auto& ann = page.rows[0].as_object();
  EXPECT_EQ(ann.at("name"), "Ann Åström");
  // timestamptz comes back as ISO 8601 with an offset, normalised to UTC; Bob's 10:00+02 becomes
  // 08:00+00:00.
  EXPECT_EQ(ann.at("created_at"), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(ann.at("balance"), 12.5);
  EXPECT_EQ(ann.at("big"), 1);
  EXPECT_EQ(ann.at("tags"), boost::json::parse(R"(["a","b"])"));
  EXPECT_EQ(ann.at("profile"), boost::json::parse(R"({"n":1,"plan":"pro"})"));
  // bytea comes back in the server's hex text form, "\x" followed by the hex digits.
  EXPECT_EQ(ann.at("avatar"), "\\x0102");
  EXPECT_EQ(ann.at("active"), true);
  EXPECT_EQ(ann.at("score"), 1.5);
  // Intervals come back in ISO 8601 form: '1 day 2 hours' becomes P1DT2H, and '-3 minutes' becomes
  // PT-3M.
  EXPECT_EQ(ann.at("wait"), "P1DT2H");
  const auto& bob = page.rows[1].as_object();
  EXPECT_EQ(bob.at("balance"), "12345678901234567890.0123456789");  // beyond a double
  EXPECT_EQ(bob.at("big"), "9007199254740993");                     // beyond 2^53
  EXPECT_EQ(bob.at("created_at"), "2024-05-02T08:00:00+00:00");     // always UTC
  // Array elements keep their commas and nulls as JSON strings and nulls.
  EXPECT_EQ(bob.at("tags"), boost::json::parse(R"(["x,y",null])"));
  EXPECT_TRUE(bob.at("profile").is_null());
  EXPECT_TRUE(bob.at("score").is_null());
  const auto& chloe = page.rows[2].as_object();
  EXPECT_EQ(chloe.at("name"), "陳大文");
  EXPECT_EQ(chloe.at("tags"), boost::json::array{});
  EXPECT_EQ(chloe.at("profile"), boost::json::parse("[1,2]"));
  EXPECT_EQ(chloe.at("wait"), "PT-3M");
  EXPECT_EQ(page.columns.front(), "id");
  // Keys keep the table's column order.
  EXPECT_EQ(ann.begin()->key(), "id");
  EXPECT_EQ((ann.end() - 1)->key(), "wait");
}

TEST_F(PostgresProviderTest, InsertUpdateDeleteRoundTrip) {
  auto p = provider(hub_, url());
  // The explicit null for the GENERATED ALWAYS id is accepted and the column fills itself. total,
  // given as the string "19.99", comes back as a number.
  auto order = p->insert_row(
      "orders",
      boost::json::parse(
          R"({"id":null,"user_id":3,"total":"19.99","status":"new","placed_on":"2024-06-01"})")
          .as_object());
  EXPECT_GT(order.at("id").as_int64(), 3);  // the identity column filled itself
  EXPECT_EQ(order.at("total"), 19.99);
  EXPECT_EQ(order.at("placed_on"), "2024-06-01");

  auto user = p->insert_row(
      "users",
      boost::json::parse(
          R"({"email":"new@example.com","name":"Nïew","tags":["p","q,r"],"profile":{"k":[1,2]},"balance":0.5})")
          .as_object());
  const auto id = user.at("id").as_int64();
  EXPECT_EQ(user.at("tags"), boost::json::parse(R"(["p","q,r"])"));
  EXPECT_EQ(user.at("profile"), boost::json::parse(R"({"k":[1,2]})"));
  // active was left out of the insert, so the column default true applies.
  EXPECT_EQ(user.at("active"), true);  // default kept

  auto updated = p->update_row("users", {{"id", id}},
                               boost::json::parse(R"({"name":"Renamed","tags":[]})").as_object());
  EXPECT_EQ(updated.at("name"), "Renamed");
  EXPECT_EQ(updated.at("tags"), boost::json::array{});
  // Columns not named in the update keep their values.
  EXPECT_EQ(updated.at("email"), "new@example.com");
  // A key given as text is cast to the column's type (safe-delete sends keys as text).
  EXPECT_EQ(p->update_row("users", {{"id", std::to_string(id)}}, {{"name", "Again"}}).at("name"),
            "Again");

  auto removed = p->delete_row("users", {{"id", id}});
  EXPECT_EQ(removed.at("email"), "new@example.com");
  RowsRequest r;
  r.table = "users";
  r.search = "new@example.com";
  EXPECT_EQ(p->rows(r).count, 0);
  // Removes the inserted order so it does not stay behind in the shared fixture.
  p->delete_row("orders", {{"id", order.at("id")}});
}

TEST_F(PostgresProviderTest, WritesTouchExactlyOneRowOrNothing) {
  auto p = provider(hub_, url());
  const RefusedCall cases[] = {
      {"update matching two rows",
       [&] {
         p->update_row("orders", {{"user_id", 1}}, {{"status", "x"}});
       },
       ErrorKind::conflict},
      {"delete matching two rows",
       [&] {
         p->delete_row("events", {{"kind", "dup"}});
       },
       ErrorKind::conflict},
      {"update of a missing row",
       [&] {
         p->update_row("users", {{"id", 999}}, {{"name", "x"}});
       },
       ErrorKind::not_found},
      {"delete of a missing row",
       [&] {
         p->delete_row("users", {{"id", 999}});
       },
       ErrorKind::not_found},
      {"update without a key",
       [&] {
         // An empty key would match every row, and is refused as invalid_request.
         p->update_row("users", {}, {{"name", "x"}});
       },
       ErrorKind::invalid_request},
      {"only a generated column",
       [&] {
         // The only change names the GENERATED ALWAYS identity column, which cannot be set, so
         // nothing is left to update.
         p->update_row("orders", {{"id", 1}}, {{"id", 77}});
       },
       ErrorKind::invalid_request},
      {"not null violated",
       [&] {
         p->insert_row("users", {{"email", nullptr}});
       },
       ErrorKind::invalid_request},
      {"duplicate key",
       [&] {
         p->insert_row("users", {{"email", "ann@example.com"}});
       },
       ErrorKind::conflict},
      {"missing foreign row",
       [&] {
         p->insert_row("orders", {{"user_id", 999}});
       },
       ErrorKind::conflict},
      {"bad value for the type",
       [&] {
         p->insert_row("orders", {{"total", "lots"}});
       },
       ErrorKind::invalid_request},
      {"value too long is refused, not cut",
       [&] {
         // numeric(10,2) leaves 8 digits before the point, and 123456789012.5 has 12, so the value
         // overflows and the update must be refused rather than rounded or cut.
         p->update_row("orders", {{"id", 1}}, {{"total", "123456789012.5"}});
       },
       ErrorKind::invalid_request},
  };
  expect_refused(cases);
  // The refused update changed nothing.
  EXPECT_EQ(test_support::matching_rows(*p, "orders", "x", "status"), 0);
  EXPECT_EQ(test_support::matching_rows(*p, "events", "dup", "kind"), 2);
}

TEST_F(PostgresProviderTest, MatchingReadsTogetherAnswerEachReadOnItsOwn) {
  // Counting the slow view runs out of a short count budget; the counts after it stay exact.
  testing::PgAdmin(url()).exec(
      "CREATE OR REPLACE VIEW slow_parity AS SELECT n % 2 AS parity, n FROM numbers WHERE nap(n)");
  ProviderSettings settings;
  // nap sleeps 10 ms per row looked at, so counting slow_parity's 1500 rows would take about 15 s,
  // far past this 100 ms count budget.
  settings.budget.count = std::chrono::milliseconds(100);
  ProviderHub hub(settings);
  auto p = provider(hub, url());
  struct Case {
    const char* name;
    MatchRequest request;
    std::size_t rows;
    std::int64_t count;  // the least count when estimated
    bool estimate;
    std::optional<ErrorKind> refusal;
  };
  // A MatchRequest gives, in order: table, match, order column, descending flag and limit. The
  // orders case asks for 1 row of user 1's two orders, newest first. The events case asks for 5
  // but only 2 rows match, so no count query is needed. The numbers case comes right after two
  // refusals and must still succeed.
  const std::vector<Case> cases = {
      {"a full page is counted", {"orders", {{"user_id", 1}}, "placed_on", true, 1}, 1, 2, false, {}},
      {"a slow count is estimated", {"slow_parity", {{"parity", 0}}, "", false, 3}, 3, 3, true, {}},
      {"a key the column cannot hold",
       {"orders", {{"user_id", "ann"}}, "", false, 5}, 0, 0, false, ErrorKind::invalid_request},
      {"a missing table", {"no_such_table", {{"id", 1}}, "", false, 5}, 0, 0, false,
       ErrorKind::not_found},
      {"read after a refused one", {"numbers", {{"n", 7}}, "", false, 1}, 1, 1, false, {}},
      {"a short page needs no count", {"events", {{"kind", "dup"}}, "", false, 5}, 2, 2, false, {}},
  };
  std::vector<MatchRequest> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  // First from the catalogue, then from the connection's cached entries.
  for (const char* round : {"fresh", "cached"}) {
    // The same request list is sent twice; both rounds must give the same outcomes, in request
    // order.
    const auto outcomes = p->matching_rows(requests);
    ASSERT_EQ(outcomes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const MatchOutcome& got = outcomes[i];
      const std::string label = std::string(round) + ": " + c.name;
      // A case either has a refusal of the expected kind and no page, or has a page and no
      // refusal.
      ASSERT_EQ(got.refusal.has_value(), c.refusal.has_value()) << label;
      if (c.refusal) {
        EXPECT_EQ(got.refusal->kind(), *c.refusal) << label;
        continue;
      }
      EXPECT_EQ(got.page.rows.size(), c.rows) << label;
      EXPECT_EQ(got.page.count_is_estimate, c.estimate) << label;
      if (c.estimate) {
        // An estimated count may be higher than the true number, so only a lower bound is checked.
        EXPECT_GE(got.page.count, c.count) << label;
      } else {
        EXPECT_EQ(got.page.count, c.count) << label;
      }
    }
    EXPECT_EQ(outcomes[0].page.rows[0].at("placed_on"), "2024-05-11") << round;  // newest first
  }
  // find_rows with limit 1 looks a row up by a non-key column.
  EXPECT_EQ(p->find_rows("users", {{"email", "bob@example.com"}}, 1)[0].at("name"), "Bob");
}

TEST_F(PostgresProviderTest, HostileNamesAreRefusedOrQuotedNeverRun) {
  auto p = provider(hub_, url());
  // Every name must be refused as not_found. "USERS" fails because names are matched exactly
  // against the catalogue without case folding, and 70 characters is longer than the 63 bytes a
  // PostgreSQL identifier can hold.
  const std::vector<std::string> hostile = {"users; DROP TABLE users", "users\" WHERE 1=1 --",
                                            "pg_sleep(10)", "USERS", std::string(70, 'u')};
  for (const auto& table : hostile) {
    RowsRequest r;
    r.table = table;
    expect_refused({"table " + table, [&] { p->rows(r); }, ErrorKind::not_found});
  }
  test_support::expect_hostile_columns_refused(*p, "email\" text, \"x");
  // A match column that is really an expression is not a column of users, so the delete is refused
  // before anything runs.
  const auto delete_by_hostile_column = [&] { p->delete_row("users", {{"1=1 OR id", 1}}); };
  expect_refused({"match column", delete_by_hostile_column, ErrorKind::not_found});

  // Odd but real names work once the catalogue knows them.
  auto weird = p->insert_row("Weird \"Name\"", {{"id", 1}, {"select", "ok"}});
  EXPECT_EQ(weird.at("select"), "ok");
  RowsRequest r;
  r.table = "Weird \"Name\"";
  r.order_by = "select";
  EXPECT_EQ(p->rows(r).rows.size(), 1u);

  auto tables = p->list_tables();
  EXPECT_TRUE(std::any_of(tables.begin(), tables.end(),
                          [](const TableInfo& t) { return t.name == "users"; }));
}

TEST_F(PostgresProviderTest, RunsSqlAsWrittenWithLimitsAndReadableErrors) {
  auto p = provider(hub_, url());
  auto big = p->run_sql("SELECT n FROM numbers ORDER BY n");
  EXPECT_EQ(big.at("success"), true);
  EXPECT_EQ(big.at("rows").as_array().size(), 1000u);
  EXPECT_EQ(big.at("row_count"), 1500);
  EXPECT_EQ(big.at("truncated"), true);
  EXPECT_EQ(big.at("command"), "SELECT");
  // Field types use the server's internal type names, such as int4 for int.
  EXPECT_EQ(big.at("fields"), boost::json::parse(R"([{"name":"n","type":"int4"}])"));

  auto multi = p->run_sql("SELECT 1 AS a; UPDATE numbers SET n = n WHERE n <= 3; SELECT 'x' AS b");
  ASSERT_EQ(multi.at("results").as_array().size(), 3u);
  EXPECT_EQ(multi.at("rows"), boost::json::parse(R"([{"b":"x"}])"));
  EXPECT_EQ(multi.at("results").as_array()[1].as_object().at("command"), "UPDATE");
  // For an UPDATE the result reports row_count, and n <= 3 matches 3 rows.
  EXPECT_EQ(multi.at("results").as_array()[1].as_object().at("row_count"), 3);

  auto syntax = p->run_sql("SELEC 1");
  EXPECT_EQ(syntax.at("success"), false);
  EXPECT_NE(std::string(syntax.at("error").as_string()).find("syntax error"), std::string::npos);
  // position is the 1-based character where the error starts, and 42601 is the SQLSTATE for a
  // syntax error.
  EXPECT_EQ(syntax.at("position"), 1);
  EXPECT_EQ(syntax.at("sqlstate"), "42601");

  // An open transaction or session state never outlives the call.
  p->run_sql("BEGIN; INSERT INTO numbers VALUES (99999)");
  EXPECT_EQ(p->run_sql("SELECT count(*) AS c FROM numbers WHERE n = 99999").at("rows"),
            boost::json::parse(R"([{"c":0}])"));
  // If the search_path change outlived the call, unqualified users would no longer be found; the
  // next call must still succeed.
  p->run_sql("SET search_path = nowhere");
  EXPECT_EQ(p->run_sql("SELECT count(*) AS c FROM users").at("success"), true);

  // A three-second sleep is the statement expected to run past the statement time limit.
  test_support::expect_statement_time_limit(opener(), "SELECT pg_sleep(3)");
}

TEST_F(PostgresProviderTest, CountFallsBackToThePlannerEstimateWhenSlow) {
  const auto page = test_support::expect_slow_count_estimated(opener());
  // Beyond being estimated, the count must also stay at or below 100000.
  EXPECT_LE(page.count, 100000);
}

TEST_F(PostgresProviderTest, HugeUnfilteredTablesAnswerTheEstimateWithoutCounting) {
  test_support::expect_huge_tables_answer_the_estimate(opener());
}

TEST_F(PostgresProviderTest, ConnectionsArePooledPerProjectAndSafeUnderConcurrency) {
  auto p = provider(hub_, url());
  auto pid = [&] {
    return p->run_sql("SELECT pg_backend_pid() AS pid").at("rows").as_array()[0].at("pid");
  };
  EXPECT_EQ(pid(), pid());  // the same connection serves both calls

  // After the concurrent page reads, none has failed, at most 4 connections are open, and at least
  // one connection has been reused.
  EXPECT_EQ(test_support::failed_concurrent_pages(hub_, opener()), 0);
  EXPECT_LE(hub_.stats().postgres.open, 4u);
  EXPECT_GT(hub_.stats().postgres.reused, 0u);
}

}  // namespace
}  // namespace varnel::providers
