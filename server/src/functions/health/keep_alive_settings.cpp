// keep-alive-settings: a project's keep-alive switch, its state and ping history, and the
// service's statistics over every project (administrators only).
#include <boost/json.hpp>
#include <cmath>

#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/health/keep_alive_pinger.hpp"
#include "functions/projects/project_access.hpp"
#include "store/values.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// Caps both lists below, so the administrators' success rate is taken over at most the 50 most
// recent finished pings of all projects together.
constexpr std::int64_t kListedPings = 50;

// Returns the string a store value holds, or an empty string for any other alternative, so a
// missing text column and an empty one look the same to callers.
std::string text_of(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// An empty value becomes JSON null; otherwise the timestamp is normalized, and text that
// normalize_timestamp gives nothing for is passed through unchanged rather than dropped.
json::value time_of(const store::Value& v) {
  const std::string text = text_of(v);
  if (text.empty()) return nullptr;
  return json::value(store::normalize_timestamp(text).value_or(text));
}

// Reads the project's one settings row; with no row the project was never configured and is
// reported as off and "pending", in the same shape as a stored row.
json::object status_of(const Context& context, const std::string& project_id) {
  const auto r = context.store.execute(
      "SELECT enabled, last_ping_status, last_pinged_at FROM keep_alive_settings "
      "WHERE project_id = $1",
      {project_id});
  if (r.rows.empty()) {
    return {{"enabled", false}, {"lastPingStatus", "pending"}, {"lastPingedAt", nullptr}};
  }
  const auto& row = r.rows.front();
  // The column may arrive as a bool or as an integer; any non-zero integer counts as on, and any
  // other type leaves it off.
  bool enabled = false;
  if (const auto* b = std::get_if<bool>(&row[0])) enabled = *b;
  if (const auto* i = std::get_if<std::int64_t>(&row[0])) enabled = *i != 0;
  return {
      {"enabled", enabled}, {"lastPingStatus", text_of(row[1])}, {"lastPingedAt", time_of(row[2])}};
}

// Only a Supabase project with its address and public key can be pinged.
void require_pingable(const Context& context, const proxy::Project& project) {
  // Checked before the credentials are read, so a non-Supabase project gets this message whatever
  // it has stored.
  if (project.db_provider != "supabase") {
    throw ApiError(400, "Keep-alive is only available for Supabase projects.");
  }
  const json::object credentials = proxy::project_credentials(context, project);
  // Both gaps are collected so that one error names them together, e.g. "Supabase project URL and
  // anon key".
  std::vector<std::string> missing;
  if (core::text_field(credentials, "supabase_url").empty()) missing.emplace_back("project URL");
  if (core::text_field(credentials, "anon_key").empty()) missing.emplace_back("anon key");
  if (missing.empty()) return;
  std::string what = missing.front();
  if (missing.size() > 1) what += " and " + missing.back();
  throw ApiError(400, "Keep-alive needs the project's Supabase " + what +
                          "; add it under Settings → Update credentials.");
}

// Sets the switch for a project resolved through owned_project and returns the state as stored
// afterwards.
json::value toggle(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body);
  const auto* enabled = body.if_contains("enabled");
  // Only a JSON boolean is accepted; "true" as a string or 1 is refused with 400.
  if (enabled == nullptr || !enabled->is_bool()) {
    throw ApiError(400, "enabled must be true or false");
  }
  const bool on = enabled->get_bool();
  // Only switching on needs pingable credentials; switching off works for any project, even one
  // whose details are gone.
  if (on) require_pingable(context, project);
  const std::string now = store::now_timestamp();
  // Switching on a project never pinged shows the first ping as scheduled.
  context.store.execute(
      "INSERT INTO keep_alive_settings (project_id, user_id, enabled, last_ping_status, "
      "updated_at) VALUES ($1, $2, $3, 'pending', $4) ON CONFLICT (project_id) DO UPDATE SET "
      "enabled = excluded.enabled, updated_at = excluded.updated_at, last_ping_status = CASE "
      "WHEN excluded.enabled AND keep_alive_settings.last_pinged_at IS NULL THEN 'pending' "
      "ELSE keep_alive_settings.last_ping_status END",
      {project.id, project.user_id, on, now});
  proxy::write_project_log(context, project, "info", "keep-alive",
                           on ? "Keep-alive enabled" : "Keep-alive disabled",
                           {{"action", "keep-alive-toggle"}, {"enabled", on}});
  // Re-read after the upsert and the log entry, so the reply shows the stored status, including a
  // kept earlier status when the project was pinged before.
  return status_of(context, project.id);
}

