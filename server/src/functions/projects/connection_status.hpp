#pragma once
// The outcome of the last real connection attempt of a project (`project_connection_status`):
// every place that reaches the project's database reports here, so status lines show what the
// database answered, not merely that credentials are stored.
#include <optional>
#include <string>

#include "functions/registry.hpp"
#include "providers/errors.hpp"

namespace varnel::functions::proxy {

// True for failures that mean the database could not be reached or refused the login; a
// statement the database rejected still proves the connection works.
bool is_connection_failure(providers::ErrorKind kind);

// Records a successful attempt, or a failed one with its readable reason (provider texts are
// already free of secrets). A failing write never fails the request.
void record_connection_ok(const Context& context, const std::string& project_id);
void record_connection_failure(const Context& context, const std::string& project_id,
                               const std::string& reason);

// Records what a provider failure says about the connection; failures that say nothing about it
// (a bad statement, a busy pool, a time-out that may be the statement's own) record success or
// nothing.
void record_provider_outcome(const Context& context, const std::string& project_id,
                             const providers::ProviderError& error);

// After new credentials: what was known about the old ones no longer holds.
void forget_connection_status(const Context& context, const std::string& project_id);

}  // namespace varnel::functions::proxy
