// Firestore collection lists and schema syncs when every Firestore request takes 20 ms (the
// protocol fake on loopback with a set latency, standing in for the service's round trip):
//  - the live collection list of 100 collections (ids + a count per collection, counts side by
//    side) against the same 100 counts sent one after another (the baseline);
//  - the schema cache of 300 collections (counts and 25-document samples per collection) against
//    the 25 s sync budget.
//
//   bench_firestore [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/fake_firestore_server.hpp"
#include "fakes/fake_service_account_key.hpp"
#include "functions/explorer/firebase_schema.hpp"
#include "providers/firebase_provider.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
namespace proxy = varnel::functions::proxy;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string name_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "c%03d", i);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string project = "bench-fb";
  const std::string email = "bench@bench-fb.iam.gserviceaccount.com";
  const auto key = varnel::fakes::make_fake_service_account_key();
  varnel::fakes::FakeFirestoreServer fake(project, email, key.public_pem);
  for (int i = 0; i < 300; ++i) {
    for (int d = 0; d < 3; ++d) {
      fake.put_document(name_of(i), "d" + std::to_string(d),
                        json::object{{"n", {{"integerValue", std::to_string(d)}}},
                                     {"label", {{"stringValue", "row"}}}});
    }
  }

  varnel::providers::ProviderSettings settings;
  settings.firebase.token_url = fake.base_url() + "/token";
  settings.firebase.firestore_base = fake.base_url() + "/v1";
  settings.firebase.identity_base = fake.base_url() + "/identity/v1";
  varnel::providers::ProviderHub hub(settings);
  varnel::providers::FirebaseConfig config;
  config.account =
      varnel::providers::parse_service_account(json::value(key.account(project, email)));
  config.project_id = project;
  config.database_id = "(default)";
  auto provider = hub.firebase(config);
  provider->collection_ids();  // the token is minted before the clock runs
  fake.set_latency(std::chrono::milliseconds(20));

  double list_best = 1e18, sequential_best = 1e18, sync_best = 1e18;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    const auto listed =
        proxy::firestore_collections(*provider, "", 100, Clock::now() + std::chrono::seconds(25));
    list_best = std::min(list_best, ms_since(start));
    if (listed.size() != 300 || !listed[99].doc_count) std::abort();

    start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      if (provider->count_documents(name_of(i)) != 3) std::abort();
    }
    sequential_best = std::min(sequential_best, ms_since(start));

    start = Clock::now();
    const json::object schema =
        proxy::firebase_schema(*provider, Clock::now() + std::chrono::seconds(25));
    sync_best = std::min(sync_best, ms_since(start));
    if (schema.at("collection_count").as_int64() != 300) std::abort();
  }

  std::printf("list-collections, 100 of 300 counted, 20 ms per request:   %8.0f ms\n", list_best);
  std::printf("100 counts one after another (baseline):                  %8.0f ms\n",
              sequential_best);
  std::printf("ratio list / baseline: %.3f (target <= 0.25)\n", list_best / sequential_best);
  std::printf("schema sync of 300 collections, 20 ms per request:        %8.0f ms\n", sync_best);
  std::printf("share of the 25 s sync budget: %.3f\n", sync_best / 25000.0);
  return 0;
}
