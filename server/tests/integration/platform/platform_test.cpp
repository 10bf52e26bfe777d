// The listener and request pipeline of the real program, over real HTTP, on both stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>

#include "core/error_ref.hpp"
#include "support/server_process.hpp"

namespace varnel {
namespace {

namespace json = boost::json;
using test_support::Dialect;
using test_support::HttpClient;
using test_support::ServerProcess;
using test_support::Session;

// Parses a response body that must be a JSON object. On failure it records a non-fatal test
// failure and returns an empty object, so the checks that follow fail on <missing> fields instead
// of throwing.
json::object object_of(const test_support::HttpResponse& r) {
  json::error_code ec;
  auto v = json::parse(r.body, ec);
  if (ec || !v.is_object()) {
    ADD_FAILURE() << "not a JSON object: " << r.body;
    return {};
  }
  return v.as_object();
}

// Returns the string at key, or the marker <missing> when the key is absent or not a string, so a
// wrong shape shows up in the failure message.
std::string text(const json::object& o, const char* key) {
  const auto* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string("<missing>");
}

// One server per store for the whole suite: starting one runs every migration.
class PlatformTest : public testing::TestWithParam<Dialect> {
 protected:
  // Clearing the map destroys the ServerProcess objects once every test of the suite has run.
  static void TearDownTestSuite() { servers().clear(); }

  // PostgreSQL runs are skipped without an admin URL. Otherwise the server for this store is
  // started by the first test that needs it and reused by the rest of the suite.
  void SetUp() override {
    if (GetParam() == Dialect::postgres && !test_support::TestDatabase::admin_url()) {
      GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start)";
    }
    auto& slot = servers()[GetParam()];
    if (!slot) slot = std::make_unique<ServerProcess>(GetParam());
    server_ = slot.get();
  }

  // Function-local static, shared by every test of the suite and keyed by store.
  static std::map<Dialect, std::unique_ptr<ServerProcess>>& servers() {
    static std::map<Dialect, std::unique_ptr<ServerProcess>> all;
    return all;
  }

  // One signed-in user per server.
  const Session& user() {
    // Signed up once per store on first use and kept for the rest of the run, so tests share one
    // user and its access token; the email includes the store name.
    static std::map<Dialect, Session> sessions;
    auto it = sessions.find(GetParam());
    if (it == sessions.end()) {
      it = sessions
               .emplace(GetParam(),
                        server_->sign_up("platform-" + test_support::dialect_name(GetParam()) +
                                         "@example.com"))
               .first;
    }
    return it->second;
  }

  std::string url(const std::string& path) const { return server_->base_url() + path; }

