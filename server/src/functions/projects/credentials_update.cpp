#include "functions/projects/credentials_update.hpp"

#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "functions/projects/connection_status.hpp"
#include "functions/projects/credential_rules.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// The stored details, or none when the project has never had any.
json::object stored_fields(const Context& context, const proxy::Project& project) {
  try {
    return proxy::project_credentials(context, project);
  } catch (const ApiError& e) {
    if (e.status == 409) return {};
    throw;
  }
}

// The connection test the new details must pass, for kinds reached directly from here.
// Returns false when the kind is not tested; throws 422 when the test fails.
bool test_before_saving(const Context& context, const std::string& provider,
                        const json::object& fields) {
  providers::ConnectionSettings settings;
  try {
    settings = providers::settings_from_credentials(provider, fields);
  } catch (const providers::ProviderError& e) {
    throw ApiError(422, e.what());
  }
  const providers::Engine engine = providers::engine_of(settings);
  if (engine != providers::Engine::postgres && engine != providers::Engine::mysql) return false;
  // A pool of its own (no project key): the project's pooled connections keep the old details
  // until these are stored.
  const json::object check = proxy::connection_check(
      [&] { return context.runtime.providers.open(settings, ""); });
  if (check.at("valid") != true) {
    const auto& reason = check.at("error");
    throw ApiError(422,
                   "The connection test failed, so nothing was saved: " +
                       std::string(reason.is_string() ? reason.get_string() : "Connection failed"));
  }
  return true;
}

// The known fields the request names but leaves empty.
std::vector<std::string> cleared_fields(const json::object& given, const json::object& accepted) {
  std::vector<std::string> out;
  for (const auto& [key, value] : given) {
    if (accepted.contains(key) || !is_credential_field(key)) continue;
    if (value.is_null() || (value.is_string() && value.get_string().find_first_not_of(" \t\r\n") ==
                                                     json::string::npos)) {
      out.emplace_back(key);
    }
  }
  return out;
}

json::object summary_of(const CheckedCredentials& checked) {
  json::object out;
  for (const auto& [column, value] : checked.columns) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      out[column] = *s;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      out[column] = *i;
    } else if (const auto* b = std::get_if<bool>(&value)) {
      out[column] = *b;
    } else {
      out[column] = nullptr;
    }
  }
  return out;
}

}  // namespace

json::value update_credentials(Context& context, const json::object& body) {
  const auto* payload = body.if_contains("payload");
  if (payload == nullptr || !payload->is_object()) throw ApiError(400, "Missing payload");
  const json::object& p = payload->as_object();
  const proxy::Project project = proxy::owned_project(context, p);
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const auto* given = p.if_contains("credentials");
  if (given == nullptr || !given->is_object())
    throw ApiError(422, "Connection details are required");
  const json::object incoming = accepted_credential_fields(given->as_object());
  // A field sent empty (or null) clears the stored one, e.g. a MySQL user without a password.
  const std::vector<std::string> cleared = cleared_fields(given->as_object(), incoming);
  if (incoming.empty() && cleared.empty()) {
    throw ApiError(422, "Enter the connection details to update");
  }

  json::object fields = stored_fields(context, project);
  for (const auto& key : cleared) fields.erase(key);
  for (const auto& [key, value] : incoming) fields[key] = value;
  const auto kind = providers::parse_kind(project.db_provider);
  if (!kind) throw ApiError(409, "This project's database provider is not known");
  const CheckedCredentials checked = check_credentials(*kind, std::move(fields));
  const bool tested = test_before_saving(context, project.db_provider, checked.secrets);

  std::string assignments;
  std::vector<store::Value> values{project.id, context.caller.user_id};
  for (const auto& [column, value] : checked.columns) {
    values.push_back(value);
    assignments +=
        (assignments.empty() ? "" : ", ") + column + " = $" + std::to_string(values.size());
  }
  const std::string sealed =
      context.vault->seal(json::serialize(checked.secrets),
                          vault::context_for("project_credentials", project.id, "ciphertext"));
  store::in_transaction(context.store, [&](store::Session& session) {
    session.execute("UPDATE projects SET " + assignments + " WHERE id = $1 AND user_id = $2",
                    values);
    session.execute("DELETE FROM project_credentials WHERE project_id = $1", {project.id});
    session.execute("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
                    {project.id, sealed});
  });
  // What was known about the old details no longer holds; a tested set is known to work.
  if (tested) {
    proxy::record_connection_ok(context, project.id);
  } else {
    proxy::forget_connection_status(context, project.id);
  }
  return json::object{{"success", true}, {"tested", tested}, {"connection", summary_of(checked)}};
}

}  // namespace varnel::functions
