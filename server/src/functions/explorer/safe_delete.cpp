// `safe-delete-row`: archives a row in `deleted_records_archive`, then deletes it from the
// project's table, so that no failure loses it.
//
// Order: read the row by its key (exactly one must match) → store the archive entry → delete
// that row (the provider checks again that exactly one row matches, in its own transaction) →
// keep what was really deleted in the entry. A failed delete removes the entry again.
#include <spdlog/spdlog.h>

#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/projects/project_access.hpp"
#include "providers/identifiers.hpp"
#include "providers/mongodb_provider.hpp"
#include "providers/row_lookup.hpp"
#include "store/values.hpp"
#include "core/json_text.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

json::value safe_delete_row(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body);
  const std::string table = core::text_field(body, "table");
  const std::string column = core::text_field(body, "primary_key");
  if (table.empty()) throw ApiError(400, "table is required");
  if (column.empty()) throw ApiError(400, "primary_key is required");
  const auto* sent = body.if_contains("value");
  if (sent == nullptr || sent->is_null() || sent->is_object() || sent->is_array()) {
    throw ApiError(400, "value must be the key value of the row");
  }
  const std::string value = providers::key_text(*sent);
  const json::object match{{column, value}};
  auto provider = proxy::open_provider(context, project);

  proxy::QueryLog entry{"safe-delete-row", "DELETE FROM " + providers::quote_pg_identifier(table) +
                                               " WHERE " + providers::quote_pg_identifier(column) +
                                               " = $1"};
  proxy::Stopwatch watch;
  auto fail = [&](const providers::ProviderError& e) {
    entry.ok = false;
    entry.error = e.what();
    entry.error_kind = e.kind();
    entry.elapsed_ms = watch.ms();
    proxy::log_query(context, project, entry);
    return proxy::api_error(e);
  };

  json::array found;
  try {
    found = providers::find_rows(*provider, table, match, 2);
  } catch (const providers::ProviderError& e) {
    throw fail(e);
  }
  if (found.empty()) throw ApiError(404, "Record not found");
  if (found.size() > 1) {
    throw ApiError(409, column +
                            " is not unique here: more than one row matches; nothing was "
                            "deleted.");
  }

  json::object record = found[0].as_object();
  if (provider->engine() == providers::Engine::mongodb) {
    // The answer form turns ObjectIds and dates into text; the archive keeps the real types so
    // a restore writes the same document back.
    try {
      record = static_cast<providers::MongoProvider&>(*provider).restorable_document(table, record);
    } catch (const providers::ProviderError& e) {
      throw fail(e);
    }
  }

  const std::string archive_id = core::new_uuid();
  context.store.execute(
      "INSERT INTO deleted_records_archive (id, project_id, user_id, table_name, original_id, "
      "db_source, record_data, deleted_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      {archive_id, project.id, context.caller.user_id, table, value, project.db_provider,
       core::json_text(record), store::now_timestamp()});

  json::object deleted;
  try {
    deleted = provider->delete_row(table, match);
  } catch (const providers::ProviderError& e) {
    // The row is still in its table: the entry would only mislead.
    try {
      context.store.execute("DELETE FROM deleted_records_archive WHERE id = $1", {archive_id});
    } catch (const std::exception& cleanup) {
      spdlog::error("safe-delete-row: archive entry {} outlives a failed delete: {}", archive_id,
                    cleanup.what());
    }
    throw fail(e);
  }
  if (deleted != found[0].as_object()) {
    // The row changed between the read and the delete: keep what was really removed.
    context.store.execute("UPDATE deleted_records_archive SET record_data = $2 WHERE id = $1",
                          {archive_id, core::json_text(deleted)});
  }
  entry.rows = 1;
  entry.elapsed_ms = watch.ms();
  proxy::log_query(context, project, entry);
  proxy::log_row_activity(context, project, "delete", table, "Row deleted from " + table,
                          {{"record_id", value}, {"archive_id", archive_id}});
  return json::object{{"success", true}, {"archive_id", archive_id}};
}

}  // namespace

void register_safe_delete(Registry& registry) { registry.add("safe-delete-row", safe_delete_row); }

}  // namespace varnel::functions
