#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"
#include "asset_table.hpp"
#include "launch_options.hpp"

// The desktop platform under the shell: one implementation per system (linux_webkitgtk.cpp
// here; docs/shell.md maps the same calls onto macOS).
namespace varnel::shell::platform {

// Decides whether a native command sent by the web view is handled. Returning false makes the
// platform answer that the command does not exist.
using CommandHandler = std::function<bool(std::string_view command)>;

// A failure to create the window, the web view or the event loop.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The handler for commands from the web view; set before create_app.
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Opens the connection to the window system and the web engine with the app's identity and
  // persistent web data. Throws RunError.
  virtual void create_app(const AppConfig& config, const LaunchOptions& options) = 0;

  // Serves every request for the app origin from `server`, which must outlive the loop.
  virtual void serve_scheme(std::string_view scheme, const AssetServer& server) = 0;

  // Creates the window with its web view and starts loading `url`. Throws RunError.
  virtual void create_window(const WindowConfig& window, const WindowIcon& icon,
                             const std::string& url) = 0;

  // Calls `readable` on the event loop whenever `fd` has input (or a connection) waiting. The
  // fd must stay open while the loop runs.
  virtual void watch_fd(int fd, std::function<void()> readable) = 0;

  // Loads `path` (query and fragment included) under the app origin in the window and brings
  // the window forward, with the desktop's activation token when one came along; an empty path
  // only brings it forward.
  virtual void open_path(const std::string& path, const std::string& activation) = 0;

  // Runs the event loop until the last window closes. Throws RunError.
  virtual void run_loop() = 0;
};

// The platform's default application builder. Touches no display; that happens in create_app.
std::unique_ptr<Platform> create_default();

// The process's command-line arguments, without the program name.
std::vector<std::string> process_arguments();

// Blanks, in the process's own memory, the query and fragment of varnel: arguments: a link
// carries session tokens there, and other users can read a process's command line. Call after
// process_arguments().
void hide_argument_secrets();

}  // namespace varnel::shell::platform
