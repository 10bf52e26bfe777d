// Handler-level cost of a table read: the same page of rows asked for through RestService (what
// /rest/v1 runs per request, without HTTP) and straight through the store (the baseline).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "core/ids.hpp"
#include "rest/service.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "store/values.hpp"

namespace {

using namespace varnel;

// Fixture shared by every benchmark: a migrated store in a fresh temporary directory, one project,
// one profile and 10,000 notifications. The destructor removes the directory.
struct Data {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnel-bench-rest-" + core::new_uuid());
  std::unique_ptr<store::Store> db;
  std::unique_ptr<rest::RestService> service;
  std::string me = core::new_uuid();
  std::string project;

  Data() {
    db = store::open_store("", dir);
    store::migrate(*db, store::app_migrations());
    // RETURNING gives the new project's id. std::get throws if that cell holds another type.
    project = std::get<std::string>(
        db->execute("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, 'p', "
                    "'neon', 'postgres') RETURNING id",
                    {me})
            .rows[0][0]);
    db->execute("INSERT INTO profiles (user_id, display_name) VALUES ($1, 'Me')", {me});
    const auto now = std::chrono::system_clock::now();
    // 50 users with 200 notifications each, one second apart.
    for (int u = 0; u < 50; ++u) {
      // Only user 0 is `me` and carries the project. The other 49 owners are random with no
      // project, so filtering on user_id picks 200 of the 10,000 rows.
      const std::string owner = u == 0 ? me : core::new_uuid();
      // One transaction per user gives 200 inserts per commit.
      store::in_transaction(*db, [&](store::Session& s) {
        for (int i = 0; i < 200; ++i) {
          s.execute(
              "INSERT INTO notifications (user_id, project_id, title, message, created_at) "
              "VALUES ($1, $2, $3, 'A new row was added to the orders table', $4)",
              {owner, u == 0 ? store::Value(project) : store::Value(), "title " + std::to_string(i),
               store::format_timestamp(now - std::chrono::seconds(i))});
        }
      });
    }
    // The service is built over *db. The destructor resets it before the store.
    service = std::make_unique<rest::RestService>(*db);
  }
  ~Data() {
    service.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The function-local static is built on first use, not at program start, and is then shared by
// every benchmark and thread.
Data& data() {
  static Data d;
  return d;
}

// Builds the request the way the /rest/v1 handler receives it, without HTTP. A non-200 answer
// stops the benchmark with the body as the error.
void read(benchmark::State& state, const std::string& table, const std::string& query) {
  Data& d = data();
  for (auto _ : state) {
    http::Request r;
    r.method = "GET";
    r.query = query;
    r.params["table"] = table;
    r.caller.user_id = d.me;
    r.caller.role = "authenticated";
    http::Response response = d.service->handle(r);
    if (response.status != 200) state.SkipWithError(response.body.c_str());
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RestProfile(benchmark::State& state) {
  read(state, "profiles",
       "select=id,user_id,display_name,workspace_name,base_currency,onboarding_completed&user_id="
       "eq." +
           data().me);
}

void BM_RestNotifications20(benchmark::State& state) {
  read(state, "notifications",
       "select=*&user_id=eq." + data().me + "&order=created_at.desc&limit=20");
}

// Unlike read(), this sets no role and does not check the status. It adds `prefer: count=exact` so
// an exact row count is asked for.
void BM_RestNotifications100Count(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    http::Request r;
    r.method = "GET";
    r.query = "select=*&user_id=eq." + d.me + "&order=created_at.desc&limit=100";
    r.headers.emplace_back("prefer", "count=exact");
    r.params["table"] = "notifications";
    r.caller.user_id = d.me;
    http::Response response = d.service->handle(r);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same 20 rows without the table API: the floor for BM_RestNotifications20.
void BM_StoreNotifications20(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto r = d.db->execute(
        "SELECT * FROM notifications WHERE user_id = $1 ORDER BY created_at DESC LIMIT 20", {d.me});
    benchmark::DoNotOptimize(r.rows.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Floor for BM_RestProfile, though it selects every column.
void BM_StoreProfile(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto r = d.db->execute("SELECT * FROM profiles WHERE user_id = $1", {d.me});
    benchmark::DoNotOptimize(r.rows.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Each Threads() call adds a run, so the REST benchmarks run with one and then two threads over
// the same service.
BENCHMARK(BM_RestProfile)->Threads(1)->Threads(2);
BENCHMARK(BM_StoreProfile);
BENCHMARK(BM_RestNotifications20)->Threads(1)->Threads(2);
BENCHMARK(BM_StoreNotifications20);
BENCHMARK(BM_RestNotifications100Count);

}  // namespace

// Defines main, which parses the benchmark library's flags and runs every registered benchmark.
BENCHMARK_MAIN();
