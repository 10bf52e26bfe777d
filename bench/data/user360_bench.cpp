// Latency of one User 360 profile through the whole server — HTTP, token check, project lookup,
// set-up from the store, the user row, and for each of 8 linked tables of 100,000 rows its
// newest 100 rows of the user and their count — against the same statements straight through
// libpq on one open connection. The linked tables index their user column, as foreign keys
// usually are.
//
//   bench_user360 [iterations]      (VARNEL_TEST_PG_URL must name the test server)
#include <libpq-fe.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "support/function_caller.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::exec_direct;
using varnel::bench::Figures;
using varnel::bench::measure;
using varnel::test_support::FunctionCaller;
using varnel::test_support::ServerProcess;
using varnel::test_support::TestDatabase;

// Eight linked tables, each of which gets 100,000 rows.
constexpr int kTables = 8;
// `user_id = g % 1000 + 1` over g = 1..100000 gives each user exactly 100 rows per table. User
// 421, for example, gets g = 420, 1420, …, 99420.
constexpr int kUsers = 1000;  // 100 rows of each table per user

void exec_command(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  std::string error = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(error);
}

std::string related(int i) { return "activity_" + std::to_string(i); }

// Users get ids 1 to 1000 from `serial`, with `created_at` an hour apart, so user 421 exists and
// carries a display name.
void build_database(PGconn* c) {
  exec_command(c,
               "CREATE TABLE users (id serial PRIMARY KEY, email text NOT NULL, full_name text, "
               "created_at timestamptz NOT NULL DEFAULT now()); "
               "INSERT INTO users (email, full_name, created_at) SELECT 'user' || g || "
               "'@example.com', 'User ' || g, timestamptz '2024-01-01' + g * interval '1 hour' "
               "FROM generate_series(1, " +
                   std::to_string(kUsers) + ") g");
  // Every linked table has `created_at` one minute apart per row and 7 cycling kinds. Its
  // `user_id` index lets each per-user read and count use the index.
  for (int i = 1; i <= kTables; ++i) {
    const std::string t = related(i);
    exec_command(c,
                 "CREATE TABLE " + t +
                     " (id bigserial PRIMARY KEY, user_id integer NOT NULL "
                     "REFERENCES users (id), kind text NOT NULL, amount numeric(10,2), note text, "
                     "created_at timestamptz NOT NULL); "
                     "INSERT INTO " +
                     t +
                     " (user_id, kind, amount, note, created_at) "
                     "SELECT g % " +
                     std::to_string(kUsers) +
                     " + 1, 'kind ' || (g % 7), g / 100.0, "
                     "'note ' || g, timestamptz '2024-01-01' + g * interval '1 minute' "
                     "FROM generate_series(1, 100000) g; "
                     "CREATE INDEX ON " +
                     t + " (user_id)");
  }
  // Runs once after all loads, so the planner has statistics and the visibility map is set for the
  // timed reads.
  exec_command(c, "VACUUM ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  try {
    if (!TestDatabase::admin_url()) {
      std::fprintf(stderr, "bench_user360: VARNEL_TEST_PG_URL is not set (scripts/services env)\n");
      return 1;
    }
    TestDatabase db;
    PGconn* direct = PQconnectdb(db.url().c_str());
    if (PQstatus(direct) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct));
    build_database(direct);

    ServerProcess server;
    FunctionCaller account(server, "bench@example.com");
    auto call = [&](const std::string& function, const json::object& body) {
      return account.call(function, body);
    };
    const std::string project =
        account.create_project("Bench", "neon", "postgres", {{"connection_string", db.url()}});
    // Wraps an action and its payload into the `project-proxy` body for this project.
    auto proxy = [&](const std::string& action, const json::object& payload) {
      return call("project-proxy",
                  {{"project_id", project}, {"action", action}, {"payload", payload}});
    };
    // Registers `users` as the profile's entity, keyed by `id` and shown by `full_name`, in the
    // tracking mode given.
    auto save_entity = [&](const char* mode) {
      proxy("user360-save-entity", {{"table_name", "users"},
                                    {"primary_key_column", "id"},
                                    {"display_column", "full_name"},
                                    {"tracking_mode", mode}});
    };
    // The entity is saved before the relationships are saved against it.
    save_entity("manual");
    for (int i = 1; i <= kTables; ++i) {
      proxy("user360-save-relationship",
            {{"table_name", related(i)}, {"foreign_key_column", "user_id"}});
    }
    // User 421 has 100 rows in each linked table.
    const std::string user = "421";
    const json::value profile = proxy("user360-profile", {{"user_pk", user}});
    // Expects 8 × 100 = 800 related rows. A missing relationship or a short load stops the run
    // before anything is timed.
    if (profile.at("stats").at("total_related") != kTables * 100) {
      throw std::runtime_error("unexpected profile: " + json::serialize(profile.at("stats")));
    }

    // What the server runs on the user's database for this profile.
    auto direct_profile = [&] {
      // The user key is sent as a text parameter and cast with `::int4`.
      exec_direct(direct, "SELECT * FROM \"public\".\"users\" WHERE \"id\" = $1::int4 LIMIT 1",
                  {user});
      for (int i = 1; i <= kTables; ++i) {
        const std::string t = "\"public\".\"" + related(i) + "\"";
        // The limit of 100 equals the user's rows per table, so this returns all of them in the
        // order shown.
        exec_direct(direct,
                    "SELECT * FROM " + t +
                        " WHERE \"user_id\" = $1::int4 ORDER BY "
                        "\"created_at\" DESC NULLS LAST, \"id\" ASC LIMIT 100",
                    {user});
        exec_direct(direct, "SELECT count(*) FROM " + t + " WHERE \"user_id\" = $1::int4", {user});
      }
    };
    const json::object body{{"user_pk", user}};
    std::printf(
        "| Profile (8 tables × 100,000 rows, 800 rows answered) | server p50 ms | "
        "server p99 ms | libpq p50 ms | libpq p99 ms | ratio p50 | "
        "target (1.5x direct + 5 ms) |\n|---|---|---|---|---|---|---|\n");
    // The baseline is measured once and compared with both modes below.
    const Figures base = measure(iterations, direct_profile);
    for (const char* mode : {"manual", "auto"}) {
      // The mode is switched before each server measurement. The relationships saved earlier stay
      // in place for both.
      save_entity(mode);
      const Figures through = measure(iterations, [&] { proxy("user360-profile", body); });
      // For example, a libpq p50 of 10 ms gives a target of 20 ms.
      const double target = 1.5 * base.p50 + 5.0;
      std::printf("| %s links | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", mode, through.p50,
                  through.p99, base.p50, base.p99, through.p50 / base.p50,
                  through.p50 <= target ? "met" : "missed");
    }
    PQfinish(direct);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_user360: %s\n", e.what());
    return 1;
  }
  return 0;
}
