// The monitoring overview of a project with 50,000 query-log rows today, through the server
// function as a page calls it (store reads, buckets, lists, status; the live sample is cached),
// against one indexed count over the same rows, in the same run and on each store.
//
//   bench_monitoring [iterations]   (the PostgreSQL store needs VARNEL_TEST_PG_URL)
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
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
#include "store/values.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::Figures;
using varnel::bench::measure;
namespace store = varnel::store;
namespace functions = varnel::functions;

// 50,000 rows, inserted in 100 statements of 500 rows each.
constexpr int kRows = 50'000;
// Each statement binds 500 × 8 = 4000 parameters.
constexpr int kBatch = 500;

std::string text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// A user, a project, and kRows statements spread over today until now (5 % failed).
std::string seed(store::Store& db, const std::string& user,
                 std::chrono::system_clock::time_point now) {
  const std::string project =
      text(db.execute("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, "
                      "'Busy', 'neon', 'postgres') RETURNING id",
                      {user})
               .rows.at(0)
               .at(0));
  // `day` is midnight (UTC, by the system clock's epoch) of the day containing `now`. `span` is
  // the milliseconds since then plus one, so `random() % span` ranges from 0 up to `now` itself.
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - day).count() + 1;
  // A fixed seed makes the same rows, failures and times on every run.
  std::mt19937_64 random(7);
  auto session = db.session();
  // All batches share one transaction, so the load is committed as a whole.
  session->begin();
  for (int done = 0; done < kRows; done += kBatch) {
    std::string sql =
        "INSERT INTO db_query_logs (db_connection_id, user_id, action, query, status, "
        "execution_time_ms, error_message, created_at) VALUES ";
    std::vector<store::Value> params;
    for (int i = 0; i < kBatch; ++i) {
      // One draw in twenty fails, about 5 % of rows.
      const bool failed = random() % 20 == 0;
      const auto when = day + std::chrono::milliseconds(static_cast<std::int64_t>(
                                  random() % static_cast<std::uint64_t>(span)));
      const auto n = params.size();
      sql += (i ? ", (" : "(");
      // Numbers this row's eight placeholders after the parameters already queued. For row i=2, n
      // is 16, so it gets $17 to $24.
      for (std::size_t k = 1; k <= 8; ++k) sql += (k > 1 ? ", $" : "$") + std::to_string(n + k);
      sql += ")";
      // `error_message` is null for successes and "timeout" for failures. The timestamp goes
      // through `format_timestamp` so it is stored in the form the store uses.
      params.insert(params.end(),
                    {project, user, std::string("query-exec"), std::string("SELECT * FROM orders"),
                     std::string(failed ? "error" : "success"),
                     static_cast<std::int64_t>(random() % 400),
                     failed ? store::Value(std::string("timeout")) : store::Value(),
                     store::format_timestamp(when)});
    }
    session->execute(sql, params);
  }
  session->commit();
  // As a live store would be after its routine maintenance: statistics current and (PostgreSQL)
  // the visibility map set, so index-only reads are possible for both measurements.
  db.execute(db.dialect() == store::Dialect::postgres ? "VACUUM ANALYZE db_query_logs"
                                                      : "ANALYZE");
  return project;
}

void run(const char* label, store::Store& db, int iterations) {
  store::migrate(db, varnel::auth::migrations());
  store::migrate(db, store::app_migrations());
  varnel::core::Settings settings;
  settings.jwt_secret = "bench-secret-0123456789abcdefghijklmnop";
  functions::Runtime runtime(settings);
  functions::Registry registry;
  functions::register_project_proxy(registry);
  const auto now = std::chrono::system_clock::now();
  // The monitoring clock is pinned to the seeding instant, so "today" for the overview matches the
  // rows even if the run crosses midnight.
  runtime.monitoring.options.clock = [now] { return now; };

  varnel::auth::accounts::User u;
  u.id = varnel::core::new_uuid();
  u.email = u.id + "@example.com";
  u.password_hash = "$argon2id$placeholder";
  u.created_at = u.updated_at = 0;
  {
    auto s = db.session();
    varnel::auth::accounts::insert_user(*s, u);
  }
  const std::string project = seed(db, u.id, now);
  varnel::http::Caller caller;
  caller.user_id = u.id;
  caller.role = "authenticated";
  const json::object body{{"project_id", project}, {"action", "monitoring-overview"}};
  const auto& handler = registry.find("project-proxy")->handler;
  std::int64_t queries = 0;
  // A new `Context` every iteration. The runtime and its cached live sample carry over between
  // calls.
  const Figures overview = measure(iterations, [&] {
    functions::Context context{db, settings, runtime, caller};
    const json::value answer = handler(context, body);
    queries = answer.at("kpis").at("queries_today").to_number<std::int64_t>();
  });
  // The count's lower bound is the same midnight the rows were spread from.
  const std::string from = store::format_timestamp(std::chrono::floor<std::chrono::days>(now));
  std::int64_t counted = 0;
  const Figures count = measure(iterations, [&] {
    counted = std::get<std::int64_t>(
        db.execute("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                   "created_at >= $2",
                   {project, from})
            .rows.at(0)
            .at(0));
  });
  // The overview and the direct count must each see all 50,000 rows, or the figures measure
  // different work.
  if (queries != kRows || counted != kRows) {
    std::fprintf(stderr, "%s: expected %d rows, the overview counted %lld and the count %lld\n",
                 label, kRows, static_cast<long long>(queries), static_cast<long long>(counted));
    // Ends the process with status 1 from inside `run`.
    std::exit(1);
  }
  std::printf("%-10s overview p50 %7.2f ms  p99 %7.2f ms | indexed count p50 %7.2f ms  p99 %7.2f "
              "ms | ratio p50 %.2fx\n",
              label, overview.p50, overview.p99, count.p50, count.p99, overview.p50 / count.p50);
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  try {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("varnel-bench-monitoring-" + varnel::core::new_uuid());
    std::filesystem::create_directories(dir);
    {
      // This scope closes the SQLite store before its directory is removed.
      auto sqlite = store::open_store("", dir);
      run("SQLite", *sqlite, iterations);
    }
    std::filesystem::remove_all(dir);
    // The PostgreSQL pass runs only when a test server is configured. Otherwise it is reported as
    // skipped, and the exit status is unaffected.
    if (varnel::test_support::TestDatabase::admin_url()) {
      varnel::test_support::TestDatabase database;
      // An empty path opens the store on the test database URL instead of a local directory.
      auto postgres = store::open_store(database.url(), {});
      run("PostgreSQL", *postgres, iterations);
    } else {
      std::printf("PostgreSQL skipped: VARNEL_TEST_PG_URL is not set\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_monitoring: %s\n", e.what());
    return 1;
  }
  return 0;
}
