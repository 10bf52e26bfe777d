#include "http/pipeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/error_ref.hpp"
#include "store/store.hpp"

namespace varnel::http {
namespace {

namespace json = boost::json;

constexpr const char* kKey = "vpk_test_key";

std::string header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

json::object body_of(const Response& r) { return json::parse(r.body).as_object(); }

class PipelineTest : public testing::Test {
 protected:
  PipelineTest() {
    router_.add(
        "GET", "/health", [](Request&) { return Response::json(200, R"({"status":"ok"})"); },
        RouteOptions{.requires_apikey = false});
    router_.add("GET", "/rest/v1/:table", [this](Request& r) {
      seen_ = r;
      return Response::json(200, "[]");
    });
    router_.add("POST", "/functions/v1/:name", [this](Request& r) {
      seen_ = r;
      return Response::json(200, "{}");
    });
    router_.add("GET", "/auth/v1/user", [this](Request& r) {
      seen_ = r;
      return Response::json(200, "{}");
    });
    router_.add(
        "GET", "/auth/v1/verify", [](Request&) { return Response::json(200, "{}"); },
        RouteOptions{.requires_apikey = false});
    router_.add("GET", "/rest/v1/:table/down", [](Request&) -> Response {
      throw store::StoreUnavailable("connection to server at 10.0.0.1 failed, password=hunter2");
    });
    router_.add("POST", "/functions/v1/:name/teapot",
                [](Request&) -> Response { throw core::ApiError(418, "Not today", "brewing"); });
    router_.add("GET", "/auth/v1/boom",
                [](Request&) -> Response { throw std::runtime_error("bug"); });
  }

  Request make(std::string method, std::string path,
               std::vector<std::pair<std::string, std::string>> extra = {}, bool with_key = true) {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = {{"host", "127.0.0.1:54321"}};
    if (with_key) r.headers.emplace_back("apikey", kKey);
    for (auto& h : extra) r.headers.push_back(std::move(h));
    return r;
  }

  Response handle(Request r) { return pipeline_.handle(r); }

  Router router_;
  Request seen_;
  Authenticator authenticate_ = [](const Request& r) {
    Authentication a;
    const auto h = r.header("authorization");
    if (h && *h == "Bearer good") {
      a.state = Authentication::State::user;
      a.caller.user_id = "u1";
      a.caller.role = "authenticated";
    } else if (h && *h == "Bearer expired") {
      a.state = Authentication::State::invalid;
      a.error_code = "bad_jwt";
      a.message = "JWT expired";
    } else if (h && *h == "Bearer forged") {
      a.state = Authentication::State::invalid;
      a.error_code = "bad_jwt";
      a.message = "invalid JWT";
    }
    return a;
  };
  Pipeline pipeline_{PipelineConfig{kKey, {"varnel://localhost"}, {"127.0.0.1:54321"}, {}, {}},
                     router_, authenticate_};
};

TEST_F(PipelineTest, ApiKeyIsRequiredOnApiRoutes) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"/rest/v1/projects", {{"apikey", kKey}}, 200},
      {"/rest/v1/projects", {{"authorization", std::string("Bearer ") + kKey}}, 200},
      {"/rest/v1/projects", {{"authorization", std::string("BEARER  ") + kKey + " "}}, 200},
      {"/rest/v1/projects", {{"authorization", std::string("Basic ") + kKey}}, 401},
      {"/rest/v1/projects", {}, 401},
      {"/rest/v1/projects", {{"apikey", "vpk_other"}}, 401},
      {"/rest/v1/projects",
       {{"apikey", "vpk_other"}, {"authorization", std::string("Bearer ") + kKey}},
       401},
      {"/health", {}, 200},
      {"/auth/v1/verify", {}, 200},
      {"/auth/v1/user", {}, 401},
      {"/rest/v1/projects/nothing/here", {}, 401},  // unknown paths do not leak before the key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Response res = handle(make("GET", c.path, c.headers, false));
    EXPECT_EQ(res.status, c.status);
  }
  const Response rest = handle(make("GET", "/rest/v1/projects", {}, false));
  EXPECT_EQ(body_of(rest).at("message"), "Invalid API key");
  const Response fn = handle(make("POST", "/functions/v1/ping", {}, false));
  EXPECT_EQ(body_of(fn).at("error"), "Invalid API key");
}

TEST_F(PipelineTest, CallerComesFromTheAuthenticator) {
  EXPECT_EQ(handle(make("GET", "/rest/v1/projects", {{"authorization", "Bearer good"}})).status,
            200);
  EXPECT_EQ(seen_.caller.user_id, "u1");
  EXPECT_EQ(seen_.params.at("table"), "projects");
  EXPECT_EQ(handle(make("GET", "/rest/v1/projects")).status, 200);
  EXPECT_FALSE(seen_.caller.signed_in());
  EXPECT_EQ(seen_.caller.role, "anon");
}

