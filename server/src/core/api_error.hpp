#pragma once
// A failure a handler wants the caller to see: the status, the user-facing text (what()) and an
// optional technical detail. Never put secrets in either text.
#include <stdexcept>
#include <string>

namespace varnel::core {

struct ApiError : std::runtime_error {
  ApiError(int status_, const std::string& message, std::string details_ = {})
      : std::runtime_error(message), status(status_), details(std::move(details_)) {}
  int status;
  std::string details;
};

}  // namespace varnel::core
