#pragma once
// Keeps opted-in Supabase projects awake: one hourly pass pings every project that is due, with
// one real round trip to its database. With a connection string or a management token the ping
// commits a transaction (`select txid_current()`); with only the public anon key it reads one
// row of a known table (the API root when none is known). Nothing is ever created or changed in
// the user's database.
//
// A project is due when it was never pinged or its last ping is 48 h old. A ping that found no
// answer (network, 5xx, a server stopped mid-ping) is tried again after 1 h, three times, then
// the 48 h rhythm resumes; a refused key (401/403) waits the 48 h.
//
// Each attempt is written `running` before the request and closed after, so a killed server
// leaves a row that its next start closes as an interrupted attempt: the ping is neither lost
// (it counts, and is retried) nor sent twice.
#include <chrono>
#include <memory>
#include <string>

#include "functions/projects/project_access.hpp"
#include "functions/registry.hpp"
#include "jobs/scheduler.hpp"

namespace varnel::functions::health {

struct KeepAliveOptions {
  std::chrono::hours rhythm{48};
  std::chrono::hours retry_after{1};
  int retries = 3;
  std::chrono::seconds request_timeout{15};
  std::chrono::seconds connect_timeout{8};
  // A `running` attempt older than this was left by a server that died (any server).
  std::chrono::minutes abandoned_after{5};
  std::size_t pings_at_once = 4;
};

// The key of the pass time in `scheduler_state` (answered as lastGlobalPing).
inline constexpr const char* kLastPassKey = "keep_alive.last_pass";

class KeepAlivePinger {
 public:
  // `owner` names this process in `running_by` (jobs::Scheduler::owner()).
  KeepAlivePinger(const Services& services, std::string owner, KeepAliveOptions options = {});

  // At start-up: closes the attempts an earlier process of `node` left running. Answers how many.
  int close_interrupted(const std::string& node, std::chrono::system_clock::time_point now);

  // One pass at `now`: pings the due projects and records the pass time. Answers how many
  // projects were pinged.
  int run_pass(std::chrono::system_clock::time_point now);

 private:
  struct Outcome;
  Outcome ping(const proxy::Project& project);
  void record(const proxy::Project& project, const std::string& attempt, const Outcome& outcome,
              std::chrono::system_clock::time_point now);
  bool due(const std::string& project_id, std::chrono::system_clock::time_point now);
  int close_where(const std::string& condition, const std::vector<store::Value>& params);

  Services services_;
  std::string owner_;
  KeepAliveOptions options_;
};

// The hourly pass for the scheduler.
jobs::Job keep_alive_job(std::shared_ptr<KeepAlivePinger> pinger);

}  // namespace varnel::functions::health
