/*
 * Records per project whether the last contact with its database worked, in
 * project_connection_status. The public calls map an outcome onto write. record_provider_outcome
 * sorts a ProviderError by kind into a failure, a success or nothing. write upserts the row and
 * only logs its own errors, while forget_connection_status deletes the row and lets errors
 * propagate.
 */
#include "functions/projects/connection_status.hpp"

#include <spdlog/spdlog.h>

#include <chrono>

#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

// Repeated successes refresh the stored time at most this often, so busy pages do not add a
// write per statement.
constexpr auto kOkRefresh = std::chrono::seconds(30);

// A failure stores its reason and passes a NULL last_ok_at, which COALESCE turns into the earlier
// success time. The WHERE skips the update when the old and new rows are both ok and the old check
// is under 30 s old. After a success at t, another at t+20 s changes nothing, while one at t+40 s
// rewrites checked_at.
void write(const Context& context, const std::string& project_id, bool ok,
           const std::string& reason) {
  const auto now = std::chrono::system_clock::now();
  const std::string at = store::format_timestamp(now);
  const std::string refresh_before = store::format_timestamp(now - kOkRefresh);
  try {
    // A success that changes nothing and is recent enough is skipped by the WHERE.
    context.store.execute(
        "INSERT INTO project_connection_status (project_id, checked_at, ok, reason, last_ok_at) "
        "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (project_id) DO UPDATE SET "
        "checked_at = excluded.checked_at, ok = excluded.ok, reason = excluded.reason, "
        "last_ok_at = COALESCE(excluded.last_ok_at, project_connection_status.last_ok_at) "
        "WHERE NOT (excluded.ok AND project_connection_status.ok AND "
        "project_connection_status.checked_at > $6)",
        {project_id, at, ok, ok ? store::Value() : store::Value(reason),
         ok ? store::Value(at) : store::Value(), refresh_before});
  } catch (const std::exception& e) {
    // A failed write is logged and swallowed, so the caller's operation still returns its own
    // result.
    spdlog::warn("could not record the connection status of project {}: {}", project_id, e.what());
  }
}

}  // namespace

bool is_connection_failure(providers::ErrorKind kind) {
  using providers::ErrorKind;
  switch (kind) {
    case ErrorKind::auth_failed:
    case ErrorKind::unknown_host:
    case ErrorKind::refused:
    case ErrorKind::no_database:
    case ErrorKind::tls:
    case ErrorKind::blocked_target:
    case ErrorKind::unavailable:
      return true;
    default:
      return false;
  }
}

void record_connection_ok(const Context& context, const std::string& project_id) {
  write(context, project_id, true, {});
}

void record_connection_failure(const Context& context, const std::string& project_id,
                               const std::string& reason) {
  write(context, project_id, false, reason.empty() ? "Connection failed" : reason);
}

// Kinds outside both lists, such as invalid_request, record nothing, because they say nothing
// about the connection.
void record_provider_outcome(const Context& context, const std::string& project_id,
                             const providers::ProviderError& error) {
  using providers::ErrorKind;
  if (is_connection_failure(error.kind())) {
    record_connection_failure(context, project_id, error.what());
  } else if (error.kind() == ErrorKind::query_failed || error.kind() == ErrorKind::not_found ||
             error.kind() == ErrorKind::conflict || error.kind() == ErrorKind::permission) {
    record_connection_ok(context, project_id);  // the database answered
  }
}

void forget_connection_status(const Context& context, const std::string& project_id) {
  context.store.execute("DELETE FROM project_connection_status WHERE project_id = $1",
                        {project_id});
}

}  // namespace varnel::functions::proxy
