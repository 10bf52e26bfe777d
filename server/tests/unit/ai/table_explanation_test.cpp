#include "ai/table_explanation.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "ai/prompt_handlers.hpp"

namespace varnel::ai {
namespace {

namespace json = boost::json;

const char* kPromptStart =
    "Explain what this table is for, how it relates to other tables, and common queries.\n\n"
    "Table JSON:\n";

json::object column(const char* name, const char* type, bool pk = false) {
  return {{"name", name}, {"type", type}, {"nullable", !pk}, {"is_primary_key", pk}};
}

// orders: a key, two foreign keys, a status and two timestamps.
json::object orders() {
  return {{"table", "orders"},
          {"primary_keys", json::array{"id"}},
          {"foreign_keys", json::array{json::object{{"column", "user_id"},
                                                    {"references_table", "users"},
                                                    {"references_column", "id"},
                                                    {"constraint", "orders_user_id_fkey"}},
                                       json::object{{"column", "coupon_code"},
                                                    {"references_table", "Coupons"},
                                                    {"references_column", "code"},
                                                    {"constraint", "orders_coupon_fkey"}}}},
          {"columns", json::array{column("id", "bigint", true), column("user_id", "uuid"),
                                  column("coupon_code", "text"), column("status", "text"),
                                  column("created_at", "timestamp with time zone"),
                                  column("updated_at", "timestamp with time zone")}}};
}

std::string explained(const json::object& table) {
  const auto request = table_explanation_request(kPromptStart + json::serialize(table));
  EXPECT_TRUE(request.has_value());
  return request ? request->draft : std::string();
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TableExplanation, NamesTheKeyEachForeignKeyAndTheTrackedTimes) {
  const std::string text = explained(orders());
  EXPECT_TRUE(has(text, "Key: each row is identified by `id` (primary key).")) << text;
  EXPECT_TRUE(has(text, "- each row points to one `users` through `user_id`")) << text;
  EXPECT_TRUE(has(text, "- each row points to one `Coupons` through `coupon_code`")) << text;
  EXPECT_TRUE(has(text, "Tracked timestamps: `created_at` (when the row was added), `updated_at`"))
      << text;
  EXPECT_TRUE(has(text, "tracks workflow records")) << text;
  // The latest rows by creation time, one JOIN per foreign key, a mixed-case name quoted.
  EXPECT_TRUE(has(text, "```sql\nselect * from orders\norder by created_at desc\nlimit 20;\n```"))
      << text;
  EXPECT_TRUE(has(text, "join users as r on r.id = t.user_id")) << text;
  EXPECT_TRUE(has(text, "join \"Coupons\" as r on r.code = t.coupon_code")) << text;
  EXPECT_TRUE(has(text, "select status, count(*)\nfrom orders\ngroup by status")) << text;
  EXPECT_EQ(text, explained(orders())) << "the same table must give the same text";
}

TEST(TableExplanation, GroupsCountsOnlyByAStatusOrTypeColumn) {
  json::object table{
      {"table", "notes"},
      {"primary_keys", json::array{"id"}},
      {"foreign_keys", json::array{}},
      {"columns", json::array{column("id", "integer", true), column("body", "text")}}};
  std::string text = explained(table);
  EXPECT_FALSE(has(text, "group by")) << text;
  EXPECT_TRUE(has(text, "select count(*) from notes;")) << text;
  // Without a creation time the latest rows come by key; without foreign keys, one row by key.
  EXPECT_TRUE(has(text, "order by id desc")) << text;
  EXPECT_TRUE(has(text, "where id = $1;")) << text;

  table["columns"].as_array().push_back(column("type", "text"));
  text = explained(table);
  EXPECT_TRUE(has(text, "select type, count(*)\nfrom notes\ngroup by type")) << text;
}

TEST(TableExplanation, QuotesNamesThatAreNotPlainLowerCaseIdentifiers) {
  json::object table{
      {"table", "OrderItems"},
      {"primary_keys", json::array{"order", "Line No"}},
      {"foreign_keys",
       json::array{json::object{
           {"column", "order"}, {"references_table", "auth.users"}, {"references_column", "id"}}}},
      {"columns", json::array{column("order", "bigint", true), column("Line No", "int", true),
                              column("Status", "text")}}};
  const std::string text = explained(table);
  EXPECT_TRUE(has(text, "by the combination of `order` and `Line No`")) << text;
  EXPECT_TRUE(has(text, "from \"OrderItems\" as t\njoin auth.users as r on r.id = t.\"order\""))
      << text;
  EXPECT_TRUE(has(text, "select \"Status\", count(*)\nfrom \"OrderItems\"")) << text;
  EXPECT_TRUE(has(text, "order by \"order\" desc")) << text;

  struct Case {
    const char* name;
    const char* quoted;
  };
  for (const Case& c : {Case{"orders", "orders"}, Case{"_tmp2", "_tmp2"}, Case{"user", "\"user\""},
                        Case{"Orders", "\"Orders\""}, Case{"a\"b", "\"a\"\"b\""},
                        Case{"2fa", "\"2fa\""}, Case{"line no", "\"line no\""}}) {
    EXPECT_EQ(sql_identifier(c.name), c.quoted) << c.name;
  }
}

TEST(TableExplanation, ReadsThePurposeFromTheColumns) {
  struct Case {
    const char* table;
    std::vector<const char*> columns;
    const char* purpose;
  };
  const Case cases[] = {
      {"members", {"id", "email", "password_hash"}, "holds user accounts"},
      {"charges", {"id", "amount", "currency"}, "records payments"},
      {"audit_events", {"id", "message"}, "is a log"},
      {"widgets", {"id", "label"}, "`widgets` stores one record per row, described by 2 columns"},
  };
  for (const Case& c : cases) {
    json::array columns;
    for (const char* name : c.columns) columns.push_back(column(name, "text"));
    const std::string text = explained({{"table", c.table}, {"columns", columns}});
    EXPECT_TRUE(has(text, c.purpose)) << c.table << ":\n" << text;
    EXPECT_TRUE(has(text, "Key: no primary key")) << text;
  }
}

TEST(TableExplanation, OnlyItsOwnPromptIsRecognisedAndBrokenJsonIsRefused) {
  const PromptHandlers handlers = standard_prompt_handlers();
  EXPECT_FALSE(handlers.compose("What is the weather like?").has_value());
  EXPECT_FALSE(handlers.compose("Explain what this table is for (no JSON here)").has_value());
  const auto request = handlers.compose(kPromptStart + json::serialize(orders()));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->purpose, "explain-table");
  EXPECT_NE(request->messages.back().content.find("Draft answer:"), std::string::npos);
  EXPECT_THROW(handlers.compose(std::string(kPromptStart) + "{\"table\": "), PromptError);
  EXPECT_THROW(handlers.compose(std::string(kPromptStart) + "{\"columns\": []}"), PromptError);
}

}  // namespace
}  // namespace varnel::ai
