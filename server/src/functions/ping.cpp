// `ping`: a cheap signed-in health probe. It answers {"ok": true, "user_id": <caller>} after one
// round trip to the store, so a client can tell that its session, the function route and the
// store all work. Also the target of the server benchmark.
#include "functions/builtin.hpp"

namespace varnel::functions {

void register_ping(Registry& registry) {
  registry.add("ping", [](Context& context, const boost::json::object&) -> boost::json::value {
    context.store.execute("SELECT 1");
    return {{"ok", true}, {"user_id", context.caller.user_id}};
  });
}

}  // namespace varnel::functions
