#pragma once
// /rest/v1/<table>: reads, inserts, upserts, updates and deletes in the table protocol of the
// stock client, with the registry's row rules applied to every row read, written or returned.
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "http/message.hpp"
#include "rest/registry.hpp"
#include "rest/request_limits.hpp"
#include "rest/sql.hpp"
#include "store/store.hpp"

namespace varnel::rest {

class RestService {
 public:
  // Without `limits` no caller is ever refused for sending too many requests.
  explicit RestService(store::Store& store, const Registry& registry = Registry::app(),
                       RequestLimits* limits = nullptr);

  // Answers one request; `request.params["table"]` names the table, `request.caller` is the
  // verified caller. Throws store::StoreUnavailable when the store cannot be reached.
  http::Response handle(http::Request& request);

 private:
  struct Context;
  http::Response read(Context& c);
  http::Response insert(Context& c);
  http::Response update(Context& c);
  http::Response remove(Context& c);

  // Parsed and built reads, by table and query, reused across callers.
  bool cached_plan(const std::string& key, SelectPlan& out);
  void remember_plan(const std::string& key, const SelectPlan& plan);

  store::Store& store_;
  const Registry& registry_;
  RequestLimits* limits_;
  std::set<std::string> not_null_;  // "table.column"
  std::mutex cache_mutex_;
  std::list<std::pair<std::string, SelectPlan>> cache_order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, SelectPlan>>::iterator> cache_;
};

}  // namespace varnel::rest
