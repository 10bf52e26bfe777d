/*
 * Tests CorsPolicy, which answers preflight OPTIONS requests and adds CORS headers to responses
 * only for an exact-match list of origins. Also tests HostGuard, which accepts a Host value only
 * if it matches one of its configured names. Finally, it tests the URL helpers percent_decode and
 * parse_query.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/url_encoding.hpp"
#include "http/cors.hpp"
#include "http/host_guard.hpp"
#include "http/url.hpp"

namespace varnel::http {
namespace {

Request request(std::string method, std::vector<std::pair<std::string, std::string>> headers) {
  Request r;
  r.method = std::move(method);
  r.path = "/rest/v1/projects";
  r.headers = std::move(headers);
  return r;
}

// Returns the first header with exactly this name, or the marker "<absent>", so absence can be
// asserted by equality.
std::string header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

// Each allowed origin is compared as a whole string, scheme and port included.
const CorsPolicy policy({"varnel://localhost", "http://localhost:8080"});

TEST(Cors, PreflightFromAllowedOrigin) {
  auto r =
      request("OPTIONS", {{"origin", "varnel://localhost"},
                          {"access-control-request-method", "PATCH"},
                          {"access-control-request-headers",
                           "authorization, apikey, X-Supabase-Api-Version, x-evil, content-type"}});
  ASSERT_TRUE(CorsPolicy::is_preflight(r));
  // The preflight succeeds with 204 even though an unknown header was requested. Allow-Headers is
  // a fixed list, not an echo: it names prefer and range, which were never requested, and omits
  // x-evil.
  const Response res = policy.preflight(r);
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "varnel://localhost");
  EXPECT_EQ(header(res, "Vary"), "Origin");
  const std::string methods = header(res, "Access-Control-Allow-Methods");
  for (const char* m : {"GET", "POST", "PATCH", "PUT", "DELETE"})
    EXPECT_THAT(methods, testing::HasSubstr(m));
  const std::string allowed = header(res, "Access-Control-Allow-Headers");
  for (const char* h :
       {"authorization", "apikey", "content-type", "prefer", "range", "accept", "accept-profile",
        "content-profile", "x-client-info", "x-supabase-api-version"}) {
    EXPECT_THAT(allowed, testing::HasSubstr(h));
  }
  EXPECT_THAT(allowed, testing::Not(testing::HasSubstr("x-evil")));
}

TEST(Cors, OtherOriginsGetNoAllowHeaders) {
  // A longer host, an upper-case spelling and the literal null origin are all refused, so matching
  // is exact and case-sensitive.
  for (const char* origin :
       {"https://evil.example", "null", "varnel://localhost.evil", "VARNEL://LOCALHOST"}) {
    SCOPED_TRACE(origin);
    auto pre = request("OPTIONS", {{"origin", origin}, {"access-control-request-method", "GET"}});
    const Response res = policy.preflight(pre);
    // A refused preflight is answered 403 with no allow headers. An ordinary response is still
    // decorated, but without Allow-Origin.
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "<absent>");

    auto get = request("GET", {{"origin", origin}});
    Response plain = Response::json(200, "[]");
    policy.decorate(get, plain);
    EXPECT_EQ(header(plain, "Access-Control-Allow-Origin"), "<absent>");
    // Vary: Origin is added even on refusal, so caches key the response on the request's origin.
    EXPECT_EQ(header(plain, "Vary"), "Origin");
  }
}

TEST(Cors, ActualResponseExposesContentRange) {
  auto get = request("GET", {{"origin", "http://localhost:8080"}});
  EXPECT_FALSE(CorsPolicy::is_preflight(get));
  Response res = Response::json(200, "[]");
  policy.decorate(get, res);
  EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "http://localhost:8080");
  // A browser lets cross-origin code read Content-Range only when it is listed in Expose-Headers.
  EXPECT_THAT(header(res, "Access-Control-Expose-Headers"), testing::HasSubstr("Content-Range"));
  // OPTIONS without the request-method header is no preflight.
  EXPECT_FALSE(CorsPolicy::is_preflight(request("OPTIONS", {{"origin", "http://localhost:8080"}})));
}

TEST(HostGuard, AcceptsOwnNamesOnly) {
  // A name listed without a port matches only a portless Host value, and a name listed with a port
  // needs that exact port.
  const HostGuard guard({"127.0.0.1:54321", "localhost:54321", "[::1]:54321", "api.example.com",
                         "api.example.com:443"});
  struct Case {
    const char* host;
    bool ok;
  };
  // Case and one trailing dot on the name are ignored. A missing or different port, a different
  // name sharing a prefix, and an empty value are refused.
  const Case cases[] = {
      {"127.0.0.1:54321", true},
      {"LOCALHOST:54321", true},
      {"localhost.:54321", true},
      {"[::1]:54321", true},
      {"api.example.com", true},
      {"api.example.com:443", true},
      {"localhost", false},
      {"localhost:54322", false},
      {"attacker.example:54321", false},
      {"127.0.0.1.nip.io:54321", false},
      {"", false},
      {"api.example.com:8443", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard.allowed(c.host), c.ok) << c.host;
}

TEST(Url, PercentDecodingAndQueryPairs) {
  using core::percent_decode;
  // Failure gives a value that tests false. '+' stays literal unless PlusSign::space is passed.
  // Truncated escapes, non-hex escapes and an encoded NUL byte all fail.
  EXPECT_EQ(percent_decode("/rest/v1/my%20table"), "/rest/v1/my table");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("a+b", core::PlusSign::space), "a b");
  for (const char* bad : {"%", "%4", "%zz", "a%00b"}) EXPECT_FALSE(percent_decode(bad)) << bad;

  // Values are decoded, and a key without '=' gets an empty value. Empty segments and pairs that
  // fail to decode are dropped, while commas and parentheses in values pass through.
  EXPECT_THAT(
      parse_query("select=id%2Cname&user_id=eq.42&&flag&bad=%zz&or=(a.eq.1,b.eq.2)"),
      testing::ElementsAre(testing::Pair("select", "id,name"), testing::Pair("user_id", "eq.42"),
                           testing::Pair("flag", ""), testing::Pair("or", "(a.eq.1,b.eq.2)")));
}

}  // namespace
}  // namespace varnel::http
