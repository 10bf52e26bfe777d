/*
 * Sets up one named spdlog logger on stderr as the default logger, and masks credential-like
 * fragments in text before it is logged.
 */
#include "core/logging.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <regex>

namespace varnel::core {

void init_logging(std::string_view level) {
  // Reusing the registered logger lets a later call change only the level; spdlog refuses to
  // register a second logger under the same name.
  auto logger = spdlog::get("varnel");
  if (!logger) {
    logger = spdlog::stderr_logger_mt("varnel");
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %l %v");
  }
  logger->set_level(spdlog::level::from_str(std::string(level)));
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

std::string redact(std::string_view text) {
  static const std::regex url_password(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^:/@\s]*):[^@\s/]*@)");
  static const std::regex key_value(
      R"(((?:password|passwd|pwd|secret|token|apikey|api_key|key)\s*[=:]\s*)('[^']*'|"[^"]*"|[^\s,;&]+))",
      std::regex::icase);
  static const std::regex bearer(R"((Bearer\s+)[A-Za-z0-9._~+/=-]+)", std::regex::icase);
  std::string out(text);
  out = std::regex_replace(out, url_password, "$1:***@");
  // Keeps the key and its separator: "password=abc" becomes "password=***". A quoted value is
  // replaced whole, quotes included.
  out = std::regex_replace(out, key_value, "$1***");
  out = std::regex_replace(out, bearer, "$1***");
  return out;
}

}  // namespace varnel::core
