// The MySQL/MariaDB provider against the real test server (scripts/services).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "providers/mysql_provider.hpp"
#include "providers/provider_hub.hpp"
#include "support/provider_checks.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

using test_support::expect_refused;
using test_support::find_table;
using test_support::RefusedCall;
using test_support::row_ids;
using testing::MyAdmin;

// The one password given to both MySQL test accounts; every connection-test case also hands it to
// expect_failed_check alongside the case's expectations.
const char* const kPassword = "right-My5ql-word";

// One database and two accounts are made once per suite and shared by every test, while gtest
// builds a fresh fixture object, and so a fresh hub_, for each test.
class MysqlProviderTest : public ::testing::Test {
 protected:
  // The steps run in a fixed order: fresh names, the database, both accounts, the full grant, then
  // the tables as root, and last the read-only grant. Without VARNEL_TEST_MYSQL_URL it returns at
  // once and leaves db_ empty, which SetUp and TearDownTestSuite both read as "skip".
  static void SetUpTestSuite() {
    auto url = testing::env("VARNEL_TEST_MYSQL_URL");
    if (!url) return;
    root_ = parse_mysql_url(*url);
    db_ = testing::fixture_name("varnel_prov_");
    user_ = testing::fixture_name("vp_");
    MyAdmin admin(root_.host, root_.port, root_.user);
    // Dropping before creating lets setup succeed even if a database of the same name is still
    // there.
    admin.exec("DROP DATABASE IF EXISTS " + db_);
    admin.exec("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4");
    for (const char* suffix : {"", "_ro"}) {
      admin.exec("DROP USER IF EXISTS '" + user_ + suffix + "'@'127.0.0.1'");
      admin.exec("CREATE USER '" + user_ + suffix + "'@'127.0.0.1' IDENTIFIED BY '" + kPassword +
                 "'");
    }
    admin.exec("GRANT ALL ON " + db_ + ".* TO '" + user_ + "'@'127.0.0.1'");
    // A second admin session opened on db_ itself, so the unqualified CREATE TABLE statements
    // below land in the fixture database.
    MyAdmin fx(root_.host, root_.port, root_.user, db_);
    // Rows are inserted in this order, so AUTO_INCREMENT gives ann..eve ids 1 to 5, which the page
    // and value tests rely on. Bob's balance has more digits than a double holds, and his big is
    // 2^53 + 1. events has no key and two identical 'dup' rows, and seq_1_to_1500 is MariaDB's
    // sequence table yielding 1 to 1500.
    fx.exec(R"SQL(
CREATE TABLE users (
  id INT AUTO_INCREMENT PRIMARY KEY, email VARCHAR(120) NOT NULL UNIQUE, name VARCHAR(80) NULL,
  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, balance DECIMAL(40,10) NULL,
  big BIGINT UNSIGNED NULL, profile JSON NULL, avatar BLOB NULL, active TINYINT(1) NOT NULL DEFAULT 1,
  score DOUBLE NULL) ENGINE=InnoDB;
INSERT INTO users (email, name, created_at, balance, big, profile, avatar, active, score) VALUES
 ('ann@example.com', 'Ann Åström', '2024-05-01 10:00:00', 12.5, 1, '{"plan":"pro","n":1}', X'0102', 1, 1.5),
 ('bob@example.com', 'Bob', '2024-05-02 10:00:00', 12345678901234567890.0123456789, 9007199254740993, NULL, NULL, 0, NULL),
 ('chloé@example.com', '陳大文', '2024-05-03 00:00:00', 0, 5, '[1,2]', X'', 1, -0.25),
 ('dan_50%@example.com', 'Dan 50% off', '2024-05-04 00:00:00', 3, 0, '{}', NULL, 1, 2),
 ('eve@example.com', NULL, '2024-05-05 00:00:00', NULL, NULL, NULL, NULL, 1, NULL);
CREATE TABLE orders (
  id INT AUTO_INCREMENT PRIMARY KEY, user_id INT NULL, total DECIMAL(10,2), status VARCHAR(20), placed_on DATE,
  FOREIGN KEY (user_id) REFERENCES users(id)) ENGINE=InnoDB;
INSERT INTO orders (user_id, total, status, placed_on) VALUES
 (1, 10.00, 'paid', '2024-05-10'), (1, 20.50, 'paid', '2024-05-11'), (2, 7.25, 'new', '2024-05-12');
CREATE TABLE events (kind VARCHAR(20), payload JSON, at DATETIME) ENGINE=InnoDB;
INSERT INTO events VALUES ('dup', '{"a":1}', '2024-01-01 00:00:00'), ('dup', '{"a":1}', '2024-01-01 00:00:00'),
 ('one', NULL, NULL);
CREATE VIEW active_users AS SELECT id, email FROM users WHERE active = 1;
CREATE TABLE `Weird ``Name``` (id INT PRIMARY KEY, `select` TEXT) ENGINE=InnoDB;
CREATE TABLE numbers (n INT PRIMARY KEY) ENGINE=InnoDB;
INSERT INTO numbers SELECT seq FROM seq_1_to_1500;
CREATE VIEW slow AS SELECT n AS id FROM numbers WHERE SLEEP(0.01) = 0;
ANALYZE TABLE users, orders, events, numbers;
)SQL");
    // Issued after the fixture script, so the users table exists when the table-level grant names
    // it; _ro gets nothing else.
    admin.exec("GRANT SELECT ON " + db_ + ".users TO '" + user_ + "_ro'@'127.0.0.1'");
  }

