#pragma once
// Median and 99th percentile of a step's wall time, after a short warm-up.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace varnel::bench {

struct Figures {
  double p50 = 0, p99 = 0;
};

inline Figures measure(int iterations, const std::function<void()>& run) {
  for (int i = 0; i < 5; ++i) run();  // warm pools and caches
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

}  // namespace varnel::bench