// Lists the project's finished pings newest first; rows still marked 'running' are left out, and
// at most kListedPings come back.
json::value history(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body);
  const auto r = context.store.execute(
      "SELECT id, status, pinged_at FROM keep_alive_pings WHERE project_id = $1 "
      "AND status <> 'running' ORDER BY pinged_at DESC LIMIT $2",
      {project.id, kListedPings});
  json::array logs;
  for (const auto& row : r.rows) {
    logs.push_back(json::object{
        {"id", text_of(row[0])}, {"status", text_of(row[1])}, {"pinged_at", time_of(row[2])}});
  }
  return json::object{{"logs", std::move(logs)}};
}

// A confirmed account whose address the server's settings list.
bool is_administrator(const Context& context) {
  // Returns false without a query when no administrator addresses are configured or the call has
  // no user. The stored address is lowercased before an exact match with each configured entry, so
  // an entry containing capitals never matches.
  if (context.settings.admin_emails.empty() || context.caller.user_id.empty()) return false;
  const auto r = context.store.execute(
      "SELECT lower(email) FROM auth_users WHERE id = $1 AND email_confirmed_at IS NOT NULL",
      {context.caller.user_id});
  // An unknown user or one whose email is unconfirmed is never an administrator.
  if (r.rows.empty()) return false;
  const std::string email = text_of(r.rows.front().front());
  for (const auto& admin : context.settings.admin_emails) {
    if (admin == email) return true;
  }
  return false;
}

// Gathers, for administrators only, the last scheduler pass time, the number of enabled Supabase
// projects, and the recent finished pings with their success rate.
json::value admin_stats(Context& context, const json::object&) {
  if (!is_administrator(context)) {
    throw ApiError(403, "Only administrators can see the keep-alive statistics.");
  }
  json::value last_pass = nullptr;
  const auto state = context.store.execute("SELECT value FROM scheduler_state WHERE \"key\" = $1",
                                           {std::string(health::kLastPassKey)});
  // The stored value is JSON text; a parse error, a non-object, or a missing or non-string "at"
  // leaves lastGlobalPing null.
  if (!state.rows.empty()) {
    boost::system::error_code ec;
    const json::value v = json::parse(text_of(state.rows.front().front()), ec);
    if (!ec && v.is_object()) {
      if (const auto* at = v.get_object().if_contains("at"); at && at->is_string()) last_pass = *at;
    }
  }
  // Joined with projects so that an enabled row whose project is no longer on Supabase is not
  // counted.
  const auto active = context.store.execute(
      "SELECT count(*) FROM keep_alive_settings s JOIN projects p ON p.id = s.project_id "
      "WHERE s.enabled = $1 AND p.db_provider = 'supabase'",
      {true});
  const auto r = context.store.execute(
      "SELECT id, status, project_id, pinged_at FROM keep_alive_pings WHERE status <> 'running' "
      "ORDER BY pinged_at DESC LIMIT $1",
      {kListedPings});
  json::array recent;
  std::int64_t successes = 0;
  for (const auto& row : r.rows) {
    if (text_of(row[1]) == "success") ++successes;
    recent.push_back(json::object{{"id", text_of(row[0])},
                                  {"status", text_of(row[1])},
                                  {"project_id", text_of(row[2])},
                                  {"pinged_at", time_of(row[3])}});
  }
  // Percentage with one decimal: 37 successes of 50 gives round(740) / 10 = 74.0, and 2 of 3 gives
  // round(666.67) / 10 = 66.7; with no pings the rate is 0.0.
  const double rate = r.rows.empty() ? 0.0
                                     : std::round(1000.0 * static_cast<double>(successes) /
                                                  static_cast<double>(r.rows.size())) /
                                           10.0;
  std::int64_t active_projects = 0;
  // A count that does not arrive as a 64-bit integer leaves activeProjects at 0.
  if (const auto* n = std::get_if<std::int64_t>(&active.rows.front().front())) active_projects = *n;
  return json::object{{"lastGlobalPing", last_pass},
                      {"activeProjects", active_projects},
                      {"successRate", rate},
                      {"recentPings", std::move(recent)}};
}

// Dispatches on the body's "action"; get-status resolves the caller's project here, while the
// other actions resolve it themselves.
json::value keep_alive_settings(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  if (action == "get-status") {
    return status_of(context, proxy::owned_project(context, body).id);
  }
  if (action == "toggle") return toggle(context, body);
  if (action == "get-history") return history(context, body);
  if (action == "get-admin-stats") return admin_stats(context, body);
  proxy::unknown_action(action);
}

}  // namespace

// Makes the handler callable under the name "keep-alive-settings".
void register_keep_alive_settings(Registry& registry) {
  registry.add("keep-alive-settings", keep_alive_settings);
}

}  // namespace varnel::functions
