#pragma once
// A Supabase project without a database connection string, reached through its own HTTPS APIs
// with the stored service-role key: the REST interface (rows) and its OpenAPI description
// (tables, columns), the auth admin API (users), the storage API (buckets) and, when a
// management access token is stored, the platform's management API (SQL).
//
// Every table and column name is looked up in the OpenAPI description before use and then
// quoted in the REST grammar and URL-encoded; values travel in JSON bodies or as encoded filter
// values. The project URL passes the network guard, and requests go to the address it checked.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "providers/config.hpp"
#include "providers/network_guard.hpp"
#include "providers/provider.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::providers {

// The REST grammar's quoting: "text" with \ and " escaped by a backslash, so commas, dots,
// colons and parentheses inside a name or value lose their meaning.
std::string quote_rest_value(std::string_view text);

// "0-24/3573" → 3573; "*/0" → 0; "0-24/*" or anything malformed → none.
std::optional<std::int64_t> content_range_total(std::string_view header);

class SupabaseProvider final : public Provider {
 public:
  SupabaseProvider(SupabaseConfig config, SupabaseEndpoints endpoints, NetworkPolicy network,
                   TimeBudget budget);
  ~SupabaseProvider() override;

  // The engine behind the platform is PostgreSQL; SQL (when a token is stored) is PostgreSQL's.
  Engine engine() const override { return Engine::postgres; }
  ConnectionCheck test_connection() override;
  std::vector<std::string> list_databases() override;  // the project's one database
  std::vector<TableInfo> list_tables() override;       // from the OpenAPI paths, rpc/ left out
  std::vector<ColumnInfo> columns(std::string_view table) override;
  // Search: text columns by a case-insensitive substring; uuid, number and boolean columns by
  // equality when the term has their form. A `*` in the term matches any one character (the
  // REST grammar reserves it). Count exact, or the planner's estimate when exact counting fails.
  RowsPage rows(const RowsRequest& request) override;
  boost::json::object insert_row(std::string_view table,
                                 const boost::json::object& values) override;
  boost::json::object update_row(std::string_view table, const boost::json::object& match,
                                 const boost::json::object& values) override;
  boost::json::object delete_row(std::string_view table, const boost::json::object& match) override;
  // Through the management API; without a stored token a ProviderError says what to add.
  boost::json::object run_sql(std::string_view text) override;
  // Table and view counts; `user_count` and `bucket_count` when the auth and storage APIs answer.
  Stats stats() override;
  // Through the management API's SQL when a token is stored (keys to other schemas included),
  // else the OpenAPI description's notes (keys between exposed tables only).
  std::vector<ForeignKey> foreign_keys() override;
  TextSearchResult search_text(const TextSearch& search, Cancellation& cancel) override;

  // ---- platform operations beyond the common interface ----
  bool has_management_token() const;
  // GET on the management API below /v1/projects/<ref> (`path_and_query` already encoded), with
  // the stored token: the parsed answer. Without a token: unsupported; a refused token:
  // auth_failed; any other refusal names `what`.
  boost::json::value management_get(std::string_view path_and_query, std::string_view what);
  // A management API call below /v1/projects/<ref> that answers whatever status came back, for
  // callers that try more than one endpoint. Without a token: unsupported.
  struct ManagementRequest {
    std::string method = "GET";
    std::string path_and_query;  // already encoded
    std::string body;
    std::string content_type = "application/json";  // sent when there is a body
    std::string accept = "application/json";
    std::size_t max_answer_bytes = 16 * 1024 * 1024;
  };
  core::HttpResponse management_request(const ManagementRequest& request);
  // The failure a management answer of status >= 400 stands for (a refused token: auth_failed);
  // its text never holds a key or the token.
  ProviderError management_refusal(const core::HttpResponse& reply, std::string_view what) const;
  // The project's reference on the platform (the first label of its host).
  const std::string& project_ref() const;
  // Rows whose columns equal `match` exactly, at most `limit`.
  boost::json::array find_rows(std::string_view table, const boost::json::object& match,
                               std::int64_t limit);
  std::int64_t user_count();
  // Auth users, newest pages first as the API gives them, at most `max_users`: id, email,
  // email_confirmed_at, app_metadata, created_at, last_sign_in_at, display_name, username.
  boost::json::array list_users(std::int64_t max_users = 1000);
  // Storage buckets: id, name, public, created_at.
  boost::json::array list_buckets();
  // Creates an auth user from the admin API's attributes (email, password, email_confirm,
  // user_metadata, …) and answers it in the list's shape; a taken e-mail is a conflict.
  boost::json::object create_user(const boost::json::object& attributes);
  // Deletes an auth user by id; an unknown id is not_found.
  void delete_user(std::string_view user_id);

  // ---- the project's own APIs, for the families built on them (storage) ----
  struct ProjectRequest {
    std::string method = "GET";
    std::string path_and_query;  // below the project URL, already encoded
    std::string body;
    std::string content_type = "application/json";  // sent when there is a body
    std::vector<std::string> headers;               // extra "Name: value" lines
    // Sent instead of the service-role key when set (a public key, for reads as any visitor).
    std::string api_key;
    std::size_t max_answer_bytes = 64 * 1024 * 1024;
  };
  // With the service-role key (or `api_key`), to the address the network guard checked.
  core::HttpResponse project_request(const ProjectRequest& request);
  // The failure an answer of status >= 400 stands for; its text never holds a key.
  ProviderError refusal(const core::HttpResponse& reply, std::string_view what) const;
  // scheme://host[:port] of the project, without a trailing "/".
  const std::string& project_url() const;

  // ---- rows of one user (User 360) ----
  // Through the REST interface with an exact count (the estimate when counting runs out of time).
  RowsPage matching_rows(const MatchRequest& request);
  // One auth user as the auth admin API gives it; none when no user has the id.
  std::optional<boost::json::object> auth_user(std::string_view id);
  struct AuthUsersPage {
    boost::json::array users;  // whole user objects
    std::int64_t total = 0;
  };
  // A page of auth users (page from 1) as the auth admin API gives them.
  AuthUsersPage auth_users(std::int64_t page, std::int64_t per_page);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::providers
