/*
 * Runs each project's schema sync at most once at a time: the first caller registers a shared
 * future and runs the sync, and later callers for that project wait on that future.
 */
#include "functions/explorer/schema_sync_flights.hpp"

namespace varnel::functions::proxy {

SyncOutcome SchemaSyncFlights::run(const std::string& project_id,
                                   const std::function<SyncOutcome()>& sync) {
  std::promise<SyncOutcome> mine;
  std::shared_future<SyncOutcome> running;
  {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(project_id); it != running_.end()) {
      running = it->second;
    } else {
      running_[project_id] = mine.get_future().share();
    }
  }
  if (running.valid()) return running.get();
  SyncOutcome outcome;
  try {
    outcome = sync();
  } catch (...) {
    outcome.error = "The schema could not be read.";
  }
  // The value is set before the entry is erased, so every caller already waiting gets this
  // outcome.
  mine.set_value(outcome);
  {
    std::lock_guard lock(mutex_);
    running_.erase(project_id);
  }
  return outcome;
}

}  // namespace varnel::functions::proxy