  // Points into servers(), which keeps ownership.
  ServerProcess* server_ = nullptr;
  // A fresh client per test, since gtest builds a new fixture for each test.
  HttpClient client_;
};

TEST_P(PlatformTest, HealthAnswersWithoutKey) {
  const auto r = client_.request("GET", url("/health"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  // Every answer reports its total handling time in server-timing.
  EXPECT_THAT(r.header("server-timing"), testing::HasSubstr("total;dur="));

  // HEAD reports the same length as the GET body, 15 bytes for {"status":"ok"}, with no body sent.
  const auto head = client_.request("HEAD", url("/health"));
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("content-length"), "15");
}

TEST_P(PlatformTest, PublishableKeyIsRequired) {
  const std::string key = server_->publishable_key();
  struct Case {
    const char* method;
    const char* path;
    test_support::Headers headers;
    // For accepted cases the test asserts only that the answer is not 401; what the route does
    // next is not checked here.
    bool accepted;
  };
  // The key is accepted in the apikey header or as a bearer token. A wrong key, or the right key
  // with one extra character, is refused, so the match is exact rather than by prefix.
  const Case cases[] = {
      {"GET", "/rest/v1/projects?select=id", {}, false},
      {"GET", "/rest/v1/projects?select=id", {{"apikey", "vpk_wrong"}}, false},
      {"GET", "/rest/v1/projects?select=id", {{"apikey", key}}, true},
      {"GET", "/rest/v1/projects?select=id", {{"Authorization", "Bearer " + key}}, true},
      {"POST", "/functions/v1/ping", {}, false},
      {"POST", "/functions/v1/ping", {{"apikey", key + "x"}}, false},
      {"GET", "/auth/v1/settings", {}, false},
      {"GET", "/auth/v1/settings", {{"apikey", key}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto r = client_.request(c.method, url(c.path), c.headers);
    if (c.accepted) {
      EXPECT_NE(r.status, 401) << r.body;
    } else {
      EXPECT_EQ(r.status, 401) << r.body;
      EXPECT_THAT(r.body, testing::HasSubstr("Invalid API key"));
    }
  }
}

TEST_P(PlatformTest, CorsForTheInterfaceOriginOnly) {
  // Preflight from the interface's own origin is answered 204 with that origin echoed, and the
  // headers and methods the interface sends are allowed.
  const auto pre = client_.request(
      "OPTIONS", url("/rest/v1/projects"),
      {{"Origin", "varnel://localhost"},
       {"Access-Control-Request-Method", "GET"},
       {"Access-Control-Request-Headers", "authorization,apikey,x-client-info,prefer"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), "varnel://localhost");
  EXPECT_THAT(pre.header("access-control-allow-headers"), testing::HasSubstr("apikey"));
  EXPECT_THAT(pre.header("access-control-allow-methods"), testing::HasSubstr("PATCH"));

  // A local development origin is also accepted for functions.
  const auto fn_pre = client_.request(
      "OPTIONS", url("/functions/v1/ping"),
      {{"Origin", "http://localhost:8080"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(fn_pre.status, 204);

  // Any other origin is refused with 403 and no allow-origin header.
  const auto other = client_.request(
      "OPTIONS", url("/rest/v1/projects"),
      {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(other.status, 403);
  EXPECT_FALSE(other.has_header("access-control-allow-origin"));

  // An actual request from the allowed origin gets the origin back, Content-Range exposed, and
  // Vary: Origin since the answer depends on the origin.
  auto headers = server_->headers();
  headers.emplace_back("Origin", "varnel://localhost");
  const auto get = client_.request("GET", url("/rest/v1/projects?select=id"), headers);
  EXPECT_EQ(get.header("access-control-allow-origin"), "varnel://localhost");
  EXPECT_THAT(get.header("access-control-expose-headers"), testing::HasSubstr("Content-Range"));
  EXPECT_EQ(get.header("vary"), "Origin");

  // back() is the Origin entry just added; switching it to a foreign origin turns the same request
  // into a 403.
  headers.back().second = "https://evil.example";
  EXPECT_EQ(client_.request("GET", url("/rest/v1/projects?select=id"), headers).status, 403);
}

TEST_P(PlatformTest, ForeignHostNamesAreRefused) {
  // With Host overridden, a name other than the server's own is refused with 403 even on /health,
  // while localhost with the port is accepted.
  auto headers = server_->headers();
  headers.emplace_back("Host", "rebind.attacker.example:" + std::to_string(server_->port()));
  EXPECT_EQ(client_.request("GET", url("/health"), headers).status, 403);
  headers.back().second = "localhost:" + std::to_string(server_->port());
  EXPECT_EQ(client_.request("GET", url("/health"), headers).status, 200);
}

TEST_P(PlatformTest, FunctionEnvelope) {
  const Session& session = user();
  const auto ping = client_.request("POST", url("/functions/v1/ping"),
                                    server_->headers(session.access_token), "{}");
  ASSERT_EQ(ping.status, 200) << ping.body;
  // A successful ping echoes the caller's user id; the body is compared byte for byte.
  EXPECT_EQ(ping.body, R"({"ok":true,"user_id":")" + session.user_id + R"("})");

  struct Case {
    const char* name;
    std::string path;
    std::string token;
    std::string body;
    long status;
    const char* error;
  };
  // Every error answer, whatever its status, carries an error text and an error_ref that
  // core::is_error_ref accepts; the forged token and the no-session case get the same message.
  const Case cases[] = {
      {"unknown function", "/functions/v1/no-such-function", session.access_token, "{}", 404,
       "Function not found"},
      {"no session", "/functions/v1/ping", "", "{}", 401,
       "Your session appears to be expired. Please sign in again."},
      {"forged token", "/functions/v1/ping", "eyJhbGciOiJIUzI1NiJ9.e30.AAAA", "{}", 401,
       "Your session appears to be expired. Please sign in again."},
      {"malformed JSON", "/functions/v1/ping", session.access_token, R"({"a":)", 400,
       "The request body is not valid JSON"},
      {"not an object", "/functions/v1/ping", session.access_token, "[1,2]", 400,
       "The request body must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = client_.request("POST", url(c.path), server_->headers(c.token), c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    const auto o = object_of(r);
    EXPECT_EQ(text(o, "error"), c.error);
    EXPECT_TRUE(core::is_error_ref(text(o, "error_ref"))) << r.body;
  }
  // The reference in the answer is the one in the log, beside the cause.
  const auto unknown = client_.request("POST", url("/functions/v1/no-such-function"),
                                       server_->headers(session.access_token), "{}");
  EXPECT_THAT(server_->log(), testing::HasSubstr(text(object_of(unknown), "error_ref")));
  // Other methods on a function are not served.
  EXPECT_EQ(
      client_.request("GET", url("/functions/v1/ping"), server_->headers(session.access_token))
          .status,
      405);
}

// Table routes answer a bad token in their own error shape, a code and a message, unlike the
// functions' error field.
TEST_P(PlatformTest, InvalidTokenOnTablesAnswersInTheTableShape) {
  const auto r = client_.request("GET", url("/rest/v1/projects?select=id"),
                                 server_->headers("eyJhbGciOiJIUzI1NiJ9.e30.AAAA"));
  EXPECT_EQ(r.status, 401);
  const auto o = object_of(r);
  EXPECT_EQ(text(o, "code"), "PGRST301");
  EXPECT_TRUE(o.contains("message"));
}

TEST_P(PlatformTest, OversizedBodyIsRefusedWith413) {
  // 11 MiB exceeds the standard body limit, which the project-proxy test shows as 10 MiB.
  const std::string big(11 * 1024 * 1024, 'x');
  const auto fn = client_.request("POST", url("/functions/v1/ping"),
                                  server_->headers(user().access_token), big);
  EXPECT_EQ(fn.status, 413) << fn.error;
  EXPECT_THAT(text(object_of(fn), "error"), testing::HasSubstr("too large"));

  // The table route refuses the same size, again in its own shape with a message field.
  const auto rest =
      client_.request("POST", url("/rest/v1/projects"), server_->headers(user().access_token), big);
  EXPECT_EQ(rest.status, 413) << rest.error;
  EXPECT_TRUE(object_of(rest).contains("message"));

  // The server is still fine afterwards.
  EXPECT_EQ(client_.request("GET", url("/health")).status, 200);
}

TEST_P(PlatformTest, OnlyTheProjectProxyAcceptsFileSizedBodies) {
  // Base64 of a 25 MiB file fits the proxy's larger limit and reaches the function (which finds
  // no such project); past that limit, and past the standard one elsewhere, 413 names the limit.
  auto upload_body = [](std::size_t base64_chars) {
    // Builds an upload request whose base64 field holds exactly base64_chars characters, so the
    // whole body is slightly larger than that count.
    return R"({"project_id":"00000000-0000-4000-8000-000000000000","action":"upload-file",)"
           R"("payload":{"bucket":"b","path":"a.bin","base64":")" +
           std::string(base64_chars, 'A') + R"("}})";
  };
  const auto headers = server_->headers(user().access_token);
  // 34 MiB of characters is under the proxy's 36 MiB limit, so the request reaches the function,
  // which answers 404.
  const auto fits = client_.request("POST", url("/functions/v1/project-proxy"), headers,
                                    upload_body(34 * 1024 * 1024));
  EXPECT_EQ(fits.status, 404) << fits.body;

  // 37 MiB is over 36 MiB, so the 413 names that limit.
  const auto over = client_.request("POST", url("/functions/v1/project-proxy"), headers,
                                    upload_body(37 * 1024 * 1024));
  EXPECT_EQ(over.status, 413) << over.error;
  EXPECT_THAT(text(object_of(over), "error"), testing::HasSubstr("36 MiB"));

  // The same kind of body at 11 MiB, sent to ping, hits the 10 MiB standard limit.
  const auto elsewhere = client_.request("POST", url("/functions/v1/ping"), headers,
                                         upload_body(11 * 1024 * 1024));
  EXPECT_EQ(elsewhere.status, 413) << elsewhere.error;
  EXPECT_THAT(text(object_of(elsewhere), "error"), testing::HasSubstr("10 MiB"));
  EXPECT_EQ(client_.request("GET", url("/health")).status, 200);
}

TEST_P(PlatformTest, KeepAliveServesManyRequestsOnOneConnection) {
  // A local client, so connects() counts only the 25 requests below; a count of one means every
  // request reused the same connection.
  HttpClient client;
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(
        client
            .request("POST", url("/functions/v1/ping"), server_->headers(user().access_token), "{}")
            .status,
        200);
  }
  EXPECT_EQ(client.connects(), 1);
}

// Each instantiation is named after its store.
INSTANTIATE_TEST_SUITE_P(Stores, PlatformTest, testing::Values(Dialect::sqlite, Dialect::postgres),
                         [](const auto& param_info) {
                           return test_support::dialect_name(param_info.param);
                         });

}  // namespace
}  // namespace varnel
