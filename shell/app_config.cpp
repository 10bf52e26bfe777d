#include "app_config.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "build_settings.hpp"

namespace varnel::shell {
namespace {

bool valid_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

// Draws a rounded square with a diagonal gradient and a white "V".
WindowIcon draw_icon() {
  constexpr int n = WindowIcon::k_size;
  WindowIcon icon;
  icon.rgba.resize(static_cast<std::size_t>(n) * n * 4);
  const double radius = 7.0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      // Coverage of the rounded square, with one pixel of soft edge.
      const double cx = std::clamp(px, radius, n - radius);
      const double cy = std::clamp(py, radius, n - radius);
      const double outside = std::hypot(px - cx, py - cy) - radius;
      const double square = std::clamp(0.5 - outside, 0.0, 1.0);
      // Indigo to teal along the diagonal.
      const double t = (px + py) / (2.0 * n);
      double r = 79 + (20 - 79) * t;
      double g = 70 + (184 - 70) * t;
      double b = 229 + (166 - 229) * t;
      // The "V": distance to its two strokes.
      const double ax = 9.0, ay = 9.0, bx = 16.0, by = 24.0, cxr = 23.0, cyr = 9.0;
      const auto segment = [&](double x0, double y0, double x1, double y1) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double h =
            std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(px - x0 - h * dx, py - y0 - h * dy);
      };
      const double d = std::min(segment(ax, ay, bx, by), segment(bx, by, cxr, cyr));
      const double mark = std::clamp(2.2 - d, 0.0, 1.0);
      r += (255 - r) * mark;
      g += (255 - g) * mark;
      b += (255 - b) * mark;
      const std::size_t at = (static_cast<std::size_t>(y) * n + x) * 4;
      icon.rgba[at + 0] = static_cast<std::uint8_t>(std::lround(r));
      icon.rgba[at + 1] = static_cast<std::uint8_t>(std::lround(g));
      icon.rgba[at + 2] = static_cast<std::uint8_t>(std::lround(b));
      icon.rgba[at + 3] = static_cast<std::uint8_t>(std::lround(255 * square));
    }
  }
  return icon;
}

}  // namespace

std::string_view configured_backend_url() { return build_settings::k_backend_url; }

std::string content_security_policy(std::string_view backend_url) {
  const std::size_t scheme_end = backend_url.find("://");
  if (scheme_end == std::string_view::npos) {
    throw std::invalid_argument("backend URL has no scheme: " + std::string(backend_url));
  }
  std::string scheme(backend_url.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument("backend URL must be http or https: " + std::string(backend_url));
  }
  std::string_view rest = backend_url.substr(scheme_end + 3);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || !std::all_of(host.begin(), host.end(), valid_host_char)) {
    throw std::invalid_argument("backend URL has no valid host: " + std::string(backend_url));
  }
  const std::string origin = scheme + "://" + std::string(host);
  // Stored files are shown from their signed https addresses: images, video and audio, and PDFs
  // in a frame. Text previews come through the backend instead, so connect-src stays the backend.
  return "default-src 'self'; connect-src 'self' " + origin + " wss://" + std::string(host) +
         "; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; img-src 'self' "
         "data: https:; font-src 'self' data: https:; media-src 'self' https:; frame-src https:";
}

WindowIcon default_window_icon() { return draw_icon(); }

AppContext generate_context(const AssetTable& assets) {
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Varnel";
  main.inner_size = {1280.0, 800.0};

  AppContext context;
  context.config.product_name = "Varnel";
  context.config.version = "1.0.0";
  context.config.identifier = "com.varnel.app";
  context.config.windows.push_back(std::move(main));
  context.config.content_security_policy = content_security_policy(configured_backend_url());
  context.config.dev_url = "http://localhost:8080/";
  context.config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"};
  context.assets = &assets;
  context.default_window_icon = draw_icon();
  context.permissions.push_back(
      {"main",
       {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"}});
  return context;
}

}  // namespace varnel::shell
