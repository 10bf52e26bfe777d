// The pure rules of User 360: which links a schema suggests and which columns count as secrets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/user360/discovery.hpp"
#include "functions/user360/secret_columns.hpp"

namespace varnel::functions::user360 {
namespace {

using providers::ForeignKey;

std::vector<std::string> described(const std::vector<Suggestion>& suggestions) {
  std::vector<std::string> out;
  for (const auto& s : suggestions)
    out.push_back(s.table_name + "." + s.column_name + "->" + s.referenced_table);
  return out;
}

TEST(User360Discovery, SuggestsKeysThenNamedColumnsWithoutRepeats) {
  const std::vector<ForeignKey> keys = {
      {"orders", {"user_id"}, "users", {"id"}, "orders_user_id_fkey"},
      {"orders", {"shop_id"}, "shops", {"id"}, "orders_shop_id_fkey"},
      {"grants", {"user_id", "org_id"}, "members", {"user_id", "org_id"}, "grants_member_fkey"},
      {"profiles", {"id"}, "auth.users", {"id"}, "profiles_id_fkey"},
  };
  const std::vector<TableColumn> columns = {
      {"orders", "user_id"},        // has its foreign key already
      {"tickets", "user_id"},       // named rule
      {"posts", "author_id"},       // named rule
      {"notes", "customer_id"},     // named rule
      {"users", "owner_id"},        // the user table itself
      {"audit", "updated_by_id"},   // not a user name
      {"grants", "user_id"},        // part of a composite key only: the name decides
  };
  EXPECT_EQ(described(suggest_links(keys, columns, "users")),
            (std::vector<std::string>{"orders.user_id->users", "orders.shop_id->shops",
                                      "profiles.id->auth.users", "tickets.user_id->users",
                                      "posts.author_id->users", "notes.customer_id->users",
                                      "grants.user_id->users"}));
}

TEST(User360Discovery, FollowsTheEntityTablesSpellingAndName) {
  struct Case {
    const char* entity;
    std::vector<TableColumn> columns;
    std::vector<std::string> pointing_at_entity;
  };
  const std::vector<ForeignKey> keys = {{"orders", {"user_id"}, "users", {"id"}, "o_fk"}};
  const Case cases[] = {
      {"public.users", {}, {"orders.user_id->public.users"}},
      {"customers", {{"visits", "customer_id"}}, {"visits.customer_id->customers"}},
      {"companies", {{"jobs", "company_id"}}, {"jobs.company_id->companies"}},
      {"auth.users", {{"orders", "user_id"}, {"todos", "user_id"}}, {"todos.user_id->auth.users"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    EXPECT_EQ(described(links_to(suggest_links(keys, c.columns, c.entity), c.entity)),
              c.pointing_at_entity);
  }
}

TEST(User360Secrets, NamesHoldingCredentialWordsAreRemovedInAnyCase) {
  const boost::json::object row = {{"id", 1},
                                   {"email", "a@example.com"},
                                   {"encrypted_password", "x"},
                                   {"API_Token", "x"},
                                   {"client_secret", "x"},
                                   {"key_hash", "x"},
                                   {"hashtag", "x"},
                                   {"tokens_used", 3},
                                   {"created_at", "2024-01-01"}};
  EXPECT_EQ(without_secrets(row),
            (boost::json::object{{"id", 1}, {"email", "a@example.com"}, {"created_at", "2024-01-01"}}));
}

TEST(User360Secrets, RowsOfDifferentShapesEachLoseTheirOwnSecretColumns) {
  // Rows whose column names change from one row to the next (auth users, rows read before and
  // after a column was added) are judged by their own names.
  const auto rows = boost::json::parse(R"([
      {"id": 1, "note": "a"},
      {"id": 2, "note": "b"},
      {"id": 3, "reset_token": "t", "note": "c"},
      {"id": 4, "reset_token": "t", "note": "d"},
      {"id": 5, "note": "e"},
      {"note": "f", "id": 6, "api_secret": "s"}])").as_array();
  EXPECT_EQ(without_secrets(rows), boost::json::parse(R"([
      {"id": 1, "note": "a"}, {"id": 2, "note": "b"}, {"id": 3, "note": "c"},
      {"id": 4, "note": "d"}, {"id": 5, "note": "e"}, {"note": "f", "id": 6}])"));
}

}  // namespace
}  // namespace varnel::functions::user360
