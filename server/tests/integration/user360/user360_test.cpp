// User 360 through project-proxy: the set-up stored per project, link discovery, the user list
// and profiles, on a fresh copy of the small PostgreSQL demo database and on the Supabase
// platform fake (auth admin and REST APIs, no SQL access).
#include <algorithm>

#include "../../fakes/fake_supabase_platform.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "support/server_process.hpp"

namespace varnel::functions::testing {
namespace {

using Fake = fakes::FakeSupabasePlatform;

// Each test gets a new PostgreSQL database loaded with the small demo fixture and registered as
// project pg_ owned by owner_. Schema changes made by one test, such as devices or gift_note,
// never reach another.
class User360Test : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    // Nothing below runs when the base set-up has skipped the test.
    if (IsSkipped()) return;
    pg_db_.emplace();
    test_support::build_postgres_fixture(pg_db_->url(), {.big = false});
    // Credentials in the user table, as many applications keep them.
    providers::testing::PgAdmin(pg_db_->url())
        .exec("ALTER TABLE users ADD COLUMN password_hash text, ADD COLUMN reset_token text; "
              "UPDATE users SET password_hash = 'argon2-secret-' || id, "
              "reset_token = 'reset-secret-' || id");
    pg_ = pg_project(pg_db_->url(), owner_);
  }

  // Wraps the payload under "payload". An empty project means the fixture's project pg_.
  json::value u360(const std::string& action, json::object payload = {},
                   const std::string& project = {}) {
    return proxy(project.empty() ? pg_ : project, action, {{"payload", std::move(payload)}});
  }

  // Sends the same request but expects it to fail, and returns the status and message. The caller
  // defaults to the owner.
  std::pair<int, std::string> u360_failure(const std::string& action, json::object payload = {},
                                           const std::string& project = {},
                                           const http::Caller* caller = nullptr) {
    return failure("project-proxy",
                   {{"project_id", project.empty() ? pg_ : project},
                    {"action", action},
                    {"payload", std::move(payload)}},
                   caller ? *caller : owner_);
  }

  // An empty avatar_column is stored as null, as the entity check in the first test shows.
  void save_users_entity(const std::string& mode) {
    u360("user360-save-entity", {{"table_name", "users"},
                                 {"primary_key_column", "id"},
                                 {"display_column", "full_name"},
                                 {"avatar_column", ""},
                                 {"tracking_mode", mode}});
  }

  // The suggestion must equal exactly this three-field object, so the referenced table must be
  // spelled as the entity was saved.
  static bool has_suggestion(const json::value& answer, const std::string& table,
                             const std::string& column, const std::string& referenced) {
    const json::value wanted =
        json::object{{"table_name", table}, {"column_name", column}, {"referenced_table", referenced}};
    const auto& all = answer.at("suggestions").as_array();
    return std::find(all.begin(), all.end(), wanted) != all.end();
  }

  std::optional<test_support::TestDatabase> pg_db_;
  std::string pg_;
};

