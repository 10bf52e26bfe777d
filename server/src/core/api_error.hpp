#pragma once
// A failure a handler wants the caller to see: the status, the user-facing text (what()) and an
// optional technical detail. Never put secrets in either text.
#include <stdexcept>
#include <string>

namespace varnel::core {

struct ApiError : std::runtime_error {
  ApiError(int status_, const std::string& message, std::string details_ = {},
           std::string log_note_ = {})
      : std::runtime_error(message),
        status(status_),
        details(std::move(details_)),
        log_note(std::move(log_note_)) {}
  int status;
  std::string details;
  std::string log_note;  // the cause for the server log line only, never answered
};

}  // namespace varnel::core
