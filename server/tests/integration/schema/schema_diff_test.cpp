// The schema diagram's graph and the comparison that writes DDL, against real PostgreSQL and
// MariaDB databases of their own: what the graph shows, that applying the generated statements
// leaves nothing to compare, and that a stale or foreign comparison is refused.
#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// An empty database on one of the test servers, with a project of the owner on it.
struct Side {
  std::string project;
  std::function<void(const std::string&)> exec;
  std::string name;  // for failure messages
};

class SchemaDiffTest : public DataPlaneTest {
 protected:
  Side postgres_side(const http::Caller& owner) {
    auto& db = pg_dbs_.emplace_back(std::make_unique<test_support::TestDatabase>());
    const std::string url = db->url();
    return {pg_project(url, owner),
            [url](const std::string& sql) { providers::testing::PgAdmin(url).exec(sql); },
            "postgres"};
  }

  // Empty when the MariaDB server is not configured.
  std::optional<Side> mysql_side(const http::Caller& owner) {
    if (mysql_server().empty()) return std::nullopt;
    auto& db = my_dbs_.emplace_back(std::make_unique<MysqlScratch>(mysql_server()));
    const auto config = db->config();
    providers::testing::MyAdmin(config.host, config.port, config.user)
        .exec("CREATE DATABASE `" + config.database + "` DEFAULT CHARSET utf8mb4");
    return Side{mysql_project(db->url(), owner),
                [config](const std::string& sql) {
                  providers::testing::MyAdmin(config.host, config.port, config.user,
                                              config.database)
                      .exec(sql);
                },
                "mysql"};
  }

  json::value graph(const std::string& project) { return proxy(project, "schema-graph"); }

  json::value diff(const std::string& current, const std::string& compare,
                   const std::string& target = "compare", const std::string& action = "schema-diff-ddl",
                   json::object extra = {}) {
    extra["compare_project_id"] = compare;
    extra["target"] = target;
    return proxy(current, action, {{"payload", std::move(extra)}});
  }

  json::value apply(const std::string& current, const std::string& compare) {
    const json::value plan = diff(current, compare);
    return diff(current, compare, "compare", "schema-diff-apply",
                {{"hash", plan.at("hash")}});
  }

  std::vector<std::unique_ptr<test_support::TestDatabase>> pg_dbs_;
  std::vector<std::unique_ptr<MysqlScratch>> my_dbs_;
};

const json::object& table_of(const json::value& graph, std::string_view name) {
  for (const auto& t : graph.at("tables").as_array()) {
    if (t.at("name").as_string() == name) return t.as_object();
  }
  throw std::runtime_error("no table " + std::string(name));
}

std::vector<std::string> names(const json::value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

// The comparison the diagram's diff dialog shows: tables missing either side, changed tables
// (columns added, removed or with another "type[ not null]"), relationships missing either side.
struct DiffCounts {
  std::size_t missing_in_compare = 0, missing_in_current = 0, changed_tables = 0,
              rel_missing_in_compare = 0, rel_missing_in_current = 0;
  bool operator==(const DiffCounts&) const = default;
};

std::map<std::string, std::map<std::string, std::string>> signatures(const json::value& graph) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& t : graph.at("tables").as_array()) {
    auto& columns = out[std::string(t.at("name").as_string())];
    for (const auto& c : t.at("columns").as_array()) {
      columns[std::string(c.at("name").as_string())] =
          std::string(c.at("type").as_string()) + (c.at("nullable").as_bool() ? "" : " not null");
    }
  }
  return out;
}

std::set<std::string> relationship_keys(const json::value& graph) {
  std::set<std::string> out;
  for (const auto& r : graph.at("relationships").as_array()) {
    out.insert(std::string(r.at("from").at("table").as_string()) + "." +
               std::string(r.at("from").at("column").as_string()) + "->" +
               std::string(r.at("to").at("table").as_string()) + "." +
               std::string(r.at("to").at("column").as_string()));
  }
  return out;
}