TEST_P(User360Test, SetUpIsStoredPerProjectAndRefusesNamesTheDatabaseLacks) {
  // Before any save, the project's entity reads as null.
  EXPECT_TRUE(u360("user360-entity").at("entity").is_null());

  struct Refusal {
    const char* what;
    json::object payload;
    const char* named;
  };
  const Refusal refusals[] = {
      {"unknown table", {{"table_name", "customers"}, {"primary_key_column", "id"}}, "customers"},
      {"unknown key", {{"table_name", "users"}, {"primary_key_column", "uid"}}, "uid"},
      {"unknown display",
       {{"table_name", "users"}, {"primary_key_column", "id"}, {"display_column", "nick"}},
       "nick"},
      {"unknown avatar",
       {{"table_name", "users"}, {"primary_key_column", "id"}, {"avatar_column", "photo"}},
       "photo"},
      {"bad mode",
       {{"table_name", "users"}, {"primary_key_column", "id"}, {"tracking_mode", "magic"}},
       "tracking_mode"},
  };
  // Each bad set-up is refused with 400 and a message naming the offending value. The null check
  // afterwards shows that no refused save was stored, even in part.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    const auto [status, message] = u360_failure("user360-save-entity", r.payload);
    EXPECT_EQ(status, 400);
    EXPECT_NE(message.find(r.named), std::string::npos) << message;
  }
  EXPECT_TRUE(u360("user360-entity").at("entity").is_null());

  save_users_entity("auto");
  // Saving again replaces the stored set-up, which the count of one row below confirms.
  save_users_entity("manual");  // replaces, never a second row
  const json::value entity = u360("user360-entity").at("entity");
  EXPECT_EQ(entity, json::parse(R"({"table_name":"users","primary_key_column":"id",
      "display_column":"full_name","avatar_column":null,"tracking_mode":"manual"})"));
  EXPECT_EQ(count_of("SELECT count(*) FROM user360_entities WHERE project_id = $1", {pg_}), 1);

  const auto bad_link = u360_failure(
      "user360-save-relationship", {{"table_name", "orders"}, {"foreign_key_column", "buyer"}});
  EXPECT_EQ(bad_link.first, 400);
  EXPECT_NE(bad_link.second.find("buyer"), std::string::npos) << bad_link.second;
  // Saving the same table and column twice keeps one relationship (same id) and takes the later
  // label. reference_column defaults to the entity's key, "id".
  const auto first = u360("user360-save-relationship",
                          {{"table_name", "orders"}, {"foreign_key_column", "user_id"},
                           {"label", "Orders"}});
  const auto again = u360("user360-save-relationship",
                          {{"table_name", "orders"}, {"foreign_key_column", "user_id"},
                           {"label", "Purchases"}});
  EXPECT_EQ(first.at("relationship").at("id"), again.at("relationship").at("id"));
  EXPECT_EQ(again.at("relationship").at("reference_column"), "id");
  u360("user360-save-resource", {{"table_name", "support_tickets"},
                                 {"file_url_column", "subject"},
                                 {"user_reference_column", "user_id"}});

  const json::value links = u360("user360-list-relationships");
  ASSERT_EQ(links.at("relationships").as_array().size(), 1u);
  EXPECT_EQ(links.at("relationships").at(0).at("label"), "Purchases");
  ASSERT_EQ(links.at("resources").as_array().size(), 1u);

  const std::string resource_id(links.at("resources").at(0).at("id").as_string());
  // The id of a resource is not a relationship's.
  EXPECT_EQ(u360_failure("user360-delete-relationship",
                         {{"id", resource_id}, {"type", "relationship"}})
                .first,
            404);
  EXPECT_EQ(u360("user360-delete-relationship", {{"id", resource_id}, {"type", "resource"}}),
            json::parse(R"({"success":true})"));
  EXPECT_TRUE(u360("user360-list-relationships").at("resources").as_array().empty());

  // Someone else's project does not exist for them; another kind of database is refused.
  EXPECT_EQ(u360_failure("user360-entity", {}, pg_, &stranger_).first, 404);
  const std::string firebase = add_project(owner_, "firebase", "firestore", {});
  const auto other_kind = u360_failure("user360-entity", {}, firebase);
  EXPECT_EQ(other_kind.first, 400);
  EXPECT_NE(other_kind.second.find("PostgreSQL and Supabase"), std::string::npos);
}

// orders and api_keys are found through foreign keys. support_tickets.user_id is found only by its
// name. assigned_to matches neither rule.
TEST_P(User360Test, AutoDetectFindsForeignKeysAndColumnsNamedForUsers) {
  save_users_entity("auto");
  const json::value answer = u360("user360-auto-detect");
  EXPECT_TRUE(has_suggestion(answer, "orders", "user_id", "users")) << answer;
  EXPECT_TRUE(has_suggestion(answer, "api_keys", "user_id", "users")) << answer;
  // No foreign key, but its name says whose it is.
  EXPECT_TRUE(has_suggestion(answer, "support_tickets", "user_id", "users")) << answer;
  // Nothing in the name says assigned_to is a user.
  for (const auto& s : answer.at("suggestions").as_array()) {
    EXPECT_NE(s.at("column_name"), "assigned_to");
  }

  // The entity typed with its schema gets suggestions spelled the same way.
  u360("user360-save-entity", {{"table_name", "public.users"}, {"primary_key_column", "id"}});
  const json::value qualified = u360("user360-auto-detect");
  EXPECT_TRUE(has_suggestion(qualified, "orders", "user_id", "public.users")) << qualified;
  EXPECT_TRUE(has_suggestion(qualified, "support_tickets", "user_id", "public.users"));
}

