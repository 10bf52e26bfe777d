#include "functions/explorer/row_templates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "../../fakes/fake_http_server.hpp"
#include "ai/chat_completions_engine.hpp"
#include "core/api_error.hpp"

namespace varnel::functions::rowgen {
namespace {

namespace json = boost::json;
using std::chrono::system_clock;

const system_clock::time_point kNow = system_clock::from_time_t(1'765'000'000);  // 2025-12-06

Request request_from(const char* body) { return parse_request(json::parse(body).as_object()); }

const json::object& template_named(const json::array& templates, std::string_view label) {
  for (const auto& t : templates) {
    if (t.as_object().at("label").as_string() == label)
      return t.as_object().at("values").as_object();
  }
  ADD_FAILURE() << "no template " << label;
  static const json::object none;
  return none;
}

const char* kOrders = R"json({
  "projectId": "p1", "tableName": "orders", "seed": 42,
  "columns": [
    {"name": "id", "data_type": "bigint", "expected_type": "number", "required": false,
     "is_managed": true, "extra": "not null nextval('orders_id_seq')"},
    {"name": "order_number", "data_type": "text", "expected_type": "string", "required": true,
     "is_managed": false, "extra": "not null"},
    {"name": "status", "data_type": "text", "expected_type": "string", "required": true,
     "is_managed": false, "extra": "not null"},
    {"name": "total", "data_type": "numeric", "expected_type": "number", "required": true,
     "is_managed": false, "extra": "not null"},
    {"name": "customer_email", "data_type": "text", "expected_type": "string", "required": false,
     "is_managed": false, "extra": "null"},
    {"name": "user_id", "data_type": "uuid", "expected_type": "string", "required": false,
     "is_managed": false, "extra": "null"},
    {"name": "coupon_id", "data_type": "uuid", "expected_type": "string", "required": false,
     "is_managed": false, "extra": "null"},
    {"name": "note", "data_type": "text", "expected_type": "string", "required": false,
     "is_managed": false, "extra": "null"},
    {"name": "created_at", "data_type": "timestamp with time zone", "expected_type": "date",
     "required": false, "is_managed": true, "extra": "not null now()"}
  ],
  "sampleRows": [
    {"id": 1, "order_number": "ORD-1002", "status": "paid", "total": 10, "customer_email": "ann@shop.test",
     "user_id": "6f1c2a8e-0b3d-4c5e-9f70-1a2b3c4d5e6f", "note": "gift"},
    {"id": 2, "order_number": "ORD-1004", "status": "paid", "total": 10, "customer_email": "bob@shop.test",
     "user_id": "6f1c2a8e-0b3d-4c5e-9f70-1a2b3c4d5e6f", "note": "gift wrap please"},
    {"id": 3, "order_number": "ORD-1003", "status": "shipped", "total": 30, "customer_email": "cy@shop.test",
     "user_id": null, "note": "gift"},
    {"id": 4, "order_number": "ORD-1001", "status": "paid", "total": 50, "customer_email": "dee@shop.test",
     "user_id": null, "note": "gift"}
  ]})json";

TEST(AiRowGenerator, ObservedRowsGiveTypicalRequiredAndBoundaryRows) {
  const Request r = request_from(kOrders);
  const json::array templates = build_templates(r, r.sample_rows, kNow);

  const auto& typical = template_named(templates, "AI: Typical row");
  EXPECT_FALSE(typical.contains("id"));                            // managed by the database
  EXPECT_FALSE(typical.contains("created_at"));                    // managed too
  EXPECT_EQ(typical.at("order_number"), json::value("ORD-1005"));  // next free number
  EXPECT_EQ(typical.at("status"), json::value("paid"));            // most frequent
  EXPECT_EQ(typical.at("total"), json::value(20.0));               // median of 10 10 30 50
  EXPECT_EQ(typical.at("customer_email"), json::value("ann2@shop.test"));
  EXPECT_EQ(typical.at("user_id"), json::value("6f1c2a8e-0b3d-4c5e-9f70-1a2b3c4d5e6f"));  // exists
  EXPECT_FALSE(typical.contains("coupon_id"));  // a reference with nothing to point at
  EXPECT_EQ(typical.at("note"), json::value("gift"));

  const auto& required = template_named(templates, "AI: Required only");
  std::vector<std::string> keys;
  for (const auto& [k, v] : required) keys.emplace_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("order_number", "status", "total"));