DiffCounts diff_counts(const json::value& current, const json::value& compare) {
  DiffCounts counts;
  const auto left = signatures(current), right = signatures(compare);
  for (const auto& [table, columns] : left) {
    const auto other = right.find(table);
    if (other == right.end()) {
      ++counts.missing_in_compare;
      continue;
    }
    if (columns != other->second) ++counts.changed_tables;
  }
  for (const auto& [table, columns] : right) counts.missing_in_current += !left.contains(table);
  const auto rl = relationship_keys(current), rr = relationship_keys(compare);
  for (const auto& k : rl) counts.rel_missing_in_compare += !rr.contains(k);
  for (const auto& k : rr) counts.rel_missing_in_current += !rl.contains(k);
  return counts;
}

std::set<std::tuple<std::string, std::vector<std::string>, bool>> index_shapes(
    const json::value& graph) {
  std::set<std::tuple<std::string, std::vector<std::string>, bool>> out;
  for (const auto& t : graph.at("tables").as_array()) {
    for (const auto& i : t.at("indexes").as_array()) {
      out.emplace(std::string(t.at("name").as_string()), names(i.at("columns")),
                  i.at("unique").as_bool());
    }
  }
  return out;
}

TEST_P(SchemaDiffTest, GraphShowsTablesCompositeKeysAndIndexesButNoViews) {
  struct Engine {
    std::optional<Side> side;
    std::string ddl;
  };
  std::vector<Engine> engines;
  engines.push_back({postgres_side(owner_), R"SQL(
CREATE TABLE users (id serial PRIMARY KEY, email varchar(120) NOT NULL UNIQUE, nickname text);
CREATE TABLE "Order ""Items""" (order_id bigint, line integer, "qty`x" integer NOT NULL DEFAULT 1,
  PRIMARY KEY (order_id, line));
CREATE TABLE shipments (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  order_id bigint, line integer, user_id integer REFERENCES users (id),
  CONSTRAINT shipments_item_fkey FOREIGN KEY (order_id, line)
    REFERENCES "Order ""Items""" (order_id, line));
CREATE INDEX shipments_line_idx ON shipments (line, order_id);
CREATE VIEW user_emails AS SELECT email FROM users;
)SQL"});
  engines.push_back({mysql_side(owner_), R"SQL(
CREATE TABLE users (id int AUTO_INCREMENT PRIMARY KEY, email varchar(120) NOT NULL UNIQUE,
  nickname text);
CREATE TABLE `Order "Items"` (order_id bigint, line int, `qty``x` int NOT NULL DEFAULT 1,
  PRIMARY KEY (order_id, line));
CREATE TABLE shipments (id bigint AUTO_INCREMENT PRIMARY KEY, order_id bigint, line int,
  user_id int, CONSTRAINT shipments_user_fkey FOREIGN KEY (user_id) REFERENCES users (id),
  CONSTRAINT shipments_item_fkey FOREIGN KEY (order_id, line)
    REFERENCES `Order "Items"` (order_id, line));
CREATE INDEX shipments_line_idx ON shipments (line, order_id);
CREATE VIEW user_emails AS SELECT email FROM users;
)SQL"});
  for (auto& engine : engines) {
    if (!engine.side) continue;
    SCOPED_TRACE(engine.side->name);
    engine.side->exec(engine.ddl);
    const json::value g = graph(engine.side->project);

    std::vector<std::string> tables;
    for (const auto& t : g.at("tables").as_array()) tables.emplace_back(t.at("name").as_string());
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"Order \"Items\"", "shipments", "users"}));
    EXPECT_FALSE(g.as_object().contains("note"));

    const auto& items = table_of(g, "Order \"Items\"");
    EXPECT_EQ(names(items.at("primary_keys")), (std::vector<std::string>{"order_id", "line"}));
    const auto& qty = items.at("columns").as_array().at(2).as_object();
    EXPECT_EQ(qty.at("name"), "qty`x");
    EXPECT_EQ(qty.at("nullable"), false);
    EXPECT_EQ(qty.at("is_primary_key"), false);

    const auto& users = table_of(g, "users");
    const auto& id = users.at("columns").as_array().at(0).as_object();
    EXPECT_EQ(id.at("identity"), true);
    EXPECT_EQ(id.at("is_primary_key"), true);
    const auto& email = users.at("columns").as_array().at(1).as_object();
    // The full type, so a length change shows in a comparison.
    EXPECT_NE(std::string(email.at("type").as_string()).find("120"), std::string::npos);
    ASSERT_EQ(users.at("indexes").as_array().size(), 1u);
    EXPECT_EQ(names(users.at("indexes").at(0).at("columns")), (std::vector<std::string>{"email"}));
    EXPECT_EQ(users.at("indexes").at(0).at("unique"), true);

    // One relationship per column pair of the composite key.
    const auto rels = relationship_keys(g);
    for (const char* k : {"shipments.order_id->Order \"Items\".order_id",
                          "shipments.line->Order \"Items\".line", "shipments.user_id->users.id"}) {
      EXPECT_TRUE(rels.contains(k)) << k;
    }
    const auto& shipments = table_of(g, "shipments");
    std::size_t item_pairs = 0;
    for (const auto& fk : shipments.at("foreign_keys").as_array()) {
      item_pairs += fk.at("constraint") == "shipments_item_fkey";
    }
    EXPECT_EQ(item_pairs, 2u);
    bool line_index = false;
    for (const auto& i : shipments.at("indexes").as_array()) {
      line_index |= names(i.at("columns")) == std::vector<std::string>{"line", "order_id"};
    }
    EXPECT_TRUE(line_index);
  }
}

