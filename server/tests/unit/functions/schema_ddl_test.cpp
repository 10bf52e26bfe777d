/*
 * Tests for plan_ddl, row_probes, row_probe_sql and plan_hash. These compare a wanted source
 * SchemaGraph with a current target graph and produce ordered DDL statements, plus notes for
 * anything they leave alone. The small helpers build graphs tersely, and flatten a plan into its
 * SQL list or search its notes. Each test builds a source and a target, and sometimes passes row
 * probes to say which tables already hold rows. It then checks statement kinds, exact SQL text,
 * notes or the plan hash.
 */
#include "functions/schema/schema_ddl.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnel::functions::schema {
namespace {

using providers::SqlDialect;

// Leaves primary_key false. Only table() sets it, from its key list, so a column put into a graph
// any other way stays a non-key column. By default a column is nullable, with no default and no
// identity.
GraphColumn col(std::string name, std::string type, bool nullable = true,
                std::optional<std::string> def = std::nullopt, bool identity = false) {
  return GraphColumn{std::move(name), std::move(type), nullable, false, std::move(def), identity};
}

// Overwrites primary_key on every column: it is true exactly when the column's name is in keys.
// Indexes and foreign keys start empty, so tests push them onto the result afterwards.
GraphTable table(std::string name, std::vector<GraphColumn> columns,
                 std::vector<std::string> keys = {}) {
  for (auto& c : columns) {
    c.primary_key = std::find(keys.begin(), keys.end(), c.name) != keys.end();
  }
  return GraphTable{std::move(name), std::move(columns), std::move(keys), {}, {}, std::nullopt};
}

// One-column foreign key: table.column references to.to_column under the constraint name. The
// braces wrap each column into a one-element list.
providers::ForeignKey fk(std::string table, std::string column, std::string to,
                         std::string to_column, std::string name) {
  return {std::move(table), {std::move(column)}, std::move(to), {std::move(to_column)},
          std::move(name)};
}

SchemaGraph graph(SqlDialect dialect, std::vector<GraphTable> tables) {
  return SchemaGraph{dialect, std::move(tables), {}};
}

// Keeps only each statement's SQL, in plan order, so a test can compare the whole script at once.
std::vector<std::string> sqls(const DdlPlan& plan) {
  std::vector<std::string> out;
  for (const auto& s : plan.statements) out.push_back(s.sql);
  return out;
}

// Substring match over every note, so a test can check a fragment such as a type or a name without
// pinning the full wording.
bool has_note(const DdlPlan& plan, std::string_view part) {
  return std::any_of(plan.notes.begin(), plan.notes.end(),
                     [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// Two tables that point at each other, with an index: tables first without their keys, the
// index, then each key on its own, so a cycle never blocks creation.
TEST(SchemaDdl, CreatesTablesBeforeIndexesAndForeignKeysSoCyclesWork) {
  // The source is postgres for both runs, so the ordering must hold whichever dialect the DDL is
  // written for.
  for (const SqlDialect dialect : {SqlDialect::postgres, SqlDialect::mysql}) {
    GraphTable a = table("a", {col("id", "integer", false), col("b_id", "integer")}, {"id"});
    GraphTable b = table("b", {col("id", "integer", false), col("a_id", "integer")}, {"id"});
    a.foreign_keys.push_back(fk("a", "b_id", "b", "id", "a_b_fkey"));
    b.foreign_keys.push_back(fk("b", "a_id", "a", "id", "b_a_fkey"));
    b.indexes.push_back(GraphIndex{"b_a_idx", {"a_id"}, false});
    const SchemaGraph source = graph(SqlDialect::postgres, {a, b});
    // An empty target means every table is new, and the empty probe list says no table holds rows.
    const DdlPlan plan = plan_ddl(source, graph(dialect, {}), {});
    std::vector<std::string> kinds;
    for (const auto& s : plan.statements) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"create_table", "create_table", "create_index",
                                               "add_foreign_key", "add_foreign_key"}));
    // The first CREATE TABLE carries no inline foreign key; otherwise table a would reference b
    // before b exists.
    EXPECT_EQ(plan.statements[0].sql.find("REFERENCES"), std::string::npos);
    // Statement 3 is the first add_foreign_key, which is where the REFERENCES clause moves to.
    EXPECT_NE(plan.statements[3].sql.find("REFERENCES"), std::string::npos);
  }
}

// A name containing the target's quote character has it doubled: double quotes for postgres,
// backticks for mysql. The other dialect's quote character passes through untouched.
TEST(SchemaDdl, QuotesEveryNameForTheTarget) {
  GraphTable t = table("Order \"Items\"", {col("id", "integer", false), col("na`me", "text")},
                       {"id"});
  t.indexes.push_back(GraphIndex{"by \"name\"", {"na`me"}, false});
  const SchemaGraph source = graph(SqlDialect::postgres, {t});
  struct Case {
    SqlDialect target;
    std::vector<std::string> expected;
  };
  // The mysql expectation also shows type mapping: integer becomes INT, and a nullable column gets
  // an explicit NULL. The indexed text column comes out as VARCHAR(255), while unindexed text
  // columns later in this file become TEXT.
  const Case cases[] = {
      {SqlDialect::postgres,
       {"CREATE TABLE \"Order \"\"Items\"\"\" (\n  \"id\" integer NOT NULL,\n  \"na`me\" text,\n"
        "  PRIMARY KEY (\"id\")\n)",
        "CREATE INDEX \"by \"\"name\"\"\" ON \"Order \"\"Items\"\"\" (\"na`me\")"}},
      {SqlDialect::mysql,
       {"CREATE TABLE `Order \"Items\"` (\n  `id` INT NOT NULL,\n  `na``me` VARCHAR(255) NULL,\n"
        "  PRIMARY KEY (`id`)\n)",
        "CREATE INDEX `by \"name\"` ON `Order \"Items\"` (`na``me`)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqls(plan_ddl(source, graph(c.target, {}), {})), c.expected);
  }
}

TEST(SchemaDdl, ChangesTypeAndNullabilityInEachDialectsOwnWay) {
  struct Case {
    SqlDialect dialect;
    GraphColumn wanted;
    GraphColumn current;
    std::vector<std::string> expected;
  };
  // Postgres gets one ALTER COLUMN for the type, with a USING cast of the column, and a separate
  // one for nullability. Mysql restates the whole column in a single MODIFY, so its NOT NULL,
  // default and AUTO_INCREMENT must be written again or MODIFY would drop them. int(11) against
  // int counts as no change.
  const Case cases[] = {
      {SqlDialect::postgres, col("name", "character varying(80)", false),
       col("name", "character varying(40)", true),
       {"ALTER TABLE \"t\" ALTER COLUMN \"name\" TYPE character varying(80) USING "
        "\"name\"::character varying(80)",
        "ALTER TABLE \"t\" ALTER COLUMN \"name\" SET NOT NULL"}},
      {SqlDialect::postgres, col("name", "text", true), col("name", "text", false),
       {"ALTER TABLE \"t\" ALTER COLUMN \"name\" DROP NOT NULL"}},
      {SqlDialect::mysql, col("name", "varchar(80)", false, "'x'"),
       col("name", "varchar(40)", true),
       {"ALTER TABLE `t` MODIFY COLUMN `name` varchar(80) NOT NULL DEFAULT 'x'"}},
      // MODIFY restates the column: the target's AUTO_INCREMENT stays.
      {SqlDialect::mysql, col("id", "bigint(20)", false), col("id", "int(11)", false, {}, true),
       {"ALTER TABLE `t` MODIFY COLUMN `id` bigint(20) NOT NULL AUTO_INCREMENT"}},
      // Same type spelled differently: nothing to do.
      {SqlDialect::mysql, col("id", "int(11)", false), col("id", "int", false), {}},
  };
  for (const Case& c : cases) {
    // The source is the wanted shape and the target the current one. On failure, the stream output
    // names the case.
    const DdlPlan plan = plan_ddl(graph(c.dialect, {table("t", {c.wanted})}),
                                  graph(c.dialect, {table("t", {c.current})}), {});
    EXPECT_EQ(sqls(plan), c.expected) << c.wanted.name << " " << c.wanted.type;
  }
}

TEST(SchemaDdl, CarriesDefaultsAndGeneratedKeysAcrossDialects) {
  struct Case {
    SqlDialect from;
    GraphColumn column;
    std::string expected;  // the column's line in CREATE TABLE
  };
  const auto pg = SqlDialect::postgres;
  const auto my = SqlDialect::mysql;
  // Postgres to mysql: ::type casts are stripped, a quoted numeric cast becomes a bare number,
  // now() becomes CURRENT_TIMESTAMP, and backslashes inside strings are doubled. Mysql to
  // postgres: tinyint(1) with 1 becomes boolean true, datetime becomes timestamp without time zone
  // with now(), and auto-increment becomes an identity. uuid maps to VARCHAR(36) without its
  // function default.
  const Case cases[] = {
      {pg, col("id", "integer", false, {}, true), "`id` INT NOT NULL AUTO_INCREMENT"},
      {pg, col("status", "text", false, "'it''s'::text"), "`status` TEXT NOT NULL DEFAULT 'it''s'"},
      {pg, col("path", "text", true, "'C:\\dir'::text"), "`path` TEXT NULL DEFAULT 'C:\\\\dir'"},
      {pg, col("at", "timestamp with time zone", false, "now()"),
       "`at` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
      {pg, col("n", "integer", true, "'-1'::integer"), "`n` INT NULL DEFAULT -1"},
      {pg, col("ok", "boolean", true, "true"), "`ok` BOOLEAN NULL DEFAULT true"},
      {pg, col("u", "uuid", true, "gen_random_uuid()"), "`u` VARCHAR(36) NULL"},
      {my, col("id", "bigint(20)", false, {}, true),
       "\"id\" bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL"},
      {my, col("ok", "tinyint(1)", false, "1"), "\"ok\" boolean NOT NULL DEFAULT true"},
      {my, col("at", "datetime", true, "current_timestamp()"),
       "\"at\" timestamp without time zone DEFAULT now()"},
      {my, col("s", "varchar(10)", true, "'a''b'"), "\"s\" character varying(10) DEFAULT 'a''b'"},
  };
  for (const Case& c : cases) {
    // Every case is written for the opposite dialect.
    const SqlDialect to = c.from == pg ? my : pg;
    // An identity column is made the key, so a PRIMARY KEY line follows it. That is why its
    // expected line ends with a comma rather than a newline.
    const std::vector<std::string> keys =
        c.column.identity ? std::vector<std::string>{c.column.name} : std::vector<std::string>{};
    const DdlPlan plan = plan_ddl(graph(c.from, {table("t", {c.column}, keys)}), graph(to, {}), {});
    // One table into an empty target must give exactly one statement. ASSERT stops before
    // statements[0] is read from an empty plan.
    ASSERT_EQ(plan.statements.size(), 1u) << c.expected;
    // Matching the leading indentation and the trailing separator makes a shorter expected line
    // fail against a longer real one. For example, "`u` VARCHAR(36) NULL" followed by a newline
    // proves no DEFAULT was appended.
    EXPECT_NE(plan.statements[0].sql.find("\n  " + c.expected + (keys.empty() ? "\n" : ",\n")),
              std::string::npos)
        << plan.statements[0].sql;
  }
  // The expression default cannot cross: said, not dropped silently.
  const DdlPlan plan = plan_ddl(graph(pg, {table("t", {col("u", "uuid", true, "gen_random_uuid()")})}),
                                graph(my, {}), {});
  EXPECT_TRUE(has_note(plan, "gen_random_uuid()"));
}

TEST(SchemaDdl, AddsOnlyAndSaysWhatItLeavesAlone) {
  const SchemaGraph source = graph(
      SqlDialect::postgres,
      {table("t", {col("id", "integer", false), col("doc", "tsvector"), col("code", "text", false)},
             {"id"})});
  GraphTable current = table("t", {col("id", "integer", false), col("legacy", "text")}, {"id"});
  current.foreign_keys.push_back(fk("t", "legacy", "other", "id", "t_legacy_fkey"));
  const SchemaGraph target = graph(SqlDialect::mysql, {current, table("old", {col("x", "int(11)")})});

  // The single probe is table-wide on t, the table getting a NOT NULL column without a default.
  // The empty column string means "any row", as row_probe_sql shows.
  const std::vector<RowProbe> probes = row_probes(source, target);
  EXPECT_EQ(probes, (std::vector<RowProbe>{{"t", ""}}));

  // Rows in t: the NOT NULL column without default comes in nullable.
  const DdlPlan with_rows = plan_ddl(source, target, {{"t", ""}});
  // doc is not added because tsvector has no mysql column here; a note reports it instead.
  EXPECT_EQ(sqls(with_rows), (std::vector<std::string>{"ALTER TABLE `t` ADD COLUMN `code` TEXT NULL"}));
  for (const char* said : {"tsvector", "old exists only in the target", "t.legacy exists only",
                           "t_legacy_fkey on t exists only", "t.code is added without NOT NULL"}) {
    EXPECT_TRUE(has_note(with_rows, said)) << said;
  }
  // With no answered probe, t counts as empty and NOT NULL is kept.
  const DdlPlan empty = plan_ddl(source, target, {});
  EXPECT_EQ(sqls(empty),
            (std::vector<std::string>{"ALTER TABLE `t` ADD COLUMN `code` TEXT NOT NULL"}));
  // Whatever the target has beyond the source is only reported in notes, never dropped.
  for (const auto& s : sqls(with_rows)) EXPECT_EQ(s.find("DROP"), std::string::npos);
}

TEST(SchemaDdl, EqualSchemasNeedNothingAndTheHashFollowsTheStatements) {
  GraphTable users = table("users", {col("id", "integer", false, {}, true), col("email", "text")},
                           {"id"});
  users.indexes.push_back(GraphIndex{"users_email_key", {"email"}, true});
  const SchemaGraph same = graph(SqlDialect::postgres, {users});
  // A graph planned against itself yields neither statements nor notes.
  const DdlPlan none = plan_ddl(same, same, {});
  EXPECT_TRUE(none.statements.empty());
  EXPECT_TRUE(none.notes.empty());

  const DdlPlan create = plan_ddl(same, graph(SqlDialect::postgres, {}), {});
  // Two separate runs on equal inputs hash equal, so the hash depends only on the plan's content.
  EXPECT_EQ(plan_hash(create), plan_hash(plan_ddl(same, graph(SqlDialect::postgres, {}), {})));
  EXPECT_NE(plan_hash(create), plan_hash(none));
  // The same statements for the other dialect are another plan.
  EXPECT_NE(plan_hash(create), plan_hash(plan_ddl(same, graph(SqlDialect::mysql, {}), {})));
}

// The source index shared_name collides with an index on t in the target. The foreign key name
// taken_fk collides with a constraint on another target table. Both get fresh names built as
// table_column_idx and table_column_fkey.
TEST(SchemaDdl, PicksFreeNamesWhereTheTargetAlreadyUsesOne) {
  GraphTable source_t = table("t", {col("a", "integer"), col("b", "integer")});
  source_t.indexes.push_back(GraphIndex{"shared_name", {"b"}, false});
  source_t.foreign_keys.push_back(fk("t", "a", "u", "id", "taken_fk"));
  GraphTable u = table("u", {col("id", "integer", false)}, {"id"});
  GraphTable target_t = table("t", {col("a", "integer"), col("b", "integer")});
  target_t.indexes.push_back(GraphIndex{"shared_name", {"a"}, false});
  GraphTable other = table("other", {col("x", "integer")});
  other.foreign_keys.push_back(fk("other", "x", "u", "id", "taken_fk"));
  // u is identical on both sides and adds nothing. The clash with other shows names are checked
  // across all target tables, not just t.
  const DdlPlan plan = plan_ddl(graph(SqlDialect::mysql, {source_t, u}),
                                graph(SqlDialect::mysql, {target_t, u, other}), {});
  EXPECT_EQ(sqls(plan), (std::vector<std::string>{
                            "CREATE INDEX `t_b_idx` ON `t` (`b`)",
                            "ALTER TABLE `t` ADD CONSTRAINT `t_a_fkey` FOREIGN KEY (`a`) "
                            "REFERENCES `u` (`id`)"}));
}

// All probes go into one SELECT, one EXISTS column each, aliased p0, p1 and so on. An empty column
// means any row exists; a named column means a NULL exists in it. Names are quoted for the dialect
// with doubling.
TEST(SchemaDdl, ProbesAreOneStatementWithQuotedNames) {
  const std::vector<RowProbe> probes{{"a\"b", ""}, {"t", "c`d"}};
  EXPECT_EQ(row_probe_sql(probes, SqlDialect::postgres),
            "SELECT EXISTS (SELECT 1 FROM \"a\"\"b\") AS \"p0\", EXISTS (SELECT 1 FROM \"t\" WHERE "
            "\"c`d\" IS NULL) AS \"p1\"");
  EXPECT_EQ(row_probe_sql(probes, SqlDialect::mysql),
            "SELECT EXISTS (SELECT 1 FROM `a\"b`) AS `p0`, EXISTS (SELECT 1 FROM `t` WHERE "
            "`c``d` IS NULL) AS `p1`");
}

}  // namespace
}  // namespace varnel::functions::schema
