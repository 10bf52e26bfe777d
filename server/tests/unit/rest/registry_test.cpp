/*
 * Checks the static table list from Registry::app(). Every column named by a primary key, insert
 * or update list, unique key, relation or access rule must exist. Named internal tables must be
 * absent, and owner and id columns must never be updatable. A Rule is an any_of list of terms,
 * each a list of conditions, so && and || build an OR of ANDs.
 */
#include "rest/registry.hpp"

#include <gtest/gtest.h>

#include <set>

namespace varnel::rest {
namespace {

// Mistakes in the table list that would otherwise only show up as a failing request.
TEST(Registry, EveryNameItUsesIsAColumnOfItsTable) {
  const Registry& r = Registry::app();
  for (const auto& t : r.tables()) {
    SCOPED_TRACE(t.name);
    std::set<std::string> names;
    // insert reports false on a repeated name, so any duplicate column fails here.
    for (const auto& c : t.columns) EXPECT_TRUE(names.insert(c.name).second) << c.name;
    // column() is tested as a truth value, which is false for a name the table does not have.
    EXPECT_TRUE(t.column(t.primary_key));
    for (const auto& c : t.insertable) EXPECT_TRUE(t.column(c)) << c;
    for (const auto& c : t.updatable) EXPECT_TRUE(t.column(c)) << c;
    for (const auto& key : t.unique_keys) {
      for (const auto& c : key) EXPECT_TRUE(t.column(c)) << c;
    }
    for (const auto& rel : t.relations) {
      EXPECT_TRUE(t.column(rel.column)) << rel.column;
      // A relation must point to a listed table and to a column that exists there.
      const Table* target = r.find(rel.table);
      ASSERT_TRUE(target) << rel.table;
      EXPECT_TRUE(target->column(rel.target_column));
    }
    // The four rules are optional; an absent rule is skipped.
    for (const auto* rule : {&t.select, &t.insert, &t.update, &t.remove}) {
      if (!*rule) continue;
      for (const auto& term : (*rule)->any_of) {
        for (const auto& cond : term) EXPECT_TRUE(t.column(cond.column)) << cond.column;
      }
    }
    // A table must be readable or insertable. Updatable columns need an update rule, and an insert
    // rule needs insertable columns.
    EXPECT_TRUE(t.select || t.insert) << "a table nobody can use";
    if (!t.updatable.empty()) {
      EXPECT_TRUE(t.update);
    }
    if (t.insert) {
      EXPECT_FALSE(t.insertable.empty());
    }
  }
}

TEST(Registry, KeepsInternalTablesOutAndOwnerColumnsFixed) {
  const Registry& r = Registry::app();
  for (const char* hidden : {"project_credentials", "schema_migrations", "finance_sources",
                             "finance_expenses", "orla_messages", "keep_alive_settings",
                             "workspace_members", "data_sync_jobs", "users", "auth_users"}) {
    // find returns nullptr for a table that is not listed.
    EXPECT_EQ(r.find(hidden), nullptr) << hidden;
  }
  for (const auto& t : r.tables()) {
    // Nobody moves a row to another owner or project by updating it.
    for (const char* fixed :
         {"user_id", "project_id", "db_connection_id", "conversation_id", "id"}) {
      EXPECT_FALSE(t.can_update(fixed)) << t.name << "." << fixed;
    }
  }
  EXPECT_FALSE(r.find("projects")->insert) << "projects are created with their secrets only";
  EXPECT_FALSE(r.find("profiles")->can_update("onboarding_completed"));
  // Feedback rows may be inserted without a caller, but error reports may not.
  EXPECT_TRUE(r.find("feedbacks")->insert->allows_anonymous());
  EXPECT_FALSE(r.find("error_reports")->insert->allows_anonymous());
}

TEST(Registry, RulesCombine) {
  // && distributes over ||, so the owner check joins each alternative and gives two terms of two
  // conditions each.
  const Rule both = when(Check::owner, "user_id") && (when(Check::is_null, "project_id") ||
                                                      when(Check::project_access, "project_id"));
  ASSERT_EQ(both.any_of.size(), 2u);
  EXPECT_EQ(both.any_of[0].size(), 2u);
  EXPECT_TRUE(anyone().allows_anonymous());
  EXPECT_FALSE(both.allows_anonymous());
}

}  // namespace
}  // namespace varnel::rest
