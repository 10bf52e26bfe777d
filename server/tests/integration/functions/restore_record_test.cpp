// Restoring archived rows into the project's own database (a real PostgreSQL database and a
// real MariaDB one) through the provider layer, with the connection secrets sealed in the vault;
// against both stores.
#include <future>
#include <thread>

#include "core/ids.hpp"
#include "functions/accounts_fixture.hpp"
#include "functions/builtin.hpp"
#include "providers/config.hpp"
#include "providers/provider_hub.hpp"
#include "providers/test_support.hpp"
#include "vault/rotation.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

class RestoreRecordTest : public AccountsFixture {
 protected:
  // Each test gets a fresh PostgreSQL database (target_) with a customers table, a project owned
  // by owner_ whose sealed credentials point at that database, and the restore function in the
  // registry.
  void SetUp() override {
    AccountsFixture::SetUp();
    if (IsSkipped()) return;
    if (!test_support::TestDatabase::admin_url()) {
      GTEST_SKIP() << "the project database lives on the test PostgreSQL server";
    }
    register_deleted_records(registry_);
    // target_ is optional so that the database is created only after the skip checks; a skipped
    // run creates none.
    target_.emplace();
    owner_ = make_user("owner@example.com");
    target_admin_ = std::make_unique<providers::testing::PgAdmin>(target_->url());
    // customers holds an array, jsonb, timestamptz, numeric and a stored generated column so that
    // one restore can check each type. PostgreSQL refuses explicit values for doubled, so a
    // successful restore must leave it for the database to compute.
    target_admin_->exec(
        "CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL, tags text[], "
        "meta jsonb, joined timestamptz, total numeric(10,2), "
        "doubled integer GENERATED ALWAYS AS (id * 2) STORED)");
    project_ = add_project(owner_, "neon", {{"connection_string", target_->url()}});
  }

  // db_type is "mysql" only for the mysql provider; every other provider, "supabase" included,
  // gets "postgres". With with_secrets, the credentials JSON is sealed with a context naming the
  // table, this project's id and the column. Without it, no credentials row exists.
  std::string add_project(const http::Caller& owner, const std::string& provider,
                          const json::object& credentials, bool with_secrets = true) {
    const std::string db_type = provider == "mysql" ? "mysql" : "postgres";
    const auto r =
        sql("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, $2, $3, $4) "
            "RETURNING id",
            {owner.user_id, std::string("Shop"), provider, db_type});
    const std::string id = cell(r.rows.at(0).at(0));
    if (with_secrets) {
      sql("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
          {id, vault_->seal(json::serialize(credentials),
                            vault::context_for("project_credentials", id, "ciphertext"))});
    }
    return id;
  }