  const auto& boundary = template_named(templates, "AI: Boundary values");
  EXPECT_EQ(boundary.at("total"), json::value(10.0));
  EXPECT_EQ(boundary.at("status"), json::value("paid"));  // shortest observed
  EXPECT_TRUE(boundary.at("note").is_null());             // optional → empty
  EXPECT_TRUE(boundary.at("user_id").is_null());

  for (const auto& t : templates) {
    EXPECT_NE(std::string(t.as_object().at("label").as_string()).find("AI"), std::string::npos);
  }
}

TEST(AiRowGenerator, SameSeedSameRowsAndAnotherSeedOtherRows) {
  const Request r = request_from(kOrders);
  const json::array empty;
  const auto first = build_templates(r, empty, kNow);
  EXPECT_EQ(first, build_templates(r, empty, kNow));
  Request other = r;
  other.seed = 43;
  EXPECT_NE(template_named(first, "AI: Generated sample"),
            template_named(build_templates(other, empty, kNow), "AI: Generated sample"));
}

TEST(AiRowGenerator, ValuesFitTheColumnTypes) {
  struct Case {
    const char* name;
    const char* data_type;
    const char* extra;
    json::kind kind;
    const char* pattern;  // for text values
  };
  const std::vector<Case> cases = {
      {"email", "text", "", json::kind::string, R"([a-z.]+\d+@example\.com)"},
      {"phone", "varchar(20)", "", json::kind::string, R"(\+1-555-01\d\d)"},
      {"first_name", "text", "", json::kind::string, R"([A-Z][a-z]+)"},
      {"shipping_address", "text", "", json::kind::string, R"(\d+ [A-Z][a-z]+ Street)"},
      {"zip_code", "text", "", json::kind::string, R"(\d{5})"},
      {"website_url", "text", "", json::kind::string, R"(https://example\.com/products/\d+)"},
      {"price", "numeric(10,2)", "", json::kind::double_, nullptr},
      {"quantity", "integer", "", json::kind::int64, nullptr},
      {"is_active", "boolean", "", json::kind::bool_, nullptr},
      {"released_on", "date", "", json::kind::string, R"(\d{4}-\d\d-\d\d)"},
      {"updated", "timestamp with time zone", "", json::kind::string,
       R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"},
      {"external_ref", "uuid", "", json::kind::string,
       R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})"},
      {"attributes", "jsonb", "", json::kind::object, nullptr},
      {"tags", "text[]", "", json::kind::array, nullptr},
      {"status", "text", "CHECK (status IN ('draft','live','it''s over'))", json::kind::string,
       R"(draft|live|it's over)"},
  };
  for (const auto& c : cases) {
    ColumnSpec col{c.name, c.data_type, expected_type_of(c.data_type), c.extra, true, false};
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      const json::value v = synthesize(col, "products", seed, 0, kNow);
      ASSERT_EQ(v.kind(), c.kind) << c.name << " " << json::serialize(v);
      if (c.pattern) {
        EXPECT_TRUE(std::regex_match(std::string(v.as_string()), std::regex(c.pattern)))
            << c.name << ": " << v.as_string();
      }
      if (v.is_double()) {
        EXPECT_EQ(v.as_double(), std::round(v.as_double() * 100) / 100) << c.name;
      }
    }
  }
}

