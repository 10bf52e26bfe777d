/*
 * Tests build_select, which turns a parsed Query and a registry table into a SelectPlan for
 * PostgreSQL or SQLite: SQL text, bound parameters, result fields and an optional count query.
 * plan_for parses a query string and wires its parts into a SelectSpec, and code_of reduces a
 * failed build to its error code. The tests check that values only travel as parameters, that the
 * owner rule binds the caller, that patterns and ordering follow each dialect, and that unknown
 * names and ill-typed values are rejected.
 */
#include "rest/sql.hpp"

#include <gtest/gtest.h>

#include "rest/errors.hpp"

namespace varnel::rest {
namespace {

// A fixed caller id that the tests look for among the bound parameters.
const std::string kCaller = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

SelectPlan plan_for(const std::string& table, const std::string& query, store::Dialect d,
                    const std::string& caller = kCaller, bool count = false) {
  const Registry& r = Registry::app();
  // The vector is static so each parsed Query outlives the call; SelectSpec only holds pointers
  // into it.
  static std::vector<Query> keep;  // the parsed select points into the query
  keep.push_back(parse_query(query));
  const Query& q = keep.back();
  SelectSpec spec;
  spec.select = &q.select;
  spec.filters = &q.filters;
  spec.order = &q.order;
  spec.limit = q.limit;
  spec.offset = q.offset;
  spec.count = count;
  return build_select(r, *r.find(table), spec, d, caller);
}

std::string code_of(const std::string& table, const std::string& query) {
  try {
    plan_for(table, query, store::Dialect::postgres);
  } catch (const RestError& e) {
    return e.code;
  }
  return "ok";
}

TEST(SqlBuilder, ValuesAreBoundAndTheOwnerRuleIsAlwaysThere) {
  for (auto d : {store::Dialect::sqlite, store::Dialect::postgres}) {
    // The value carries a quote, a second statement and a comment marker; it must show up only in
    // params, never in the SQL text.
    const SelectPlan p = plan_for("profiles",
                                  "select=id,display_name&display_name=eq.x'; DROP TABLE profiles--"
                                  "&order=created_at.desc&limit=5",
                                  d);
    EXPECT_EQ(p.sql.find("DROP"), std::string::npos) << p.sql;
    // The owner rule compares user_id with a placeholder even though the query never filters on
    // user_id.
    EXPECT_NE(p.sql.find("t.\"user_id\" = $"), std::string::npos) << p.sql;
    // Nulls first on DESC is PostgreSQL's own default; SQLite needs it spelled out.
    const std::string order = d == store::Dialect::postgres
                                  ? "ORDER BY t.\"created_at\" DESC, t.\"id\" ASC"
                                  : "ORDER BY t.\"created_at\" DESC NULLS FIRST, t.\"id\" ASC";
    EXPECT_NE(p.sql.find(order), std::string::npos) << p.sql;
    ASSERT_GE(p.caller_slot, 0);
    // caller_slot is the index in params of the caller's value.
    EXPECT_EQ(std::get<std::string>(p.params[static_cast<std::size_t>(p.caller_slot)]), kCaller);
    bool bound = false;
    for (const auto& v : p.params) {
      if (const auto* s = std::get_if<std::string>(&v))
        bound = bound || s->find("DROP") != std::string::npos;
    }
    EXPECT_TRUE(bound);
    ASSERT_EQ(p.fields.size(), 2u);
    EXPECT_EQ(p.fields[1].key, "display_name");
  }
}

TEST(SqlBuilder, AnonymousCallersMatchNoPrivateRow) {
  // An empty caller means anonymous: the owner rule becomes a false condition and no caller is
  // bound, so the slot is -1.
  const SelectPlan p = plan_for("projects", "", store::Dialect::postgres, "");
  EXPECT_NE(p.sql.find("1 = 0"), std::string::npos) << p.sql;
  EXPECT_EQ(p.caller_slot, -1);
}

TEST(SqlBuilder, PatternsPerDialect) {
  // %5C%25 decodes to \%, an escaped literal percent. On SQLite, like becomes GLOB with * and ?
  // wildcards, and ilike becomes LIKE over lower() of both sides.
  const SelectPlan lite =
      plan_for("deleted_records_archive", "table_name=like.*a_b%5C%25*&original_id=ilike.*K*",
               store::Dialect::sqlite);
  EXPECT_NE(lite.sql.find("t.\"table_name\" GLOB $"), std::string::npos) << lite.sql;
  EXPECT_NE(lite.sql.find("lower(t.\"original_id\") LIKE lower($"), std::string::npos) << lite.sql;
  bool glob = false;
  for (const auto& v : lite.params) {
    if (const auto* s = std::get_if<std::string>(&v)) glob = glob || *s == "*a?b%*";
  }
  EXPECT_TRUE(glob) << "LIKE %a_b\\%% as GLOB *a?b%*";

  const SelectPlan pg = plan_for("projects", "id=ilike.*abc*", store::Dialect::postgres);
  // On PostgreSQL a non-text column such as id is cast to text before ILIKE.
  EXPECT_NE(pg.sql.find("t.\"id\"::text ILIKE $"), std::string::npos) << pg.sql;
  // A pattern that ends in a lone backslash is refused with its own code.
  EXPECT_EQ(code_of("projects", "name=like.abc%5C"), "22025");
}

TEST(SqlBuilder, RejectsUnknownNamesAndBadValues) {
  struct Case {
    const char* table;
    const char* query;
    const char* code;
  };
  // The cases cover unknown columns in select, filter, order and a logic group; embeds of tables
  // that are not listed or have no relation; values that do not parse as the column's type,
  // including one bad element in an in list; and is.true on a text column.
  const Case cases[] = {
      {"projects", "select=id,secret", "42703"},
      {"projects", "secret=eq.1", "42703"},
      {"projects", "order=secret.asc", "42703"},
      {"projects", "or=(name.eq.a,secret.eq.b)", "42703"},
      {"projects", "select=id,owner:users(email)", "PGRST200"},
      {"profiles", "select=*,projects(name)", "PGRST200"},
      {"projects", "id=eq.not-a-uuid", "22P02"},
      {"projects", "mysql_port=gt.many", "22P02"},
      {"projects", "created_at=gt.yesterday", "22007"},
      {"notifications", "is_read=eq.maybe", "22P02"},
      {"projects", "name=is.true", "42804"},
      {"projects", "id=in.(7c9e6679-7425-40de-944b-e07fc1f90ae7,nope)", "22P02"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.table, c.query), c.code) << c.query;
  // is.false on a boolean column and is.null on project_id are accepted.
  EXPECT_EQ(code_of("notifications", "is_read=is.false&project_id=is.null"), "ok");
}

TEST(SqlBuilder, EmbedsJoinUnderTheEmbeddedTablesRule) {
  const SelectPlan p =
      plan_for("notifications", "select=id,proj:projects(name)", store::Dialect::sqlite);
  // The embed is a LEFT JOIN aliased e1 whose ON clause also carries the embedded table's owner
  // rule, so a project the caller may not see joins as null instead of removing the row.
  EXPECT_NE(p.sql.find("LEFT JOIN \"projects\" AS e1 ON e1.\"id\" = t.\"project_id\" AND"),
            std::string::npos)
      << p.sql;
  EXPECT_NE(p.sql.find("e1.\"user_id\" = $"), std::string::npos) << p.sql;
  ASSERT_EQ(p.fields.size(), 2u);
  EXPECT_TRUE(p.fields[1].embed);
  EXPECT_EQ(p.fields[1].key, "proj");
  EXPECT_EQ(p.fields[1].children.at(0).key, "name");
}

TEST(SqlBuilder, CountSharesTheFiltersButNotTheLimit) {
  // The last argument asks for a second query that counts the matching rows.
  const SelectPlan p = plan_for("notifications", "is_read=is.false&limit=10&offset=20",
                                store::Dialect::sqlite, kCaller, true);
  EXPECT_NE(p.sql.find("LIMIT $"), std::string::npos);
  // count_sql keeps the filters but drops limit and offset, and it has its own parameters and
  // caller slot.
  EXPECT_EQ(p.count_sql.find("LIMIT"), std::string::npos) << p.count_sql;
  EXPECT_NE(p.count_sql.find("IS FALSE"), std::string::npos) << p.count_sql;
  EXPECT_EQ(std::get<std::string>(p.count_params[static_cast<std::size_t>(p.count_caller_slot)]),
            kCaller);
}

// quote wraps the name in double quotes and doubles each inner quote.
TEST(Quote, DoublesInnerQuotes) { EXPECT_EQ(quote("a\"b"), "\"a\"\"b\""); }

}  // namespace
}  // namespace varnel::rest
