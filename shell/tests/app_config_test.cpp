/*
 * Checks the shell's fixed application settings. It covers the content security policy built from
 * a backend address, and rejected addresses. It also covers the context that describes the single
 * main window, its permissions and its drawn default window icon.
 */
#include "app_config.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace varnel::shell {
namespace {

TEST(ContentSecurityPolicy, AllowsTheBackendOriginAndItsSecureWebSocket) {
  struct Case {
    std::string backend;
    std::string connect;
  };
  // Each case shows the backend reduced to its origin: the scheme is lowercased, path, query,
  // fragment and trailing slash are dropped, and the port is kept. The same host is then offered
  // again as wss, even for a plain http backend.
  const Case cases[] = {
      {"http://127.0.0.1:54321", "'self' http://127.0.0.1:54321 wss://127.0.0.1:54321"},
      {"https://api.example.com/", "'self' https://api.example.com wss://api.example.com"},
      {"HTTPS://api.example.com:8443/rest/v1?x=1#y",
       "'self' https://api.example.com:8443 wss://api.example.com:8443"},
      {"http://[::1]:54321", "'self' http://[::1]:54321 wss://[::1]:54321"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_security_policy(c.backend),
              "default-src 'self'; connect-src " + c.connect +
                  "; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; "
                  "img-src 'self' data: https:; font-src 'self' data: https:; "
                  "media-src 'self' https:; frame-src https:")
        << c.backend;
  }
}

TEST(ContentSecurityPolicy, RejectsBackendSettingsThatAreNotAnOrigin) {
  // Each rejected value lacks a scheme or host, uses a scheme other than http or https, or holds a
  // space, semicolon or quote that would otherwise land inside the policy text.
  for (const char* backend :
       {"", "127.0.0.1:54321", "ftp://files.example.com", "http://", "http:///path", "http://a b",
        "http://x; script-src *", "https://x'unsafe-eval'", "javascript://x"}) {
    EXPECT_THROW(content_security_policy(backend), std::invalid_argument) << backend;
  }
}

TEST(ApplicationContext, DescribesTheOneMainWindow) {
  // A one-entry table is enough, since the test only checks that the context points at this exact
  // table object.
  static constexpr AssetEntry entries[] = {{"/index.html", "", 0}};
  static constexpr AssetTable table(entries);
  const AppContext context = generate_context(table);

  EXPECT_EQ(context.config.product_name, "Varnel");
  EXPECT_EQ(context.config.version, "1.0.0");
  EXPECT_EQ(context.config.identifier, "com.varnel.app");
  EXPECT_EQ(context.config.dev_url, "http://localhost:8080/");
  // The policy follows whatever backend is configured, so it is compared with the same function's
  // output rather than with fixed text.
  EXPECT_EQ(context.config.content_security_policy,
            content_security_policy(configured_backend_url()));
  EXPECT_EQ(context.assets, &table);
  EXPECT_EQ(context.config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png",
                                                            "icons/icon.icns", "icons/icon.ico"}));

  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Varnel");
  EXPECT_EQ(main.inner_size.width, 1280.0);
  EXPECT_EQ(main.inner_size.height, 800.0);
  EXPECT_FALSE(main.position || main.min_inner_size || main.max_inner_size || main.theme);
  EXPECT_TRUE(main.resizable && main.decorations && main.visible && main.focused &&
              main.drag_drop_enabled);
  EXPECT_FALSE(main.incognito || main.zoom_hotkeys_enabled || main.fullscreen || main.transparent);

  ASSERT_EQ(context.permissions.size(), 1u);
  EXPECT_EQ(context.permissions.front().window_label, "main");

  // 32 x 32 RGBA, drawn rather than blank, with transparent rounded corners.
  const auto& icon = context.default_window_icon.rgba;
  // 32 x 32 pixels x 4 bytes gives 4096; byte 3 is the alpha of the top-left corner pixel.
  ASSERT_EQ(icon.size(), 4096u);
  EXPECT_EQ(icon[3], 0) << "corner pixel is transparent";
  // Pixel (16,16) is at 16*32+16 = 528, times 4 bytes = 2112; adding 3 gives its alpha byte.
  const std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(icon[centre + 3], 255);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    // Packs red, green and blue into one 24-bit value so distinct colours can be counted; more
    // than 50 rules out a blank or flat fill.
    colours.insert(icon[i] << 16 | icon[i + 1] << 8 | icon[i + 2]);
  }
  EXPECT_GT(colours.size(), 50u);
}

}  // namespace
}  // namespace varnel::shell
