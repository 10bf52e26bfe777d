// `send-welcome-email` and `admin-notification`, sent when onboarding finishes. Both go to
// addresses the server knows — the caller's own (from the token) and the operator's setting —
// never to an address from the request body, so neither can be used to mail strangers.
#include <spdlog/spdlog.h>

#include <string>

#include "auth/accounts.hpp"
#include "auth/mailer.hpp"
#include "auth/wire.hpp"
#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "functions/accounts/account_common.hpp"
#include "functions/builtin.hpp"
#include "functions/runtime.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// Only the caller's own address from the token is mailed, and the per-user limiter is asked before
// anything else.
json::value send_welcome_email(Context& context, const json::object& body) {
  if (!context.runtime.welcome_mails.allow(context.caller.user_id)) {
    throw ApiError(429, "Too many requests. Please wait a moment and try again.");
  }
  if (context.caller.email.empty()) throw ApiError(400, "Your account has no email address");
  // The first name is stripped of control bytes and cut to 100 bytes; an empty result gives the
  // greeting "Hi," instead of "Hi <name>,".
  const std::string first_name = account::clean_text(core::text_field(body, "firstName"), 100);
  auth::Mail mail;
  mail.to = context.caller.email;
  mail.subject = "Welcome to Varnel";
  mail.kind = "welcome";
  mail.text = (first_name.empty() ? std::string("Hi,") : "Hi " + first_name + ",") +
              "\n\nyour Varnel workspace is ready. Connect your first database project to start "
              "exploring, monitoring and managing your data in one place.\n\nVarnel is in public "
              "beta: please connect test or staging databases, and keep backups of anything you "
              "connect.\n\nThe Varnel team\n";
  // mailer_of throws 503 when the context carries no mailer, so the welcome answer is success only
  // after a send was attempted.
  account::mailer_of(context).send(context.store, mail);
  return json::object{{"success", true}};
}

// Every path that does not throw answers success, with "sent" telling whether a notice went out. A
// missing or invalid VARNEL_ADMIN_EMAIL is logged and skipped rather than failing onboarding.
json::value admin_notification(Context& context, const json::object& body) {
  const auto admin = auth::wire::normalize_email(context.settings.admin_email);
  if (!admin) {
    spdlog::info(
        "admin-notification: VARNEL_ADMIN_EMAIL is {}; no notice sent for the new account of "
        "user {}",
        context.settings.admin_email.empty() ? "not set" : "not a valid address",
        context.caller.user_id);
    return json::object{{"success", true}, {"sent", false}};
  }
  // One notice per onboarding: a reload of the last step calls again.
  if (!context.runtime.admin_notices.allow(context.caller.user_id)) {
    spdlog::info("admin-notification: notice for user {} already sent", context.caller.user_id);
    return json::object{{"success", true}, {"sent", false}};
  }

  // The country comes from the body first; only when that is empty is the stored user_metadata
  // read.
  std::string country = account::clean_text(core::text_field(body, "country"), 100);
  if (country.empty()) {
    // The onboarding page sends none; the sign-up form stored one in the account.
    auto db = context.store.session();
    // A missing user, a missing key or a non-string value leaves the country empty, which the mail
    // shows as "-".
    if (const auto user = auth::accounts::find_user_by_id(*db, context.caller.user_id)) {
      if (const auto* c = user->user_metadata.if_contains("country"); c && c->is_string()) {
        country = account::clean_text(std::string(c->get_string()), 100);
      }
    }
  }
  // The method is cut to 40 bytes and defaults to "Email" when absent.
  std::string method = account::clean_text(core::text_field(body, "signupMethod"), 40);
  if (method.empty()) method = "Email";
  // Renders "Label: value\n", with "-" for an empty value: line("Workspace", "") gives "Workspace:
  // -\n".
  auto line = [](const char* label, const std::string& value) {
    return std::string(label) + ": " + (value.empty() ? "-" : value) + "\n";
  };
  auth::Mail mail;
  mail.to = *admin;
  mail.subject = "New Varnel account: " + context.caller.email;
  mail.kind = "new_account";
  mail.text = "A new account finished onboarding.\n\n" +
              line("Name", account::clean_text(core::text_field(body, "name"), 100)) +
              line("Account email", context.caller.email) +
              line("Workspace", account::clean_text(core::text_field(body, "workspaceName"), 100)) +
              line("Sign-up method", method) + line("Country", country) +
              line("User id", context.caller.user_id);
  account::mailer_of(context).send(context.store, mail);
  return json::object{{"success", true}, {"sent", true}};
}

}  // namespace

// Registered without a require_auth argument, so both take the registry's default; both read
// context.caller for the address and the user id.
void register_account_mail(Registry& registry) {
  registry.add("send-welcome-email", send_welcome_email);
  registry.add("admin-notification", admin_notification);
}

}  // namespace varnel::functions
