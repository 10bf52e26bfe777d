// `project-create-edge-function`: a new server function in a Supabase project. Bad input is
// refused with the error envelope; what the platform refuses is answered as 200 {error, detail,
// debug: {attempts}}, because the page shows every try to the user.
#include <spdlog/spdlog.h>

#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/edge/edge_platform.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;

// Builds the 200 answer for a refusal. The attempts default to empty, so refusals that come before
// any deploy try still carry `debug.attempts`, as an empty array, and the page always finds the
// same shape.
json::object refused(std::string error, std::string detail,
                     const std::vector<edge::DeployAttempt>& attempts = {}) {
  return json::object{{"error", std::move(error)},
                      {"detail", std::move(detail)},
                      {"debug", json::object{{"attempts", edge::attempts_json(attempts)}}}};
}

// The checks run in a fixed order. Ownership, slug and code are checked first and throw the error
// envelope; only after them do platform-side problems become 200 answers built by `refused`.
json::value create_edge_function(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body);
  const std::string slug = core::text_field(body, "slug");
  const std::string code = core::raw_text_field(body, "code");
  edge::check_slug(slug);
  edge::check_code(code);
  // When `verify_jwt` is missing or is not a boolean, verification stays on rather than the
  // request failing.
  bool verify_jwt = true;
  if (const auto* v = body.if_contains("verify_jwt"); v != nullptr && v->is_bool())
    verify_jwt = v->get_bool();

  // For a project of another kind the detail is sent as empty text, not left out.
  if (!edge::is_supabase(project)) return refused(std::string(edge::kSupabaseOnly), "");
  auto api = edge::management_api(context, project);
  if (!api) {
    return refused("Add a Management API token to deploy Edge Functions.",
                   "Deploying needs the project's Management API access token (Settings → "
                   "Update credentials).");
  }
  // `find_function` answers none for a slug the platform does not know. Any other provider error,
  // such as an unreachable platform or a refused token, becomes a refusal here instead of risking
  // a deploy over an existing function.
  try {
    // Deploying replaces a function of the same slug; a create must never overwrite one.
    if (edge::find_function(*api, slug)) {
      return refused("A function named \"" + slug + "\" already exists in this project.",
                     "Choose another slug, or load the function and deploy an update.");
    }
  } catch (const providers::ProviderError& e) {
    return refused("The platform could not be asked whether the function exists.", e.what());
  }

  // `Fallback::create` means that when the multipart deploy fails, the second try POSTs a new
  // function that carries the slug. The slug is also passed as the display name.
  edge::DeployOutcome outcome =
      edge::deploy(*api, slug, slug, code, verify_jwt, edge::Fallback::create);
  // With no function, `failure` holds the last try's error. The attempts go to the project log
  // before the refusal repeats them to the page.
  if (!outcome.function) {
    proxy::write_project_log(context, project, "error", "functions",
                             "Creating server function " + slug + " failed",
                             {{"slug", slug}, {"attempts", edge::attempts_json(outcome.attempts)}});
    return refused("The function could not be deployed.", outcome.failure->what(),
                   outcome.attempts);
  }
  // Only four summary fields are answered. `id`, `verify_jwt` and the timestamps stay out of
  // `function`.
  json::object function{{"slug", outcome.function->at("slug")},
                        {"name", outcome.function->at("name")},
                        {"version", outcome.function->at("version")},
                        {"status", outcome.function->at("status")}};
  // `attempts.back()` is the try that succeeded, because `try_deploy` appends its attempt before
  // returning the summary. The log therefore records which endpoint, multipart or fallback,
  // deployed the code.
  proxy::write_project_log(
      context, project, "info", "functions", "Created server function " + slug,
      {{"slug", slug}, {"verify_jwt", verify_jwt}, {"endpoint", outcome.attempts.back().endpoint}});
  json::object answer{{"function", std::move(function)},
                      {"debug", json::object{{"attempts", edge::attempts_json(outcome.attempts)}}}};
  const json::value& version = outcome.function->at("version");
  // Worked example: a numeric version 3 serializes to "3", giving the label "Deploy v3". A null or
  // non-numeric version gives "Deploy (new)".
  const std::string label =
      "Deploy " + (version.is_number() ? "v" + json::serialize(version) : std::string("(new)"));
  // The history is written only after the deploy succeeded. If writing it fails, the answer still
  // reports success and gains a `warning`.
  try {
    edge::record_deployment(context, project, slug, slug, code, verify_jwt, label);
  } catch (const std::exception& e) {
    // The function is live; only its history is missing, and the user must know that.
    spdlog::warn("create-edge-function: the deployment of {} in project {} was not recorded: {}",
                 slug, project.id, e.what());
    answer["warning"] = "Deployed, but the deployment history could not be recorded.";
  }
  return answer;
}

}  // namespace

// Binds the handler to the action name the page calls.
void register_create_edge_function(Registry& registry) {
  registry.add("project-create-edge-function", create_edge_function);
}

}  // namespace varnel::functions
