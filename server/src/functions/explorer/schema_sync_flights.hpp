#pragma once
// Schema syncs in progress, one per project: a request that arrives while its project's sync
// runs waits for that run and answers its outcome instead of reading the catalogue again.
#include <boost/json.hpp>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace varnel::functions::proxy {

struct SyncOutcome {
  bool ok = false;
  std::string error;           // readable, when not ok
  std::string last_synced_at;  // when ok
  boost::json::object schema;  // the stored schema_json, when ok
};

class SchemaSyncFlights {
 public:
  // Runs `sync` for `project_id`, or joins the run already going for it. An exception from
  // `sync` becomes a failed outcome, so the callers that joined are answered too.
  SyncOutcome run(const std::string& project_id, const std::function<SyncOutcome()>& sync);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_future<SyncOutcome>> running_;
};

}  // namespace varnel::functions::proxy
