#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"

namespace varnel::shell {

inline constexpr std::string_view k_app_scheme = "varnel";
inline constexpr std::string_view k_app_origin = "varnel://localhost";

struct LaunchOptions {
  bool automation = false;       // --automation: allow WebDriver sessions
  bool development = false;      // VARNEL_DEV=1: load the development server instead of the table
  std::string start_path = "/";  // path under the app origin to open first
  bool address_given = false;    // start_path came from a varnel://localhost address
  std::vector<std::string> warnings;  // arguments that were ignored, and why
};

// Reads the command line (without the program name). The first argument that is not a flag
// may be a varnel://localhost/... address to open instead of the entry page.
LaunchOptions parse_launch_options(std::span<const std::string> arguments, bool development);

// The path (with query and fragment) of a varnel://localhost address; std::nullopt for anything
// else, including other hosts, ports, user-info and unprintable characters.
std::optional<std::string> app_address_path(std::string_view address);

// The address the window loads first.
std::string initial_url(const LaunchOptions& options, const AppConfig& config);

}  // namespace varnel::shell