  // Inserts an archive entry for the given table and row id and returns the entry's id. user_id is
  // always owner_, whoever owns the project. source defaults to "neon" to match the fixture's
  // project.
  std::string archive(const std::string& project, const std::string& table,
                      const std::string& original_id, const json::object& record,
                      const std::string& source = "neon") {
    const auto r =
        sql("INSERT INTO deleted_records_archive (project_id, user_id, table_name, original_id, "
            "db_source, record_data) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            {project, owner_.user_id, table, original_id, source, json::serialize(record)});
    return cell(r.rows.at(0).at(0));
  }

  // restore returns the handler's JSON answer, for the success cases. restore_status returns 0 or
  // the refusal status, and optionally the message.
  json::value restore(const std::string& archive_id, const http::Caller& caller) {
    return call(registry_.find("restore-deleted-record")->handler, {{"archive_id", archive_id}},
                caller);
  }
  int restore_status(const std::string& archive_id, const http::Caller& caller,
                     std::string* message = nullptr) {
    return status_of(registry_.find("restore-deleted-record")->handler,
                     {{"archive_id", archive_id}}, caller, message);
  }

  bool restored(const std::string& archive_id) {
    return flag(sql("SELECT restored FROM deleted_records_archive WHERE id = $1", {archive_id})
                    .rows.at(0)
                    .at(0));
  }
  // Runs the query as admin on the project's database and returns one value as text.
  std::string target_value(const std::string& query) { return target_admin_->value(query); }

  // The archived customer. joined has a fractional second and an offset, total is a string so the
  // decimal stays exact, and doubled equals id × 2 as the generated column would compute it.
  static json::object ada() {
    return {{"id", 7},
            {"name", "Ada"},
            {"tags", json::array{"vip", "early"}},
            {"meta", json::object{{"source", "ads"}}},
            {"joined", "2024-05-01T10:00:00.5+00:00"},
            {"total", "12.50"},
            {"doubled", 14}};
  }

  Registry registry_;
  std::optional<test_support::TestDatabase> target_;
  std::unique_ptr<providers::testing::PgAdmin> target_admin_;
  http::Caller owner_;
  std::string project_;
};

TEST_P(RestoreRecordTest, WritesTheArchivedRowBackWithItsIdAndTypes) {
  const std::string entry = archive(project_, "customers", "7", ada());
  EXPECT_EQ(restore(entry, owner_), (json::value{{"success", true}}));

  // joined is converted to UTC so the expected text does not depend on the session's time zone.
  // "10:00:00.5" shows the half second survived, and "12.50" shows both decimals were kept.
  EXPECT_EQ(target_value("SELECT name || '|' || array_to_string(tags, ',') || '|' || "
                         "(meta->>'source') || '|' || total || '|' || doubled || '|' || "
                         "(joined AT TIME ZONE 'UTC') FROM customers WHERE id = 7"),
            "Ada|vip,early|ads|12.50|14|2024-05-01 10:00:00.5");
  EXPECT_TRUE(restored(entry));
  EXPECT_FALSE(
      cell(sql("SELECT restored_at FROM deleted_records_archive WHERE id = $1", {entry}).rows[0][0])
          .empty());
  // A successful restore writes exactly one project log, with action "insert", and a db_query_logs
  // row with status "success".
  const auto logs = sql("SELECT metadata FROM project_logs WHERE project_id = $1", {project_});
  ASSERT_EQ(logs.rows.size(), 1u);
  EXPECT_EQ(json::parse(cell(logs.rows[0][0])).at("action"), "insert");
  EXPECT_EQ(cell(sql("SELECT status FROM db_query_logs WHERE db_connection_id = $1", {project_})
                     .rows.at(0)
                     .at(0)),
            "success");
}

TEST_P(RestoreRecordTest, RestoringTwiceDoesNothingTheSecondTime) {
  const std::string entry = archive(project_, "customers", "7", ada());
  restore(entry, owner_);
  // Changes the restored row so that the test can tell whether a second restore overwrites it.
  target_admin_->exec("UPDATE customers SET name = 'Ada, edited since' WHERE id = 7");
  std::string message;
  EXPECT_EQ(restore_status(entry, owner_, &message), 409);
  EXPECT_EQ(message, "Record already restored");
  // "1:Ada, edited since" shows the second restore neither added a row nor replaced the edited
  // one.
  EXPECT_EQ(target_value("SELECT count(*) || ':' || max(name) FROM customers"),
            "1:Ada, edited since");
  EXPECT_TRUE(restored(entry));
}

TEST_P(RestoreRecordTest, ConcurrentRestoresInsertOnce) {
  // With the primary key gone, the target database would accept a duplicate row id 7. Only the
  // restore function's own guard can keep the insert to one.
  target_admin_->exec(
      "ALTER TABLE customers DROP CONSTRAINT customers_pkey");  // no key to catch it
  const std::string entry = archive(project_, "customers", "7", ada());
  std::vector<std::future<int>> runs;
  for (int i = 0; i < 4; ++i) {
    // Four restores of the same entry run at once. Capturing by reference holds because every
    // future is waited on in this scope.
    runs.push_back(std::async(std::launch::async, [&] { return restore_status(entry, owner_); }));
  }
  int ok = 0, refused = 0;
  for (auto& r : runs) {
    const int status = r.get();
    ok += status == 0;
    refused += status == 409;
  }
  // Exactly one run may succeed; the other three must be refused with 409.
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(target_value("SELECT count(*) FROM customers"), "1");
}

TEST_P(RestoreRecordTest, FailuresLeaveTheEntryArchived) {
  // Row 8 already exists, so restoring an archived row 8 must conflict.
  target_admin_->exec("INSERT INTO customers (id, name) VALUES (8, 'Already back')");
  // events.id is GENERATED ALWAYS, so the archived id cannot be written back, and the restore is
  // refused with 409.
  target_admin_->exec(
      "CREATE TABLE events (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, kind text)");
  const std::string supabase = add_project(owner_, "supabase",
                                           {{"supabase_url", "https://abc.supabase.invalid"},
                                            {"anon_key", "anon"},
                                            {"service_role_key", "service-secret"}});
  // This project has no credentials row at all.
  const std::string no_secrets = add_project(owner_, "neon", {}, /*with_secrets=*/false);
  const http::Caller stranger = make_user("stranger@example.com");

  struct Case {
    const char* what;
    std::string entry;
    http::Caller caller;
    int status;
    // An empty expected text matches every message, because find("") returns 0.
    std::string message;  // a part of it
  };
  auto row = [](int id) { return json::object{{"id", id}, {"name", "X"}}; };
  const std::vector<Case> cases = {
      {"same id already there", archive(project_, "customers", "8", row(8)), owner_, 409,
       "A record with this id already exists in customers"},
      {"table gone", archive(project_, "old_customers", "1", row(1)), owner_, 404, ""},
      {"column gone",
       archive(project_, "customers", "9", json::object{{"id", 9}, {"name", "Y"}, {"vip", true}}),
       owner_, 404, ""},
      {"identity the database generates",
       archive(project_, "events", "3", json::object{{"id", 3}, {"kind", "signup"}}), owner_, 409,
       "generated by the database"},
      // Reached through its HTTPS interface; this address never resolves.
      {"platform that cannot be reached", archive(supabase, "customers", "1", row(1), "supabase"),
       owner_, 502, ""},
      {"no stored connection details", archive(no_secrets, "customers", "1", row(1)), owner_, 409,
       "no stored connection details"},
      {"someone else's project", archive(project_, "customers", "10", row(10)), stranger, 403, ""},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(restore_status(c.entry, c.caller, &message), c.status) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find("service-secret"), std::string::npos) << c.what;
    EXPECT_EQ(message.find(target_->url()), std::string::npos) << c.what;
    EXPECT_FALSE(restored(c.entry)) << c.what;
  }
  // Only the pre-existing row 8 is left: none of the failing restores inserted anything.
  EXPECT_EQ(target_value("SELECT count(*) FROM customers"), "1");
  // Text that is not an id gives 400; a well-formed id with no entry gives 404.
  EXPECT_EQ(restore_status("not-an-id", owner_), 400);
  EXPECT_EQ(restore_status(core::new_uuid(), owner_), 404);
}

