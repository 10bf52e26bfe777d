/*
 * Builds a server's Runtime from its settings. provider_settings turns the core settings into the
 * providers' network policy (loopback, private and own addresses), the per-statement time limit
 * and the upstream base URLs. The constructor hands these to the ProviderHub and moves the auth
 * code options into AuthCodes.
 */
#include "functions/runtime.hpp"

#include <utility>

namespace varnel::functions {

providers::ProviderSettings provider_settings(const core::Settings& settings) {
  providers::ProviderSettings s;
  s.network.allow_loopback = settings.allow_loopback_targets;
  s.network.allow_private = settings.allow_private_targets;
  s.network.own_endpoints.push_back(settings.listen);
  s.network.own_addresses = providers::local_interface_addresses();
  s.budget.statement = std::chrono::seconds(settings.sql_timeout_seconds);
  s.supabase.management_base = settings.supabase_management_url;
  s.firebase.token_url = settings.firebase_token_url;
  s.firebase.firestore_base = settings.firestore_url;
  s.firebase.identity_base = settings.identity_toolkit_url;
  return s;
}

Runtime::Runtime(const core::Settings& settings, AuthCodeOptions auth_code_options)
    : providers(provider_settings(settings)), auth_codes(std::move(auth_code_options)) {}

}  // namespace varnel::functions
