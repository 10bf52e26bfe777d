// Latency of a bucket folder listing of 200 entries through the whole server — HTTP, token check,
// project lookup, vault, bucket check against the bucket list, list request, folders-first
// order, JSON — against the one list request sent to the storage API with curl on a reused
// handle (the baseline). Both reach the Supabase protocol fake on loopback, so the ratio is the
// server's own cost; against a real project the network round trips dominate both.
//
//   bench_storage [iterations]
#include <curl/curl.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_supabase_platform.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

struct Figures {
  double p50 = 0, p99 = 0;
};

Figures measure(int iterations, const std::function<void()>& run) {
  for (int i = 0; i < 5; ++i) run();
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  try {
    const std::string key = "bench-service-key";
    varnel::fakes::FakeSupabasePlatform fake(key, "", "127");
    fake.add_bucket({{"id", "media"}, {"name", "media"}, {"public", false}});
    // 200 entries at the root: 40 folders and 160 files.
    for (int i = 0; i < 40; ++i) fake.add_object("media", "folder-" + std::to_string(i) + "/x.png", "x");
    for (int i = 0; i < 160; ++i) {
      fake.add_object("media", "photo-" + std::to_string(i) + ".png", std::string(100, 'p'),
                      "image/png");
    }

    varnel::test_support::ServerProcess server;
    const auto session = server.sign_up("bench-storage@example.com");
    varnel::test_support::HttpClient client;
    const auto headers = server.headers(session.access_token);
    auto call = [&](const std::string& function, const json::object& body) {
      const auto r = client.request("POST", server.base_url() + "/functions/v1/" + function,
                                    headers, json::serialize(body));
      if (r.status != 200) {
        throw std::runtime_error(function + " answered " + std::to_string(r.status) + ": " +
                                 r.body);
      }
      return json::parse(r.body);
    };
    const json::value created = call(
        "project-secure",
        {{"action", "create-project"},
         {"payload",
          {{"name", "Bench storage"},
           {"db_provider", "supabase"},
           {"db_type", "postgres"},
           {"theme_color", "blue"},
           {"credentials", {{"supabase_url", fake.base_url()}, {"service_role_key", key}}}}}});
    const std::string project(created.at("project").at("id").as_string());

    const json::object list{
        {"project_id", project}, {"action", "list-bucket-files"}, {"table", "media"}, {"limit", 200}};
    const Figures backend = measure(iterations, [&] {
      const json::value answer = call("project-proxy", list);
      if (answer.at("files").as_array().size() != 200) std::abort();
    });

    CURL* curl = curl_easy_init();
    const std::string url = fake.base_url() + "/storage/v1/object/list/media";
    const std::string body =
        R"({"prefix":"","limit":200,"offset":0,"sortBy":{"column":"name","order":"asc"}})";
    curl_slist* request_headers = nullptr;
    for (const std::string h : {"apikey: " + key, "Authorization: Bearer " + key,
                                std::string("Content-Type: application/json")}) {
      request_headers = curl_slist_append(request_headers, h.c_str());
    }
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request_headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const Figures direct = measure(iterations, [&] {
      answer.clear();
      if (curl_easy_perform(curl) != CURLE_OK || json::parse(answer).as_array().size() != 200)
        std::abort();
    });
    curl_slist_free_all(request_headers);
    curl_easy_cleanup(curl);

    std::printf("| Listing of 200 entries | p50 ms | p99 ms |\n|---|---|---|\n");
    std::printf("| project-proxy list-bucket-files through the server | %.2f | %.2f |\n",
                backend.p50, backend.p99);
    std::printf("| the storage list request alone with curl (baseline) | %.2f | %.2f |\n",
                direct.p50, direct.p99);
    std::printf("ratio p50 %.2f (target 1.5x: %s)\n", backend.p50 / direct.p50,
                backend.p50 <= 1.5 * direct.p50 ? "met" : "missed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_storage: %s\n", e.what());
    return 1;
  }
  return 0;
}