  // An empty db_ means setup returned early, so there is nothing to drop.
  static void TearDownTestSuite() {
    if (db_.empty()) return;
    MyAdmin admin(root_.host, root_.port, root_.user);
    admin.exec("DROP DATABASE IF EXISTS " + db_);
    for (const char* suffix : {"", "_ro"})
      admin.exec("DROP USER IF EXISTS '" + user_ + suffix + "'@'127.0.0.1'");
  }

  void SetUp() override {
    if (db_.empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set (scripts/services start)";
  }

  // Builds a config for the fixture database; the suffix picks the account ("" for full rights,
  // "_ro" for SELECT on users only), and the password can be replaced to provoke an authentication
  // failure.
  MysqlConfig config(const std::string& user_suffix = "",
                     const std::string& password = kPassword) const {
    MysqlConfig c;
    c.host = root_.host;
    c.port = root_.port;
    c.user = user_ + user_suffix;
    c.password = password;
    c.database = db_;
    return c;
  }

  // Every provider in this suite is opened with the same project label "project-m".
  std::unique_ptr<MysqlProvider> provider(ProviderHub& hub, const MysqlConfig& c) {
    return hub.mysql(c, "project-m");
  }
  std::unique_ptr<MysqlProvider> provider() { return provider(hub_, config()); }
  // Shared helpers receive this factory so they can open providers on hubs they build with their
  // own settings.
  test_support::OpenProvider opener() {
    return [this](ProviderHub& hub) { return provider(hub, config()); };
  }

  static inline MysqlConfig root_;
  static inline std::string db_;
  static inline std::string user_;
  ProviderHub hub_;
};

TEST_F(MysqlProviderTest, ConnectionTestsAnswerReadablyWithoutThePassword) {
  struct Case {
    std::string name;
    MysqlConfig config;
    ErrorKind kind;
    std::string contains;
  };
  // Copies the working default config and applies one change, so each case differs from a config
  // that connects in exactly one field.
  auto with = [&](std::function<void(MysqlConfig&)> change) {
    MysqlConfig c = config();
    change(c);
    return c;
  };
  // Port 1 gives a refused connection, and the .invalid top-level domain never resolves. Both the
  // wrong password and the unknown user must come back as auth_failed.
  const Case cases[] = {
      {"wrong password", config("", std::string("not-") + kPassword), ErrorKind::auth_failed,
       "check the user name"},
      {"unknown user", with([](MysqlConfig& c) { c.user = "nobody_here"; }), ErrorKind::auth_failed,
       "Authentication"},
      {"unknown database", with([](MysqlConfig& c) { c.database = "no_such_db"; }),
       ErrorKind::no_database, "\"no_such_db\" does not exist"},
      {"refused port", with([](MysqlConfig& c) { c.port = 1; }), ErrorKind::refused,
       "Connection refused"},
      {"unknown host", with([](MysqlConfig& c) { c.host = "no-such-host.invalid"; }),
       ErrorKind::unknown_host, "no-such-host.invalid"},
      {"TLS required but not offered", with([](MysqlConfig& c) { c.tls = TlsMode::required; }),
       ErrorKind::tls, "TLS"},
  };
  for (const auto& c : cases) {
    test_support::expect_failed_check(provider(hub_, c.config)->test_connection(), c.name, c.kind,
                                      c.contains, kPassword);
  }
  // The server_version check below also means this suite expects the test server to be MariaDB.
  auto ok = provider()->test_connection();  // TLS "preferred" falls back on a server without it
  EXPECT_TRUE(ok.valid) << ok.error;
  EXPECT_NE(ok.server_version.find("MariaDB"), std::string::npos);

  ProviderSettings strict;
  strict.network.allow_loopback = false;
  ProviderHub hub(strict);
  EXPECT_EQ(provider(hub, config())->test_connection().error_kind, ErrorKind::blocked_target);
}

TEST_F(MysqlProviderTest, LoadDataLocalIsNeverAllowed) {
  // A server may ask the client for a local file; the client must refuse to send any.
  auto p = provider();
  // The statement must fail as a whole, and the count below then proves that events still holds
  // exactly its three fixture rows.
  auto answer = p->run_sql("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE events");
  EXPECT_EQ(answer.at("success"), false);
  EXPECT_EQ(p->run_sql("SELECT COUNT(*) AS c FROM events").at("rows"),
            boost::json::parse(R"([{"c":3}])"));
}

TEST_F(MysqlProviderTest, ListsDatabasesTablesAndColumns) {
  auto p = provider();
  auto dbs = p->list_databases();
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), db_), dbs.end());
  // System schemas are left out of list_databases even though the root-created server has them.
  for (const char* system : {"mysql", "information_schema", "performance_schema", "sys"}) {
    EXPECT_EQ(std::find(dbs.begin(), dbs.end(), system), dbs.end()) << system;
  }
  auto tables = p->list_tables();
  auto find = [&](const std::string& name) { return find_table(tables, name); };
  ASSERT_TRUE(find("users"));
  EXPECT_EQ(find("users")->type, "BASE TABLE");
  ASSERT_TRUE(find("active_users"));
  EXPECT_EQ(find("active_users")->type, "VIEW");
  // The SQL name `Weird ``Name``` unescapes to Weird `Name`, which is the form list_tables must
  // report.
  EXPECT_TRUE(find("Weird `Name`"));

  auto columns = p->columns("users");
  ASSERT_EQ(columns.size(), 10u);
  EXPECT_EQ(columns[0].name, "id");
  EXPECT_TRUE(columns[0].primary_key);
  EXPECT_EQ(columns[0].extra, "auto_increment");
  // data_type carries the full column type with its length, while udt_name is the bare type name.
  EXPECT_EQ(columns[1].data_type, "varchar(120)");
  EXPECT_EQ(columns[1].udt_name, "varchar");
  EXPECT_FALSE(columns[1].nullable);
  EXPECT_TRUE(columns[2].nullable);

  auto stats = p->stats();
  EXPECT_EQ(stats.database, db_);
  // The fixture makes five tables (users, orders, events, Weird `Name`, numbers) and two views
  // (active_users, slow); the checks are "at least" because the counts can grow.
  EXPECT_GE(stats.table_count, 5);
  EXPECT_GE(stats.view_count, 2);
  auto fks = p->foreign_keys();
  ASSERT_EQ(fks.size(), 1u);
  EXPECT_EQ(fks[0].table, "orders");
  EXPECT_EQ(fks[0].referenced_table, "users");
}

