#include "functions/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/api_error.hpp"
#include "core/error_ref.hpp"
#include "functions/runtime.hpp"
#include "store/open.hpp"

namespace varnel::functions {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class RegistryTest : public testing::Test {
 protected:
  RegistryTest()
      : dir_(fs::temp_directory_path() /
             ("varnel-functions-" + std::to_string(std::random_device{}()))),
        store_(store::open_store("", dir_)) {
    registry_.add("echo", [](Context& c, const json::object& body) -> json::value {
      return {{"body", body}, {"user", c.caller.user_id}};
    });
    registry_.add(
        "public",
        [](Context&, const json::object&) -> json::value {
          return {{"ok", true}};
        },
        false);
    registry_.add("refuse", [](Context&, const json::object&) -> json::value {
      throw core::ApiError(422, "Name is required", "field: name");
    });
    registry_.add("provider-down", [](Context&, const json::object&) -> json::value {
      throw core::ApiError(502, "The database refused the connection", "host db.example: timeout");
    });
    registry_.add("bug", [](Context&, const json::object&) -> json::value {
      throw std::out_of_range("map::at with postgres://u:secret@h/db");
    });
    registry_.add("store-down", [](Context&, const json::object&) -> json::value {
      throw store::StoreUnavailable("server closed the connection");
    });
  }
  ~RegistryTest() override { fs::remove_all(dir_); }

  http::Response call(const std::string& name, const std::string& body, bool signed_in = true) {
    http::Request r;
    r.method = "POST";
    r.path = "/functions/v1/" + name;
    r.params["name"] = name;
    r.body = body;
    if (signed_in) {
      r.caller.user_id = "user-1";
      r.caller.role = "authenticated";
    }
    return invoke(registry_, services_, r);
  }

  fs::path dir_;
  std::unique_ptr<store::Store> store_;
  core::Settings settings_;
  Registry registry_;
  Runtime runtime_{settings_};
  Services services_{*store_, settings_, runtime_};
};

TEST_F(RegistryTest, RunsTheHandlerWithCallerAndBody) {
  const auto r = call("echo", R"({"project_id":"p1"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"body":{"project_id":"p1"},"user":"user-1"})"));
  // An empty or null body is an empty object.
  EXPECT_EQ(json::parse(call("echo", "").body).at("body"), json::object());
  EXPECT_EQ(json::parse(call("echo", "null").body).at("body"), json::object());
}

TEST_F(RegistryTest, AnswersWriteDoublesInTheirShortestForm) {
  const auto r = call("echo", R"({"reading":0.7331697883714794,"step":0.1,"big":1e21,"n":2.0})");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(R"({"reading":0.7331697883714794,"step":0.1,"big":1e+21,"n":2})"),
            std::string::npos)
      << r.body;
}

TEST_F(RegistryTest, FailuresUseTheEnvelope) {
  struct Case {
    std::string name;
    std::string body;
    bool signed_in;
    int status;
    std::string error;
    std::string details;  // "" when none must be sent
  };
  const Case cases[] = {
      {"missing", "{}", true, 404, "Function not found", ""},
      {"echo", "{}", false, 401, "Your session appears to be expired. Please sign in again.", ""},
      {"echo", "{bad", true, 400, "The request body is not valid JSON", "?"},
      {"echo", "\"text\"", true, 400, "The request body must be a JSON object", ""},
      {"refuse", "{}", true, 422, "Name is required", "field: name"},
      {"provider-down", "{}", true, 502, "The database refused the connection",
       "host db.example: timeout"},
      {"bug", "{}", true, 500, "An unexpected error occurred", ""},
      {"store-down", "{}", true, 503,
       "The service is temporarily unavailable. Please try again shortly.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body);
    const auto r = call(c.name, c.body, c.signed_in);
    EXPECT_EQ(r.status, c.status);
    const auto body = json::parse(r.body).as_object();
    EXPECT_EQ(body.at("error"), c.error.c_str());
    EXPECT_TRUE(core::is_error_ref(json::value_to<std::string>(body.at("error_ref"))));
    if (c.details.empty()) {
      EXPECT_FALSE(body.contains("details"));
    } else if (c.details != "?") {
      EXPECT_EQ(body.at("details"), c.details.c_str());
    }
    EXPECT_THAT(r.body, testing::Not(testing::HasSubstr("secret")));
  }
}

TEST_F(RegistryTest, AnonymousCallsReachPublicFunctionsOnly) {
  EXPECT_EQ(call("public", "{}", false).status, 200);
  EXPECT_EQ(call("echo", "{}", false).status, 401);
}

TEST_F(RegistryTest, NamesAreUniqueAndListed) {
  EXPECT_THROW(
      registry_.add("echo", [](Context&, const json::object&) -> json::value { return nullptr; }),
      std::logic_error);
  Registry all;
  register_all(all);
  EXPECT_THAT(all.names(), testing::Contains("ping"));
}

TEST_F(RegistryTest, PingAnswersForTheCaller) {
  Registry all;
  register_all(all);
  http::Request r;
  r.params["name"] = "ping";
  r.caller.user_id = "user-7";
  const auto res = invoke(all, services_, r);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"ok":true,"user_id":"user-7"})");
}

}  // namespace
}  // namespace varnel::functions
