// Latency of table pages through the whole server — HTTP, token check, project lookup, vault,
// pooled connection, catalogue check, page, count, JSON — against the same page and count
// statements sent straight through libpq on one open connection (the baseline). The unfiltered
// pages of a table this big are counted by the planner's estimate, the searched one exactly. Both
// read the 1,000,000-row table of the demo database on the test PostgreSQL server.
//
//   bench_data [iterations]      (VARNEL_TEST_PG_URL must name the test server)
#include <libpq-fe.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "support/fixture_db.hpp"
#include "support/function_caller.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::exec_direct;
using varnel::bench::Figures;
using varnel::bench::measure;
using varnel::test_support::FunctionCaller;
using varnel::test_support::ServerProcess;

struct Page {
  const char* name;
  json::object fields;
  // What the server sends for this page: the page itself and the count (or the estimate) with
  // the same filter.
  std::string page_sql;
  std::string count_sql;
  std::vector<std::string> params;
};

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  try {
    const std::string db_url = varnel::test_support::shared_postgres_fixture();
    if (db_url.empty()) {
      std::fprintf(stderr, "bench_data: VARNEL_TEST_PG_URL is not set (scripts/services env)\n");
      return 1;
    }
    ServerProcess server;
    FunctionCaller account(server, "bench@example.com");
    auto call = [&](const std::string& function, const json::object& body) {
      return account.call(function, body);
    };
    const std::string project =
        account.create_project("Bench", "neon", "postgres", {{"connection_string", db_url}});

    PGconn* direct = PQconnectdb(db_url.c_str());
    if (PQstatus(direct) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct));

    const std::string t = "\"public\".\"big_readings\"";
    const std::vector<Page> pages = {
        {"first page",
         {{"limit", 25}, {"offset", 0}},
         "SELECT * FROM " + t + " ORDER BY \"id\" ASC LIMIT 25 OFFSET 0",
         "EXPLAIN (FORMAT JSON) SELECT 1 FROM " + t,
         {}},
        {"middle page (offset 500,000)",
         {{"limit", 25}, {"offset", 500000}},
         "SELECT * FROM " + t + " ORDER BY \"id\" ASC LIMIT 25 OFFSET 500000",
         "EXPLAIN (FORMAT JSON) SELECT 1 FROM " + t,
         {}},
        {"searched page (sensor-42)",
         {{"limit", 25}, {"offset", 0}, {"search", "sensor-42"}, {"search_column", "sensor"}},
         "SELECT * FROM " + t +
             " WHERE \"sensor\"::text ILIKE $1 ORDER BY \"id\" ASC LIMIT 25 OFFSET 0",
         "SELECT count(*) FROM " + t + " WHERE \"sensor\"::text ILIKE $1",
         {"%sensor-42%"}},
    };

    std::printf(
        "| Page | server p50 ms | server p99 ms | libpq page+count p50 ms | libpq p99 ms "
        "| libpq page only p50 ms | ratio p50 | target (1.5x direct + 2 ms) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const auto& page : pages) {
      json::object body = page.fields;
      body["project_id"] = project;
      body["action"] = "table-data";
      body["table"] = "big_readings";
      const Figures server_figures = measure(iterations, [&] { call("project-proxy", body); });
      const Figures both = measure(iterations, [&] {
        exec_direct(direct, page.page_sql, page.params);
        exec_direct(direct, page.count_sql, page.params);
      });
      const Figures only =
          measure(iterations, [&] { exec_direct(direct, page.page_sql, page.params); });
      const double target = 1.5 * both.p50 + 2.0;
      std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", page.name,
                  server_figures.p50, server_figures.p99, both.p50, both.p99, only.p50,
                  server_figures.p50 / both.p50, server_figures.p50 <= target ? "met" : "missed");
    }
    PQfinish(direct);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