TEST_F(MysqlProviderTest, PagesSortAndSearchWithEscapedPatterns) {
  auto p = provider();
  // Each case gives, in order: name, limit, offset, order_by, order_dir, search text, search
  // columns, wanted ids and wanted total count. For "offset into a sort", emails descending are
  // eve, dan, chloé, bob, ann, so offset 1 with limit 2 gives {4, 3}.
  const test_support::PageCase cases[] = {
      {"first page by key", 2, 0, "", "", "", {}, {1, 2}, 5},
      {"last page", 2, 4, "", "", "", {}, {5}, 5},
      {"text descending, nulls last", 10, 0, "name", "desc", "", {}, {3, 4, 2, 1, 5}, 5},
      {"text ascending, nulls last", 10, 0, "name", "asc", "", {}, {1, 2, 4, 3, 5}, 5},
      {"offset into a sort", 2, 1, "email", "desc", "", {}, {4, 3}, 5},
      {"search every column", 10, 0, "", "", "ann", {}, {1}, 1},
      {"percent is literal", 10, 0, "", "", "%", {}, {4}, 1},
      {"underscore is literal", 10, 0, "", "", "_", {}, {4}, 1},
      // Unescaped, "\x" would mean "x" and match every e-mail ("example").
      {"backslash is literal", 10, 0, "", "", "\\x", {}, {}, 0},
      {"quote is only text", 10, 0, "", "", "'; DROP TABLE users; --", {}, {}, 0},
      {"case-insensitive in chosen columns", 2, 0, "", "", "EXAMPLE", {"email", "name"}, {1, 2}, 5},
      {"only the chosen column", 10, 0, "", "", "example.com", {"name"}, {}, 0},
      {"inside json", 10, 0, "", "", "pro", {"profile"}, {1}, 1},
      {"unicode", 10, 0, "", "", "大文", {}, {3}, 1},
  };
  // count is the total number of matching rows, not the page size; "case-insensitive in chosen
  // columns" returns 2 rows but a count of 5.
  for (const auto& c : cases) {
    auto page = p->rows(test_support::page_request("users", c));
    EXPECT_EQ(row_ids(page), c.want) << c.name;
    EXPECT_EQ(page.count, c.count) << c.name;
  }
  // events has no key; pages at offsets 0 and 2 with limit 2 must together cover all three rows,
  // and the first page already reports the full count of 3.
  RowsRequest events;
  events.table = "events";
  events.limit = 2;
  auto e1 = p->rows(events);
  events.offset = 2;
  EXPECT_EQ(e1.rows.size() + p->rows(events).rows.size(), 3u);
  EXPECT_EQ(e1.count, 3);
}

