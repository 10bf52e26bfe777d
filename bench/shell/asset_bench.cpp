// Serving from the embedded table: lookup alone, the first request of a file (Brotli expansion)
// and later requests (cached). Each has a baseline in the same run: a hash-map lookup of the
// same keys, and a plain copy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_config.hpp"
#include "asset_table.hpp"
#include "log.hpp"

namespace {

using varnel::shell::AssetEntry;
using varnel::shell::AssetServer;
using varnel::shell::embedded_assets;

// The entry with the greatest size, the first such on ties; all three Largest benchmarks use it so
// that their byte rates compare.
const AssetEntry& largest_entry() {
  const auto entries = embedded_assets().entries();
  return *std::max_element(
      entries.begin(), entries.end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.size < b.size; });
}

// The content security policy every AssetServer here is built with, derived from the configured
// backend URL and built outside the timed loops.
std::string policy() {
  return varnel::shell::content_security_policy(varnel::shell::configured_backend_url());
}

std::vector<std::string> request_paths() {
  std::vector<std::string> paths;
  for (const AssetEntry& entry : embedded_assets().entries()) paths.emplace_back(entry.path);
  return paths;
}

// Cycles through every embedded path in table order, one per iteration, so the time is an average
// over all keys rather than one.
void BM_LookupTable(benchmark::State& state) {
  const std::vector<std::string> paths = request_paths();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnel::shell::resolve_asset(embedded_assets(), paths[i]));
    i = (i + 1) % paths.size();
  }
}
BENCHMARK(BM_LookupTable);

void BM_LookupBaselineHashMap(benchmark::State& state) {
  const std::vector<std::string> paths = request_paths();
  std::unordered_map<std::string, const AssetEntry*> map;
  // The map is filled before the timed loop, so only find is measured, on the same keys in the
  // same order as the table lookup.
  for (const AssetEntry& entry : embedded_assets().entries()) map.emplace(entry.path, &entry);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(paths[i]));
    i = (i + 1) % paths.size();
  }
}
BENCHMARK(BM_LookupBaselineHashMap);

// A route path: three misses and the entry page.
void BM_LookupRouteFallback(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        varnel::shell::resolve_asset(embedded_assets(), "/project/42/tables/users"));
  }
}
BENCHMARK(BM_LookupRouteFallback);

// A fresh server in each iteration has nothing cached, so every serve pays for expansion;
// constructing the server is inside the timed loop as well.
void BM_ServeFirstRequestLargest(benchmark::State& state) {
  const AssetEntry& entry = largest_entry();
  const std::string csp = policy();
  for (auto _ : state) {
    const AssetServer server(embedded_assets(), csp);
    benchmark::DoNotOptimize(server.serve(entry.path));
  }
  // Bytes per iteration are the entry's size field, which makes the rate comparable with the copy
  // baseline.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size));
  state.SetLabel(std::string(entry.path) + " " + std::to_string(entry.size) + " B");
}
BENCHMARK(BM_ServeFirstRequestLargest)->Unit(benchmark::kMillisecond);

void BM_ServeCachedLargest(benchmark::State& state) {
  const AssetEntry& entry = largest_entry();
  const AssetServer server(embedded_assets(), policy());
  // One untimed serve fills the cache, so every timed call takes the cached path.
  server.serve(entry.path);
  for (auto _ : state) benchmark::DoNotOptimize(server.serve(entry.path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size));
}
BENCHMARK(BM_ServeCachedLargest);

void BM_CopyBaselineLargest(benchmark::State& state) {
  const AssetEntry& entry = largest_entry();
  // Buffers as large as the largest entry are allocated outside the loop; ClobberMemory keeps the
  // compiler from removing the copy.
  std::string source(entry.size, 'x');
  std::string target(entry.size, '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size));
}
BENCHMARK(BM_CopyBaselineLargest)->Unit(benchmark::kMicrosecond);

// Every file once, as a first page load asks for the entry page and its modules.
void BM_ServeFirstRequestAllFiles(benchmark::State& state) {
  const std::string csp = policy();
  // The total size of all entries, summed once, is the byte count of one iteration.
  std::size_t bytes = 0;
  for (const AssetEntry& entry : embedded_assets().entries()) bytes += entry.size;
  for (auto _ : state) {
    // A new server in each iteration, so every file is a first request within that iteration.
    const AssetServer server(embedded_assets(), csp);
    for (const AssetEntry& entry : embedded_assets().entries()) {
      benchmark::DoNotOptimize(server.serve(entry.path));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeFirstRequestAllFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
