// The last onboarding step and the documents it leaves: what lands in the caller's profile
// (and never in anyone else's), the checks on the body, and the signed document links
// (valid, expired, tampered) served by the document route.
#include "functions/accounts/onboarding.hpp"

#include <fstream>

#include "auth/wire.hpp"
#include "functions/accounts_fixture.hpp"
#include "functions/accounts/documents.hpp"
#include "http/router.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

// A stored time as either store prints it ("2026-01-02T03:04:05.678Z", or PostgreSQL's
// "2026-01-02 05:04:05.678+02" in the server's zone) → ms since the epoch.
std::optional<std::int64_t> stored_ms(std::string text) {
  // Turns PostgreSQL's space separator into 'T' so both stores' forms parse the same way.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  // The search starts at index 19, past the date's hyphens. In "2026-01-02T05:04:05.678+02" the
  // zone sign is at index 23.
  const auto zone = text.find_first_of("Z+-", 19);
  if (zone == std::string::npos) return std::nullopt;
  std::int64_t offset_ms = 0;
  if (text[zone] != 'Z') {
    const int sign = text[zone] == '-' ? -1 : 1;
    const int hours = std::stoi(text.substr(zone + 1, 2));
    // Minutes are read only when there is room for "+HH:MM". A bare "+02" leaves them at 0.
    const int minutes = text.size() >= zone + 6 ? std::stoi(text.substr(zone + 4, 2)) : 0;
    // For "+02", the offset is 2 × 60 × 60,000 = 7,200,000 ms. A '-' zone makes it negative.
    offset_ms = sign * (hours * 60 + minutes) * 60'000LL;
  }
  // Parses the local wall time as if it were UTC, then subtracts the offset. So 05:04:05.678+02
  // becomes 03:04:05.678Z.
  const auto local = parse_utc_time(text.substr(0, zone) + "Z");
  if (!local) return std::nullopt;
  return *local - offset_ms;
}