TEST_F(MysqlProviderTest, ValuesComeBackInTheDocumentedForms) {
  auto p = provider();
  RowsRequest r;
  r.table = "users";
  r.limit = 3;
  // With no order given the rows come back in key order, so rows 0 to 2 are ann, bob and chloé.
  auto page = p->rows(r);
  ASSERT_EQ(page.rows.size(), 3u);
  const auto& ann = page.rows[0].as_object();
  EXPECT_EQ(ann.at("name"), "Ann Åström");
  // DATETIME comes back as plain text with no time zone attached.
  EXPECT_EQ(ann.at("created_at"), "2024-05-01 10:00:00");
  EXPECT_EQ(ann.at("balance"), 12.5);
  EXPECT_EQ(ann.at("big"), 1);
  EXPECT_EQ(ann.at("profile"), boost::json::parse(R"({"plan":"pro","n":1})"));
  // The bytes 0x01 0x02 encode in base64 as "AQI=".
  EXPECT_EQ(ann.at("avatar"), "AQI=");  // binary as base64
  // TINYINT(1) comes back as the number 1, not as a JSON boolean.
  EXPECT_EQ(ann.at("active"), 1);
  EXPECT_EQ(ann.at("score"), 1.5);
  const auto& bob = page.rows[1].as_object();
  // Values that a JSON number would round come back as strings: Bob's 30-digit decimal and 2^53 +
  // 1.
  EXPECT_EQ(bob.at("balance"), "12345678901234567890.0123456789");
  EXPECT_EQ(bob.at("big"), "9007199254740993");
  EXPECT_TRUE(bob.at("profile").is_null());
  EXPECT_EQ(page.rows[2].as_object().at("name"), "陳大文");
  // An empty BLOB comes back as an empty string, not as null.
  EXPECT_EQ(page.rows[2].as_object().at("avatar"), "");
  EXPECT_EQ(page.rows[2].as_object().at("profile"), boost::json::parse("[1,2]"));
}

