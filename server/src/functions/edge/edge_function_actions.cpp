// `project-proxy` · the server functions of a Supabase project through the platform's management
// API: list, one summary, the source, and deploying an update. Other kinds have none.
#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "core/url_encoding.hpp"
#include "functions/edge/edge_platform.hpp"
#include "functions/edge/function_bundle.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Sent as a `note` beside an empty list, rather than as an error, when the project has no
// Management API token.
constexpr std::string_view kTokenNote = "Add a Management API token to manage Edge Functions.";

// `check_slug` throws 400 for an empty or malformed slug, so a bad slug never reaches a platform
// path.
std::string slug_field(const json::object& fields, std::string_view key) {
  std::string slug = core::text_field(fields, key);  // trimmed, as the page sends it
  edge::check_slug(slug);
  return slug;
}

// Two cases answer an empty list: a project of another kind gets no note, and a Supabase project
// without a token gets the token note. Entries of the platform's list that are not objects are
// dropped, and a non-array answer is a 502.
json::value list_edge_functions(ProjectCall& call) {
  if (!edge::is_supabase(call.project())) return json::object{{"functions", json::array{}}};
  auto api = edge::management_api(call.context(), call.project());
  if (!api) return json::object{{"functions", json::array{}}, {"note", kTokenNote}};
  try {
    const json::value list = api->management_get("/functions", "listing the functions");
    if (!list.is_array())
      throw ApiError(502, "The platform answered the function list with something unreadable.");
    json::array functions;
    for (const auto& f : list.as_array()) {
      if (f.is_object()) functions.push_back(edge::function_summary(f.as_object()));
    }
    return json::object{{"functions", std::move(functions)}};
  } catch (const providers::ProviderError& e) {
    // `api_error` turns the provider's error into the error envelope, so platform failures reach
    // the page as HTTP errors.
    throw api_error(e);
  }
}

json::value get_edge_function(ProjectCall& call) {
  // The slug is read from the body's `table` field, not from `payload`.
  const std::string slug = slug_field(call.body(), "table");
  auto api = edge::management_api(call.context(), call.project());
  // A project without a token, and any project that is not Supabase, answers an empty object
  // instead of an error.
  if (!api) return json::object{};
  try {
    auto function = edge::find_function(*api, slug);
    // A slug the platform does not know becomes a 404 for the page. Other provider errors fall
    // through to the catch below.
    if (!function) throw ApiError(404, "No server function \"" + slug + "\" in this project.");
    return json::object{{"function", std::move(*function)}};
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

// The platform's copy first; without a token, or when the platform cannot give it, the code
// deployed from here. Never a made-up starter: the page could deploy it over the live function.
json::value get_edge_function_source(ProjectCall& call) {
  // A platform failure is held back in `platform_failure` until the recorded history has been
  // tried. Example: the platform answers 500 but a deploy from here was recorded, so that code is
  // returned, without `fetched_from`.
  const std::string slug = slug_field(call.body(), "table");
  std::optional<ApiError> platform_failure;
  if (auto api = edge::management_api(call.context(), call.project())) {
    providers::SupabaseProvider::ManagementRequest request;
    request.path_and_query = "/functions/" + core::percent_encode(slug) + "/body";
    request.accept = "*/*";
    try {
      const core::HttpResponse reply = api->management_request(request);
      // `entry_source` extracts index.ts from a bundle. When the bundle cannot be read, `code` is
      // the Latin-1 mapping of the bytes, and the `readable` flag is not passed on.
      if (reply.status < 400) {
        return json::object{{"code", edge::entry_source(reply.body).code},
                            {"fetched_from", "management_api"}};
      }
      // The refusal is converted to an error but not thrown yet; the recorded code gets its chance
      // first.
      platform_failure = api_error(api->management_refusal(reply, "reading the function's source"));
    } catch (const providers::ProviderError& e) {
      platform_failure = api_error(e);
    }
  }
  if (auto code = edge::recorded_code(call.context(), call.project(), slug)) {
    return json::object{{"code", std::move(*code)}};
  }
  // Only when no recorded code exists does the platform's own error surface. If there is no token
  // as well, the generic 404 is thrown.
  if (platform_failure) throw *platform_failure;
  throw ApiError(404, "No source of \"" + slug +
                          "\" is available: add a Management API token, or deploy the function "
                          "from here first.");
}

json::value update_edge_function(ProjectCall& call) {
  // Unlike the read actions, the fields come from `payload(call.body())`.
  const json::object& fields = payload(call.body());
  const std::string slug = slug_field(fields, "slug");
  const std::string code = core::raw_text_field(fields, "code");
  edge::check_code(code);
  if (!edge::is_supabase(call.project())) throw ApiError(400, std::string(edge::kSupabaseOnly));
  auto api = edge::management_api(call.context(), call.project());
  if (!api) throw ApiError(400, "A Management API access token is required to deploy.");
  try {
    // The function keeps its own JWT setting: turning verification on would lock out the
    // callers of a public function (webhooks). The sent flag counts only for a new function.
    bool verify_jwt = true;
    if (const auto* sent = fields.if_contains("verify_jwt"); sent && sent->is_bool())
      verify_jwt = sent->get_bool();
    std::string name = slug;
    // When the platform has no function of this slug, it is deployed as new, and the name stays
    // the slug. A non-empty name on the platform is kept.
    if (auto current = edge::find_function(*api, slug)) {
      if (const auto& v = current->at("verify_jwt"); v.is_bool()) verify_jwt = v.get_bool();
      if (const auto& n = current->at("name"); n.is_string() && !n.get_string().empty())
        name = std::string(n.get_string());
    }
    // `Fallback::update` makes the second try PATCH the function, with `verify_jwt` in the query
    // as well as in the body.
    edge::DeployOutcome outcome =
        edge::deploy(*api, slug, name, code, verify_jwt, edge::Fallback::update);
    if (!outcome.function) {
      write_project_log(call.context(), call.project(), "error", "functions",
                        "Deploying server function " + slug + " failed",
                        {{"slug", slug}, {"attempts", edge::attempts_json(outcome.attempts)}});
      // Unlike the create action, a failed update is thrown as the error envelope after being
      // logged.
      throw api_error(*outcome.failure);
    }
    write_project_log(call.context(), call.project(), "info", "functions",
                      "Deployed server function " + slug,
                      {{"slug", slug},
                       {"verify_jwt", verify_jwt},
                       {"version", outcome.function->at("version")},
                       {"endpoint", outcome.attempts.back().endpoint}});
    return json::object{{"success", true}, {"function", std::move(*outcome.function)}};
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

}  // namespace

// Registers the four Supabase function actions in the project-proxy action table under the names
// the page sends.
void add_edge_function_actions(ProjectActionTable& table) {
  table.emplace("list-edge-functions", list_edge_functions);
  table.emplace("get-edge-function", get_edge_function);
  table.emplace("get-edge-function-source", get_edge_function_source);
  table.emplace("update-edge-function", update_edge_function);
}

}  // namespace varnel::functions::proxy
