#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.hpp"

namespace varnel::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

enum class Theme { Light, Dark };

// Settings of one window. Defaults are the platform's; the values this program uses are set in
// generate_context().
struct WindowConfig {
  std::string label;
  std::string url;  // a file of the embedded content, e.g. "index.html"
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> position;  // none: the window system places the window
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool title_hidden = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;  // none: follow the system appearance
  bool drag_drop_enabled = true;
  bool incognito = false;  // false: web data is kept between runs
  bool zoom_hotkeys_enabled = false;
  std::optional<bool> devtools;  // none: the platform default
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::string dev_url;  // development builds load the interface from here
  std::vector<std::string> icons;
};

// 32 x 32 pixels, 8-bit RGBA, rows top to bottom.
struct WindowIcon {
  static constexpr int k_size = 32;
  std::vector<std::uint8_t> rgba;
};

// Native command modules a window may use (read-only and basic operations of each).
struct PermissionGrant {
  std::string window_label;
  std::vector<std::string> modules;
};

// Everything the platform needs to run the application.
struct AppContext {
  AppConfig config;
  const AssetTable* assets = nullptr;
  WindowIcon default_window_icon;
  std::vector<PermissionGrant> permissions;
};

// The backend origin this build was configured with (VITE_BACKEND_URL).
std::string_view configured_backend_url();

// The content security policy for pages of the embedded content. `backend_url` must be an
// absolute http(s) URL; its origin and the same host over wss are allowed for connections.
// Throws std::invalid_argument for anything else.
std::string content_security_policy(std::string_view backend_url);

// The default window icon: our own pixels, drawn here.
WindowIcon default_window_icon();

// Builds the complete application context around `assets`. Runs on the configuration thread.
AppContext generate_context(const AssetTable& assets);

}  // namespace varnel::shell
