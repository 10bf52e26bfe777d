// One cross-database search over 10 PostgreSQL projects, one of them holding the
// 1,000,000-row demo table, against a search of that project alone, in the same run and
// through the real server as the page calls it. The term occurs nowhere, so every text column
// of every table is read to the end: the worst case. The projects run side by side, so the
// whole search should cost little more than its slowest project.
//
//   bench_search [iterations]   (needs VARNEL_TEST_PG_URL)
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/figures.hpp"
#include "support/fixture_db.hpp"
#include "support/function_caller.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::Figures;
using varnel::bench::measure;
using varnel::test_support::FunctionCaller;
using varnel::test_support::ServerProcess;
using varnel::test_support::TestDatabase;

constexpr int kSmallProjects = 9;
constexpr const char* kTerm = "no-such-value-anywhere-7f3a";

std::string add_project(FunctionCaller& caller, const std::string& name, const std::string& url) {
  return caller.create_project(name, "custom_postgres", "postgres", {{"connection_string", url}});
}

// Searches through `carrier`; fails the run unless every project was searched.
Figures searches(FunctionCaller& caller, const std::string& carrier, std::int64_t projects,
                 int iterations) {
  const json::object body{
      {"project_id", carrier}, {"action", "cross-db-search"}, {"payload", {{"term", kTerm}}}};
  return measure(iterations, [&] {
    const json::value answer = caller.call("project-proxy", body);
    const auto searched = answer.at("projects_searched").to_number<std::int64_t>();
    for (const auto& r : answer.at("results").as_array()) {
      if (r.as_object().contains("error")) {
        std::fprintf(stderr, "bench_search: %s\n", json::serialize(r).c_str());
        std::exit(1);
      }
    }
    if (searched != projects) {
      std::fprintf(stderr, "bench_search: %lld of %lld projects searched\n",
                   static_cast<long long>(searched), static_cast<long long>(projects));
      std::exit(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!TestDatabase::admin_url()) {
    std::fprintf(stderr, "bench_search: VARNEL_TEST_PG_URL is not set\n");
    return 1;
  }
  try {
    const std::string big = varnel::test_support::shared_postgres_fixture();
    std::vector<std::unique_ptr<TestDatabase>> small;
    varnel::test_support::FixtureOptions options;
    options.big = false;
    for (int i = 0; i < kSmallProjects; ++i) {
      small.push_back(std::make_unique<TestDatabase>());
      varnel::test_support::build_postgres_fixture(small.back()->url(), options);
    }
    ServerProcess server;
    FunctionCaller everything(server, "everything@example.com");
    FunctionCaller alone(server, "alone@example.com");
    const std::string big_alone = add_project(alone, "Big", big);
    add_project(everything, "Big", big);
    std::string carrier;
    for (int i = 0; i < kSmallProjects; ++i) {
      carrier = add_project(everything, "Small " + std::to_string(i), small[i]->url());
    }

    const Figures one = searches(alone, big_alone, 1, iterations);
    const Figures ten = searches(everything, carrier, kSmallProjects + 1, iterations);
    const double target = one.p50 * 1.2 + 100;
    std::printf(
        "big project alone     p50 %8.1f ms  p99 %8.1f ms\n"
        "10 projects together  p50 %8.1f ms  p99 %8.1f ms\n"
        "ratio p50 %.2fx; target p50 <= 1.2x + 100 ms = %.1f ms: %s\n",
        one.p50, one.p99, ten.p50, ten.p99, ten.p50 / one.p50, target,
        ten.p50 <= target ? "met" : "NOT met");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_search: %s\n", e.what());
    return 1;
  }
  return 0;
}
