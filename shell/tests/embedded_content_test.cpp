// Checks of the table built from the real interface (web/dist).
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "app_config.hpp"
#include "asset_table.hpp"

namespace varnel::shell {
namespace {

// Width and height in pixels, compared as a pair.
struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Dimensions&) const = default;
};

// Reads `count` bytes from `at` as an unsigned big-endian number; for example, bytes 00 00 01 0B
// give 267. Callers must keep at + count within bytes.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Width and height from a PNG header or a JPEG frame header; zero when neither is found.
Dimensions image_dimensions(std::string_view bytes) {
  // After the 8-byte signature comes the IHDR chunk, whose width and height sit at offsets 16 and
  // 20; 24 bytes are needed to read both.
  if (bytes.starts_with("\x89PNG\r\n\x1A\n") && bytes.size() >= 24) {
    return {big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
  }
  if (bytes.starts_with("\xFF\xD8")) {
    // Walks JPEG segments starting just after the start marker. Each segment is FF, a marker byte
    // and a two-byte length that counts itself, so the next segment begins 2 + length bytes on.
    std::size_t at = 2;
    // The at + 9 bound keeps the reads up to at + 8 inside the data; the walk stops at the first
    // byte that is not FF.
    while (at + 9 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
      const auto marker = static_cast<unsigned char>(bytes[at + 1]);
      const std::uint32_t length = big_endian(bytes, at + 2, 2);
      if (marker >= 0xC0 && marker <= 0xC2) {
        // A frame header stores height at at + 5 before width at at + 7, so the two are swapped
        // into the result.
        return {big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
      }
      at += 2 + length;
    }
  }
  return {};
}

std::string color_type(std::string_view png) {
  // Byte 25 is the IHDR colour type field; the value 6 means truecolour with alpha.
  return png.size() > 25 && png[25] == 6 ? "RGBA" : "other";
}

class EmbeddedContent : public ::testing::Test {
 protected:
  // Serves the real table with the same policy the app derives from its configured backend.
  EmbeddedContent()
      : server_(embedded_assets(), content_security_policy(configured_backend_url())) {}
  AssetServer server_;
};

TEST_F(EmbeddedContent, EveryEntryExpandsToItsRecordedSize) {
  ASSERT_FALSE(embedded_assets().entries().empty());
  // Every entry must be found under its own name, with no fallback, and expand to exactly the size
  // recorded in the table.
  for (const AssetEntry& entry : embedded_assets().entries()) {
    const auto served = server_.serve(entry.path);
    ASSERT_TRUE(served.has_value()) << entry.path;
    EXPECT_EQ(served->path, entry.path);
    EXPECT_EQ(served->body.size(), entry.size) << entry.path;
  }
}

TEST_F(EmbeddedContent, EntryPageLoadsItsModulesFromTheTable) {
  const auto page = server_.serve("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->media_type, "text/html");
  EXPECT_EQ(page->content_security_policy, server_.content_security_policy());
  EXPECT_NE(page->body.find("<title>Varnel | Unified Database Platform</title>"),
            std::string_view::npos);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string_view::npos);

  // Absolute /assets/ paths, so a reload of a deep route still finds the modules.
  const std::string html(page->body);
  // Captures each src or href under /assets/; a relative reference would not match and so would go
  // unchecked.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  int scripts = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string path = (*it)[1];
    const auto asset = server_.serve(path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->path, path) << "the entry page names a file the table does not hold";
    EXPECT_TRUE(asset->media_type == "text/javascript" || asset->media_type == "text/css")
        << path << " " << asset->media_type;
    // Counts JavaScript references, since at least one module must be loaded.
    scripts += asset->media_type == "text/javascript";
  }
  EXPECT_GE(scripts, 1);
}

TEST_F(EmbeddedContent, ImagesHaveTheirSizes) {
  struct Image {
    std::string path;
    Dimensions size;
    std::string media_type;
    bool rgba;
  };
  // The rgba flag is checked only where it is true; the other images' colour type is left
  // unchecked.
  const Image images[] = {
      {"/favicon.png", {107, 104}, "image/png", true},
      {"/varnel-logo.png", {507, 169}, "image/png", true},
      {"/varnel-auth-bg.png", {720, 720}, "image/png", true},
      {"/supabase.png", {225, 225}, "image/png", false},
      {"/neon.png", {225, 225}, "image/png", false},
      {"/firebase.png", {180, 180}, "image/png", false},
      {"/mongo.jpg", {219, 230}, "image/jpeg", false},
      {"/msql.png", {225, 225}, "image/png", false},
  };
  for (const Image& image : images) {
    SCOPED_TRACE(image.path);
    const auto served = server_.serve(image.path);
    ASSERT_TRUE(served.has_value());
    ASSERT_EQ(served->path, image.path);
    EXPECT_EQ(served->media_type, image.media_type);
    EXPECT_EQ(image_dimensions(served->body), image.size);
    if (image.rgba) {
      EXPECT_EQ(color_type(served->body), "RGBA");
    }
  }
  const auto svg = server_.serve("/placeholder.svg");
  ASSERT_TRUE(svg.has_value());
  EXPECT_EQ(svg->path, "/placeholder.svg");
  EXPECT_EQ(svg->media_type, "image/svg+xml");
}

TEST_F(EmbeddedContent, RobotsAllowEveryPathForEachAgent) {
  const auto robots = server_.serve("/robots.txt");
  ASSERT_TRUE(robots.has_value());
  EXPECT_EQ(robots->media_type, "text/plain");
  std::string body(robots->body);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  // Trailing newlines were trimmed first, so the file may end with any number of them.
  EXPECT_EQ(body,
            "User-agent: Googlebot\nAllow: /\n\n"
            "User-agent: Bingbot\nAllow: /\n\n"
            "User-agent: Twitterbot\nAllow: /\n\n"
            "User-agent: facebookexternalhit\nAllow: /\n\n"
            "User-agent: *\nAllow: /");
}

}  // namespace
}  // namespace varnel::shell