TEST_F(MysqlProviderTest, InsertUpdateDeleteRoundTrip) {
  auto p = provider();
  // The object passes profile as a nested JSON object and active as true; the returned row shows
  // them stored as JSON and as 1.
  auto user = p->insert_row(
      "users",
      boost::json::parse(
          R"({"email":"new@example.com","name":"Nïew","profile":{"k":[1,2]},"active":true})")
          .as_object());
  const auto id = user.at("id").as_int64();
  // The fixture uses ids 1 to 5, so a new AUTO_INCREMENT id is larger.
  EXPECT_GT(id, 5);
  EXPECT_EQ(user.at("profile"), boost::json::parse(R"({"k":[1,2]})"));
  EXPECT_EQ(user.at("active"), 1);
  auto updated = p->update_row("users", {{"id", id}}, {{"name", "Renamed"}, {"score", 2.25}});
  EXPECT_EQ(updated.at("name"), "Renamed");
  EXPECT_EQ(updated.at("score"), 2.25);
  // Changing the key itself still finds the row afterwards.
  auto moved =
      p->update_row("users", {{"email", "new@example.com"}}, {{"email", "moved@example.com"}});
  // The update matched on email and changed email, and the returned row is still the same id.
  EXPECT_EQ(moved.at("id"), id);
  // The key is passed here as a string although the column is INT.
  auto removed = p->delete_row("users", {{"id", std::to_string(id)}});
  EXPECT_EQ(removed.at("email"), "moved@example.com");
  RowsRequest r;
  r.table = "users";
  r.search = "moved@";
  EXPECT_EQ(p->rows(r).count, 0);
}

TEST_F(MysqlProviderTest, WritesTouchExactlyOneRowOrNothing) {
  auto p = provider();
  auto ro = provider(hub_, config("_ro"));
  // Each call must throw an error of the given kind; the two multi-row cases work because user 1
  // has two orders and events has two 'dup' rows.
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
      {"not null violated",
       [&] {
         p->insert_row("users", {{"email", nullptr}});
       },
       ErrorKind::invalid_request},
      {"read-only user",
       [&] {
         // The _ro account holds only SELECT on users, so its insert must come back as permission.
         ro->insert_row("users", {{"email", "ro@example.com"}});
       },
       ErrorKind::permission},
  };
  expect_refused(cases);
  // No order got status "x" and both 'dup' rows remain, so the refused update and delete changed
  // nothing.
  EXPECT_EQ(test_support::matching_rows(*p, "orders", "x", "status"), 0);
  EXPECT_EQ(test_support::matching_rows(*p, "events", "dup", "kind"), 2);
}

