/*
 * Removes from JSON rows every column whose name contains password, token, secret or hash, in any
 * letter case. The array form reuses its secret flags while consecutive rows have the same keys in
 * the same order.
 */
#include "functions/user360/secret_columns.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace varnel::functions::user360 {

bool is_secret_column(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // This is a substring match: "PasswordHash", "api_token" and "client_secret_id" are all secret.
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

boost::json::array without_secrets(boost::json::array rows) {
  std::vector<std::string> names;  // the columns of the row before, and which are secret
  std::vector<bool> secret;
  bool any_secret = false;
  for (auto& value : rows) {
    // Elements that are not objects are left as they are.
    if (!value.is_object()) continue;
    boost::json::object& row = value.get_object();
    // Keys are compared by position, so the same keys in another order cause the flags to be
    // worked out again.
    bool same = row.size() == names.size();
    for (std::size_t i = 0; same && i < names.size(); ++i) {
      same = (row.begin() + static_cast<std::ptrdiff_t>(i))->key() == names[i];
    }
    if (!same) {
      names.clear();
      secret.clear();
      any_secret = false;
      for (const auto& [name, cell] : row) {
        names.emplace_back(name);
        secret.push_back(is_secret_column(name));
        any_secret = any_secret || secret.back();
      }
    }
    // A row with no secret column is left untouched, not copied.
    if (!any_secret) continue;
    boost::json::object kept;
    std::size_t i = 0;
    for (auto& [name, cell] : row) {
      // secret[i] lines up with the row's iteration order, which is the order names was filled in.
      if (!secret[i++]) kept.emplace(name, std::move(cell));
    }
    row = std::move(kept);
  }
  return rows;
}

}  // namespace varnel::functions::user360
