/*
 * Trades a Google authorization code for a one-time sign-in token. google_auth_exchange first
 * checks the configuration, the code length, the redirect URI against the e-mail link allow-list
 * plus the allowed origins, and the token endpoint's scheme. It then posts the code and decodes
 * the ID token's claims, checking issuer, audience, expiry and email_verified. One transaction
 * creates the user, or confirms and updates an existing one, and stores a SHA-256 of a fresh
 * random token as a "magiclink" token. The plain token goes back with is_new_user.
 */
#include "functions/accounts/google_auth.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "auth/accounts.hpp"
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/redirect.hpp"
#include "auth/wire.hpp"
#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/url_encoding.hpp"
#include "functions/builtin.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// Names are inserted raw and values percent-encoded, in the given order: {{"a","1"},{"b","2"}}
// gives "a=1&b=2".
std::string form_encode(std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += core::percent_encode(value);
  }
  return out;
}

// Secrets travel in the clear over plain HTTP: only TLS, or loopback (a local test endpoint).
bool acceptable_endpoint(const std::string& url) {
  // An unparsable URL, any other scheme, or plain http to a non-loopback host is refused.
  const auto parts = auth::parse_redirect_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" &&
         (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]");
}

// Status and body of the token endpoint's answer, whatever the status; the caller decides what a
// non-2xx answer means.
struct TokenAnswer {
  long status = 0;
  std::string body;
};

TokenAnswer post_token_request(const std::string& url, const std::string& form,
                               std::chrono::seconds timeout) {
  core::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
  request.body = form;
  // The first timeout is fixed at 10 s and the second comes from the caller's options; the answer
  // is capped at 1 MiB.
  request.timeouts = {std::chrono::seconds(10), timeout};
  request.max_answer_bytes = 1024 * 1024;  // no token answer is this large
  // Transfer failures become 502 with the transfer error as detail; any other runtime_error from
  // the client becomes 500. A non-2xx status is not treated as an error here.
  try {
    core::HttpClient client;
    core::HttpResponse response = client.send(request);
    return {response.status, std::move(response.body)};
  } catch (const core::HttpTransferError& e) {
    throw ApiError(502, "We could not reach Google. Please try again.", e.what());
  } catch (const std::runtime_error&) {
    throw ApiError(500, "Could not start the request to Google");
  }
}

// The claims of a JWT (its middle part); nothing else of the token is read.
json::object jwt_claims(std::string_view token) {
  // The payload lies between the first two dots: "a.b.c" gives "b". A missing first dot carries
  // npos into second, so one check rejects tokens with fewer than two dots.
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos)
    throw ApiError(502, "Google answered an unreadable ID token");
  const auto payload = core::base64url_decode(token.substr(first + 1, second - first - 1));
  boost::system::error_code ec;
  // Bad base64url, a JSON parse error and a non-object payload all end in the same 502.
  auto claims = payload ? json::parse(*payload, ec) : json::value();
  if (!payload || ec || !claims.is_object()) {
    throw ApiError(502, "Google answered an unreadable ID token");
  }
  return std::move(claims.as_object());
}

// A string aud must equal the client id. An array must contain it and also carry an azp equal to
// the client id. Any other type fails.
bool audience_matches(const json::object& claims, const std::string& client_id) {
  const auto* aud = claims.if_contains("aud");
  if (aud == nullptr) return false;
  if (aud->is_string()) return aud->get_string() == client_id;
  if (!aud->is_array()) return false;
  bool found = false;
  for (const auto& a : aud->get_array())
    found = found || (a.is_string() && a.get_string() == client_id);
  // Several audiences: the authorised party must be us.
  const auto* azp = claims.if_contains("azp");
  return found && azp != nullptr && azp->is_string() && azp->get_string() == client_id;
}

// Only a JSON true or the string "true" passes; "TRUE", 1 or an absent claim count as false.
bool truthy(const json::value* v) {
  return v != nullptr &&
         ((v->is_bool() && v->get_bool()) || (v->is_string() && v->get_string() == "true"));
}

