// `project-added-notification` and `project-deleted-notification`: a mail to the caller and a
// row in their notifications when a project is connected or removed. The mail goes to the
// address in the caller's token, never to the body's `email`, so the functions cannot be used
// to mail strangers; a notification links only to a project of the caller.
#include <spdlog/spdlog.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/crypto.hpp"
#include "auth/mailer.hpp"
#include "core/api_error.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/accounts/account_common.hpp"
#include "functions/builtin.hpp"
#include "functions/runtime.hpp"
#include "providers/kind_labels.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// The provider's name for people; an unknown kind is shown as sent (cleaned).
std::string provider_label(const std::string& kind) {
  if (const auto known = providers::parse_kind(kind))
    return std::string(providers::display_label(*known));
  return kind.empty() ? std::string("database") : kind;
}

enum class Event { added, removed };

struct Notice {
  std::string user_name;
  std::string project_name;
  std::string provider;
  std::optional<std::string> project_id;  // the project the notification links to
};

// The project of that id when it exists: its owner.
std::optional<std::string> owner_of(store::Store& store, const std::string& project_id) {
  const auto r = store.execute("SELECT user_id FROM projects WHERE id = $1", {project_id});
  if (r.rows.empty()) return std::nullopt;
  const auto* owner = std::get_if<std::string>(&r.rows.front().front());
  return owner ? *owner : std::string();
}

Notice read_notice(Context& context, const json::object& body, Event event) {
  if (context.caller.email.empty()) throw ApiError(400, "Your account has no email address");
  if (!context.runtime.project_notices.allow(context.caller.user_id)) {
    throw ApiError(429, "Too many requests. Please wait a moment and try again.");
  }

  Notice n;
  n.project_name = account::clean_text(core::text_field(body, "projectName"), 200);
  if (n.project_name.empty()) throw ApiError(400, "projectName is required");
  n.provider = account::clean_text(core::text_field(body, "dbProvider"), 40);
  n.user_name = account::clean_text(core::text_field(body, "name"), 100);

  const std::string given_id = core::text_field(body, "project_id");
  if (!given_id.empty()) {
    if (!core::is_uuid(given_id)) throw ApiError(400, "Invalid project id");
    // Someone else's project counts as missing, so ids cannot be probed. A removed project is
    // gone by the time its notice is sent; an added one must exist.
    const auto owner = owner_of(context.store, given_id);
    const bool own = owner && *owner == context.caller.user_id;
    if (!own && event == Event::added) throw ApiError(404, "Project not found");
    if (own) n.project_id = given_id;
  } else if (event == Event::added) {
    // The wizard sends no id: link the caller's newest project of that name.
    const auto r = context.store.execute(
        "SELECT id FROM projects WHERE user_id = $1 AND name = $2 ORDER BY created_at DESC "
        "LIMIT 1",
        {context.caller.user_id, n.project_name});
    if (!r.rows.empty()) {
      if (const auto* id = std::get_if<std::string>(&r.rows.front().front())) n.project_id = *id;
    }
  }
  return n;
}

json::value notify(Context& context, const json::object& body, Event event) {
  const Notice n = read_notice(context, body, event);
  const std::string label = provider_label(n.provider);
  const bool added = event == Event::added;

  json::object metadata{{"project_name", n.project_name}, {"db_provider", n.provider}};
  context.store.execute(
      "INSERT INTO notifications (user_id, project_id, title, message, notification_type, "
      "metadata) VALUES ($1, $2, $3, $4, $5, $6)",
      {context.caller.user_id, n.project_id ? store::Value(*n.project_id) : store::Value(),
       std::string(added ? "Project connected" : "Project removed"),
       n.project_name + " (" + (n.provider.empty() ? label : n.provider) + ")",
       std::string(added ? "project_added" : "project_removed"), json::serialize(metadata)});

  auth::Mail mail;
  mail.to = context.caller.email;
  mail.subject = (added ? "Project connected: " : "Project removed: ") + n.project_name;
  mail.kind = "project_change";
  const std::string greeting = n.user_name.empty() ? "Hi," : "Hi " + n.user_name + ",";
  mail.text =
      greeting + "\n\n" +
      (added ? "your " + label + " project \"" + n.project_name +
                   "\" is now connected to Varnel. Open it from your dashboard to browse its "
                   "data, run queries and follow its health.\n\n"
             : "your " + label + " project \"" + n.project_name +
                   "\" was removed from Varnel, together with the connection details Varnel "
                   "kept for it. The database itself was not changed.\n\n") +
      "If this was not you, change your password and check your workspace.\n\nThe Varnel team\n";
  account::mailer_of(context).send(context.store, mail);
  spdlog::info("{}: notice sent to user {}",
               added ? "project-added-notification" : "project-deleted-notification",
               context.caller.user_id);
  return json::object{{"success", true}};
}

}  // namespace

void register_project_notifications(Registry& registry) {
  registry.add("project-added-notification", [](Context& context, const json::object& body) {
    return notify(context, body, Event::added);
  });
  registry.add("project-deleted-notification", [](Context& context, const json::object& body) {
    return notify(context, body, Event::removed);
  });
}

}  // namespace varnel::functions
