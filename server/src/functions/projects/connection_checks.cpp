// The wizard's connection checks of MongoDB and Firebase (`mongodb-proxy`, `firebase-proxy`
// validate-connection): the credentials are in the body and the answer is data ({valid, error}
// or {databases, error}); the texts never hold a secret. The other `firebase-proxy` actions work
// on a stored project (explorer/firebase_proxy.cpp).
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/explorer/firebase_proxy.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;

json::value mongodb_proxy(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  if (action != "test_connection" && action != "get_databases") proxy::unknown_action(action);
  const std::string uri = core::text_field(body, "uri");
  auto open = [&] {
    if (uri.empty()) {
      throw providers::ProviderError(providers::ErrorKind::invalid_request,
                                     "MongoDB URI is required");
    }
    return context.runtime.providers.open(
        providers::parse_mongo_config(uri, core::text_field(body, "database"), "admin"), "");
  };
  if (action == "test_connection") return proxy::connection_check(open);
  return proxy::database_listing(open);
}

json::value firebase_proxy(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  if (action != "validate-connection") return proxy::firebase_project_action(context, body);
  const auto* account = body.if_contains("service_account");
  return proxy::connection_check([&] {
    if (account == nullptr) {
      throw providers::ProviderError(providers::ErrorKind::invalid_request,
                                     "Service account is required");
    }
    providers::FirebaseConfig config;
    config.account = providers::parse_service_account(*account);
    config.project_id = config.account.project_id;
    config.database_id = "(default)";
    return context.runtime.providers.open(config, "");
  });
}

}  // namespace

void register_connection_checks(Registry& registry) {
  registry.add("mongodb-proxy", mongodb_proxy);
  registry.add("firebase-proxy", firebase_proxy);
}

}  // namespace varnel::functions
