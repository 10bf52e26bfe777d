// `project-secure`. create-project stores the `projects` row with non-secret descriptors only;
// the credentials go sealed into `project_credentials` in the same transaction, so a failure
// leaves nothing behind. update-credentials lives in credentials_update.cpp.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "core/text_limits.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/projects/credential_rules.hpp"
#include "functions/projects/credentials_update.hpp"
#include "providers/config.hpp"
#include "providers/errors.hpp"
#include "providers/kind.hpp"
#include "providers/provider.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// These are the accepted theme colours; any other value, including an absent one, falls back to
// "blue".
constexpr std::array<std::string_view, 10> kPalette = {
    "blue", "violet", "emerald", "rose", "amber", "cyan", "pink", "teal", "indigo", "orange"};

// The rejected action is echoed back through core::echo_value in the error detail.
[[noreturn]] void unknown_action(std::string_view action) {
  throw ApiError(400, "Unknown action", "action: " + core::echo_value(action));
}

// ---- create-project -------------------------------------------------------------------------

struct NewProject {
  // provider holds the name as sent, and kind holds its parsed form.
  std::string name, provider, db_type, theme_color;
  providers::Kind kind = providers::Kind::custom_postgres;
  std::optional<std::string> workspace_id;
  CheckedCredentials credentials;
};

// Validation failures answer 422, unlike a missing payload, which answers 400.
[[noreturn]] void invalid(const std::string& message) { throw ApiError(422, message); }

// Checks run in order and stop at the first failure: name, provider, db type, colour (which never
// fails), workspace, then credentials.
NewProject validate(const json::object& payload) {
  NewProject p;
  p.name = core::text_field(payload, "name");
  if (p.name.empty()) invalid("Project name is required");
  if (p.name.size() > 200) invalid("Project name is too long (at most 200 characters)");

  p.provider = core::text_field(payload, "db_provider");
  const auto kind = providers::parse_kind(p.provider);
  if (!kind) invalid("Unknown database provider");
  p.kind = *kind;
  p.db_type = core::text_field(payload, "db_type");
  // An absent db_type takes the provider's own type, and a given one that differs from it is
  // refused.
  if (p.db_type.empty()) p.db_type = std::string(providers::db_type_of(p.kind));
  if (p.db_type != providers::db_type_of(p.kind))
    invalid("Database type does not match the provider");

  const std::string colour = core::text_field(payload, "theme_color");
  p.theme_color = std::find(kPalette.begin(), kPalette.end(), colour) != kPalette.end()
                      ? colour
                      : std::string("blue");

  // A missing or null workspace_id leaves workspace_id empty, which is bound as NULL. Any other
  // value must be a UUID string.
  if (const auto* w = payload.if_contains("workspace_id"); w != nullptr && !w->is_null()) {
    if (!w->is_string() || !core::is_uuid(w->as_string())) invalid("Invalid workspace id");
    p.workspace_id = std::string(w->as_string());
  }

  const auto* c = payload.if_contains("credentials");
  if (c == nullptr || !c->is_object()) invalid("Connection details are required");
  // Only the accepted fields reach check_credentials, which yields the extra column values and the
  // secrets that are sealed later.
  p.credentials = check_credentials(p.kind, accepted_credential_fields(c->as_object()));
  return p;
}

store::Value value_of(const std::optional<std::string>& s) {
  return s ? store::Value(*s) : store::Value(std::monostate{});
}

// Any other alternative, the null value included, becomes JSON null.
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
  // The vault is checked after validation, so a bad payload answers 422 even when the vault is
  // absent.
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const vault::Vault& vault = *context.vault;

  // Column names come from our own list; every value is bound.
  std::string columns = "user_id, name, db_provider, db_type, workspace_id, theme_color, id";
  // This order must match `columns`. The new id has to stay at index 6, where new_id reads it
  // below.
  std::vector<store::Value> values{context.caller.user_id,   p.name,        p.provider,   p.db_type,
                                   value_of(p.workspace_id), p.theme_color, core::new_uuid()};
  for (const auto& [column, value] : p.credentials.columns) {
    columns += ", " + column;
    values.push_back(value);
  }
  std::string placeholders;
  // Each bound value gets a number: the seven fixed values give "$1" to "$7", and each credential
  // column adds one more.
  for (std::size_t i = 1; i <= values.size(); ++i) {
    placeholders += (i > 1 ? ", $" : "$") + std::to_string(i);
  }
  const std::string new_id = std::get<std::string>(values[6]);
  // Both inserts share one transaction, so if sealing or the credentials insert throws, the
  // projects row is rolled back as well.
  return store::in_transaction(context.store, [&](store::Session& session) -> json::value {
    session.execute("INSERT INTO projects (" + columns + ") VALUES (" + placeholders + ")", values);
    const auto stored = session.execute(
        "SELECT id, user_id, name, db_provider, db_type, workspace_id, theme_color, created_at, "
        "updated_at FROM projects WHERE id = $1",
        {new_id});
    if (stored.rows.size() != 1) throw ApiError(500, "The project could not be stored");
    json::object project;
    for (std::size_t i = 0; i < stored.columns.size(); ++i) {
      // The keys are the selected column names, so the project object carries exactly those nine
      // fields.
      project[stored.columns[i]] = json_of(stored.rows[0][i]);
    }
    const std::string id(project["id"].as_string());
    // The seal context names the table, the project id and the column, which ties the ciphertext
    // to this row.
    const std::string sealed =
        vault.seal(json::serialize(p.credentials.secrets),
                   vault::context_for("project_credentials", id, "ciphertext"));
    session.execute("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
                    {id, sealed});
    return json::object{{"project", std::move(project)}};
  });
}

}  // namespace

void register_projects(Registry& registry) {
  registry.add("project-secure", [](Context& context, const json::object& body) -> json::value {
    const std::string action = core::text_field(body, "action");
    if (action == "create-project") return create_project(context, body);
    if (action == "update-credentials") return update_credentials(context, body);
    // Any other action, an empty one included, ends in a 400.
    unknown_action(action);
  });
}

}  // namespace varnel::functions
