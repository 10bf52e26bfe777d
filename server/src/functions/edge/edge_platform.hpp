#pragma once
// What the server-function actions share: the slug and size rules, the project's management API
// (reached only with the stored token, which never leaves the provider), the platform's function
// object turned into the answer's summary, deploying with a fallback endpoint, and the
// deployment history in `edge_function_deployments`.
#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/projects/project_access.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::edge {

constexpr std::size_t kMaxCodeBytes = 1024 * 1024;
inline constexpr std::string_view kSupabaseOnly =
    "Edge Functions are available for Supabase projects only.";

// ^[A-Za-z][A-Za-z0-9_-]{0,62}$: the slug becomes part of platform addresses.
bool valid_slug(std::string_view slug);
// 400 for a bad slug, 400 for empty code, 413 for code over kMaxCodeBytes.
void check_slug(std::string_view slug);
void check_code(std::string_view code);

bool is_supabase(const proxy::Project& project);
// The management API of a Supabase project with a stored token; none without a token.
std::unique_ptr<providers::SupabaseProvider> management_api(const Context& context,
                                                            const proxy::Project& project);

// {id, slug, name, status, version, verify_jwt, created_at, updated_at}; the platform's epoch
// milliseconds become ISO 8601 text.
boost::json::object function_summary(const boost::json::object& platform_function);

// The platform's function of that slug; none when it has no such function.
std::optional<boost::json::object> find_function(providers::SupabaseProvider& api,
                                                 const std::string& slug);

struct DeployAttempt {
  std::string endpoint;  // "POST /v1/projects/<ref>/functions/deploy?slug=…"
  long status = 0;       // 0: no answer came back
  std::string message;
};
struct DeployOutcome {
  std::optional<boost::json::object> function;  // the summary, when a try succeeded
  std::vector<DeployAttempt> attempts;
  std::optional<providers::ProviderError> failure;  // the last try's, when none succeeded
};
// After the multipart deploy fails: create a new function, or update the existing one.
enum class Fallback { create, update };

// Deploys `code` as the function's index.ts with the multipart endpoint, then, when that is
// refused or unreachable, with the fallback endpoint. A refused token stops at once.
DeployOutcome deploy(providers::SupabaseProvider& api, const std::string& slug,
                     const std::string& name, const std::string& code, bool verify_jwt,
                     Fallback fallback);

boost::json::array attempts_json(const std::vector<DeployAttempt>& attempts);

// Records a deploy as the slug's only active row (older rows deactivated in the same
// transaction).
void record_deployment(const Context& context, const proxy::Project& project,
                       const std::string& slug, const std::string& name, const std::string& code,
                       bool verify_jwt, const std::string& version_label);
// The code of the slug's active row, else its newest; none without rows.
std::optional<std::string> recorded_code(const Context& context, const proxy::Project& project,
                                         const std::string& slug);

}  // namespace varnel::functions::edge
