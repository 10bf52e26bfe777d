// Latency of the schema diagram's graph of a 200-table database with 300 foreign keys through
// the whole server — HTTP, token check, project lookup, the catalogue reads and the answer —
// against the same catalogue statements straight through libpq on one open connection.
//
//   bench_schema_graph [iterations]      (VARNEL_TEST_PG_URL must name the test server)
#include <libpq-fe.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench_timing.hpp"
#include "functions/schema/schema_graph.hpp"
#include "providers/foreign_keys.hpp"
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

constexpr int kTables = 200;
// Table 0 can get no key and table 1 only one, so at most 397 keys are possible. `kForeignKeys`
// caps the total below that.
constexpr int kKeysPerTable = 2;  // to earlier tables; the first tables have fewer
constexpr int kForeignKeys = 300;

// If the string holds several statements, libpq returns the last statement's result, or an error
// once one of them fails. Either outcome throws with the server's message.
void exec_command(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  std::string error = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(error);
}

std::string table(int i) { return "t" + std::to_string(i); }

// Tables of 8 columns; keys point back at earlier tables until there are 300 of them.
void build_database(PGconn* c) {
  std::string sql;
  int keys = 0;
  for (int i = 0; i < kTables; ++i) {
    sql += "CREATE TABLE " + table(i) +
           " (id serial PRIMARY KEY, name varchar(80) NOT NULL, note text, amount numeric(10,2), "
           "created_at timestamptz NOT NULL DEFAULT now()";
    for (int k = 1; k <= kKeysPerTable; ++k) {
      // A key is skipped when there is no earlier table or the cap is reached. After table i (i≥1)
      // there are 2i−1 keys, so 299 after table 150. Table 151 adds only `ref1`, reaching 300, and
      // tables 152 to 199 get no keys.
      if (i - k < 0 || keys >= kForeignKeys) continue;
      sql += ", ref" + std::to_string(k) + " integer REFERENCES " + table(i - k) + " (id)";
      ++keys;
    }
    // Each table gets an index on `name`, so the catalogue's index read has one index beyond each
    // primary key to return.
    sql += "); CREATE INDEX ON " + table(i) + " (name);\n";
  }
  // The cap is checked before anything is sent, so a changed constant cannot quietly build a
  // different graph.
  if (keys != kForeignKeys) throw std::runtime_error("fixture has " + std::to_string(keys) + " keys");
  // One transaction, so a failure leaves no partial schema. `ANALYZE` runs after `COMMIT` so the
  // catalogue reads see current statistics.
  exec_command(c, "BEGIN; " + sql + " COMMIT; ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
  try {
    // Checked before `TestDatabase` is constructed, so a missing server URL ends with a message
    // instead of an exception.
    if (!TestDatabase::admin_url()) {
      std::fprintf(stderr,
                   "bench_schema_graph: VARNEL_TEST_PG_URL is not set (scripts/services env)\n");
      return 1;
    }
    TestDatabase db;
    PGconn* direct = PQconnectdb(db.url().c_str());
    if (PQstatus(direct) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct));
    build_database(direct);

    ServerProcess server;
    FunctionCaller account(server, "bench@example.com");
    const std::string project =
        account.create_project("Bench", "neon", "postgres", {{"connection_string", db.url()}});
    const json::object body{{"project_id", project}, {"action", "schema-graph"}};
    // One untimed call checks that the server sees all 200 tables and 300 relationships before any
    // figure is taken.
    const json::value graph = account.call("project-proxy", body);
    if (graph.at("tables").as_array().size() != kTables ||
        graph.at("relationships").as_array().size() != kForeignKeys) {
      throw std::runtime_error("unexpected graph size");
    }

    namespace schema = varnel::functions::schema;
    // Uses the same SQL text the server's schema and provider code expose, so both sides run
    // identical catalogue statements.
    auto direct_graph = [&] {
      exec_direct(direct, std::string(schema::pg_columns_sql()), {});
      exec_direct(direct, std::string(schema::pg_indexes_sql()), {});
      exec_direct(direct, std::string(varnel::providers::pg_foreign_keys_sql()), {});
    };
    std::printf(
        "| Schema graph (200 tables, 300 foreign keys) | server p50 ms | server p99 ms | "
        "libpq p50 ms | libpq p99 ms | ratio p50 | target (1.5x direct + 5 ms) |\n"
        "|---|---|---|---|---|---|---|\n");
    // The baseline is measured before the server.
    const Figures base = measure(iterations, direct_graph);
    const Figures through = measure(iterations, [&] { account.call("project-proxy", body); });
    // For example, a libpq p50 of 4 ms gives a target of 11 ms.
    const double target = 1.5 * base.p50 + 5.0;
    std::printf("| schema-graph | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", through.p50,
                through.p99, base.p50, base.p99, through.p50 / base.p50,
                through.p50 <= target ? "met" : "missed");
    PQfinish(direct);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_schema_graph: %s\n", e.what());
    return 1;
  }
  return 0;
}
