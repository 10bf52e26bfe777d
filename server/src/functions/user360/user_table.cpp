/*
 * Reads a project's users for the User 360 pages along one of two paths chosen per call: when the
 * user table is "auth.users" and the project's provider is a SupabaseProvider, the auth admin API
 * is asked, and otherwise the table is read through the provider (columns, read_page, find_rows).
 * list_users turns each row into a {pk, display, avatar, raw} entry through listed_user, and
 * find_user returns one row. Rows pass through without_secrets before they leave. Provider errors
 * become ApiErrors, with a 400 for a missing table or a key the key column refuses.
 */
#include "functions/user360/user_table.hpp"

#include <algorithm>
#include <cctype>

#include "core/ids.hpp"
#include "functions/user360/secret_columns.hpp"
#include "providers/row_lookup.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::user360 {
namespace {

namespace json = boost::json;
using core::ApiError;

// kAuthPage caps each auth API page at 200 users. A search reads pages while p * 200 <= 1000, so
// pages 1 to 5 at most, and users past the first 1000 are never matched.
constexpr std::int64_t kAuthPage = 200;
constexpr std::int64_t kAuthSearchMax = 1000;  // users the auth API is searched through

// The fields of an auth admin API user, the columns of auth.users as that API shows them.
const std::vector<std::string>& auth_user_fields() {
  // table_columns returns this fixed list for auth.users instead of asking the provider, so
  // require_column checks settings against these names.
  static const std::vector<std::string> fields = {
      "id",           "aud",          "role",          "email",           "email_confirmed_at",
      "phone",        "phone_confirmed_at", "confirmed_at", "last_sign_in_at", "app_metadata",
      "user_metadata", "identities",  "created_at",    "updated_at",      "is_anonymous",
      "banned_until"};
  return fields;
}

// The Supabase platform's auth.users is only reachable through the auth admin API.
providers::SupabaseProvider* auth_api(proxy::ProjectCall& call, const std::string& table) {
  // Non-null only for the exact name "auth.users" and a provider whose dynamic type is
  // SupabaseProvider; auth.users on any other provider takes the SQL path.
  if (table != "auth.users") return nullptr;
  return dynamic_cast<providers::SupabaseProvider*>(&call.provider());
}

bool has(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const json::value* cell(const json::object& row, const std::optional<std::string>& column) {
  // No configured column, an empty name, a missing field and a JSON null all come back as nullptr,
  // so callers treat them alike as absent.
  if (!column || column->empty()) return nullptr;
  const auto* v = row.if_contains(*column);
  return v && !v->is_null() ? v : nullptr;
}

// auth.users read with SQL gets the names the auth API uses, which the pages read.
json::object auth_shaped(json::object row, const Entity& entity) {
  if (entity.table_name != "auth.users") return row;
  for (const auto& [from, to] : {std::pair{"raw_user_meta_data", "user_metadata"},
                                 std::pair{"raw_app_meta_data", "app_metadata"}}) {
    // The auth API name is filled in only when the row lacks it; the raw_ field itself stays in
    // the row.
    if (const auto* v = row.if_contains(from); v && !row.contains(to)) row[to] = *v;
  }
  return row;
}

json::object listed_user(const json::object& row, const Entity& entity) {
  // Secrets are removed after renaming, so "raw" carries the auth API names; the key is read from
  // the row as given, and a missing key column gives an empty pk.
  const json::object raw = without_secrets(auth_shaped(row, entity));
  const auto* key = row.if_contains(entity.primary_key_column);
  const std::string pk = key ? providers::key_text(*key) : std::string();
  json::value display(pk);
  if (const auto* d = cell(raw, entity.display_column)) {
    display = d->is_string() ? *d : json::value(providers::key_text(*d));
  } else if (const auto* e = cell(raw, std::string("email"))) {
    display = *e;
  }
  const auto* avatar = cell(raw, entity.avatar_column);
  return {{"pk", pk},
          {"display", display},
          {"avatar", avatar ? *avatar : json::value(nullptr)},
          {"raw", raw}};
}

// The auth API has no search: the first users are searched here, the way the SQL path would.
bool auth_user_matches(const json::object& user, const Entity& entity, const std::string& term) {
  // The term arrives lower-cased, and each value is lowered after key_text, so the substring match
  // ignores case; display column, email and id are tried in that order.
  for (const auto* v : {cell(user, entity.display_column), cell(user, std::string("email")),
                        cell(user, std::string("id"))}) {
    if (v && lower(providers::key_text(*v)).find(term) != std::string::npos) return true;
  }
  return false;
}

UsersPage list_auth_users(providers::SupabaseProvider& platform, const Entity& entity,
                          std::int64_t page, std::int64_t limit, const std::string& search) {
  UsersPage out;
  try {
    if (search.empty()) {
      // `page` counts from zero and the auth API from one, hence page + 1. A limit above 200 is
      // cut to 200, while count is the API's total.
      auto listed = platform.auth_users(page + 1, std::min(limit, kAuthPage));
      for (const auto& u : listed.users) out.users.push_back(listed_user(u.as_object(), entity));
      out.count = listed.total;
      return out;
    }
    const std::string term = lower(search);
    std::vector<json::object> found;
    for (std::int64_t p = 1; p * kAuthPage <= kAuthSearchMax; ++p) {
      auto listed = platform.auth_users(p, kAuthPage);
      for (const auto& u : listed.users) {
        if (auth_user_matches(u.as_object(), entity, term)) found.push_back(u.as_object());
      }
      // A short page is the last one, so the scan stops before asking for an empty page.
      if (static_cast<std::int64_t>(listed.users.size()) < kAuthPage) break;
    }
    // Here count is the number of matches among the scanned users. The page is sliced out of them:
    // page 2 with limit 10 takes indices 20 to 29, stopping early at the end of the matches.
    out.count = static_cast<std::int64_t>(found.size());
    for (std::int64_t i = page * limit; i < out.count && i < (page + 1) * limit; ++i) {
      out.users.push_back(listed_user(found[static_cast<std::size_t>(i)], entity));
    }
    return out;
  } catch (const providers::ProviderError& e) {
    throw proxy::api_error(e);
  }
}

}  // namespace

// The auth path answers from the fixed field list. Otherwise not_found and invalid_request from
// the provider become a 400 naming the table, and other errors go through proxy::api_error.
std::vector<std::string> table_columns(proxy::ProjectCall& call, const std::string& table) {
  if (auth_api(call, table)) return auth_user_fields();
  try {
    std::vector<std::string> out;
    for (const auto& c : call.provider().columns(table)) out.push_back(c.name);
    return out;
  } catch (const providers::ProviderError& e) {
    if (e.kind() == providers::ErrorKind::not_found ||
        e.kind() == providers::ErrorKind::invalid_request) {
      throw ApiError(400, "Table not found: " + table);
    }
    throw proxy::api_error(e);
  }
}

void require_column(const std::vector<std::string>& columns, const std::string& table,
                    const std::string& column) {
  if (!has(columns, column)) throw ApiError(400, "Column not found: " + column + " (table " + table + ")");
}

UsersPage list_users(proxy::ProjectCall& call, const Entity& entity, std::int64_t page,
                     std::int64_t limit, const std::string& search) {
  if (auto* platform = auth_api(call, entity.table_name)) {
    return list_auth_users(*platform, entity, page, limit, search);
  }
  const std::vector<std::string> columns = table_columns(call, entity.table_name);
  providers::RowsRequest request;
  request.table = entity.table_name;
  request.limit = limit;
  // Zero-based paging: page 3 with limit 25 starts at row 75.
  request.offset = page * limit;
  // Without a created_at column no order is set, and the provider's own order applies.
  if (has(columns, "created_at")) {
    request.order_by = "created_at";
    request.order_dir = "desc";
  }
  if (!search.empty()) {
    request.search = search;
    // Candidates are the display column, "email" and the key, each kept only when the table has it
    // and added once. A display column named "email" is therefore searched once, and an unset
    // display column is skipped.
    for (const auto& c : {entity.display_column.value_or(""), std::string("email"),
                          entity.primary_key_column}) {
      if (!c.empty() && has(columns, c) && !has(request.search_columns, c)) {
        request.search_columns.push_back(c);
      }
    }
  }
  providers::RowsPage rows = proxy::read_page(call, request, "user360-list-users");
  UsersPage out;
  for (const auto& row : rows.rows) out.users.push_back(listed_user(row.as_object(), entity));
  // The count comes from the provider's page, not from the number of rows returned.
  out.count = rows.count;
  return out;
}

std::optional<json::object> find_user(proxy::ProjectCall& call, const Entity& entity,
                                      const std::string& key) {
  if (auto* platform = auth_api(call, entity.table_name)) {
    // The auth API is only called with a key that core::is_uuid accepts; anything else is the same
    // 400 the SQL path gives for a key that doesn't fit.
    if (!core::is_uuid(key)) {
      throw ApiError(400, "The user key does not fit the column " + entity.primary_key_column +
                              " of " + entity.table_name + ".");
    }
    try {
      auto user = platform->auth_user(key);
      if (!user) return std::nullopt;
      return without_secrets(*user);
    } catch (const providers::ProviderError& e) {
      throw proxy::api_error(e);
    }
  }
  json::array found;
  try {
    // An equality filter on the key column with a limit of 1.
    found = providers::find_rows(call.provider(), entity.table_name,
                                 {{entity.primary_key_column, key}}, 1);
  } catch (const providers::ProviderError& e) {
    // The database refused the value for the column's type (a word for an integer key, …).
    if (e.kind() == providers::ErrorKind::invalid_request ||
        e.kind() == providers::ErrorKind::query_failed) {
      throw ApiError(400,
                     "The user key does not fit the column " + entity.primary_key_column + " of " +
                         entity.table_name + ".",
                     e.what());
    }
    throw proxy::api_error(e);
  }
  if (found.empty()) return std::nullopt;
  // Only the first matching row is used; auth_shaped renames the metadata fields when auth.users
  // is read with SQL.
  return without_secrets(auth_shaped(found.front().as_object(), entity));
}

}  // namespace varnel::functions::user360