TEST_P(RestoreRecordTest, RestoresIntoMysql) {
  const char* url = std::getenv("VARNEL_TEST_MYSQL_URL");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  const auto config = providers::parse_mysql_url(url);
  // The pid plus the clock reading modulo 100000 names the scratch database, so parallel runs do
  // not collide.
  const std::string database =
      "varnel_restore_" + std::to_string(::getpid()) + "_" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
  {
    providers::testing::MyAdmin admin(config.host, config.port, config.user);
    admin.exec("CREATE DATABASE " + database);
    // Unlike events on PostgreSQL, an AUTO_INCREMENT id accepts an explicit value, so id 41 can be
    // restored. twice is generated from qty.
    admin.exec("CREATE TABLE " + database +
               ".orders (id INT AUTO_INCREMENT PRIMARY KEY, item VARCHAR(40) NOT NULL, "
               "qty INT, twice INT AS (qty * 2) STORED, placed DATETIME)");
  }
  const std::string project = add_project(owner_, "mysql",
                                          {{"mysql_host", config.host},
                                           {"mysql_port", config.port},
                                           {"mysql_user", config.user},
                                           {"mysql_password", config.password},
                                           {"mysql_database", database}});
  const std::string entry = archive(
      project, "orders", "41",
      {{"id", 41}, {"item", "lamp"}, {"qty", 3}, {"twice", 6}, {"placed", "2024-05-01 10:00:00"}},
      "mysql");
  EXPECT_EQ(restore(entry, owner_), (json::value{{"success", true}}));
  // The same entry cannot be restored twice on MySQL either.
  EXPECT_EQ(restore_status(entry, owner_), 409);

  // Reads the row back through the provider layer's own MySQL path against the scratch database,
  // not through the restore code.
  providers::ProviderHub hub;
  auto mysql = config;
  mysql.database = database;
  providers::RowsRequest request;
  request.table = "orders";
  const auto page = hub.open(mysql, "check")->rows(request);
  ASSERT_EQ(page.rows.size(), 1u);
  // twice comes back as 6 = 3 × 2, computed by the database, and placed keeps its exact text.
  EXPECT_EQ(json::serialize(page.rows[0]),
            R"({"id":41,"item":"lamp","qty":3,"twice":6,"placed":"2024-05-01 10:00:00"})");
  providers::testing::MyAdmin(config.host, config.port, config.user)
      .exec("DROP DATABASE " + database);
}

// Both store dialects run the suite; the project database is PostgreSQL or MySQL either way.
INSTANTIATE_TEST_SUITE_P(Stores, RestoreRecordTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
