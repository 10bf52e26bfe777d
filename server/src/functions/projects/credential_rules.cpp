/*
 * Filters a request's credential object down to a fixed set of known fields, then checks that the
 * fields a provider kind needs are present and well formed, throwing a 422 with a readable text at
 * the first problem. accepted_credential_fields runs first: it trims the texts and rejects values
 * of the wrong type. check_credentials then takes its output, writes the normalised MySQL port
 * back into it, and splits the result in two. One part is the whole object as the secrets. The
 * other is a list of 21 non-secret column values and presence flags, built the same way for every
 * kind, where columns a kind does not use get null.
 */
#include "functions/projects/credential_rules.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/api_error.hpp"
#include "core/ip_address.hpp"
#include "core/json_fields.hpp"
#include "providers/config.hpp"
#include "providers/errors.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// The credential fields the wizard and the settings form may send.
constexpr std::array<std::string_view, 19> kCredentialFields = {"supabase_url",
                                                                "anon_key",
                                                                "service_role_key",
                                                                "management_api_key",
                                                                "neon_api_key",
                                                                "neon_project_id",
                                                                "neon_branch_id",
                                                                "connection_string",
                                                                "firebase_service_account",
                                                                "firebase_project_id",
                                                                "firebase_database_id",
                                                                "mongodb_uri",
                                                                "mongodb_database",
                                                                "mongodb_api_key",
                                                                "mysql_host",
                                                                "mysql_port",
                                                                "mysql_user",
                                                                "mysql_password",
                                                                "mysql_database"};

// Every validation failure goes through here as a 422; [[noreturn]] lets callers use it inside a
// plain if with no else or return after it.
[[noreturn]] void invalid(const std::string& message) { throw ApiError(422, message); }

// substr clamps to the string's length, so a shorter `s` just compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A Supabase stack on this machine (local development) may be plain http: its keys never leave
// the host. Any other address must be https.
bool is_loopback_http_url(std::string_view url) {
  if (!starts_with(url, "http://")) return false;
  std::string_view host = url.substr(7);
  host = host.substr(0, host.find_first_of("/?#"));
  // An IPv6 literal is only recognised in brackets, "[::1]:54321" becomes "::1". An unbracketed
  // "::1" is cut at its last colon to ":" and fails to parse.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  // Exact, case-sensitive match; any other name is not resolved, and it only passes if it parses
  // as an address.
  if (host == "localhost") return true;
  const auto ip = core::parse_ip_address(host);
  if (!ip) return false;
  // For IPv4 the whole 127.x.x.x range counts as loopback; for IPv6 only the exact address ::1
  // does.
  return ip->v6 ? *ip == *core::parse_ip_address("::1") : ip->bytes[0] == 127;
}

// An empty text is stored as SQL NULL rather than "", so columns of another kind are written as
// null.
store::Value value_of(const std::string& s) {
  return s.empty() ? store::Value(std::monostate{}) : store::Value(s);
}

// A missing port means the MySQL default 3306. A uint64 above 65535 becomes 0 so the range check
// below rejects it rather than overflowing the cast. Bools, doubles and other types also leave 0
// and are rejected.
std::int64_t mysql_port(const json::object& s) {
  const auto* v = s.if_contains("mysql_port");
  if (v == nullptr) return 3306;
  std::int64_t port = 0;
  if (v->is_int64()) {
    port = v->as_int64();
  } else if (v->is_uint64()) {
    port = v->as_uint64() > 65535 ? 0 : static_cast<std::int64_t>(v->as_uint64());
  } else if (v->is_string()) {
    const std::string t(v->as_string());
    // At most 5 ASCII digits, so stoll can neither throw nor overflow. "99999" passes here but
    // fails the range check; "3307" gives 3307.
    if (t.empty() || t.size() > 5 ||
        !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      invalid("MySQL port must be a number between 1 and 65535");
    }
    port = std::stoll(t);
  }
  if (port < 1 || port > 65535) invalid("MySQL port must be a number between 1 and 65535");
  return port;
}

}  // namespace

// Linear, exact and case-sensitive search of the fixed field list.
bool is_credential_field(std::string_view field) {
  return std::find(kCredentialFields.begin(), kCredentialFields.end(), field) !=
         kCredentialFields.end();
}

json::object accepted_credential_fields(const json::object& credentials) {
  json::object out;
  // The loop walks the fixed list, not the input, so unknown keys are dropped without error. A
  // null counts as absent, and a text that trims to empty is dropped.
  for (auto field : kCredentialFields) {
    const auto* v = credentials.if_contains(field);
    if (v == nullptr || v->is_null()) continue;
    if (v->is_string()) {
      std::string t(core::trim(v->as_string()));
      if (!t.empty()) out[field] = t;
    } else if (field == "firebase_service_account" || field == "mysql_port") {
      out[field] = *v;
    } else {
      invalid("Invalid value for " + std::string(field));
    }
  }
  return out;
}

