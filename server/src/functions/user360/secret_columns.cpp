#include "functions/user360/secret_columns.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace varnel::functions::user360 {

bool is_secret_column(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"password", "token", "secret", "hash"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

boost::json::object without_secrets(const boost::json::object& row) {
  boost::json::object out;
  for (const auto& [name, value] : row) {
    if (!is_secret_column(name)) out.emplace(name, value);
  }
  return out;
}

}  // namespace varnel::functions::user360
