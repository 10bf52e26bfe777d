#pragma once
// A failed table request, answered in the table client's error shape
// {code, details, hint, message} with an HTTP status.
#include <optional>
#include <stdexcept>
#include <string>

namespace varnel::rest {

struct RestError : std::runtime_error {
  RestError(int status_, std::string code_, const std::string& message,
            std::optional<std::string> details_ = std::nullopt,
            std::optional<std::string> hint_ = std::nullopt)
      : std::runtime_error(message),
        status(status_),
        code(std::move(code_)),
        details(std::move(details_)),
        hint(std::move(hint_)) {}
  int status;
  std::string code;
  std::optional<std::string> details;
  std::optional<std::string> hint;
};

// 400 PGRST100: the query string does not parse.
inline RestError parse_error(const std::string& what, const std::string& details) {
  return RestError(400, "PGRST100", "\"failed to parse " + what + "\"", details);
}

}  // namespace varnel::rest
