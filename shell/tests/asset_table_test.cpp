/*
 * Exercises the asset table and the server built on it, using a fixture table whose files also sit
 * under VARNEL_FIXTURE_DIST. Each response is compared byte for byte with the file on disk, so
 * expansion must reproduce the original contents. The cases cover lookup with fallbacks, media
 * types and the policy attached to HTML. They also cover hostile request paths, debug logs of each
 * fallback, bytes shared across threads, failure on a missing entry page or corrupt data,
 * compile-time sorted lookup, and lossy percent decoding.
 */
#include "asset_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "log.hpp"

namespace varnel::shell::testing {
// Fixture table the server tests read from; its entries match the files under VARNEL_FIXTURE_DIST.
const AssetTable& fixture_assets();
}

namespace varnel::shell {
namespace {

// Any fixed text works as the policy; the tests only check that it reaches HTML responses
// unchanged.
constexpr std::string_view k_policy = "default-src 'self'";

// Reads a fixture file whole in binary mode. The key keeps its leading slash, so it is appended
// straight after the folder path. A missing file yields an empty string.
std::string fixture_file(const std::string& key) {
  std::ifstream in(std::string(VARNEL_FIXTURE_DIST) + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One request, the table key it should resolve to, and the media type expected for that key.
struct ServeCase {
  std::string request;
  std::string served;
  std::string media_type;
};

TEST(AssetServer, ServesFilesFallbacksAndMediaTypes) {
  // Resolution order, as the cases show: the exact name after percent decoding and trailing-slash
  // removal, then name.html, then name/index.html, and finally /index.html for any unknown route.
  // Names match case-sensitively.
  const std::vector<ServeCase> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/favicon.png", "/favicon.png", "image/png"},
      {"/favicon.png/", "/favicon.png", "image/png"},
      {"/mongo%2Ejpg", "/mongo.jpg", "image/jpeg"},
      {"/mongo%2ejpg", "/mongo.jpg", "image/jpeg"},
      {"/%6Dongo.jpg", "/mongo.jpg", "image/jpeg"},
      {"/about", "/about.html", "text/html"},
      {"/about/", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/settings/profile", "/index.html", "text/html"},
      {"/project/42/tables/", "/index.html", "text/html"},
      {"/assets/removed-module-Zz9.js", "/index.html", "text/html"},
      {"/assets/app-abc123.js", "/assets/app-abc123.js", "text/javascript"},
      {"/assets/app-abc123.css", "/assets/app-abc123.css", "text/css"},
      {"/placeholder.svg", "/placeholder.svg", "image/svg+xml"},
      {"/robots.txt", "/robots.txt", "text/plain"},
      {"/data.json", "/data.json", "application/json"},
      {"/font.woff2", "/font.woff2", "font/woff2"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      {"/pixel", "/pixel", "image/png"},             // no extension: told by its first bytes
      {"/FAVICON.PNG", "/index.html", "text/html"},  // names are case-sensitive
  };
  const AssetServer server(testing::fixture_assets(), std::string(k_policy));
  for (const ServeCase& c : cases) {
    SCOPED_TRACE("request " + c.request);
    const auto served = server.serve(c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->media_type, c.media_type);
    // Equality with the file on disk proves both that the right entry was chosen and that its
    // expansion is complete.
    EXPECT_EQ(served->body, fixture_file(c.served));
    // The policy travels with HTML only.
    if (c.media_type == "text/html") {
      ASSERT_TRUE(served->content_security_policy.has_value());
      EXPECT_EQ(*served->content_security_policy, k_policy);
    } else {
      EXPECT_FALSE(served->content_security_policy.has_value());
    }
  }
}

TEST(AssetServer, HostilePathsFallBackToTheEntryPage) {
  // None of these may reach anything outside the table or fail the request. Bad or cut-off
  // escapes, NUL bytes, invalid UTF-8, traversal, empty segments, a query string and very long
  // inputs all end at the entry page.
  const std::vector<std::string> paths = {
      "%",
      "%%",
      "/%zz",
      "/%4",
      "/%%41",
      "/%00",
      std::string("/a\0b", 4),
      "/index.html%00.png",
      "/%C0%AF",
      "/%ED%A0%80",
      "/%FF%FE%FD",
      "\xFF\xFE",
      "/../../etc/passwd",
      "/..%2F..%2Fetc%2Fpasswd",
      "////",
      "/%2F",
      "/?query=1",
      "/" + std::string(100000, 'a'),
      "/" + std::string(20000, '%'),
      std::string(5000, '/'),
  };
  const AssetServer server(testing::fixture_assets(), std::string(k_policy));
  for (const std::string& path : paths) {
    SCOPED_TRACE("request of " + std::to_string(path.size()) + " bytes: " + path.substr(0, 40));
    const auto served = server.serve(path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_TRUE(served->content_security_policy.has_value());
  }
}

TEST(AssetServer, LogsEachFallbackWithTheNextCandidate) {
  std::vector<std::string> lines;
  // Collects only debug lines while the sink is alive, with the threshold set to Debug so those
  // lines are produced.
  const log::ScopedSink sink(
      [&](log::Level level, std::string_view line) {
        if (level == log::Level::Debug) lines.emplace_back(line);
      },
      log::Level::Debug);
  const AssetServer server(testing::fixture_assets(), std::string(k_policy));
  ASSERT_TRUE(server.serve("/settings/profile").has_value());
  // Each miss logs the key it tried, without the leading slash, together with the next candidate,
  // in fallback order.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "asset settings/profile not found, trying settings/profile.html",
                       "asset settings/profile.html not found, trying settings/profile/index.html",
                       "asset settings/profile/index.html not found, trying index.html",
                   }));

  lines.clear();
  ASSERT_TRUE(server.serve("/favicon.png").has_value());
  // An exact hit logs nothing.
  EXPECT_TRUE(lines.empty());
}

TEST(AssetServer, ExpandsOnceAndSharesTheBytesAcrossThreads) {
  const AssetServer server(testing::fixture_assets(), std::string(k_policy));
  constexpr int k_threads = 8;
  // Each thread records the body address it first saw and stops on a missing response or a changed
  // address. Equal addresses across all threads show the asset was expanded once and its bytes
  // shared, not rebuilt per request.
  std::vector<const char*> seen(k_threads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        const auto served = server.serve("/assets/app-abc123.js");
        if (!served) return;
        if (seen[i] == nullptr) seen[i] = served->body.data();
        if (served->body.data() != seen[i]) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const char* p : seen) EXPECT_EQ(p, seen.front());
  // Guards against every thread having failed, which would leave all records equal to null.
  EXPECT_NE(seen.front(), nullptr);
  EXPECT_EQ(server.serve("/assets/app-abc123.js")->body, fixture_file("/assets/app-abc123.js"));
}

TEST(AssetServer, FailsCleanlyWithoutEntryPageOrWithCorruptData) {
  // Without /index.html there is no fallback, so both the root and an unknown name fail.
  static constexpr AssetEntry no_entry_page[] = {{"/a.txt", "", 0}};
  const AssetServer without_entry(AssetTable(no_entry_page), "");
  EXPECT_FALSE(without_entry.serve("/").has_value());
  EXPECT_FALSE(without_entry.serve("/b.txt").has_value());

  // The entry claims 100 expanded bytes but holds text that cannot be expanded.
  static constexpr AssetEntry corrupt[] = {{"/index.html", "not brotli at all", 100}};
  const AssetServer broken(AssetTable(corrupt), "");
  // Keeps the expected expansion error out of the test output.
  const log::ScopedSink quiet([](log::Level, std::string_view) {}, log::Level::Error);
  EXPECT_FALSE(broken.serve("/").has_value());
  EXPECT_FALSE(broken.serve("/").has_value());  // the failure is remembered, not retried
}

TEST(AssetTable, FindsByBinarySearchAndChecksOrder) {
  static constexpr AssetEntry sorted[] = {{"/a", "", 0}, {"/b", "", 0}, {"/c/d", "", 0}};
  constexpr AssetTable table(sorted);
  // Sorting and lookup work in constant expressions, so they are checked at compile time.
  static_assert(table.is_sorted_unique());
  static_assert(table.find("/c/d") == &sorted[2]);
  // A prefix of an existing key is not a match.
  static_assert(table.find("/c") == nullptr);
  EXPECT_EQ(table.find("/a"), &sorted[0]);
  EXPECT_EQ(table.find(""), nullptr);

  // Duplicates and reversed order both fail the check that binary search depends on.
  static constexpr AssetEntry duplicate[] = {{"/a", "", 0}, {"/a", "", 0}};
  static_assert(!AssetTable(duplicate).is_sorted_unique());
  static constexpr AssetEntry unsorted[] = {{"/b", "", 0}, {"/a", "", 0}};
  static_assert(!AssetTable(unsorted).is_sorted_unique());
}

TEST(PercentDecode, DecodesEscapesAndReplacesInvalidUtf8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Valid escapes decode in either case, and a malformed escape stays literal, so %%41 gives %A.
  // Bad UTF-8 becomes U+FFFD: a cut-off lead byte with its continuation bytes is one replacement,
  // while surrogates, overlong forms and values above U+10FFFF replace each byte separately.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain/path.js", "plain/path.js"},
      {"%41%62", "Ab"},
      {"%2e%2E", ".."},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
      {"%C3%A9", "\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%C3", r},
      {"%C3%28", r + "("},
      {"%E2%82", r},  // a cut-off sequence is one replacement
      {"%E2%82%41", r + "A"},
      {"%ED%A0%80", r + r + r},         // surrogate
      {"%C0%AF", r + r},                // overlong
      {"%F4%90%80%80", r + r + r + r},  // above U+10FFFF
      {"%80", r},
      {"\xFF", r},
      {"a\xC3\xA9z", "a\xC3\xA9z"},  // raw UTF-8 passes through
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode_lossy(input), expected) << "input: " << input;
  }
}

}  // namespace
}  // namespace varnel::shell