// A target that lacks a table (in a foreign-key cycle, with an identity key), a column, an index
// and foreign keys, and has a shorter, nullable column: after applying, the comparison is empty.
TEST_P(SchemaDiffTest, ApplyingTheStatementsLeavesNothingToCompare) {
  struct Engine {
    Side source, target;
    std::string source_ddl, target_ddl;
  };
  std::vector<Engine> engines;
  engines.push_back({postgres_side(owner_), postgres_side(owner_), R"SQL(
CREATE TABLE authors (id serial PRIMARY KEY, name varchar(80) NOT NULL, email text,
  best_book_id bigint, "na`me ""q""" text DEFAULT 'it''s');
CREATE TABLE books (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  author_id integer NOT NULL REFERENCES authors (id), title text NOT NULL DEFAULT 'untitled',
  added_at timestamptz NOT NULL DEFAULT now());
ALTER TABLE authors ADD CONSTRAINT authors_best_book_fkey FOREIGN KEY (best_book_id)
  REFERENCES books (id);
CREATE INDEX authors_email_idx ON authors (email);
CREATE UNIQUE INDEX books_title_key ON books (author_id, title);
CREATE TABLE "Order ""Items""" (order_id bigint, line integer, PRIMARY KEY (order_id, line));
)SQL",
                     R"SQL(
CREATE TABLE authors (id serial PRIMARY KEY, name varchar(40), email text);
INSERT INTO authors (name, email) VALUES ('Ada', 'ada@example.com');
CREATE TABLE legacy (id integer);
)SQL"});
  if (auto a = mysql_side(owner_)) {
    engines.push_back({*a, *mysql_side(owner_), R"SQL(
CREATE TABLE authors (id int AUTO_INCREMENT PRIMARY KEY, name varchar(80) NOT NULL,
  email varchar(120), best_book_id bigint, `na``me "q"` varchar(20) DEFAULT 'it''s');
CREATE TABLE books (id bigint AUTO_INCREMENT PRIMARY KEY, author_id int NOT NULL,
  title varchar(100) NOT NULL DEFAULT 'untitled',
  added_at datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT books_author_fkey FOREIGN KEY (author_id) REFERENCES authors (id));
ALTER TABLE authors ADD CONSTRAINT authors_best_book_fkey FOREIGN KEY (best_book_id)
  REFERENCES books (id);
CREATE INDEX authors_email_idx ON authors (email);
CREATE UNIQUE INDEX books_title_key ON books (author_id, title);
CREATE TABLE `Order "Items"` (order_id bigint, line int, PRIMARY KEY (order_id, line));
)SQL",
                       R"SQL(
CREATE TABLE authors (id int AUTO_INCREMENT PRIMARY KEY, name varchar(40), email varchar(120));
INSERT INTO authors (name, email) VALUES ('Ada', 'ada@example.com');
CREATE TABLE legacy (id int);
)SQL"});
  }
  for (auto& e : engines) {
    SCOPED_TRACE(e.source.name);
    e.source.exec(e.source_ddl);
    e.target.exec(e.target_ddl);

    const json::value plan = diff(e.source.project, e.target.project);
    std::vector<std::string> kinds;
    for (const auto& s : plan.at("statements").as_array()) kinds.emplace_back(s.at("kind").as_string());
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
      static const std::vector<std::string> order{"create_table", "add_column", "alter_column",
                                                  "create_index", "add_foreign_key"};
      return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
    })) << json::serialize(plan);
    for (const char* kind : {"create_table", "add_column", "alter_column", "create_index",
                             "add_foreign_key"}) {
      EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
    }
    bool legacy_noted = false;
    for (const auto& n : plan.at("notes").as_array()) {
      legacy_noted |= std::string(n.as_string()).find("legacy") != std::string::npos;
    }
    EXPECT_TRUE(legacy_noted) << json::serialize(plan.at("notes"));

    const json::value outcome = apply(e.source.project, e.target.project);
    EXPECT_EQ(outcome.at("success"), true) << json::serialize(outcome);
    EXPECT_EQ(outcome.at("applied").as_int64(),
              static_cast<std::int64_t>(plan.at("statements").as_array().size()));

    const json::value source_graph = graph(e.source.project);
    const json::value target_graph = graph(e.target.project);
    DiffCounts expected;
    expected.missing_in_current = 1;  // legacy: kept, never dropped
    EXPECT_EQ(diff_counts(source_graph, target_graph), expected);
    auto target_indexes = index_shapes(target_graph);
    std::erase_if(target_indexes, [](const auto& i) { return std::get<0>(i) == "legacy"; });
    EXPECT_EQ(index_shapes(source_graph), target_indexes);
    EXPECT_TRUE(diff(e.source.project, e.target.project).at("statements").as_array().empty());

    // Every statement is in the target's query log, and the run in its project log.
    EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                       "action = 'schema-diff-apply'",
                       {e.target.project}),
              outcome.at("applied").as_int64());
    EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND "
                       "source = 'schema'",
                       {e.target.project}),
              1);
    // The explorer's lists read the cache: the new table is there at once.
    EXPECT_NE(cell(sql("SELECT tables FROM db_schema_cache WHERE db_connection_id = $1",
                       {e.target.project})
                       .rows.at(0)
                       .at(0))
                  .find("books"),
              std::string::npos);
  }
}

