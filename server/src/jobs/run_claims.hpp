#pragma once
// Who runs a background job, kept in the store (`scheduled_runs`) so the answer holds across
// restarts and across servers sharing one PostgreSQL store. A run is taken by one conditional
// UPDATE whose affected-row count tells the winner; nothing is decided in memory.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "store/store.hpp"

namespace varnel::jobs {

class RunClaims {
 public:
  // `owner` names this server process in `running_by`; `node` is the part of it that stays the
  // same across restarts of one installation (see close_abandoned).
  RunClaims(store::Store& store, std::string node, std::string owner);

  const std::string& owner() const { return owner_; }

  // Takes the run of `key` when it is due at `now_ms` and nobody runs it (a run older than
  // `stale_after` counts as abandoned by a server that died). True when this process won.
  bool claim(const std::string& key, std::int64_t now_ms, std::chrono::milliseconds stale_after);

  // Ends this process's run of `key`: the next one is due at `next_due_ms`. `error` empty means
  // success. Does nothing when the run was taken over meanwhile.
  void finish(const std::string& key, std::int64_t now_ms, std::int64_t next_due_ms,
              const std::string& error);

  // At start-up: runs that an earlier process of this node left `running` were cut short by a
  // kill. They are closed as interrupted and their next run falls where it would have after a
  // normal end (the key's interval after the start), so the cut run is neither lost nor run
  // twice. Answers how many were closed.
  int close_abandoned(
      std::int64_t now_ms,
      const std::function<std::chrono::milliseconds(const std::string& key)>& interval_of);

  // When the run of `key` is next due; 0 when it never ran.
  std::int64_t next_due(const std::string& key);

 private:
  store::Store& store_;
  std::string node_;
  std::string owner_;
};

}  // namespace varnel::jobs