TEST_P(User360Test, UserListPagesNewestFirstAndSearchesLiterally) {
  save_users_entity("auto");
  // Pages are zero-based: with limit 4, page 0 holds keys 6 to 3 and page 1 holds the remaining 2
  // and 1. count is the total, not the page size.
  const json::value first = u360("user360-list-users", {{"page", 0}, {"limit", 4}});
  EXPECT_EQ(first.at("count"), 6);
  EXPECT_EQ(column(first.at("users"), "pk"), (std::vector<std::string>{"6", "5", "4", "3"}));
  EXPECT_EQ(first.at("users").at(0).at("display"), "Emoji 🚀 Rocket");
  // avatar is null because the entity was saved with an empty avatar column. raw carries the whole
  // row.
  EXPECT_TRUE(first.at("users").at(0).at("avatar").is_null());
  EXPECT_EQ(first.at("users").at(0).at("raw").at("email"), "emoji@example.com");
  const json::value second = u360("user360-list-users", {{"page", 1}, {"limit", 4}});
  EXPECT_EQ(column(second.at("users"), "pk"), (std::vector<std::string>{"2", "1"}));

  struct Search {
    const char* term;
    std::vector<std::string> keys;
  };
  const Search searches[] = {
      {"%", {"5"}},          // literal, not "anything"
      {"_", {"5"}},          // literal, not "any one character"
      {"GRACE", {"2"}},      // display and e-mail, any case
      {"li@example", {"4"}}, // e-mail only
      {"3", {"3"}},          // the key
      {"nobody", {}},
  };
  // The count always equals the number of keys found, and "nobody" gives count 0 with an empty
  // list.
  for (const auto& s : searches) {
    SCOPED_TRACE(s.term);
    const json::value found = u360("user360-list-users", {{"page", 0}, {"limit", 50}, {"search", s.term}});
    EXPECT_EQ(column(found.at("users"), "pk"), s.keys);
    EXPECT_EQ(found.at("count"), static_cast<std::int64_t>(s.keys.size()));
  }

  // A user table without an e-mail column is searched by its display column and key.
  u360("user360-save-entity",
       {{"table_name", "orders"}, {"primary_key_column", "id"}, {"display_column", "status"}});
  // With orders as the user table and status as its display, "paid" matches three rows.
  const json::value paid = u360("user360-list-users", {{"page", 0}, {"limit", 50}, {"search", "paid"}});
  EXPECT_EQ(paid.at("count"), 3);
  EXPECT_EQ(paid.at("users").at(0).at("display"), "paid");

  // A negative page and a limit of 100000 are refused, while the limit of 50 used above is
  // accepted.
  EXPECT_EQ(u360_failure("user360-list-users", {{"page", -1}}).first, 400);
  EXPECT_EQ(u360_failure("user360-list-users", {{"limit", 100000}}).first, 400);
}

