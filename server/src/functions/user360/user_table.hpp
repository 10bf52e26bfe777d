#pragma once
// Reading the project's users: rows of the user table through the provider, or, for a
// Supabase project reached through its platform APIs with auth.users as the user table, the
// auth admin API. Every row leaves without its secret columns.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/projects/project_access.hpp"
#include "functions/user360/settings_store.hpp"

namespace varnel::functions::user360 {

// The column names of a table; 400 naming the table when the database has no such table.
std::vector<std::string> table_columns(proxy::ProjectCall& call, const std::string& table);

// 400 naming the column when `columns` lacks it.
void require_column(const std::vector<std::string>& columns, const std::string& table,
                    const std::string& column);

struct UsersPage {
  boost::json::array users;  // {pk, display, avatar, raw}
  std::int64_t count = 0;
};

// Newest first (created_at when the table has it), `search` a literal substring of the display
// column, the e-mail column when the table has one, or the key.
UsersPage list_users(proxy::ProjectCall& call, const Entity& entity, std::int64_t page,
                     std::int64_t limit, const std::string& search);

// The user row whose key is `key`; none when there is none. A key the key column cannot hold
// is a 400.
std::optional<boost::json::object> find_user(proxy::ProjectCall& call, const Entity& entity,
                                             const std::string& key);

}  // namespace varnel::functions::user360
