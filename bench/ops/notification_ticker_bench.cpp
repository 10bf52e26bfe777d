// The notification ticker at scale: 20 open windows of one account, each asking for every one of
// 50 projects every 60 s (`sync-insert-notifications`), each project on its own PostgreSQL
// database. Measures what reaches each database per minute — change-detection statements
// (pg_stat_statements) and all transactions (pg_stat_database, the connection pool's health
// checks included) — and the answer times the windows see.
//
//   bench_notification_ticker [seconds]      (VARNEL_TEST_PG_URL must name the test server)
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using varnel::test_support::Headers;
using varnel::test_support::HttpClient;
using varnel::test_support::ServerProcess;
using varnel::test_support::TestDatabase;

// Twenty windows with five senders each makes 100 sender threads. Each thread has its own
// HttpClient.
constexpr int kClients = 20;
constexpr int kProjects = 50;
constexpr int kSendersPerClient = 5;  // a window sends its 50 calls at once, over a few sockets
constexpr auto kTick = std::chrono::seconds(60);

// Owns one libpq connection and closes it with PQfinish in the destructor. Copying is deleted so
// the connection is finished only once. The constructor throws with libpq's message if the
// connection does not come up.
class Pg {
 public:
  explicit Pg(const std::string& url) : c_(PQconnectdb(url.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_));
  }
  ~Pg() { PQfinish(c_); }
  Pg(const Pg&) = delete;
  Pg& operator=(const Pg&) = delete;
  // Runs the SQL with PQexec, which accepts several semicolon-separated statements and returns
  // only the last result. Both row-returning and command results are accepted. Every value comes
  // back as text, and libpq gives an empty string for NULL. On any other status it throws the
  // server message with the SQL appended.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    const auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      std::string e = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(e + " in: " + sql);
    }
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<std::string> row;
      for (int j = 0; j < PQnfields(r); ++j) row.emplace_back(PQgetvalue(r, i, j));
      out.push_back(std::move(row));
    }
    PQclear(r);
    return out;
  }

 private:
  PGconn* c_;
};

// Per database: detection statements and all transactions so far.
struct Counts {
  double detections = 0;
  double transactions = 0;
};