CheckedCredentials check_credentials(providers::Kind kind, json::object fields) {
  CheckedCredentials c;
  // `s` aliases `fields`, so the port normalisation below lands in the object that becomes
  // `secrets`.
  json::object& s = fields;
  std::string mysql_host, mysql_user, mysql_database, supabase_url, neon_project_id, neon_branch_id,
      firebase_project_id, firebase_database_id, mongodb_database, connection_host;
  std::optional<std::int64_t> port;

  // Each case checks only its own kind's fields. Fields of other kinds left in `s` are not
  // rejected; they stay in the secrets and still set their presence flags below.
  switch (kind) {
  case providers::Kind::supabase: {
    supabase_url = core::text_field(s, "supabase_url");
    // The prefix check is case-sensitive; plain http is allowed only for a loopback host.
    if (!starts_with(supabase_url, "https://") && !is_loopback_http_url(supabase_url)) {
      invalid("Supabase project URL must start with https://");
    }
    if (core::text_field(s, "anon_key").empty()) invalid("Anon key is required");
    if (core::text_field(s, "service_role_key").empty()) invalid("Service role key is required");
    // Optional for Supabase, but if present it must be a PostgreSQL URL.
    const std::string cs = core::text_field(s, "connection_string");
    if (!cs.empty() && !providers::is_postgres_connection_string(cs)) {
      invalid("Connection string must start with postgres:// or postgresql://");
    }
    break;
  }
  case providers::Kind::neon:
  case providers::Kind::custom_postgres: {
    const std::string cs = core::text_field(s, "connection_string");
    if (cs.empty()) invalid("Connection string is required for Neon / Custom Postgres");
    if (!providers::is_postgres_connection_string(cs)) {
      invalid("Connection string must start with postgres:// or postgresql://");
    }
    try {
      const auto config = providers::parse_postgres_url(cs);
      std::string host;
      for (const auto& h : config.hosts) {
        if (!host.empty()) host += ",";
        host += h.name + ":" + std::to_string(h.port);
      }
      connection_host = "postgres://" + host + "/" + config.effective_database();
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
    // Read for both Neon and Custom Postgres, and never checked.
    neon_project_id = core::text_field(s, "neon_project_id");
    neon_branch_id = core::text_field(s, "neon_branch_id");
    break;
  }
  case providers::Kind::firebase: {
    const auto* account = s.if_contains("firebase_service_account");
    // Only presence is checked here; parse_service_account validates the content. A given project
    // id overrides the one in the account.
    if (account == nullptr) invalid("Please paste a valid Firebase service account JSON");
    try {
      const auto parsed = providers::parse_service_account(*account);
      const std::string given = core::text_field(s, "firebase_project_id");
      firebase_project_id = given.empty() ? parsed.project_id : given;
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
    firebase_database_id = core::text_field(s, "firebase_database_id");
    break;
  }
  case providers::Kind::mongodb: {
    const std::string uri = core::text_field(s, "mongodb_uri");
    if (uri.empty()) invalid("MongoDB URI is required");
    if (!starts_with(uri, "mongodb")) {
      invalid("MongoDB URI must start with mongodb:// or mongodb+srv://");
    }
    mongodb_database = core::text_field(s, "mongodb_database");
    if (mongodb_database.empty()) invalid("MongoDB database is required");
    try {
      providers::parse_mongo_config(uri, mongodb_database);
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
    break;
  }
  case providers::Kind::mysql: {
    mysql_host = core::text_field(s, "mysql_host");
    mysql_user = core::text_field(s, "mysql_user");
    mysql_database = core::text_field(s, "mysql_database");
    // The password is optional; host, user and database are required.
    if (mysql_host.empty() || mysql_user.empty() || mysql_database.empty()) {
      invalid("Host, user, and database are required for MySQL");
    }
    port = mysql_port(s);
    // The normalised port is written back as an integer, so a port sent as "3307" is sealed as
    // 3307.
    s["mysql_port"] = *port;
    break;
  }
  }

  // One value feeds both the firebase-specific flag and the generic service-account flag.
  const bool has_account = s.contains("firebase_service_account");
  // Presence of the key; after accepted_credential_fields, present means non-empty.
  auto flag = [&](std::string_view field) { return store::Value(s.contains(field)); };
  // Every kind writes all 21 columns, so the update's SET clause clears whatever an earlier kind
  // or value left behind.
  c.columns = {
      {"mysql_host", value_of(mysql_host)},
      {"mysql_port", port ? store::Value(*port) : store::Value(std::monostate{})},
      {"mysql_user", value_of(mysql_user)},
      {"mysql_database", value_of(mysql_database)},
      {"supabase_url", value_of(supabase_url)},
      {"neon_project_id", value_of(neon_project_id)},
      {"neon_branch_id", value_of(neon_branch_id)},
      {"firebase_project_id", value_of(firebase_project_id)},
      {"firebase_database_id", value_of(firebase_database_id)},
      {"mongodb_database", value_of(mongodb_database)},
      {"connection_host", value_of(connection_host)},
      {"has_service_role_key", flag("service_role_key")},
      {"has_anon_key", flag("anon_key")},
      {"has_management_api_key", flag("management_api_key")},
      {"has_connection_string", flag("connection_string")},
      {"has_firebase_service_account", store::Value(has_account)},
      {"has_service_account", store::Value(has_account)},
      {"has_mongodb_uri", flag("mongodb_uri")},
      {"has_mysql_password", flag("mysql_password")},
      {"has_neon_api_key", flag("neon_api_key")},
      {"has_mongodb_api_key", flag("mongodb_api_key")},
  };
  // The whole object moves out, including non-secret descriptors and the normalised port; `s` must
  // not be used after this.
  c.secrets = std::move(fields);
  return c;
}

}  // namespace varnel::functions
