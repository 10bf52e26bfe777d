/*
 * Implements the shared server-function helpers: the slug and code rules, opening a Supabase
 * project's management API from its stored credentials, normalising the platform's function
 * objects, deploying, and the deployment history. `deploy` makes at most two tries through
 * `try_deploy`. Each try appends one `DeployAttempt` to the shared `DeployOutcome` and sets
 * `failure` on failure or clears it on success, so callers inspect the outcome instead of catching
 * exceptions. `function_summary` shapes both lookups and deploy answers, so they carry the same
 * keys. `record_deployment` writes the `edge_function_deployments` rows that `recorded_code` later
 * reads back.
 */
#include "functions/edge/edge_platform.hpp"

#include <cctype>
#include <chrono>

#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "core/multipart_form.hpp"
#include "core/url_encoding.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/kind.hpp"
#include "store/store.hpp"
#include "store/values.hpp"

namespace varnel::functions::edge {
namespace {

namespace json = boost::json;
using core::ApiError;
using providers::ErrorKind;
using providers::ProviderError;

// Text passes through unchanged. A number is taken as epoch milliseconds and formatted by the
// store, so 0 becomes the first instant of 1970. Null, a missing field or any other type gives
// null.
json::value iso_time(const json::value* v) {
  if (v == nullptr || v->is_null()) return nullptr;
  if (v->is_string()) return *v;
  if (v->is_number()) {
    const auto ms = v->to_number<std::int64_t>();
    return json::value(store::format_timestamp(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
  }
  return nullptr;
}

// Worked example: method "POST", ref "abc" and path "/functions/deploy?slug=hello" give "POST
// /v1/projects/abc/functions/deploy?slug=hello". The text is only for the attempt log.
std::string endpoint_text(const providers::SupabaseProvider& api, const std::string& method,
                          const std::string& path_and_query) {
  return method + " /v1/projects/" + api.project_ref() + path_and_query;
}

// One try: the function's summary on success; otherwise the attempt says why.
std::optional<json::object> try_deploy(
    providers::SupabaseProvider& api, const providers::SupabaseProvider::ManagementRequest& request,
    const std::string& slug, const std::string& name, DeployOutcome& outcome) {
  // `status` stays 0 when the request throws before any reply arrives.
  DeployAttempt attempt;
  attempt.endpoint = endpoint_text(api, request.method, request.path_and_query);
  try {
    const core::HttpResponse reply = api.management_request(request);
    attempt.status = reply.status;
    // A reply of 400 or above is turned into the provider's refusal. It becomes `outcome.failure`
    // and its text becomes the attempt's message.
    if (reply.status >= 400) {
      ProviderError refusal = api.management_refusal(reply, "deploying the function");
      attempt.message = refusal.what();
      outcome.failure = std::move(refusal);
      outcome.attempts.push_back(std::move(attempt));
      return std::nullopt;
    }
    attempt.message = "Deployed";
    outcome.attempts.push_back(std::move(attempt));
    // A 2xx reply whose body does not parse, or is not an object, still counts as success. The
    // summary is then empty, except that slug and name are filled from the arguments, so callers
    // can rely on those two.
    boost::system::error_code ec;
    const json::value body = json::parse(reply.body, ec);
    json::object summary =
        !ec && body.is_object() ? function_summary(body.as_object()) : json::object{};
    if (!summary.contains("slug") || summary.at("slug").is_null()) summary["slug"] = slug;
    if (!summary.contains("name") || summary.at("name").is_null()) summary["name"] = name;
    // Clears a failure left by an earlier try, so after a fallback that succeeds `failure` is
    // empty.
    outcome.failure.reset();
    return summary;
  } catch (const ProviderError& e) {
    attempt.message = e.what();
    outcome.failure = e;
    outcome.attempts.push_back(std::move(attempt));
    return std::nullopt;
  }
}

}  // namespace

// Worked examples: "hello-world" passes, "1abc" fails on its first character, and a 64-character
// slug fails on length. Bytes are cast to unsigned char before the `<cctype>` calls.
bool valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 63 || !std::isalpha(static_cast<unsigned char>(slug[0])))
    return false;
  for (unsigned char c : slug) {
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// An empty slug gets its own message before the general format rule is applied.
void check_slug(std::string_view slug) {
  if (slug.empty()) throw ApiError(400, "A function slug is required.");
  if (!valid_slug(slug)) {
    throw ApiError(400,
                   "The function slug must start with a letter and hold at most 63 letters, "
                   "digits, \"-\" and \"_\".");
  }
}

// The whitespace check runs first, so "  \n" is refused with 400 whatever its size. The limit
// counts bytes: exactly 1,048,576 passes, one more gives 413.
void check_code(std::string_view code) {
  if (code.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw ApiError(400, "The function code is empty; nothing was deployed.");
  }
  if (code.size() > kMaxCodeBytes) {
    throw ApiError(413, "The function code is larger than 1 MB; nothing was deployed.");
  }
}

bool is_supabase(const proxy::Project& project) {
  return providers::parse_kind(project.db_provider) == providers::Kind::supabase;
}

// Answers null for a project that is not Supabase, or when the trimmed `management_api_key` is
// empty. A provider error while building the client is turned into the error envelope.
std::unique_ptr<providers::SupabaseProvider> management_api(const Context& context,
                                                            const proxy::Project& project) {
  if (!is_supabase(project)) return nullptr;
  const json::object credentials = proxy::project_credentials(context, project);
  if (core::text_field(credentials, "management_api_key").empty()) return nullptr;
  try {
    return context.runtime.providers.supabase(
        providers::supabase_config_from_fields(credentials, false));
  } catch (const ProviderError& e) {
    throw proxy::api_error(e);
  }
}

// Every key is always present. A value of the wrong type becomes null; for example a version sent
// as the string "3" becomes null.
json::object function_summary(const json::object& f) {
  json::object out;
  for (const char* key : {"id", "slug", "name", "status"}) {
    const auto* v = f.if_contains(key);
    out[key] = v != nullptr && v->is_string() ? *v : json::value(nullptr);
  }
  const auto* version = f.if_contains("version");
  out["version"] = version != nullptr && version->is_number() ? *version : json::value(nullptr);
  const auto* verify = f.if_contains("verify_jwt");
  out["verify_jwt"] = verify != nullptr && verify->is_bool() ? *verify : json::value(nullptr);
  out["created_at"] = iso_time(f.if_contains("created_at"));
  out["updated_at"] = iso_time(f.if_contains("updated_at"));
  return out;
}

// Only `not_found` means "no such function". Other provider errors are rethrown, and a non-object
// answer becomes a 502.
std::optional<json::object> find_function(providers::SupabaseProvider& api,
                                          const std::string& slug) {
  try {
    const json::value f =
        api.management_get("/functions/" + core::percent_encode(slug), "reading the function");
    if (!f.is_object()) {
      throw ApiError(502, "The platform answered the function with something unreadable.");
    }
    return function_summary(f.as_object());
  } catch (const ProviderError& e) {
    if (e.kind() == ErrorKind::not_found) return std::nullopt;
    throw;
  }
}

// The first try posts a multipart form: a `metadata` JSON part naming index.ts as the entrypoint,
// plus the code as the file index.ts.
DeployOutcome deploy(providers::SupabaseProvider& api, const std::string& slug,
                     const std::string& name, const std::string& code, bool verify_jwt,
                     Fallback fallback) {
  DeployOutcome outcome;
  core::MultipartForm form;
  form.add_field("metadata",
                 json::serialize(json::object{
                     {"entrypoint_path", "index.ts"}, {"name", name}, {"verify_jwt", verify_jwt}}),
                 "application/json");
  form.add_file("file", "index.ts", code, "application/typescript");
  const core::MultipartForm::Encoded encoded = form.encode();
  providers::SupabaseProvider::ManagementRequest multipart;
  multipart.method = "POST";
  multipart.path_and_query = "/functions/deploy?slug=" + core::percent_encode(slug);
  multipart.body = encoded.body;
  multipart.content_type = encoded.content_type;
  outcome.function = try_deploy(api, multipart, slug, name, outcome);
  if (outcome.function) return outcome;
  // A refused token ends the deploy with one attempt, so no second try is sent with the same
  // token.
  if (outcome.failure && outcome.failure->kind() == ErrorKind::auth_failed) return outcome;

  providers::SupabaseProvider::ManagementRequest second;
  // The fallback sends the code inline as `body`. A create POSTs to /functions with the slug in
  // the body; an update PATCHes the slug's path instead.
  json::object body{{"name", name}, {"body", code}, {"verify_jwt", verify_jwt}};
  if (fallback == Fallback::create) {
    second.method = "POST";
    second.path_and_query = "/functions";
    body["slug"] = slug;
  } else {
    second.method = "PATCH";
    second.path_and_query = "/functions/" + core::percent_encode(slug) +
                            "?verify_jwt=" + (verify_jwt ? "true" : "false");
  }
  second.body = json::serialize(body);
  // The second try appends to the same attempts, so a fully failed deploy reports two attempts,
  // and the second try's error replaces the first in `failure`.
  outcome.function = try_deploy(api, second, slug, name, outcome);
  return outcome;
}

// One object per try, in order; a status of 0 marks a try that got no reply.
json::array attempts_json(const std::vector<DeployAttempt>& attempts) {
  json::array out;
  for (const auto& a : attempts) {
    out.push_back(
        json::object{{"endpoint", a.endpoint}, {"status", a.status}, {"message", a.message}});
  }
  return out;
}

void record_deployment(const Context& context, const proxy::Project& project,
                       const std::string& slug, const std::string& name, const std::string& code,
                       bool verify_jwt, const std::string& version_label) {
  // Both statements run in one transaction: the slug's earlier rows are deactivated and the new
  // row is inserted active, or neither change is kept.
  store::in_transaction(context.store, [&](store::Session& s) {
    s.execute(
        "UPDATE edge_function_deployments SET is_active = $3 "
        "WHERE project_id = $1 AND function_slug = $2",
        {project.id, slug, false});
    s.execute(
        "INSERT INTO edge_function_deployments (project_id, user_id, function_slug, "
        "function_name, code, verify_jwt, version_label, is_active) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        {project.id, context.caller.user_id, slug, name, code, verify_jwt, version_label, true});
  });
}

std::optional<std::string> recorded_code(const Context& context, const proxy::Project& project,
                                         const std::string& slug) {
  // `is_active DESC` puts the active row first, and `deployed_at DESC` picks the newest among the
  // rest.
  const auto r = context.store.execute(
      "SELECT code FROM edge_function_deployments WHERE project_id = $1 AND function_slug = $2 "
      "ORDER BY is_active DESC, deployed_at DESC LIMIT 1",
      {project.id, slug});
  if (r.rows.empty()) return std::nullopt;
  // The single column is `code`. A value that is not text, such as a NULL, gives none.
  if (const auto* code = std::get_if<std::string>(&r.rows.front().front())) return *code;
  return std::nullopt;
}

}  // namespace varnel::functions::edge
