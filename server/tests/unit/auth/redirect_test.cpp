#include "auth/redirect.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "auth/auth_service.hpp"

namespace varnel::auth {
namespace {

const RedirectPolicy& policy() {
  static const RedirectPolicy p({"varnel://localhost", "http://localhost:8080",
                                 "http://127.0.0.1:5173", "https://app.example.com/auth"});
  return p;
}

TEST(RedirectPolicy, AllowsListedOrigins) {
  const std::vector<std::string> allowed = {
      "varnel://localhost",
      "varnel://localhost/create-new-password",
      "VARNEL://LOCALHOST/create-new-password?x=1",
      "http://localhost:8080/",
      "http://localhost:8080/login?next=%2Fprojects",
      "http://127.0.0.1:5173/create-new-password",
      "https://app.example.com/auth",
      "https://app.example.com:443/auth/callback",
  };
  for (const auto& url : allowed) EXPECT_TRUE(policy().allowed(url)) << url;
}

TEST(RedirectPolicy, RefusesHostileAddresses) {
  const std::vector<std::string> refused = {
      "",
      "//evil.com",  // no scheme
      "/relative/path",
      "javascript:alert(1)",
      "https://evil.com",
      "https://localhost:8080",           // other scheme
      "http://localhost:8081",            // other port
      "http://localhost",                 // default port 80 is not 8080
      "http://localhost:8080@evil.com/",  // user-info trick
      "http://evil.com@localhost:8080/",  // user-info, even to a listed host
      "http://localhost:8080.evil.com/",
      "http://localhost.evil.com:8080/",
      "http://localhost:8080\\@evil.com",           // backslash
      "http://localhost%3A8080@evil.com",           // encoded colon in the host
      "http://%6cocalhost:8080/",                   // encoded host letters
      "http://localhost:8080 /",                    // space
      "http://localhost:8080/\r\nSet-Cookie:x=1",   // header injection
      "http://127.0.0.2:8080/",                     // a different loopback address
      "http://127.0.0.1:5174/create-new-password",  // a port nobody listed
      "http://127.0.0.1/",                          // nor the default one
      "http://127.0.0.1:0/",
      "http://127.0.0.1:99999/",
      "varnel://localhost.evil.com",
      "https://app.example.com/authz",          // path prefix at a segment boundary only
      "https://app.example.com/",               // outside the entry's path
      "https://app.example.com/auth/../admin",  // dot segments
      "https://app.example.com/auth/%2e%2E/admin",
      "http://localhost:8080/caf\xc3\xa9",  // raw non-ASCII
  };
  for (const auto& url : refused) EXPECT_FALSE(policy().allowed(url)) << url;
}

TEST(RedirectPolicy, TheDefaultListAllowsNoLoopbackPortsOfItsOwn) {
  const RedirectPolicy defaults(AuthConfig{}.redirect_allow_list);
  EXPECT_TRUE(defaults.allowed("varnel://localhost/create-new-password"));
  EXPECT_TRUE(defaults.allowed("http://localhost:8080/create-new-password"));
  for (const char* url : {"http://127.0.0.1:8080/", "http://127.0.0.1:41234/create-new-password",
                          "http://localhost:41234/"}) {
    EXPECT_FALSE(defaults.allowed(url)) << url;
  }
}

TEST(RedirectPolicy, CheckedDropsTheFragment) {
  EXPECT_EQ(policy().checked("varnel://localhost/x#access_token=stolen"),
            std::optional<std::string>("varnel://localhost/x"));
  EXPECT_FALSE(policy().checked("https://evil.com/#x"));
}

TEST(RedirectPolicy, MalformedEntriesAreAConfigurationError) {
  for (const char* entry :
       {"localhost:8080", "http://", "http://a:b", "http://x/?q=1", "*", "http://127.0.0.1:*"}) {
    EXPECT_THROW(RedirectPolicy({entry}), std::invalid_argument) << entry;
  }
}

}  // namespace
}  // namespace varnel::auth
