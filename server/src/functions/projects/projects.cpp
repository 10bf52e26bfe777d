// Project creation: `project-secure` create-project stores the `projects` row with non-secret
// descriptors only; the credentials go sealed into `project_credentials` in the same
// transaction, so a failure leaves nothing behind.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "providers/config.hpp"
#include "providers/errors.hpp"
#include "providers/provider.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

constexpr std::array<std::string_view, 6> kProviders = {"supabase", "neon",    "custom_postgres",
                                                        "firebase", "mongodb", "mysql"};
constexpr std::array<std::string_view, 10> kPalette = {
    "blue", "violet", "emerald", "rose", "amber", "cyan", "pink", "teal", "indigo", "orange"};

// The credential fields the wizard may send; anything else in `credentials` is dropped.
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

std::string_view db_type_for(std::string_view provider) {
  if (provider == "firebase") return "firestore";
  if (provider == "mongodb") return "mongodb";
  if (provider == "mysql") return "mysql";
  return "postgres";
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

[[noreturn]] void unknown_action(std::string_view action) {
  throw ApiError(400, "Unknown action", "action: " + std::string(action));
}

// ---- create-project -------------------------------------------------------------------------

struct NewProject {
  std::string name, provider, db_type, theme_color;
  std::optional<std::string> workspace_id;
  json::object secrets;  // every accepted credential field, sealed as one value
  // Non-secret descriptors for the row.
  std::optional<std::string> mysql_host, mysql_user, mysql_database, supabase_url, neon_project_id,
      neon_branch_id, firebase_project_id, firebase_database_id, mongodb_database, connection_host;
  std::optional<std::int64_t> mysql_port;
};

[[noreturn]] void invalid(const std::string& message) { throw ApiError(422, message); }

std::optional<std::string> opt(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

NewProject validate(const json::object& payload) {
  NewProject p;
  p.name = core::text_field(payload, "name");
  if (p.name.empty()) invalid("Project name is required");
  if (p.name.size() > 200) invalid("Project name is too long (at most 200 characters)");

  p.provider = core::text_field(payload, "db_provider");
  if (std::find(kProviders.begin(), kProviders.end(), p.provider) == kProviders.end()) {
    invalid("Unknown database provider");
  }
  p.db_type = core::text_field(payload, "db_type");
  if (p.db_type.empty()) p.db_type = std::string(db_type_for(p.provider));
  if (p.db_type != db_type_for(p.provider)) invalid("Database type does not match the provider");

  const std::string colour = core::text_field(payload, "theme_color");
  p.theme_color = std::find(kPalette.begin(), kPalette.end(), colour) != kPalette.end()
                      ? colour
                      : std::string("blue");

  if (const auto* w = payload.if_contains("workspace_id"); w != nullptr && !w->is_null()) {
    if (!w->is_string() || !core::is_uuid(w->as_string())) invalid("Invalid workspace id");
    p.workspace_id = std::string(w->as_string());
  }

  const auto* c = payload.if_contains("credentials");
  if (c == nullptr || !c->is_object()) invalid("Connection details are required");
  const json::object& creds = c->as_object();
  for (auto field : kCredentialFields) {
    const auto* v = creds.if_contains(field);
    if (v == nullptr || v->is_null()) continue;
    if (v->is_string()) {
      std::string t(core::trim(v->as_string()));
      if (!t.empty()) p.secrets[field] = t;
    } else if (field == "firebase_service_account" || field == "mysql_port") {
      p.secrets[field] = *v;
    } else {
      invalid("Invalid value for " + std::string(field));
    }
  }
  const json::object& s = p.secrets;

  if (p.provider == "supabase") {
    p.supabase_url = core::text_field(s, "supabase_url");
    if (!starts_with(*p.supabase_url, "https://")) {
      invalid("Supabase project URL must start with https://");
    }
    if (core::text_field(s, "anon_key").empty()) invalid("Anon key is required");
    if (core::text_field(s, "service_role_key").empty()) invalid("Service role key is required");
  } else if (p.provider == "neon" || p.provider == "custom_postgres") {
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
      p.connection_host = "postgres://" + host + "/" + config.effective_database();
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
    p.neon_project_id = opt(core::text_field(s, "neon_project_id"));
    p.neon_branch_id = opt(core::text_field(s, "neon_branch_id"));
  } else if (p.provider == "firebase") {
    const auto* account = s.if_contains("firebase_service_account");
    if (account == nullptr) invalid("Please paste a valid Firebase service account JSON");
    try {
      const auto parsed = providers::parse_service_account(*account);
      const std::string given = core::text_field(s, "firebase_project_id");
      p.firebase_project_id = given.empty() ? parsed.project_id : given;
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
    p.firebase_database_id = opt(core::text_field(s, "firebase_database_id"));
  } else if (p.provider == "mongodb") {
    const std::string uri = core::text_field(s, "mongodb_uri");
    if (uri.empty()) invalid("MongoDB URI is required");
    if (!starts_with(uri, "mongodb")) {
      invalid("MongoDB URI must start with mongodb:// or mongodb+srv://");
    }
    p.mongodb_database = core::text_field(s, "mongodb_database");
    if (p.mongodb_database->empty()) invalid("MongoDB database is required");
    try {
      providers::parse_mongo_config(uri, *p.mongodb_database);
    } catch (const providers::ProviderError& e) {
      invalid(e.what());
    }
  } else {  // mysql
    p.mysql_host = core::text_field(s, "mysql_host");
    p.mysql_user = core::text_field(s, "mysql_user");
    p.mysql_database = core::text_field(s, "mysql_database");
    if (p.mysql_host->empty() || p.mysql_user->empty() || p.mysql_database->empty()) {
      invalid("Host, user, and database are required for MySQL");
    }
    std::int64_t port = 3306;
    if (const auto* v = s.if_contains("mysql_port")) {
      if (v->is_int64()) {
        port = v->as_int64();
      } else if (v->is_uint64()) {
        port = v->as_uint64() > 65535 ? 0 : static_cast<std::int64_t>(v->as_uint64());
      } else if (v->is_string()) {
        const std::string t(v->as_string());
        if (t.empty() || t.size() > 5 ||
            !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
          invalid("MySQL port must be a number between 1 and 65535");
        }
        port = std::stoll(t);
      } else {
        invalid("MySQL port must be a number between 1 and 65535");
      }
    }
    if (port < 1 || port > 65535) invalid("MySQL port must be a number between 1 and 65535");
    p.mysql_port = port;
    p.secrets["mysql_port"] = port;
  }
  return p;
}

store::Value value_of(const std::optional<std::string>& s) {
  return s ? store::Value(*s) : store::Value(std::monostate{});
}

json::value json_of(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return json::value(*s);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return json::value(*i);
  if (const auto* b = std::get_if<bool>(&v)) return json::value(*b);
  if (const auto* d = std::get_if<double>(&v)) return json::value(*d);
  return nullptr;
}

json::value create_project(Context& context, const json::object& body) {
  const auto* payload = body.if_contains("payload");
  if (payload == nullptr || !payload->is_object()) throw ApiError(400, "Missing payload");
  NewProject p = validate(payload->as_object());
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const vault::Vault& vault = *context.vault;
  auto flag = [&](std::string_view field) { return store::Value(p.secrets.contains(field)); };
  const bool has_account = p.secrets.contains("firebase_service_account");

  const std::string new_id = core::new_uuid();
  return store::in_transaction(context.store, [&](store::Session& session) -> json::value {
    const auto inserted = session.execute(
        "INSERT INTO projects (user_id, name, db_provider, db_type, workspace_id, theme_color, "
        "mysql_host, mysql_port, mysql_user, mysql_database, supabase_url, neon_project_id, "
        "neon_branch_id, firebase_project_id, firebase_database_id, mongodb_database, "
        "connection_host, has_service_role_key, has_anon_key, has_management_api_key, "
        "has_connection_string, has_firebase_service_account, has_service_account, "
        "has_mongodb_uri, has_mysql_password, id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
        "$11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26)",
        {context.caller.user_id,
         p.name,
         p.provider,
         p.db_type,
         value_of(p.workspace_id),
         p.theme_color,
         value_of(p.mysql_host),
         p.mysql_port ? store::Value(*p.mysql_port) : store::Value(std::monostate{}),
         value_of(p.mysql_user),
         value_of(p.mysql_database),
         value_of(p.supabase_url),
         value_of(p.neon_project_id),
         value_of(p.neon_branch_id),
         value_of(p.firebase_project_id),
         value_of(p.firebase_database_id),
         value_of(p.mongodb_database),
         value_of(p.connection_host),
         flag("service_role_key"),
         flag("anon_key"),
         flag("management_api_key"),
         flag("connection_string"),
         store::Value(has_account),
         store::Value(has_account),
         flag("mongodb_uri"),
         flag("mysql_password"),
         new_id});
    (void)inserted;
    const auto stored = session.execute(
        "SELECT id, user_id, name, db_provider, db_type, workspace_id, theme_color, created_at, "
        "updated_at FROM projects WHERE id = $1",
        {new_id});
    if (stored.rows.size() != 1) throw ApiError(500, "The project could not be stored");
    json::object project;
    for (std::size_t i = 0; i < stored.columns.size(); ++i) {
      project[stored.columns[i]] = json_of(stored.rows[0][i]);
    }
    const std::string id(project["id"].as_string());
    const std::string sealed = vault.seal(
        json::serialize(p.secrets), vault::context_for("project_credentials", id, "ciphertext"));
    session.execute("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
                    {id, sealed});
    return json::object{{"project", std::move(project)}};
  });
}

}  // namespace

void register_projects(Registry& registry) {
  registry.add("project-secure", [](Context& context, const json::object& body) -> json::value {
    const std::string action = core::text_field(body, "action");
    if (action != "create-project") unknown_action(action);
    return create_project(context, body);
  });
}

}  // namespace varnel::functions
