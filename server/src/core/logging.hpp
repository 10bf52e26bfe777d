#pragma once
// Logging setup and the scrubbing of causes before they are logged.
#include <string>
#include <string_view>

namespace varnel::core {

// Sends spdlog's default logger to stderr with one line per event. `level` is one of trace,
// debug, info, warn, error, off. May be called again to change the level.
void init_logging(std::string_view level);

// Removes what looks like a credential from a text that may come from a driver or a library
// (an error message quoting a connection string): passwords in URLs, password=… pairs and
// bearer tokens become "***".
std::string redact(std::string_view text);

}  // namespace varnel::core
