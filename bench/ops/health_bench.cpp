// One health measurement of a PostgreSQL project through workspace-health-proxy (project check,
// credentials opened with the vault, the figures read from the user's database, force_refresh
// so nothing comes from the cache), against a bare libpq connect plus `SELECT 1` to the same
// server, in the same run. Cold: a new connection each time (as the scheduled check meets a
// project); warm: the project's pooled connection (as a page refresh does).
//
//   bench_health [iterations]   (needs VARNEL_TEST_PG_URL)
#include <libpq-fe.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "auth/accounts.hpp"
#include "auth/schema.hpp"
#include "common/figures.hpp"
#include "core/ids.hpp"
#include "core/settings.hpp"
#include "functions/builtin.hpp"
#include "functions/registry.hpp"
#include "functions/runtime.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "support/server_process.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::Figures;
using varnel::bench::measure;
namespace store = varnel::store;
namespace functions = varnel::functions;

// Returns the string held in a store value, or an empty string for any other alternative, such as
// null.
std::string text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Opens and closes its own connection each call, so the baseline includes connection set-up, as
// the cold measurement does.
void connect_and_select(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
  PGresult* r = PQexec(conn, "SELECT 1");
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("SELECT 1 failed");
}

int run(int iterations) {
  // The user's database holds exactly one table, `items`, which is why the check after measuring
  // expects `table_count` to be 1.
  varnel::test_support::TestDatabase user_db;
  {
    PGconn* conn = PQconnectdb(user_db.url().c_str());
    PQclear(PQexec(conn,
                   "CREATE TABLE items (id serial PRIMARY KEY, name text); "
                   "INSERT INTO items (name) SELECT 'item ' || g FROM generate_series(1, 1000) g"));
    PQfinish(conn);
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("varnel-bench-health-" + varnel::core::new_uuid());
  std::filesystem::create_directories(dir);
  // The store is kept in the directory named by a UUID and removed after measuring.
  auto db = store::open_store("", dir);
  store::migrate(*db, varnel::auth::migrations());
  store::migrate(*db, store::app_migrations());

  varnel::core::Settings settings;
  settings.jwt_secret = "bench-secret-0123456789abcdefghijklmnop";
  // A new vault key for each run. The credentials sealed below can be opened only through this
  // vault, which each `Context` receives.
  varnel::vault::Vault vault(varnel::vault::Vault::generate_key());
  functions::Registry registry;
  functions::register_workspace_health(registry);

  varnel::auth::accounts::User u;
  u.id = varnel::core::new_uuid();
  u.email = u.id + "@example.com";
  // The user never signs in: the handler receives a prepared `Caller`, so the hash is only a
  // stored value.
  u.password_hash = "$argon2id$placeholder";
  u.created_at = u.updated_at = 0;
  {
    auto s = db->session();
    varnel::auth::accounts::insert_user(*s, u);
  }
  // `RETURNING id` supplies the project id.
  const std::string project =
      text(db->execute("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, "
                       "'Bench', 'custom_postgres', 'postgres') RETURNING id",
                       {u.id})
               .rows.at(0)
               .at(0));
  // The connection string is sealed under a context built from the table name, project id and
  // column name.
  db->execute(
      "INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
      {project,
       vault.seal(json::serialize(json::object{{"connection_string", user_db.url()}}),
                  varnel::vault::context_for("project_credentials", project, "ciphertext"))});
  varnel::http::Caller caller;
  caller.user_id = u.id;
  caller.role = "authenticated";
  const json::object body{{"project_id", project}, {"force_refresh", true}};
  // Looked up once, so handler lookup is not part of any timing.
  const auto& handler = registry.find("workspace-health-proxy")->handler;

  // Starts at -1, so a run that never records an answer fails the check after measuring.
  std::int64_t tables = -1;
  // Builds a `Context` over the runtime it is given, calls the handler, and keeps the answer's
  // `table_count` for the check.
  auto measurement = [&](functions::Runtime& runtime) {
    functions::Context context{*db, settings, runtime, caller, &vault};
    const json::value answer = handler(context, body);
    tables = answer.at("table_count").to_number<std::int64_t>();
  };
  const Figures cold = measure(iterations, [&] {
    // A new runtime for every iteration, so each measurement starts without a pooled connection.
    functions::Runtime runtime(settings);  // no pooled connection yet
    measurement(runtime);
  });
  // A single runtime for all iterations. The warm-up calls inside `measure` give it its connection
  // before timing begins.
  functions::Runtime warm_runtime(settings);
  const Figures warm = measure(iterations, [&] { measurement(warm_runtime); });
  const Figures bare = measure(iterations, [&] { connect_and_select(user_db.url()); });
  std::filesystem::remove_all(dir);
  // Checked after all three measurements and after the store directory is gone, so a wrong count
  // still cleans up.
  if (tables != 1) {
    std::fprintf(stderr, "bench_health: expected 1 table, measured %lld\n",
                 static_cast<long long>(tables));
    return 1;
  }
  std::printf(
      "health cold p50 %7.2f ms  p99 %7.2f ms | warm p50 %7.2f ms  p99 %7.2f ms | "
      "connect + SELECT 1 p50 %7.2f ms  p99 %7.2f ms | ratio cold %.2fx  warm %.2fx\n",
      cold.p50, cold.p99, warm.p50, warm.p99, bare.p50, bare.p99, cold.p50 / bare.p50,
      warm.p50 / bare.p50);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // At least one iteration, 50 by default.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  if (!varnel::test_support::TestDatabase::admin_url()) {
    std::fprintf(stderr, "bench_health: VARNEL_TEST_PG_URL is not set\n");
    return 1;
  }
  try {
    return run(iterations);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_health: %s\n", e.what());
    return 1;
  }
}
