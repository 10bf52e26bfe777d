/*
 * Reads the command line into launch options and builds the first address to load.
 * parse_launch_options accepts an address only through app_address_path, which matches the origin
 * case-insensitively, and it records ignored arguments as warnings instead of failing. initial_url
 * joins start_path to either the development server or the app origin.
 */
#include "launch_options.hpp"

#include <algorithm>
#include <cctype>

namespace varnel::shell {
namespace {

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::optional<std::string> app_address_path(std::string_view address) {
  if (!iequals_prefix(address, k_app_origin)) return std::nullopt;
  std::string_view rest = address.substr(k_app_origin.size());
  if (rest.empty()) return "/";
  if (rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  const bool printable = std::all_of(rest.begin(), rest.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F;
  });
  if (!printable) return std::nullopt;
  return rest.front() == '/' ? std::string(rest) : "/" + std::string(rest);
}

LaunchOptions parse_launch_options(std::span<const std::string> arguments, bool development) {
  LaunchOptions options;
  options.development = development;
  bool address_seen = false;
  // Only the first argument that is not a flag is taken as an address. If it is rejected, later
  // arguments are reported as extra and are not tried.
  for (const std::string& argument : arguments) {
    if (argument == "--automation") {
      options.automation = true;
    } else if (argument.starts_with("-")) {
      options.warnings.push_back("unknown option ignored: " + argument);
    } else if (address_seen) {
      options.warnings.push_back("extra argument ignored: " + argument);
    } else {
      address_seen = true;
      std::optional<std::string> path = app_address_path(argument);
      if (!path) {
        options.warnings.push_back("not a " + std::string(k_app_origin) +
                                   "/ address, ignored: " + argument);
      } else {
        options.start_path = std::move(*path);
        options.address_given = true;
      }
    }
  }
  return options;
}

std::string initial_url(const LaunchOptions& options, const AppConfig& config) {
  if (options.development) {
    std::string base = config.dev_url;
    // Dropping the trailing slash keeps a single slash between the server and start_path, which
    // always begins with '/'.
    if (base.ends_with('/')) base.pop_back();
    return base + options.start_path;
  }
  return std::string(k_app_origin) + options.start_path;
}

}  // namespace varnel::shell
