/*
 * Validates the last onboarding request, renders the terms and beta-warning acknowledgements as
 * PDFs, and writes the profile, both documents and their links through one store::in_transaction
 * call. Request times pass through time_field, which parses them with parse_utc_time and bounds
 * them by the clock. render puts a header of signee details before the wording from document_text
 * and hands the paragraphs to render_text_pdf. All checks and rendering finish before the
 * transaction opens, and every timestamp written derives from one `now` value.
 */
#include "functions/accounts/onboarding.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/wire.hpp"
#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "functions/accounts/documents.hpp"
#include "functions/accounts/text_pdf.hpp"
#include "functions/builtin.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// Allowance for client clocks that run ahead of the server: with now at 1,000,000 ms, a time of
// 1,300,000 passes and 1,300,001 is rejected.
constexpr std::int64_t kFutureSkewMs = 5 * 60 * 1000;
constexpr std::size_t kMaxDocumentText = 256 * 1024;

// One acknowledgement document: resource_type names it in store_document and in user_resources,
// title and accepted_label go into the PDF, and default_text is used when the data folder gives no
// text.
struct DocumentKind {
  const char* resource_type;
  const char* file_name;  // operator's wording in <data_dir>/documents/
  const char* title;
  const char* accepted_label;
  const char* default_text;
};

constexpr DocumentKind kTerms{
    "terms", "terms.txt", "Varnel Terms of Service \xE2\x80\x94 acknowledgement", "Accepted at",
    "The signee confirmed having read the Varnel Terms of Service, version 2.0, in full "
    "\xE2\x80\x94 "
    "the definitions and the seventeen sections from \xE2\x80\x9C"
    "Acceptance of terms\xE2\x80\x9D "
    "to \xE2\x80\x9C"
    "Contact information\xE2\x80\x9D \xE2\x80\x94 and agreed to be bound by them by "
    "pressing \xE2\x80\x9CI Accept & Continue\xE2\x80\x9D."};

constexpr DocumentKind kWarning{
    "warning", "warning.txt", "Varnel Beta Warning \xE2\x80\x94 acknowledgement", "Acknowledged at",
    "The signee acknowledged that Varnel is in public beta, that production databases should not "
    "be connected during the beta, and accepted the security, data-loss, availability and "
    "compliance risks described in the beta warning by pressing \xE2\x80\x9CI Understand & Accept "
    "Risks\xE2\x80\x9D."};

std::string iso(std::int64_t ms) { return auth::wire::iso_time(ms); }

// The operator's wording when the data folder has it, else the built-in summary.
std::string document_text(const core::Settings& settings, const DocumentKind& kind) {
  const auto path = settings.data_dir / "documents" / kind.file_name;
  std::error_code ec;
  // An empty data_dir means no operator folder, and a filesystem error from is_regular_file counts
  // as a missing file.
  if (settings.data_dir.empty() || !std::filesystem::is_regular_file(path, ec)) {
    return kind.default_text;
  }
  std::ifstream in(path, std::ios::binary);
  // The buffer is sized to the 256 KiB cap and then cut to the bytes actually read, so longer
  // files are truncated and an empty file falls back to default_text.
  std::string text(kMaxDocumentText, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.empty()) return kind.default_text;
  return text;
}

std::string render(const core::Settings& settings, const DocumentKind& kind,
                   const std::string& signee, const std::string& email, std::int64_t accepted_at,
                   std::int64_t now) {
  // The header paragraph puts one field per line, and wrap keeps those '\n' breaks; it shows both
  // the acceptance time and the server's recording time.
  std::vector<std::string> paragraphs = {"Version 2.0\nSignee: " + signee + "\nEmail: " + email +
                                         "\n" + kind.accepted_label + ": " + iso(accepted_at) +
                                         "\nRecorded: " + iso(now)};
  std::string text = document_text(settings, kind);
  // Each carriage return becomes a space, so only '\n' ends a line of body text.
  std::replace(text.begin(), text.end(), '\r', ' ');
  paragraphs.push_back(std::move(text));
  return render_text_pdf(kind.title, paragraphs);
}

// A missing or unparsable value gets the same 422 as a malformed one; only the future is bounded,
// so any past time is accepted.
std::int64_t time_field(const json::object& body, std::string_view name, std::int64_t now) {
  const auto ms = parse_utc_time(core::text_field(body, name));
  if (!ms) throw ApiError(422, std::string(name) + " must be an ISO 8601 time in UTC");
  if (*ms > now + kFutureSkewMs) throw ApiError(422, std::string(name) + " lies in the future");
  return *ms;
}