// `names` is the quoted, comma-separated list built in main, spliced into both IN lists. Both
// figures are cumulative counters, so callers take two snapshots and subtract. A database with no
// statement mentioning pg_stat_user_tables keeps the default of 0 detections.
std::map<std::string, Counts> counts(Pg& admin, const std::string& names) {
  std::map<std::string, Counts> out;
  for (const auto& r : admin.rows(
           "SELECT datname, xact_commit + xact_rollback FROM pg_stat_database WHERE datname IN (" +
           names + ")")) {
    out[r[0]].transactions = std::stod(r[1]);
  }
  for (const auto& r :
       admin.rows("SELECT d.datname, sum(s.calls) FROM pg_stat_statements s JOIN pg_database d ON "
                  "d.oid = s.dbid WHERE s.query LIKE '%pg_stat_user_tables%' AND d.datname IN (" +
                  names + ") GROUP BY d.datname")) {
    out[r[0]].detections = std::stod(r[1]);
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  // A given length is raised to at least 70 s, and non-numbers read as 0 and so become 70. The
  // last window first ticks at 3 * 19 + 5 = 62 s, so 70 s lets every window tick once.
  const int seconds = argc > 1 ? std::max(70, std::atoi(argv[1])) : 180;
  try {
    const auto admin_url = TestDatabase::admin_url();
    if (!admin_url) {
      std::fprintf(stderr, "bench_notification_ticker: VARNEL_TEST_PG_URL is not set\n");
      return 1;
    }
    Pg admin(*admin_url);
    // counts() reads pg_stat_statements, so the view must exist. It only returns rows when the
    // server preloads the library.
    admin.rows("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");

    std::vector<std::unique_ptr<TestDatabase>> databases;
    std::string names;
    for (int i = 0; i < kProjects; ++i) {
      databases.push_back(std::make_unique<TestDatabase>());
      // One PQexec carries all three statements, leaving two tables and 100 order rows in each
      // project database. The connection closes at the end of each iteration.
      Pg db(databases.back()->url());
      db.rows(
          "CREATE TABLE orders (id serial PRIMARY KEY, total int); "
          "CREATE TABLE customers (id serial PRIMARY KEY, name text); "
          "INSERT INTO orders (total) SELECT g FROM generate_series(1, 100) g");
      // This builds "'a', 'b', ..." for the IN lists in counts().
      names += std::string(names.empty() ? "" : ", ") + "'" + databases.back()->name() + "'";
    }

    ServerProcess server;
    const auto session = server.sign_up("ticker@example.com");
    const Headers headers = server.headers(session.access_token);
    const std::string url = server.base_url() + "/functions/v1/project-proxy";
    std::vector<std::string> projects;
    {
      HttpClient client;
      for (int i = 0; i < kProjects; ++i) {
        const json::object body{{"action", "create-project"},
                                {"payload",
                                 {{"name", "Project " + std::to_string(i + 1)},
                                  {"db_provider", "custom_postgres"},
                                  {"db_type", "postgres"},
                                  {"theme_color", "blue"},
                                  {"credentials", {{"connection_string", databases[i]->url()}}}}}};
        const auto r = client.request("POST", server.base_url() + "/functions/v1/project-secure",
                                      headers, json::serialize(body));
        if (r.status != 200) throw std::runtime_error("create-project: " + r.body);
        // projects[i] is the project over databases[i]. Senders index both by the same p.
        projects.emplace_back(json::parse(r.body).at("project").at("id").as_string());
      }
    }

    // The snapshot is taken after setup, so the setup statements are subtracted out of the
    // per-minute rates.
    const auto before = counts(admin, names);
    std::mutex mutex;
    std::vector<double> answer_ms;
    std::atomic<int> ran{0}, skipped{0}, failed{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);

    // Window c opens c * 3 s after the first and ticks at 5 s, then every 60 s, like the
    // interface's ticker.
    std::vector<std::thread> senders;
    for (int c = 0; c < kClients; ++c) {
      for (int s = 0; s < kSendersPerClient; ++s) {
        // `c` and `s` are copied, and everything else is captured by reference. That is sound
        // because all threads are joined before main's locals go out of scope.
        senders.emplace_back([&, c, s] {
          HttpClient client;
          // Window 0 first ticks at 5 s and window 19 at 62 s, so the windows do not tick
          // together.
          auto next = start + std::chrono::seconds(3 * c + 5);
          // A tick that starts before `end` may finish after it. This is why `minutes` is taken
          // after the join.
          while (next < end) {
            std::this_thread::sleep_until(next);
            // Sender s sends projects s, s+5, …, s+45, which is 10 calls one after another on its
            // own client. The five senders of a window together cover all 50 projects.
            for (int p = s; p < kProjects; p += kSendersPerClient) {
              const json::object body{{"project_id", projects[p]},
                                      {"action", "sync-insert-notifications"}};
              const auto t0 = Clock::now();
              const auto r = client.request("POST", url, headers, json::serialize(body));
              const double ms =
                  std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
              // The lock guards `answer_ms`, which all 100 threads append to. Every answer's time
              // is kept, failures included.
              std::lock_guard lock(mutex);
              answer_ms.push_back(ms);
              if (r.status != 200) {
                ++failed;
              } else if (json::parse(r.body).at("skipped").as_bool()) {
                ++skipped;
              } else {
                ++ran;
              }
            }
            // Advancing from the planned time keeps a fixed 60 s schedule. A tick that overruns
            // makes the next sleep_until return at once rather than shifting later ticks.
            next += kTick;
          }
        });
      }
    }
    for (auto& t : senders) t.join();
    // The span covers the staggered start as well. For example, a 183 s run gives 3.05 minutes,
    // and each database's counter delta is divided by that.
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
    // Backends report their statistics within a second of going idle.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto after = counts(admin, names);

    std::vector<double> detections, transactions;
    for (const auto& [name, a] : after) {
      // A database missing from the first snapshot counts from zero. One missing from the second
      // is left out of the mean and max.
      const auto b = before.count(name) ? before.at(name) : Counts{};
      detections.push_back((a.detections - b.detections) / minutes);
      transactions.push_back((a.transactions - b.transactions) / minutes);
    }
    // The max of an empty list prints as 0.
    auto max_of = [](const std::vector<double>& v) {
      return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    auto mean_of = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    std::printf("notification ticker: %d windows x %d projects, %.1f min\n", kClients, kProjects,
                minutes);
    std::printf("  calls                         %zu (ran %d, skipped %d, failed %d)\n",
                answer_ms.size(), ran.load(), skipped.load(), failed.load());
    std::printf("  detection statements / db/min  mean %.2f  max %.2f   (target <= 2)\n",
                mean_of(detections), max_of(detections));
    std::printf("  all transactions / db/min      mean %.2f  max %.2f\n", mean_of(transactions),
                max_of(transactions));
    std::printf("  answer time                    p50 %.1f ms  p99 %.1f ms\n",
                percentile(answer_ms, 0.5), percentile(answer_ms, 0.99));
    server.stop();
    // Only non-200 answers fail the run. Skipped calls do not.
    return failed > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_notification_ticker: %s\n", e.what());
    return 1;
  }
}