TEST_F(MysqlProviderTest, HostileNamesAreRefusedOrQuotedNeverRun) {
  auto p = provider();
  // None of these names is a table of the fixture database, including mysql.user from another
  // schema, so each must come back as not_found.
  for (std::string table :
       {"users; DROP TABLE users", "users` WHERE 1=1 --", "mysql.user", "SLEEP(5)"}) {
    RowsRequest r;
    r.table = table;
    expect_refused({"table " + table, [&] { p->rows(r); }, ErrorKind::not_found});
  }
  test_support::expect_hostile_columns_refused(*p, "email` text, `x");

  // A real name containing backticks, with a column named by the reserved word select, works for
  // insert, ordering and listing.
  auto weird = p->insert_row("Weird `Name`", {{"id", 1}, {"select", "ok"}});
  EXPECT_EQ(weird.at("select"), "ok");
  RowsRequest r;
  r.table = "Weird `Name`";
  r.order_by = "select";
  EXPECT_EQ(p->rows(r).rows.size(), 1u);
  // users still exists after all the hostile names were tried.
  auto tables = p->list_tables();
  EXPECT_TRUE(std::any_of(tables.begin(), tables.end(),
                          [](const TableInfo& t) { return t.name == "users"; }));
}

TEST_F(MysqlProviderTest, RunsSqlAsWrittenWithLimitsAndReadableErrors) {
  auto p = provider();
  // run_sql returns at most 1000 rows; row_count still reports all 1500 and truncated is set.
  auto big = p->run_sql("SELECT n FROM numbers ORDER BY n");
  EXPECT_EQ(big.at("success"), true);
  EXPECT_EQ(big.at("rows").as_array().size(), 1000u);
  EXPECT_EQ(big.at("row_count"), 1500);
  EXPECT_EQ(big.at("truncated"), true);
  EXPECT_EQ(big.at("fields"), boost::json::parse(R"([{"name":"n","type":"int"}])"));

  // Each statement gets its own entry in results, and the top-level rows are those of the last
  // statement.
  auto multi = p->run_sql("SELECT 1 AS a; UPDATE numbers SET n = n WHERE n <= 3; SELECT 'x' AS b");
  ASSERT_EQ(multi.at("results").as_array().size(), 3u);
  EXPECT_EQ(multi.at("rows"), boost::json::parse(R"([{"b":"x"}])"));
  // Rows with n <= 3 are 1, 2 and 3, so 3 is expected even though n = n leaves every value
  // unchanged.
  EXPECT_EQ(multi.at("results").as_array()[1].as_object().at("affected_rows"), 3);

  auto syntax = p->run_sql("SELEC 1");
  EXPECT_EQ(syntax.at("success"), false);
  EXPECT_NE(std::string(syntax.at("error").as_string()).find("SQL syntax"), std::string::npos);
  // 1064 is the server's error number for a syntax error.
  EXPECT_EQ(syntax.at("errno"), 1064);

  // The insert is never committed; the count of 0 in the next call shows the open transaction did
  // not carry over between calls.
  p->run_sql("START TRANSACTION; INSERT INTO numbers VALUES (99999)");
  EXPECT_EQ(p->run_sql("SELECT COUNT(*) AS c FROM numbers WHERE n = 99999").at("rows"),
            boost::json::parse(R"([{"c":0}])"));

  // A threefold cross join of 1500 rows is 1500^3, about 3.4 billion combinations, which is
  // expected to run past the statement time limit.
  test_support::expect_statement_time_limit(opener(),
                                            "SELECT COUNT(*) FROM numbers a, numbers b, numbers c");
}

TEST_F(MysqlProviderTest, CountFallsBackToAnEstimateWhenSlow) {
  test_support::expect_slow_count_estimated(opener());
}

TEST_F(MysqlProviderTest, HugeUnfilteredTablesAnswerTheEstimateWithoutCounting) {
  test_support::expect_huge_tables_answer_the_estimate(opener());
}

// Two calls in a row report the same CONNECTION_ID, so one pooled connection serves both; after
// the concurrent pages at most 4 connections are open.
TEST_F(MysqlProviderTest, ConnectionsArePooledAndSafeUnderConcurrency) {
  auto p = provider();
  auto id = [&] {
    return p->run_sql("SELECT CONNECTION_ID() AS id").at("rows").as_array()[0].at("id");
  };
  EXPECT_EQ(id(), id());
  EXPECT_EQ(test_support::failed_concurrent_pages(hub_, opener()), 0);
  EXPECT_LE(hub_.stats().mysql.open, 4u);
}

}  // namespace
}  // namespace varnel::providers
