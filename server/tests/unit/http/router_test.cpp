#include "http/router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnel::http {
namespace {

Handler named(std::string name) {
  return [name](Request&) { return Response::json(200, name); };
}

std::string run(const Router::Match& m) {
  Request r;
  return m.handler ? (*m.handler)(r).body : "<none>";
}

TEST(Router, MatchesLiteralsCapturesAndPrefersLiterals) {
  Router router;
  router.add("GET", "/rest/v1/:table", named("table"));
  router.add("GET", "/auth/v1/user", named("user"));
  router.add("GET", "/auth/v1/:anything", named("auth-any"));
  router.add("POST", "/functions/v1/:name", named("function"));
  router.add("GET", "/:a/v1/token", named("late-literal"));
  router.add("GET", "/auth/:b/token", named("early-literal"));

  struct Case {
    const char* method;
    const char* path;
    const char* handler;
  };
  const Case cases[] = {
      {"GET", "/rest/v1/projects", "table"},
      {"GET", "/auth/v1/user", "user"},
      {"GET", "/auth/v1/settings", "auth-any"},
      {"POST", "/functions/v1/ping", "function"},
      {"GET", "/auth/v1/token", "auth-any"},  // the first segment where they differ decides
      {"GET", "/auth/x/token", "early-literal"},
      {"GET", "/other/v1/token", "late-literal"},
      {"GET", "/rest/v1/", "<none>"},  // an empty segment is no capture
      {"GET", "/rest/v1", "<none>"},
      {"GET", "/rest/v1/projects/extra", "<none>"},
      {"GET", "/REST/v1/projects", "<none>"},
      {"POST", "/rest/v1/projects", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(router.match(c.method, c.path)), c.handler) << c.method << " " << c.path;
  }
  EXPECT_THAT(router.match("GET", "/rest/v1/projects").params,
              testing::ElementsAre(testing::Pair("table", "projects")));
}

TEST(Router, KnownPathWithOtherMethodAndHeadFallback) {
  Router router;
  router.add("GET", "/rest/v1/:table", named("get"));
  router.add("DELETE", "/rest/v1/:table", named("delete"));
  router.add("HEAD", "/special", named("head"));
  router.add("GET", "/special", named("get-special"));

  auto m = router.match("PUT", "/rest/v1/projects");
  EXPECT_EQ(m.handler, nullptr);
  EXPECT_TRUE(m.path_known);
  EXPECT_THAT(m.allowed_methods, testing::UnorderedElementsAre("GET", "DELETE"));
  EXPECT_TRUE(m.params.empty());

  EXPECT_FALSE(router.match("GET", "/nowhere").path_known);
  EXPECT_EQ(run(router.match("HEAD", "/rest/v1/projects")), "get");
  EXPECT_EQ(run(router.match("HEAD", "/special")), "head");
}

TEST(Router, RefusesDuplicatesAndRelativePatterns) {
  Router router;
  router.add("GET", "/a/:x", named("one"));
  EXPECT_THROW(router.add("GET", "/a/:x", named("two")), std::logic_error);
  EXPECT_THROW(router.add("GET", "a", named("rel")), std::logic_error);
  router.add("POST", "/a/:x", named("post"));  // another method is fine
}

}  // namespace
}  // namespace varnel::http
