// `project-proxy` · `logs-center` and `edge-function-logs`: a project's own log lines, merged
// for a Supabase project with the platform's logs when a management token is stored, and the
// request log of one of its server functions.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/url_encoding.hpp"
#include "functions/operations/platform_logs.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/kind.hpp"
#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

constexpr std::int64_t kOwnLines = 200;
constexpr int kPlatformLinesPerSource = 100;
constexpr std::size_t kMaxLines = 300;
constexpr int kFunctionRecords = 100;
constexpr std::chrono::minutes kWindow{60};

// An unrecognized db_provider compares unequal to Supabase, so such a project is treated as not
// Supabase.
bool is_supabase(const Project& project) {
  return providers::parse_kind(project.db_provider) == providers::Kind::supabase;
}

// The project's management API, when it is a Supabase project with a stored token.
std::unique_ptr<providers::SupabaseProvider> management_api(ProjectCall& call) {
  // Without a stored management_api_key this returns nullptr, and callers then answer from the
  // project's own data alone. A ProviderError while building the client is turned into the API's
  // error, so it fails the whole call rather than becoming a warning line.
  const json::object credentials = project_credentials(call.context(), call.project());
  if (core::text_field(credentials, "management_api_key").empty()) return nullptr;
  try {
    return call.context().runtime.providers.supabase(
        providers::supabase_config_from_fields(credentials, false));
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

// Gives an empty object when the cell is not text, is not valid JSON, or parses to something other
// than an object (for example "[1,2]"), so every line carries an object under "metadata".
json::object metadata_object(const store::Value& cell) {
  const auto* s = std::get_if<std::string>(&cell);
  if (s == nullptr) return {};
  boost::system::error_code ec;
  json::value v = json::parse(*s, ec);
  if (ec || !v.is_object()) return {};
  return std::move(v.as_object());
}

// Null and non-text cells become an empty string, so each own line has a string created_at for the
// newest-first sort in logs_center, which calls as_string() on it.
std::string cell_text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Reads the newest 200 lines of this project from project_logs, already in newest-first order, in
// the same key layout as the warning line built below.
std::vector<json::value> own_lines(ProjectCall& call) {
  const auto r = call.context().store.execute(
      "SELECT id, level, source, message, metadata, created_at FROM project_logs "
      "WHERE project_id = $1 ORDER BY created_at DESC LIMIT $2",
      {call.project().id, kOwnLines});
  std::vector<json::value> out;
  for (const auto& row : r.rows) {
    out.push_back(json::object{{"id", cell_text(row[0])},
                               {"level", cell_text(row[1])},
                               {"source", cell_text(row[2])},
                               {"message", cell_text(row[3])},
                               {"metadata", metadata_object(row[4])},
                               {"created_at", cell_text(row[5])}});
  }
  return out;
}

// Queries three sources in a fixed order, postgres, api and auth, each over the last 60 minutes
// and up to 100 rows. Rows that are not JSON objects are skipped. A failing source does not stop
// the next one unless the failure is an authentication error.
void add_platform_lines(providers::SupabaseProvider& platform, std::vector<json::value>& lines) {
  const auto now = std::chrono::system_clock::now();
  std::string failure;
  for (PlatformSource source :
       {PlatformSource::postgres, PlatformSource::api, PlatformSource::auth}) {
    try {
      for (const auto& row :
           analytics_rows(platform, platform_log_query(source, kPlatformLinesPerSource), now,
                          kWindow)) {
        if (row.is_object()) lines.push_back(platform_log_entry(source, row.as_object()));
      }
    } catch (const providers::ProviderError& e) {
      spdlog::info("logs-center: platform logs unavailable: {}", e.what());
      // Only the first failure's text is shown to the user; later ones reach only the server log.
      if (failure.empty()) failure = e.what();
      if (e.kind() == providers::ErrorKind::auth_failed) break;  // the others would say the same
    }
  }
  // Our own lines still answer; one line says why the platform's are missing.
  if (!failure.empty()) {
    // Its created_at is the time of this call, so after the newest-first sort it lands at or near
    // the top and survives the cut to 300 lines.
    lines.push_back(json::object{
        {"id", "platform-logs-unavailable"},
        {"level", "warning"},
        {"source", "platform"},
        {"message", "The platform's logs could not be read: " + failure},
        {"metadata", json::object{}},
        {"created_at", store::format_timestamp(now)}});
  }
}

// Worked example: 200 own lines plus 3 × 100 platform lines plus one warning line gives 501
// entries, and only the 300 newest are returned. Non-Supabase projects, and Supabase projects
// without a token, get their own lines only.
json::value logs_center(ProjectCall& call) {
  std::vector<json::value> lines = own_lines(call);
  if (is_supabase(call.project())) {
    if (auto platform = management_api(call)) add_platform_lines(*platform, lines);
  }
  // Comparing timestamps as strings orders them by time only while every created_at uses the same
  // fixed-width format. On equal times, stable_sort keeps own lines ahead of platform lines.
  std::stable_sort(lines.begin(), lines.end(), [](const json::value& a, const json::value& b) {
    return a.at("created_at").as_string() > b.at("created_at").as_string();
  });
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  return json::object{{"logs", json::array(lines.begin(), lines.end())}};
}

// Accepts 1 to 128 characters of letters, digits, '-' and '_'. Taking unsigned char keeps bytes
// above 127 valid input for std::isalnum.
bool is_slug(std::string_view slug) {
  return !slug.empty() && slug.size() <= 128 &&
         std::all_of(slug.begin(), slug.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_';
         });
}

// The slug arrives in the body field "table". The checks run in order: Supabase project, slug
// present, slug well formed, token stored. Each failure is a 400 before any request reaches the
// platform.
json::value edge_function_logs(ProjectCall& call) {
  if (!is_supabase(call.project())) {
    throw ApiError(400, "Server functions are available only for Supabase projects");
  }
  const std::string slug = core::text_field(call.body(), "table");
  if (slug.empty()) throw ApiError(400, "table (the function's slug) is required");
  if (!is_slug(slug)) {
    throw ApiError(400, "The function slug may hold only letters, digits, - and _");
  }
  auto platform = management_api(call);
  if (!platform) {
    throw ApiError(400, "Management API access token is not configured for this project");
  }
  try {
    // Looks the function up by slug first, because the log query needs the function's id, not its
    // slug.
    const json::value function =
        platform->management_get("/functions/" + core::percent_encode(slug), "reading the function");
    const json::value* id = function.is_object() ? function.as_object().if_contains("id") : nullptr;
    // The id goes into the log query's text, so it must be exactly an id.
    if (id == nullptr || !id->is_string() || !core::is_uuid(id->get_string())) {
      throw ApiError(502, "The platform answered without the function's id");
    }
    const auto now = std::chrono::system_clock::now();
    // Reads at most 100 records from the last 60 minutes of the function's log.
    json::array rows = analytics_rows(
        *platform, function_log_query(id->get_string(), kFunctionRecords), now, kWindow);
    std::vector<json::value> records;
    for (const auto& row : rows) {
      if (row.is_object()) records.push_back(function_log_record(row.as_object()));
    }
    // Oldest first: the panel keeps the newest in view at the bottom.
    std::stable_sort(records.begin(), records.end(), [](const json::value& a, const json::value& b) {
      return a.at("timestamp").as_string() < b.at("timestamp").as_string();
    });
    return json::object{{"logs", json::array(records.begin(), records.end())}};
  } catch (const providers::ProviderError& e) {
    // A not_found from either platform call is answered as 404 naming the slug; every other
    // provider error goes through api_error.
    if (e.kind() == providers::ErrorKind::not_found) {
      throw ApiError(404, "No server function \"" + slug + "\" in this project");
    }
    throw api_error(e);
  }
}

}  // namespace

// Registers both actions under the names a project-proxy call selects them by.
void add_logs_actions(ProjectActionTable& table) {
  table.emplace("logs-center", logs_center);
  table.emplace("edge-function-logs", edge_function_logs);
}

}  // namespace varnel::functions::proxy
