// Latency of one folder listing of 200 stored files through the whole server — HTTP, token
// check, project lookup, sealed credentials, the bucket check and the storage listing — against
// the same listing asked of the storage API directly with one libcurl request. The storage API
// is the Supabase platform fake on loopback (the hosted service cannot run here), so both sides
// pay the same fake; the difference is the server's own work.
//
//   bench_storage [iterations]
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "../common/figures.hpp"
#include "fakes/fake_supabase_platform.hpp"
#include "support/function_caller.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using varnel::bench::Figures;
using varnel::bench::measure;
using varnel::fakes::FakeSupabasePlatform;
using varnel::test_support::FunctionCaller;
using varnel::test_support::HttpClient;
using varnel::test_support::ServerProcess;

constexpr int kFiles = 200;
const std::string kKey = "bench-service-role-key";

std::string file_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  try {
    FakeSupabasePlatform storage(kKey, "", "bench");
    storage.add_bucket({{"id", "media"}, {"name", "media"}, {"public", false}});
    for (int i = 1; i <= kFiles; ++i) {
      storage.add_object("media", "gallery/" + file_name(i), std::string(1024 + i, 'x'),
                         "image/jpeg");
    }

    ServerProcess server;
    FunctionCaller account(server, "bench@example.com");
    const std::string project = account.create_project("Bench", "supabase", "postgres",
                                                       {{"supabase_url", storage.base_url()},
                                                        {"anon_key", "bench-anon-key"},
                                                        {"service_role_key", kKey}});
    const json::object body{{"project_id", project},
                            {"action", "list-bucket-files"},
                            {"table", "media"},
                            {"search_column", "gallery"},
                            {"limit", kFiles}};
    const json::value listed = account.call("project-proxy", body);
    if (listed.at("files").as_array().size() != kFiles) {
      throw std::runtime_error("unexpected listing: " + json::serialize(listed).substr(0, 200));
    }

    // What the server asks of the storage API for this listing.
    HttpClient direct;
    const std::string url = storage.base_url() + "/storage/v1/object/list/media";
    const varnel::test_support::Headers headers{{"apikey", kKey},
                                                {"Authorization", "Bearer " + kKey},
                                                {"Content-Type", "application/json"}};
    const std::string list_body =
        json::serialize(json::object{{"prefix", "gallery/"},
                                     {"limit", kFiles},
                                     {"offset", 0},
                                     {"sortBy", {{"column", "name"}, {"order", "asc"}}}});
    auto list_direct = [&] {
      const auto r = direct.request("POST", url, headers, list_body);
      if (r.status != 200) throw std::runtime_error("storage answered " + std::to_string(r.status));
      if (json::parse(r.body).as_array().size() != kFiles)
        throw std::runtime_error("storage listed the wrong number of files");
    };

    // The server first, so the baseline cannot profit from running on a quieter machine later.
    storage.clear_requests();
    const Figures through = measure(iterations, [&] { account.call("project-proxy", body); });
    const std::size_t server_requests = storage.requests().size();
    const Figures base = measure(iterations, list_direct);
    // The server's storage round trips per listing (a bucket check may add one to the listing).
    const double trips = static_cast<double>(server_requests) / static_cast<double>(iterations + 5);
    std::printf(
        "| Folder listing (200 files) | server p50 ms | server p99 ms | libcurl p50 ms | "
        "libcurl p99 ms | ratio p50 | storage requests per listing | target (1.5x) |\n"
        "|---|---|---|---|---|---|---|---|\n");
    std::printf("| list-bucket-files | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %s |\n",
                through.p50, through.p99, base.p50, base.p99, through.p50 / base.p50, trips,
                through.p50 <= 1.5 * base.p50 ? "met" : "missed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_storage: %s\n", e.what());
    return 1;
  }
  return 0;
}
