#pragma once
// Work that mostly waits on the network (one HTTPS request per item) runs side by side, but never
// more than a fixed number at a time, so a project with hundreds of collections neither queues
// its requests one after another nor floods the service.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace varnel::core {

// Calls fn(i) for every i in [0, count), at most `max_in_flight` at once (the calling thread is
// one of them). After the first exception no new item starts; it is rethrown once all ended.
template <typename Fn>
void parallel_for(std::size_t count, std::size_t max_in_flight, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr first_error;
  auto worker = [&] {
    while (!failed) {
      const std::size_t i = next++;
      if (i >= count) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed = true;
      }
    }
  };
  const std::size_t threads = std::min(count, std::max<std::size_t>(max_in_flight, 1));
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer helpers, the same work
    }
  }
  worker();
  for (auto& h : helpers) h.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace varnel::core