// The demo database's tables (quotes and a semicolon in names, identity and serial keys, JSON,
// defaults, a unique text column) created on MariaDB from PostgreSQL.
TEST_P(SchemaDiffTest, PostgresTablesCreateOnMariaDb) {
  Side source = postgres_side(owner_);
  std::optional<Side> target = mysql_side(owner_);
  if (!target) GTEST_SKIP() << "no MariaDB test server";
  test_support::build_postgres_fixture(pg_dbs_.back()->url(), {.big = false});
  const json::value outcome = apply(source.project, target->project);
  EXPECT_EQ(outcome.at("success"), true) << json::serialize(outcome);
  const json::value g = graph(target->project);
  for (const char* t : {"users", "orders", "api_keys", test_support::kHostileTable}) {
    EXPECT_NO_THROW(table_of(g, t)) << t;
  }
  EXPECT_TRUE(relationship_keys(g).contains("orders.user_id->users.id"));
  EXPECT_TRUE(diff(source.project, target->project).at("statements").as_array().empty())
      << json::serialize(diff(source.project, target->project));
}

TEST_P(SchemaDiffTest, RefusesStaleForeignAndMalformedComparisons) {
  Side current = postgres_side(owner_);
  Side compare = postgres_side(owner_);
  current.exec("CREATE TABLE a (id integer PRIMARY KEY)");
  const json::value plan = diff(current.project, compare.project);
  ASSERT_EQ(plan.at("statements").as_array().size(), 1u);

  // The target changed after the comparison: the shown statements are no longer the plan.
  compare.exec("CREATE TABLE b (id integer)");
  current.exec("CREATE TABLE b (id integer, extra text)");
  const auto body = [&](json::object payload) {
    return json::object{{"project_id", current.project},
                        {"action", "schema-diff-apply"},
                        {"payload", std::move(payload)}};
  };
  const auto [stale, stale_message] = failure(
      "project-proxy",
      body({{"compare_project_id", compare.project}, {"target", "compare"}, {"hash", plan.at("hash")}}));
  EXPECT_EQ(stale, 409);
  EXPECT_EQ(stale_message, "The schemas changed since the comparison; re-run the comparison.");
  EXPECT_EQ(graph(compare.project).at("tables").as_array().size(), 1u);  // nothing ran

  const Side strangers = postgres_side(stranger_);
  struct Case {
    json::object payload;
    int status;
  };
  const Case cases[] = {
      {{{"compare_project_id", strangers.project}, {"target", "compare"}}, 404},
      {{{"compare_project_id", compare.project}, {"target", "sideways"}}, 400},
      {{{"target", "compare"}}, 400},
      {{{"compare_project_id", compare.project}, {"target", "compare"}}, 400},  // no hash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure("project-proxy", body(c.payload)).first, c.status) << json::serialize(c.payload);
  }
  EXPECT_EQ(failure("project-proxy", {{"project_id", current.project},
                                      {"action", "schema-diff-ddl"},
                                      {"payload", {{"compare_project_id", strangers.project},
                                                   {"target", "current"}}}})
                .first,
            404);
  EXPECT_EQ(failure("project-proxy", {{"project_id", strangers.project},
                                      {"action", "schema-graph"}})
                .first,
            404);
}