TEST_P(User360Test, ProfilesFollowTheTrackingModeAndNeverCarrySecrets) {
  save_users_entity("auto");
  const json::value list = u360("user360-list-users", {{"page", 0}, {"limit", 50}});
  const json::value ada = u360("user360-profile", {{"user_pk", "1"}});
  EXPECT_EQ(ada.at("user").at("email"), "ada@example.com");
  EXPECT_EQ(ada.at("entity").at("tracking_mode"), "auto");
  // In auto mode, each linked table appears under its own name. User 1 has two rows in each of the
  // three tables, so total_related is 6.
  const auto& related = ada.at("relationships").as_object();
  EXPECT_EQ(related.at("orders").as_array().size(), 2u);
  EXPECT_EQ(related.at("api_keys").as_array().size(), 2u);
  // Newest first.
  EXPECT_EQ(column(related.at("support_tickets"), "subject"),
            (std::vector<std::string>{"Refund for order 2", "Cannot sign in"}));
  EXPECT_EQ(ada.at("stats"), json::parse(R"({"relationship_counts":
      {"api_keys":2,"orders":2,"support_tickets":2},"total_related":6})"));

  // Secret columns leave neither the user row, the list's raw rows nor related rows.
  for (const json::value* answer : {&list, &ada}) {
    const std::string text = json::serialize(*answer);
    for (const char* secret : {"argon2-secret", "reset-secret", "password_hash", "reset_token",
                               "key_hash", "sha256$"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }

  // Manual: only the links made, a table linked twice keyed by its column.
  save_users_entity("manual");
  for (const char* column : {"user_id", "assigned_to"}) {
    u360("user360-save-relationship",
         {{"table_name", "support_tickets"}, {"foreign_key_column", column}});
  }
  u360("user360-save-relationship", {{"table_name", "orders"}, {"foreign_key_column", "user_id"}});
  const json::value grace = u360("user360-profile", {{"user_pk", "2"}});
  EXPECT_EQ(grace.at("stats"), json::parse(R"({"relationship_counts":
      {"support_tickets:user_id":1,"support_tickets:assigned_to":2,"orders":1},
      "total_related":4})"));
  EXPECT_EQ(grace.at("relationships").at("support_tickets:assigned_to").as_array().size(), 2u);
  const json::value zoe = u360("user360-profile", {{"user_pk", "6"}});
  // User 6 has no orders, yet the linked table is still listed with an empty array.
  EXPECT_EQ(zoe.at("relationships").at("orders"), json::array{});  // empty tables stay listed

  const auto unknown = u360_failure("user360-profile", {{"user_pk", "999"}});
  EXPECT_EQ(unknown, (std::pair<int, std::string>{404, "User not found"}));
  // A key that is not a number fails on the id column and is refused with 400 naming "id", not
  // with 404.
  const auto not_a_key = u360_failure("user360-profile", {{"user_pk", "ada"}});
  EXPECT_EQ(not_a_key.first, 400) << not_a_key.second;
  EXPECT_NE(not_a_key.second.find("id"), std::string::npos);
}

// devices.owner is a uuid column, so comparing it with the key "1" fails in PostgreSQL. devices
// then reads as 0 rows and an empty list, while orders and support_tickets are still read.
TEST_P(User360Test, ProfileReadsEveryLinkTogetherYetLogsAndAnswersEachOnItsOwn) {
  // A link whose column cannot hold the user's key (a uuid) goes first: it answers no rows, and
  // the links after it are still read.
  providers::testing::PgAdmin(pg_db_->url())
      .exec("CREATE TABLE devices (id serial PRIMARY KEY, owner uuid, created_at timestamptz); "
            "INSERT INTO devices (owner) VALUES (gen_random_uuid())");
  save_users_entity("manual");
  const std::pair<const char*, const char*> links[] = {
      {"devices", "owner"}, {"orders", "user_id"}, {"support_tickets", "user_id"}};
  for (const auto& [table, column] : links) {
    u360("user360-save-relationship", {{"table_name", table}, {"foreign_key_column", column}});
  }
  const json::value ada = u360("user360-profile", {{"user_pk", "1"}});
  EXPECT_EQ(ada.at("stats"), json::parse(R"({"relationship_counts":
      {"devices":0,"orders":2,"support_tickets":2},"total_related":4})"));
  EXPECT_EQ(ada.at("relationships").at("devices"), json::array{});

  // One query-log line per link, the refused one marked as failed; the user's key is bound,
  // never part of the logged text.
  const auto logged = sql(
      "SELECT query, status FROM db_query_logs WHERE db_connection_id = $1 AND "
      "action = 'user360-profile' ORDER BY query",
      {pg_});
  ASSERT_EQ(logged.rows.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {R"(SELECT * FROM "devices" WHERE "owner" = $1 ORDER BY created_at DESC LIMIT 100)", "error"},
      {R"(SELECT * FROM "orders" WHERE "user_id" = $1 ORDER BY created_at DESC LIMIT 100)",
       "success"},
      {R"(SELECT * FROM "support_tickets" WHERE "user_id" = $1 ORDER BY created_at DESC LIMIT 100)",
       "success"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cell(logged.rows[i][0]), expected[i].first);
    EXPECT_EQ(cell(logged.rows[i][1]), expected[i].second);
  }

  // A table changed between two profiles is read as it is now, not as it was first seen.
  providers::testing::PgAdmin(pg_db_->url())
      .exec("ALTER TABLE orders ADD COLUMN gift_note text DEFAULT 'with love'");
  const json::value again = u360("user360-profile", {{"user_pk", "1"}});
  for (const auto& row : again.at("relationships").at("orders").as_array()) {
    EXPECT_EQ(row.at("gift_note"), "with love");
  }
}

// The platform fake has no SQL. ada owns orders 1 and 2, bob owns order 3. order_items references
// orders, not users, so it is suggested with "orders" and counts toward no profile. sessions is
// linked to users only through its column's name.
TEST_P(User360Test, SupabaseWithoutSqlReadsAuthUsersAndRowsThroughThePlatformApis) {
  const std::string key = "service-role-key-for-tests";
  Fake fake(key, "", "ref");
  const std::string ada = "a1a1a1a1-0000-4000-8000-000000000001";
  const std::string bob = "b2b2b2b2-0000-4000-8000-000000000002";
  fake.add_user({{"id", ada},
                 {"email", "ada@example.com"},
                 {"confirmation_token", "confirm-secret"},
                 {"user_metadata", {{"full_name", "Ada Lovelace"}}},
                 {"created_at", "2024-01-01T10:00:00Z"}});
  // bob's address contains both '_' and '%', so the search for "_100%" below finds only him if
  // both characters are matched literally.
  fake.add_user({{"id", bob}, {"email", "bob_100%@example.com"}, {"created_at", "2024-01-02T10:00:00Z"}});
  Fake::Table orders;
  orders.columns = {{"id", "bigint", true, true, std::nullopt},
                    {"user_id", "uuid", false, true, std::nullopt},
                    {"total", "numeric", false, false, std::nullopt},
                    {"created_at", "timestamp with time zone", false, false, std::nullopt}};
  for (int i = 1; i <= 3; ++i) {
    orders.rows.push_back(json::object{{"id", i},
                                       {"user_id", i < 3 ? ada : bob},
                                       {"total", 10 * i},
                                       {"created_at", "2024-02-0" + std::to_string(i)}});
  }
  fake.add_table("orders", orders);
  Fake::Table items;
  items.columns = {{"id", "bigint", true, true, std::nullopt},
                   {"order_id", "bigint", false, true, std::nullopt}};
  fake.add_table("order_items", items);
  fake.add_foreign_key("order_items", "order_id", "orders.id");
  Fake::Table sessions;
  sessions.columns = {{"id", "bigint", true, true, std::nullopt},
                      {"user_id", "uuid", false, true, std::nullopt},
                      {"refresh_token", "text", false, true, std::nullopt}};
  sessions.rows.push_back(json::object{{"id", 1}, {"user_id", ada}, {"refresh_token", "rt-secret"}});
  fake.add_table("sessions", sessions);
  const std::string project = add_project(
      owner_, "supabase", "postgres", {{"supabase_url", fake.base_url()}, {"service_role_key", key}});

  u360("user360-save-entity", {{"table_name", "auth.users"},
                               {"primary_key_column", "id"},
                               {"display_column", "email"},
                               {"tracking_mode", "auto"}},
       project);
  const json::value suggestions = u360("user360-auto-detect", {}, project);
  EXPECT_TRUE(has_suggestion(suggestions, "order_items", "order_id", "orders")) << suggestions;
  EXPECT_TRUE(has_suggestion(suggestions, "orders", "user_id", "auth.users")) << suggestions;
  EXPECT_TRUE(has_suggestion(suggestions, "sessions", "user_id", "auth.users")) << suggestions;

  const json::value all = u360("user360-list-users", {{"page", 0}, {"limit", 50}}, project);
  EXPECT_EQ(all.at("count"), 2);
  const json::value found =
      u360("user360-list-users", {{"page", 0}, {"limit", 50}, {"search", "_100%"}}, project);
  EXPECT_EQ(column(found.at("users"), "pk"), std::vector<std::string>{bob});

  const json::value profile = u360("user360-profile", {{"user_pk", ada}}, project);
  EXPECT_EQ(profile.at("user").at("user_metadata").at("full_name"), "Ada Lovelace");
  // Orders 2 then 1: order 2 has the later created_at, so newest first puts it ahead.
  EXPECT_EQ(column(profile.at("relationships").at("orders"), "id"),
            (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(profile.at("stats").at("relationship_counts"),
            json::parse(R"({"orders":2,"sessions":1})"));
  const std::string text = json::serialize(profile) + json::serialize(all);
  for (const char* secret : {"confirm-secret", "confirmation_token", "rt-secret", "refresh_token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }

  // A well-formed uuid with no user is 404 with the exact message, while "ada" is not a uuid and
  // is refused with 400.
  EXPECT_EQ(u360_failure("user360-profile", {{"user_pk", "c3c3c3c3-0000-4000-8000-000000000003"}},
                         project),
            (std::pair<int, std::string>{404, "User not found"}));
  EXPECT_EQ(u360_failure("user360-profile", {{"user_pk", "ada"}}, project).first, 400);
}

// Every test runs twice, once per Dialect value, labelled by dialect_label.
INSTANTIATE_TEST_SUITE_P(Stores, User360Test,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
