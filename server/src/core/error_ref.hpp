#pragma once
#include <string>
#include <string_view>

namespace varnel::core {

// A fresh reference for one failure: "ERR-" followed by 8 characters of [a-z0-9]. The same
// reference goes into the answer and into the server log line that carries the cause.
std::string new_error_ref();

// True for text of exactly that form.
bool is_error_ref(std::string_view text);

}  // namespace varnel::core