// A statement that fails on the target's data: PostgreSQL keeps nothing of the run, MariaDB
// says which statements took effect and which one failed.
TEST_P(SchemaDiffTest, AFailedStatementStopsTheRunAndIsReported) {
  std::vector<std::pair<Side, Side>> pairs{{postgres_side(owner_), postgres_side(owner_)}};
  if (auto a = mysql_side(owner_)) pairs.emplace_back(*a, *mysql_side(owner_));
  for (auto& [source, target] : pairs) {
    SCOPED_TRACE(source.name);
    source.exec("CREATE TABLE fresh (id integer PRIMARY KEY)");
    source.exec("CREATE TABLE tags (name varchar(20))");
    source.exec("CREATE UNIQUE INDEX tags_name_key ON tags (name)");
    target.exec("CREATE TABLE tags (name varchar(20))");
    target.exec("INSERT INTO tags VALUES ('dup'), ('dup')");
    const json::value outcome = apply(source.project, target.project);
    EXPECT_EQ(outcome.at("success"), false);
    EXPECT_NE(std::string(outcome.at("failed").at("sql").as_string()).find("tags_name_key"),
              std::string::npos)
        << json::serialize(outcome);
    const bool created = [&] {
      for (const auto& t : graph(target.project).at("tables").as_array()) {
        if (t.at("name") == "fresh") return true;
      }
      return false;
    }();
    if (source.name == "postgres") {
      EXPECT_EQ(outcome.at("applied").as_int64(), 0);
      EXPECT_FALSE(created);
    } else {
      EXPECT_EQ(outcome.at("applied").as_int64(), 1);
      EXPECT_TRUE(created);
    }
    EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                       "action = 'schema-diff-apply' AND status = 'error'",
                       {target.project}),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SchemaDiffTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