class OnboardingTest : public AccountsFixture {
 protected:
  json::object body_for(const http::Caller& user) {
    // Terms are accepted 60 s before now and the warning 30 s after that. The workspace is padded
    // with spaces so that trimming is checked.
    return {{"user_id", user.user_id},
            {"terms_doc", nullptr},
            {"warning_doc", nullptr},
            {"terms_accepted_at", auth::wire::iso_time(now_ms() - 60'000)},
            {"warning_accepted_at", auth::wire::iso_time(now_ms() - 30'000)},
            {"displayName", "Ada Lovelace"},
            {"workspaceName", "  Analytical Engines  "},
            {"baseCurrency", "KES"}};
  }
  json::value upload(const json::object& body, const http::Caller& caller) {
    // Fresh options on each call, tied to the fixture clock so time can be advanced in tests.
    OnboardingOptions options;
    options.clock = clock();
    return call(
        [&](Context& c, const json::object& b) { return upload_onboarding_docs(c, b, options); },
        body, caller);
  }
  int upload_status(const json::object& body, const http::Caller& caller) {
    OnboardingOptions options;
    options.clock = clock();
    return status_of(
        [&](Context& c, const json::object& b) { return upload_onboarding_docs(c, b, options); },
        body, caller);
  }

  struct Profile {
    std::string display_name, workspace, currency, terms_at, warning_at, completed_at;
    bool completed = false;
  };
  // Expects exactly one profile row. r.rows.at(0) throws if the row is missing, instead of reading
  // past the end.
  Profile profile(const http::Caller& user) {
    const auto r =
        sql("SELECT display_name, workspace_name, base_currency, terms_accepted_at, "
            "warning_accepted_at, onboarding_completed_at, onboarding_completed FROM profiles "
            "WHERE user_id = $1",
            {user.user_id});
    EXPECT_EQ(r.rows.size(), 1u);
    const auto& row = r.rows.at(0);
    return {cell(row[0]), cell(row[1]), cell(row[2]), cell(row[3]),
            cell(row[4]), cell(row[5]), flag(row[6])};
  }

  // Sorted by resource_type, so "terms" comes before "warning" in the result.
  std::vector<std::pair<std::string, std::string>> resources(const http::Caller& user) {
    const auto r =
        sql("SELECT resource_type, resource_url FROM user_resources WHERE user_id = $1 "
            "ORDER BY resource_type",
            {user.user_id});
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : r.rows) out.emplace_back(cell(row[0]), cell(row[1]));
    return out;
  }

  // GET through the mounted route, as a browser opening the link would.
  http::Response open_link(const std::string& url) {
    if (!router_) {
      router_ = std::make_unique<http::Router>();
      mount_document_routes(*router_, *store_, settings, clock());
    }
    // The URL must start with settings.public_url. What remains is split at the first '?' into
    // path and query.
    const std::string rest = url.substr(settings.public_url.size());
    http::Request r;
    r.method = "GET";
    r.path = rest.substr(0, rest.find('?'));
    r.query = rest.find('?') == std::string::npos ? "" : rest.substr(rest.find('?') + 1);
    auto m = router_->match("GET", r.path);
    // An unmatched path is answered here with 404, without reaching any handler.
    if (m.handler == nullptr) return http::Response{404, {}, "no route"};
    EXPECT_FALSE(m.options->requires_apikey);  // opened in a browser window, without a key
    r.params = m.params;
    return (*m.handler)(r);
  }

  std::unique_ptr<http::Router> router_;
};

TEST_P(OnboardingTest, RecordsEverythingInTheCallersProfileAndCompletesOnboarding) {
  // The second argument is the stored display name. The body's "Ada Lovelace" must replace it.
  const auto ada = make_user("ada@example.com", "ada");
  const auto body = body_for(ada);
  EXPECT_EQ(upload(body, ada), (json::value{{"success", true}}));
  const auto p = profile(ada);
  EXPECT_EQ(p.display_name, "Ada Lovelace");
  EXPECT_EQ(p.workspace, "Analytical Engines");
  EXPECT_EQ(p.currency, "KES");
  EXPECT_TRUE(p.completed);
  // Both stored times must come back to the same milliseconds as the ISO times sent in the body,
  // whatever the store's print format.
  EXPECT_EQ(stored_ms(p.terms_at), parse_utc_time(body.at("terms_accepted_at").as_string()));
  EXPECT_EQ(stored_ms(p.warning_at), parse_utc_time(body.at("warning_accepted_at").as_string()));
  EXPECT_FALSE(p.completed_at.empty());

  const auto docs = resources(ada);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].first, "terms");
  EXPECT_EQ(docs[1].first, "warning");
  const auto terms = open_link(docs[0].second);
  ASSERT_EQ(terms.status, 200) << terms.body;
  // The PDF must start with a 1.4 header and carry the caller's name, address, and the terms
  // version.
  EXPECT_EQ(terms.body.substr(0, 8), "%PDF-1.4");
  EXPECT_NE(terms.body.find("Ada Lovelace"), std::string::npos);
  EXPECT_NE(terms.body.find("ada@example.com"), std::string::npos);
  EXPECT_NE(terms.body.find("Version 2.0"), std::string::npos);
  const auto warning = open_link(docs[1].second);
  ASSERT_EQ(warning.status, 200);
  EXPECT_NE(warning.body.find("Beta Warning"), std::string::npos);

  // A reload of the last step runs it again: still one profile, two documents.
  EXPECT_EQ(upload(body, ada), (json::value{{"success", true}}));
  EXPECT_EQ(resources(ada).size(), 2u);
  // Running the step a second time leaves the completion time unchanged, as well as the two
  // document rows.
  EXPECT_EQ(profile(ada).completed_at, p.completed_at);
}

TEST_P(OnboardingTest, CannotTouchAnotherUsersProfile) {
  const auto ada = make_user("ada@example.com", "Ada");
  const auto eve = make_user("eve@example.com", "Eve");
  auto forged = body_for(eve);
  // The body names another user's id while the caller is eve. It must be refused with 403 and
  // change neither profile.
  forged["user_id"] = ada.user_id;
  forged["workspaceName"] = "Owned";
  EXPECT_EQ(upload_status(forged, eve), 403);
  EXPECT_EQ(profile(ada).workspace, "");
  EXPECT_FALSE(profile(ada).completed);
  EXPECT_FALSE(profile(eve).completed);
  EXPECT_TRUE(resources(ada).empty());

  // Without a user id the call still only ever means the caller.
  forged.erase("user_id");
  // With no user_id the call applies to the caller, so eve's workspace changes and ada's stays
  // untouched.
  EXPECT_EQ(upload(forged, eve), (json::value{{"success", true}}));
  EXPECT_EQ(profile(eve).workspace, "Owned");
  EXPECT_FALSE(profile(ada).completed);
  EXPECT_TRUE(resources(ada).empty());
}

// A blank display name keeps the "Countess" that make_user stored.
TEST_P(OnboardingTest, EmptyDisplayNameKeepsTheStoredOne) {
  const auto ada = make_user("ada@example.com", "Countess");
  auto body = body_for(ada);
  body["displayName"] = "   ";
  upload(body, ada);
  EXPECT_EQ(profile(ada).display_name, "Countess");
}

TEST_P(OnboardingTest, RefusesBadBodiesAndChangesNothing) {
  const auto ada = make_user("ada@example.com");
  struct Case {
    const char* what;
    std::function<void(json::object&)> change;
  };
  // Every case must answer 422 on its own. A 101-character workspace is too long. A warning
  // accepted at now−120 s comes before the terms at now−60 s.
  const std::vector<Case> cases = {
      {"blank workspace", [](json::object& b) { b["workspaceName"] = "   "; }},
      {"workspace too long", [](json::object& b) { b["workspaceName"] = std::string(101, 'w'); }},
      {"currency lower case", [](json::object& b) { b["baseCurrency"] = "usd"; }},
      {"currency missing", [](json::object& b) { b.erase("baseCurrency"); }},
      {"currency injection", [](json::object& b) { b["baseCurrency"] = "US'"; }},
      {"terms time not a time", [](json::object& b) { b["terms_accepted_at"] = "yesterday"; }},
      {"terms time missing", [](json::object& b) { b.erase("terms_accepted_at"); }},
      {"impossible date", [](json::object& b) { b["terms_accepted_at"] = "2026-02-30T10:00:00Z"; }},
      {"local time without zone",
       [](json::object& b) { b["terms_accepted_at"] = "2026-01-02T10:00:00"; }},
      {"warning in the future",
       [this](json::object& b) {
         b["warning_accepted_at"] = auth::wire::iso_time(now_ms() + 3'600'000);
       }},
      {"warning before terms",
       [this](json::object& b) {
         b["warning_accepted_at"] = auth::wire::iso_time(now_ms() - 120'000);
       }},
  };
  for (const auto& c : cases) {
    auto body = body_for(ada);
    c.change(body);
    EXPECT_EQ(upload_status(body, ada), 422) << c.what;
  }
  // After all the refusals, onboarding is still not completed and no documents exist.
  EXPECT_FALSE(profile(ada).completed);
  EXPECT_TRUE(resources(ada).empty());
}

TEST_P(OnboardingTest, DocumentLinksAreSignedAndExpire) {
  const auto ada = make_user("ada@example.com");
  upload(body_for(ada), ada);
  // Index 0 is the terms document, because resources() sorts by type.
  const std::string link = resources(ada).at(0).second;
  ASSERT_EQ(open_link(link).status, 200);

  // The link is taken to end in "...<id>.pdf?...expires=<n>&token=<signature>", with the token
  // last. The slicing below depends on that layout.
  const auto expires_at = link.find("expires=");
  const auto token_at = link.find("&token=");
  const std::string token = link.substr(token_at + 7);
  const std::string id_part = link.substr(0, link.find(".pdf"));
  std::string flipped = token;
  // Changes the signature's first character, A→B or anything→A, so it always differs.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  const std::vector<std::pair<const char*, std::string>> tampered = {
      {"signature changed", link.substr(0, token_at + 7) + flipped},
      {"signature missing", link.substr(0, token_at)},
      {"expiry extended", link.substr(0, expires_at + 8) + "99999999999" + link.substr(token_at)},
      {"other document", id_part.substr(0, id_part.size() - 1) +
                             (id_part.back() == '0' ? "1" : "0") + link.substr(id_part.size())},
      {"not a document id",
       settings.public_url + kDocumentRoute + "..%2Fvarnel.db" + link.substr(link.find('?'))},
  };
  for (const auto& [what, url] : tampered) {
    EXPECT_EQ(open_link(url).status, 403) << what;
  }

  // Moving the clock 366 days ahead passes the link's expiry, and the refusal text mentions
  // "expired".
  advance(std::chrono::hours(24 * 366));
  const auto expired = open_link(link);
  EXPECT_EQ(expired.status, 403);
  EXPECT_NE(expired.body.find("expired"), std::string::npos);
}

TEST_P(OnboardingTest, OperatorWordingFromTheDataFolder) {
  // Operator wording is read from documents/terms.txt under the data folder and must appear in the
  // generated terms PDF.
  std::filesystem::create_directories(dir_ / "documents");
  std::ofstream(dir_ / "documents" / "terms.txt")
      << "Section 17 (Contact): legal@operator.example\n";
  const auto ada = make_user("ada@example.com");
  upload(body_for(ada), ada);
  const auto terms = open_link(resources(ada).at(0).second);
  EXPECT_NE(terms.body.find("legal@operator.example"), std::string::npos);
  // Parentheses are backslash-escaped inside the PDF text, so the search looks for "\(" and "\)".
  EXPECT_NE(terms.body.find("Section 17 \\(Contact\\)"), std::string::npos);  // escaped in the PDF
}

INSTANTIATE_TEST_SUITE_P(Stores, OnboardingTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