TEST(AiRowGenerator, BadRequestsNameTheField) {
  struct Case {
    const char* body;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"columns": [{"name": "a"}]})", "tableName is required"},
      {R"({"tableName": "t", "columns": []})", "columns must be a non-empty list"},
      {R"({"tableName": "t", "columns": [{"data_type": "text"}]})", "needs a name"},
      {R"({"tableName": "t", "columns": [{"name": "a"}, {"name": "a"}]})", "listed twice"},
      {R"({"tableName": "t", "columns": [{"name": "a", "expected_type": "blob"}]})",
       "expected_type of a"},
      {R"({"tableName": "t", "columns": [{"name": "a", "required": "yes"}]})", "true or false"},
      {R"({"tableName": "t", "columns": [{"name": "a"}], "sampleRows": {}})", "sampleRows"},
      {R"({"tableName": "t", "columns": [{"name": "a"}], "sampleRows": [1]})", "sampleRows"},
      {R"({"tableName": "t", "columns": [{"name": "a"}], "seed": "x"})", "seed"},
  };
  for (const auto& c : cases) {
    try {
      request_from(c.body);
      ADD_FAILURE() << c.body;
    } catch (const core::ApiError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Without expected_type the dialog's rules apply; more than five sample rows keep the first five.
  const Request r = request_from(
      R"({"tableName": "t", "columns": [{"name": "n", "data_type": "smallint"}],
          "sampleRows": [{}, {}, {}, {}, {}, {}, {}]})");
  EXPECT_EQ(r.columns[0].expected_type, "number");
  EXPECT_EQ(r.sample_rows.size(), 5u);
}

}  // namespace
}  // namespace varnel::functions::rowgen

namespace varnel::functions::rowgen {
namespace {

// The dialog sends rows of the page it shows; counted twice, a key column would look repeated.
TEST(AiRowGenerator, SentRowsThatCopyTableRowsCountOnce) {
  const auto merged = merge_observed(
      json::parse(R"([{"code": "A-1", "n": 1}, {"code": "A-9"}])").as_array(),
      json::parse(R"([{"code": "A-1", "n": 1, "extra": true}, {"code": "A-2", "n": 2}])")
          .as_array());
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].at("code"), json::value("A-9"));
}

}  // namespace
}  // namespace varnel::functions::rowgen

namespace varnel::functions::rowgen {
namespace {

using Http = fakes::FakeHttpServer;

ai::ChatCompletionsEngine model_at(const std::string& url) {
  return ai::ChatCompletionsEngine(ai::ChatCompletionsConfig{url});
}

Http::Response chat_answer(const std::string& content) {
  const json::object reply{
      {"choices", json::array{json::object{
                      {"message", json::object{{"role", "assistant"}, {"content", content}}}}}}};
  return {200, json::serialize(reply), {}};
}

TEST(AiRowGenerator, AiEngineWordsTemplatesOnlyForFillableColumns) {
  const Request r = request_from(kOrders);
  Http engine([](const Http::Request&) {
    const json::object templates{
        {"templates",
         json::array{json::object{
                         {"label", "Loyal customer order"},
                         {"values",
                          json::object{{"order_number", "ORD-7"}, {"id", 99}, {"is_admin", true}}}},
                     json::object{{"label", "AI junk"}, {"values", json::object{{"nope", 1}}}}}}};
    return chat_answer("```json\n" + json::serialize(templates) + "\n```");
  });
  const auto worded = worded_templates(model_at(engine.base_url() + "/v1/chat/completions"), r,
                                       build_templates(r, r.sample_rows, kNow));
  ASSERT_EQ(worded.size(), 1u);  // a template with no fillable column is dropped
  EXPECT_EQ(worded[0].at("label"), json::value("AI: Loyal customer order"));
  // Managed and unknown columns never reach the dialog.
  EXPECT_EQ(worded[0].at("values"), (json::object{{"order_number", "ORD-7"}}));
  const auto seen = engine.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_NE(seen[0].body.find("orders"), std::string::npos);

  Http broken([](const Http::Request&) { return Http::Response{500, "{}", {}}; });
  EXPECT_TRUE(worded_templates(model_at(broken.base_url()), r, {}).empty());
  Http rambling([](const Http::Request&) { return chat_answer("Sure! Here are some rows."); });
  EXPECT_TRUE(worded_templates(model_at(rambling.base_url()), r, {}).empty());
}

}  // namespace
}  // namespace varnel::functions::rowgen