// A missing or non-string claim reads as an empty string.
std::string string_claim(const json::object& claims, std::string_view name) {
  const auto* v = claims.if_contains(name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Appends the provider once, replacing a non-array "providers" with a fresh array. "provider" is
// written only when absent, so an existing value is kept.
void add_provider(json::object& app_metadata, std::string_view provider) {
  json::array providers;
  if (auto* p = app_metadata.if_contains("providers"); p && p->is_array())
    providers = p->get_array();
  if (std::none_of(providers.begin(), providers.end(), [&](const json::value& v) {
        return v.is_string() && v.get_string() == provider;
      })) {
    providers.emplace_back(provider);
  }
  app_metadata["providers"] = std::move(providers);
  if (!app_metadata.contains("provider")) app_metadata["provider"] = provider;
}

}  // namespace

json::value google_auth_exchange(Context& context, const json::object& body,
                                 const GoogleAuthOptions& options) {
  const core::Settings& settings = context.settings;
  // A missing client id or secret is answered as success:false rather than thrown.
  if (settings.google_client_id.empty() || settings.google_client_secret.empty()) {
    return json::object{{"success", false}, {"error", "Google sign-in is not configured"}};
  }
  const std::string code = core::text_field(body, "code");
  // Empty codes and codes over 2048 bytes are refused before any network call.
  if (code.empty() || code.size() > 2048)
    throw ApiError(400, "No authorization code received from Google.");
  const std::string redirect_uri = core::text_field(body, "redirect_uri");
  // The same allow-list as the e-mail links: Google sends the code only to a registered
  // address, and we must not trade a code for someone else's return address.
  std::vector<std::string> allow = auth::AuthConfig{}.redirect_allow_list;
  // The built-in allow-list of AuthConfig is extended with the server's allowed origins, and
  // redirect_uri must pass the combined policy.
  allow.insert(allow.end(), settings.allowed_origins.begin(), settings.allowed_origins.end());
  if (!auth::RedirectPolicy(allow).allowed(redirect_uri)) {
    throw ApiError(400, "This sign-in return address is not allowed.");
  }
  // The configured token URL is checked on every call, before the client secret is sent to it.
  if (!acceptable_endpoint(settings.google_token_url)) {
    throw ApiError(500, "Google sign-in is misconfigured on the server",
                   "the token endpoint must use https");
  }

  // The token endpoint compares redirect_uri with the one used in the authorization request, so it
  // is forwarded as received.
  const auto answer =
      post_token_request(settings.google_token_url,
                         form_encode({{"code", code},
                                      {"client_id", settings.google_client_id},
                                      {"client_secret", settings.google_client_secret},
                                      {"redirect_uri", redirect_uri},
                                      {"grant_type", "authorization_code"}}),
                         options.http_timeout);
  boost::system::error_code ec;
  const json::value parsed = json::parse(answer.body, ec);
  // reply stays null when the body is not a JSON object.
  const json::object* reply = !ec && parsed.is_object() ? &parsed.get_object() : nullptr;
  // A 400 or 401 from Google becomes a 401 with Google's "error" string as detail. Any other
  // failure, including a 2xx with an unreadable body, becomes a 502.
  if (answer.status < 200 || answer.status >= 300 || reply == nullptr) {
    const std::string reason = reply ? string_claim(*reply, "error") : std::string();
    if (answer.status == 400 || answer.status == 401) {
      throw ApiError(401, "Google did not accept the sign-in. Please try signing in again.",
                     reason);
    }
    throw ApiError(502, "Google sign-in is unavailable right now. Please try again.",
                   "token endpoint answered " + std::to_string(answer.status));
  }
  const std::string id_token = string_claim(*reply, "id_token");
  if (id_token.empty()) throw ApiError(502, "Google answered without an ID token");

  const json::object claims = jwt_claims(id_token);
  const std::int64_t now = account::now_ms(options.clock);
  const std::string issuer = string_claim(claims, "iss");
  const auto* exp = claims.if_contains("exp");
  // exp is in seconds and now in milliseconds: exp 1000 passes while now is below 1000000. A
  // missing or non-numeric exp fails.
  const bool fresh =
      exp && exp->is_number() && exp->to_number<double>() * 1000 > static_cast<double>(now);
  // Both issuer spellings, with and without the scheme, are accepted; a wrong issuer, audience or
  // expiry gives the same 401.
  if ((issuer != "https://accounts.google.com" && issuer != "accounts.google.com") ||
      !audience_matches(claims, settings.google_client_id) || !fresh) {
    throw ApiError(401, "Google's answer could not be verified. Please try signing in again.");
  }
  if (!truthy(claims.if_contains("email_verified"))) {
    throw ApiError(403, "Your Google account's email address is not verified.");
  }
  // The e-mail is normalised like every other sign-in address; a missing or invalid one is a 403.
  const auto email = auth::wire::normalize_email(string_claim(claims, "email"));
  if (!email) throw ApiError(403, "Google did not share an email address for this account.");
  const std::string full_name = string_claim(claims, "name");

  // Generated before the transaction; only its SHA-256 is stored, and the plain value is returned
  // once.
  const std::string token = auth::random_token();
  const bool is_new_user = store::in_transaction(context.store, [&](store::Session& db) {
    bool fresh_account = false;
    auto user = auth::accounts::find_user_by_email(db, *email);
    if (!user) {
      auth::accounts::User u;
      u.id = core::new_uuid();
      u.email = *email;
      // A new Google account is confirmed at once and gets a profile, with the name left empty
      // when Google sent none.
      u.email_confirmed_at = now;
      if (!full_name.empty()) {
        u.user_metadata["full_name"] = full_name;
        u.user_metadata["name"] = full_name;
      }
      u.user_metadata["email"] = *email;
      u.app_metadata = {{"provider", "google"}, {"providers", json::array{"google"}}};
      u.created_at = now;
      u.updated_at = now;
      auth::accounts::insert_user(db, u);
      auth::accounts::insert_profile(
          db, u.id, full_name.empty() ? std::nullopt : std::optional<std::string>(full_name), now);
      user = std::move(u);
      fresh_account = true;
    } else {
      if (!user->email_confirmed_at) {
        // An unconfirmed sign-up by someone who never proved the address: Google just did, so
        // the address is this person's and the unproven password must not open it.
        user->password_hash.clear();
        user->email_confirmed_at = now;
        auth::accounts::void_one_time_tokens(db, *email, "signup", now);
        auth::accounts::void_one_time_tokens(db, *email, "recovery", now);
        // A previously unconfirmed account is also reported with is_new_user true.
        auth::accounts::revoke_user_sessions(db, user->id, "", now);
        fresh_account = true;
      }
      // full_name is only filled when absent, and "name" is not touched for existing users.
      if (!user->user_metadata.contains("full_name") && !full_name.empty()) {
        user->user_metadata["full_name"] = full_name;
      }
      add_provider(user->app_metadata, "google");
      user->updated_at = now;
      auth::accounts::update_user(db, *user);
    }
    // Earlier magiclink tokens of the address are voided before the new one is inserted.
    auth::accounts::void_one_time_tokens(db, *email, "magiclink", now);
    auth::accounts::OneTimeToken row;
    row.id = core::new_uuid();
    row.user_id = user->id;
    row.email = *email;
    row.purpose = "magiclink";
    // Expiry in milliseconds from options.token_ttl.
    row.expires_at = now + std::chrono::milliseconds(options.token_ttl).count();
    auth::accounts::insert_one_time_token(db, row, auth::sha256_hex(token), now);
    return fresh_account;
  });
  spdlog::info("google sign-in: {} user", is_new_user ? "new" : "returning");
  return json::object{{"success", true}, {"token", token}, {"is_new_user", is_new_user}};
}

// Registered with require_auth false and default GoogleAuthOptions.
void register_google_auth(Registry& registry) {
  registry.add(
      "google-auth-exchange",
      [](Context& context, const json::object& body) {
        return google_auth_exchange(context, body);
      },
      /*require_auth=*/false);
}

}  // namespace varnel::functions