// Gregorian month lengths and leap rule: 2024-02-29 passes, 2100-02-29 fails because 2100 divides
// by 100 but not by 400.
bool days_from_civil_ok(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// Fields sit at fixed positions; 20 characters is the shortest accepted form, a date, 'T' or
// space, a time and a one-letter zone.
std::optional<std::int64_t> parse_utc_time(std::string_view t) {
  auto digits = [&](std::size_t pos, std::size_t n) -> std::optional<int> {
    if (pos + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') ||
      t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
             mi = digits(14, 2), s = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !days_from_civil_ok(*y, *mo, *d) || *h > 23 ||
      *mi > 59 || *s > 60) {
    return std::nullopt;
  }
  // The fraction keeps its first three digits and scales shorter ones up: '.5' gives 500, '.12345'
  // gives 123, and a bare '.' is rejected.
  std::size_t pos = 19;
  int millis = 0;
  if (pos < t.size() && t[pos] == '.') {
    std::size_t n = 0;
    ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      if (n < 3) millis = millis * 10 + (t[pos] - '0');
      ++n, ++pos;
    }
    if (n == 0) return std::nullopt;
    for (; n < 3; ++n) millis *= 10;
  }
  const std::string_view zone = t.substr(pos);
  // Only a zero offset is accepted; any other zone or trailing text fails.
  if (zone != "Z" && zone != "+00:00" && zone != "+0000") return std::nullopt;
  std::tm tm{};
  tm.tm_year = *y - 1900;
  tm.tm_mon = *mo - 1;
  tm.tm_mday = *d;
  tm.tm_hour = *h;
  tm.tm_min = *mi;
  tm.tm_sec = *s;
  // timegm reads the fields as UTC; its seconds are scaled to milliseconds and the fraction added.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + millis;
}

json::value upload_onboarding_docs(Context& context, const json::object& body,
                                   const OnboardingOptions& options) {
  const std::string& user_id = context.caller.user_id;
  // The body names the user too; it may only name the caller.
  if (const auto* claimed = body.if_contains("user_id"); claimed && !claimed->is_null()) {
    if (!claimed->is_string() || claimed->get_string() != user_id) {
      throw ApiError(403, "You can only complete onboarding for your own account.");
    }
  }
  const std::int64_t now = account::now_ms(options.clock);
  const std::int64_t terms_at = time_field(body, "terms_accepted_at", now);
  const std::int64_t warning_at = time_field(body, "warning_accepted_at", now);
  // Equal times pass; the warning may only come at or after the terms.
  if (terms_at > warning_at) {
    throw ApiError(422, "The beta warning cannot be acknowledged before the terms are accepted");
  }
  const std::string workspace = core::text_field(body, "workspaceName");
  if (workspace.empty()) throw ApiError(422, "Please enter a workspace name");
  if (auth::wire::utf8_length(workspace) > 100) {
    throw ApiError(422, "The workspace name can be at most 100 characters long");
  }
  const std::string currency = core::text_field(body, "baseCurrency");
  // Exactly three ASCII capitals; 'usd' or 'US1' fail.
  if (currency.size() != 3 ||
      !std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    throw ApiError(422, "The base currency must be a three-letter currency code such as USD");
  }
  std::string display_name = core::text_field(body, "displayName");
  if (auth::wire::utf8_length(display_name) > 100) {
    throw ApiError(422, "The display name can be at most 100 characters long");
  }
  const std::string& email = context.caller.email;
  const std::string signee = display_name.empty() ? email : display_name;

  const std::string terms_pdf = render(context.settings, kTerms, signee, email, terms_at, now);
  const std::string warning_pdf =
      render(context.settings, kWarning, signee, email, warning_at, now);
  // Whole seconds: now at 1,700,000,000,123 ms with the default one-year TTL gives 1,700,000,000 +
  // 31,536,000 = 1,731,536,000.
  const std::int64_t link_expiry =
      now / 1000 + std::chrono::duration_cast<std::chrono::seconds>(options.link_ttl).count();

  // On a rerun the profile upsert overwrites acceptances, workspace and currency, but keeps
  // onboarding_completed_at from the first completion.
  store::in_transaction(context.store, [&](store::Session& db) {
    // An empty display name keeps the one the profile has.
    db.execute(
        "INSERT INTO profiles (user_id, display_name, workspace_name, base_currency, "
        "terms_accepted_at, warning_accepted_at, onboarding_completed, onboarding_completed_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
        "ON CONFLICT (user_id) DO UPDATE SET "
        "display_name = COALESCE(excluded.display_name, profiles.display_name), "
        "workspace_name = excluded.workspace_name, base_currency = excluded.base_currency, "
        "terms_accepted_at = excluded.terms_accepted_at, "
        "warning_accepted_at = excluded.warning_accepted_at, onboarding_completed = $7, "
        "onboarding_completed_at = COALESCE(profiles.onboarding_completed_at, "
        "excluded.onboarding_completed_at)",
        {user_id, display_name.empty() ? store::Value() : store::Value(display_name), workspace,
         currency, iso(terms_at), iso(warning_at), true, iso(now)});
    // Each document is stored, then its user_resources row is upserted on (user_id,
    // resource_type), so a rerun repoints the single row per kind; created_at holds that
    // document's acceptance time, not now.
    for (const auto& [kind, pdf, accepted_at] : {std::tuple{&kTerms, &terms_pdf, terms_at},
                                                 std::tuple{&kWarning, &warning_pdf, warning_at}}) {
      const std::string id = store_document(db, user_id, kind->resource_type, *pdf);
      db.execute(
          "INSERT INTO user_resources (user_id, resource_type, resource_url, created_at) "
          "VALUES ($1, $2, $3, $4) ON CONFLICT (user_id, resource_type) DO UPDATE SET "
          "resource_url = excluded.resource_url, created_at = excluded.created_at",
          {user_id, std::string(kind->resource_type),
           signed_document_link(context.settings, id, link_expiry), iso(accepted_at)});
    }
  });
  spdlog::info("onboarding completed for user {}", user_id);
  return json::object{{"success", true}};
}

void register_onboarding(Registry& registry) {
  // The registered handler always uses default OnboardingOptions, so stored links last one year.
  registry.add("upload-onboarding-docs", [](Context& context, const json::object& body) {
    return upload_onboarding_docs(context, body);
  });
}

}  // namespace varnel::functions