TEST_F(PipelineTest, InvalidTokensAnswer401InEachClientsShape) {
  const Response expired =
      handle(make("GET", "/rest/v1/projects", {{"authorization", "Bearer expired"}}));
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(body_of(expired).at("code"), "PGRST303");
  EXPECT_EQ(body_of(expired).at("message"), "JWT expired");

  const Response forged =
      handle(make("GET", "/rest/v1/projects", {{"authorization", "Bearer forged"}}));
  EXPECT_EQ(body_of(forged).at("code"), "PGRST301");

  const Response fn =
      handle(make("POST", "/functions/v1/ping", {{"authorization", "Bearer expired"}}));
  EXPECT_EQ(fn.status, 401);
  EXPECT_EQ(body_of(fn).at("error"), "Your session appears to be expired. Please sign in again.");
  EXPECT_TRUE(core::is_error_ref(json::value_to<std::string>(body_of(fn).at("error_ref"))));

  // The auth endpoints decide themselves: the handler runs, as an anonymous caller.
  seen_ = Request{};
  EXPECT_EQ(handle(make("GET", "/auth/v1/user", {{"authorization", "Bearer expired"}})).status,
            200);
  EXPECT_FALSE(seen_.caller.signed_in());
}

TEST_F(PipelineTest, FailuresBecomeShapedAnswersWithReferences) {
  const Response down = handle(make("GET", "/rest/v1/projects/down"));
  EXPECT_EQ(down.status, 503);
  EXPECT_TRUE(body_of(down).contains("message"));
  EXPECT_THAT(down.body, testing::Not(testing::HasSubstr("hunter2")));
  EXPECT_TRUE(core::is_error_ref(json::value_to<std::string>(body_of(down).at("error_ref"))));

  const Response teapot = handle(make("POST", "/functions/v1/x/teapot"));
  EXPECT_EQ(teapot.status, 418);
  EXPECT_EQ(body_of(teapot).at("error"), "Not today");
  EXPECT_EQ(body_of(teapot).at("details"), "brewing");

  const Response boom = handle(make("GET", "/auth/v1/boom"));
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(body_of(boom).at("msg"), "An unexpected error occurred");
  EXPECT_EQ(body_of(boom).at("code"), 500);
  EXPECT_THAT(boom.body, testing::Not(testing::HasSubstr("bug")));
}

TEST_F(PipelineTest, RoutingErrors) {
  const Response missing = handle(make("GET", "/rest/v1"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(body_of(missing).contains("code"));

  const Response wrong = handle(make("PUT", "/functions/v1/ping"));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(header(wrong, "Allow"), "POST");

  EXPECT_EQ(handle(make("GET", "/nothing")).status, 404);
}

TEST_F(PipelineTest, HostAndOriginGuards) {
  Request foreign = make("GET", "/health");
  foreign.headers[0].second = "attacker.example:54321";
  EXPECT_EQ(handle(foreign).status, 403);
  Request no_host = make("GET", "/health");
  no_host.headers.erase(no_host.headers.begin());
  EXPECT_EQ(handle(no_host).status, 403);

  const Response cross =
      handle(make("GET", "/rest/v1/projects", {{"origin", "https://evil.example"}}));
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(header(cross, "Access-Control-Allow-Origin"), "<absent>");

  const Response ok = handle(make("GET", "/rest/v1/projects", {{"origin", "varnel://localhost"}}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, "Access-Control-Allow-Origin"), "varnel://localhost");

  // A preflight carries no apikey and still succeeds.
  const Response pre = handle(
      make("OPTIONS", "/functions/v1/ping",
           {{"origin", "varnel://localhost"}, {"access-control-request-method", "POST"}}, false));
  EXPECT_EQ(pre.status, 204);
}

TEST_F(PipelineTest, ServerTimingNamesThePhases) {
  const Response res = handle(make("GET", "/rest/v1/projects", {{"authorization", "Bearer good"}}));
  const std::string timing = header(res, "Server-Timing");
  EXPECT_THAT(timing,
              testing::MatchesRegex("auth;dur=[0-9.]+, handler;dur=[0-9.]+, total;dur=[0-9.]+"));
}

TEST_F(PipelineTest, RejectedRequestsKeepTheShapeAndCors) {
  Request big = make("POST", "/rest/v1/projects", {{"origin", "varnel://localhost"}});
  const Response rest = pipeline_.reject(big, 413);
  EXPECT_EQ(rest.status, 413);
  EXPECT_TRUE(body_of(rest).contains("hint"));
  EXPECT_EQ(header(rest, "Access-Control-Allow-Origin"), "varnel://localhost");
  Request fn = make("POST", "/functions/v1/ping");
  EXPECT_TRUE(body_of(pipeline_.reject(fn, 413)).contains("error"));
}

}  // namespace
}  // namespace varnel::http
