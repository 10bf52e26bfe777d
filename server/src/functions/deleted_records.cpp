// `restore-deleted-record`: writes an archived row of `deleted_records_archive` back into the
// table it came from, through the provider of its project, and marks the entry restored.
//
// The entry is claimed first (restored false → true in one statement), so two restores of the
// same entry cannot both insert; a failed insert releases the claim. Connection secrets come
// from `project_credentials`, opened with the vault; they never reach an answer or the log.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>

#include "auth/crypto.hpp"
#include "auth/wire.hpp"
#include "core/api_error.hpp"
#include "functions/account_common.hpp"
#include "functions/builtin.hpp"
#include "providers/config.hpp"
#include "providers/errors.hpp"
#include "providers/provider.hpp"
#include "providers/provider_hub.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// The hub is built on the first call from that call's settings and reused afterwards; settings
// passed on later calls do not change it.
providers::ProviderHub& hub(const core::Settings& settings) {
  // One per process; the server's own port is never a restore target.
  static providers::ProviderHub instance([&] {
    providers::ProviderSettings s;
    s.network.own_endpoints.push_back(settings.listen);
    return s;
  }());
  return instance;
}

// Any value that is not a string, such as NULL, reads as empty.
std::string text_of(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Booleans and non-zero integers are true; NULL, strings and other values are false.
bool truthy(const store::Value& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}

// An archive entry joined with its project: project_owner is the project's user_id, db_provider
// selects the provider, and record is the archived row as a JSON object.
struct Entry {
  std::string id, project_id, project_owner, db_provider, table, original_id;
  json::object record;
  bool restored = false;
};

// The inner join means an entry whose project row is gone is reported as not found.
Entry load_entry(store::Store& store, const std::string& archive_id) {
  const auto r = store.execute(
      "SELECT a.id, a.project_id, p.user_id, p.db_provider, a.table_name, a.original_id, "
      "a.record_data, a.restored FROM deleted_records_archive a "
      "JOIN projects p ON p.id = a.project_id WHERE a.id = $1",
      {archive_id});
  if (r.rows.empty()) throw ApiError(404, "Archived record not found");
  const auto& row = r.rows.front();
  Entry e{text_of(row[0]),
          text_of(row[1]),
          text_of(row[2]),
          text_of(row[3]),
          text_of(row[4]),
          text_of(row[5]),
          {},
          truthy(row[7])};
  boost::system::error_code ec;
  auto record = json::parse(text_of(row[6]), ec);
  // Arrays, scalars or malformed text in record_data give a 422 with an internal detail.
  if (ec || !record.is_object()) {
    throw ApiError(422, "The archived record is not a readable row",
                   "record_data is not an object");
  }
  e.record = std::move(record.as_object());
  return e;
}

json::object stored_credentials(Context& context, const std::string& project_id) {
  // Failures are ordered: no vault 503, no stored row 409, a ciphertext that will not open or
  // plaintext that is not a JSON object 500.
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const auto r = context.store.execute(
      "SELECT ciphertext FROM project_credentials WHERE project_id = $1", {project_id});
  if (r.rows.empty()) {
    throw ApiError(409,
                   "This project has no stored connection details, so the record cannot be "
                   "restored.");
  }
  std::string plain;
  try {
    plain = context.vault->open(
        text_of(r.rows[0][0]), vault::context_for("project_credentials", project_id, "ciphertext"));
  } catch (const vault::VaultError&) {
    throw ApiError(500, "The project's connection details could not be read",
                   "credentials did not open with the vault key");
  }
  boost::system::error_code ec;
  auto parsed = json::parse(plain, ec);
  if (ec || !parsed.is_object()) {
    throw ApiError(500, "The project's connection details could not be read",
                   "credentials are not a JSON object");
  }
  return std::move(parsed.as_object());
}

// Exactly 24 hexadecimal characters, either case.
bool is_hex_object_id(const json::value& v) {
  if (!v.is_string() || v.get_string().size() != 24) return false;
  const auto s = v.get_string();
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// What goes back into the table: the archived row, minus what the database computes itself.
json::object values_to_insert(providers::Provider& provider, const Entry& entry) {
  json::object values = entry.record;
  switch (provider.kind()) {
    case providers::Kind::postgres:
    case providers::Kind::mysql: {
      // Only columns present both in the table and in the record are examined; other record keys
      // pass through unchanged.
      for (const auto& column : provider.columns(entry.table)) {
        const auto* value = values.if_contains(column.name);
        if (value == nullptr) continue;
        const std::string def = column.default_value.value_or("");
        // A column counts as computed when its default starts with the lowercase prefix 'generated
        // always as (' or its extra text contains 'GENERATED'; such values are dropped so the
        // database computes them.
        const bool computed = def.rfind("generated always as (", 0) == 0 ||
                              column.extra.find("GENERATED") != std::string::npos;
        if (computed) {
          values.erase(column.name);
        } else if (def == "generated always as identity" && !value->is_null()) {
          throw ApiError(409, "The record cannot be restored with its original id: the column \"" +
                                  column.name + "\" of " + entry.table +
                                  " is generated by the database.");
        }
      }
      break;
    }
    // A 24-character hex _id becomes {"$oid": ...}; any other _id is kept as it is.
    case providers::Kind::mongodb:
      // Ids were archived as their hex text; an ObjectId comes back as an ObjectId.
      if (auto* id = values.if_contains("_id"); id && is_hex_object_id(*id)) {
        *id = json::object{{"$oid", id->get_string()}};
      }
      break;
    // original_id becomes the document id only when the record has no __id and original_id is
    // non-empty.
    case providers::Kind::firebase:
      // The document keeps its id.
      if (!values.contains("__id") && !entry.original_id.empty())
        values["__id"] = entry.original_id;
      break;
  }
  return values;
}

// Case-insensitive search of a provider message for 'duplicate' or 'already exists'.
bool mentions_duplicate(std::string_view message) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("duplicate") != std::string::npos ||
         lower.find("already exists") != std::string::npos;
}

// Writes a db_query_logs row for each outcome, with rows_affected 1 only on success and NULL when
// there is no error text; a project_logs entry follows only on success. The query column is
// descriptive text, never run.
void log_outcome(store::Store& store, const Entry& entry, const std::string& user_id,
                 const std::string& status, std::int64_t elapsed_ms, const std::string& error) {
  try {
    store.execute(
        "INSERT INTO db_query_logs (db_connection_id, user_id, action, query, status, "
        "execution_time_ms, error_message, rows_affected) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        {entry.project_id, user_id, std::string("restore"),
         "INSERT INTO " + entry.table + " (restore of archived record " + entry.original_id + ")",
         status, elapsed_ms, error.empty() ? store::Value() : store::Value(error),
         std::int64_t{status == "success" ? 1 : 0}});
    if (status == "success") {
      json::object metadata{{"action", "insert"},
                            {"table", entry.table},
                            {"record_id", entry.original_id},
                            {"archive_id", entry.id},
                            {"restored", true}};
      store.execute(
          "INSERT INTO project_logs (project_id, user_id, level, source, message, metadata) "
          "VALUES ($1, $2, 'info', 'restore', $3, $4)",
          {entry.project_id, user_id,
           "Restored a deleted record into " + entry.table + " (" + entry.original_id + ")",
           json::serialize(metadata)});
    }
  } catch (const std::exception& e) {
    // The restore itself stands; only its log line is missing.
    spdlog::warn("restore-deleted-record: could not log the restore of {}: {}", entry.id, e.what());
  }
}

json::value restore_deleted_record(Context& context, const json::object& body) {
  // Check order: archive_id format 400, missing entry 404, unreadable record 422, other owner 403,
  // already restored 409, then credentials and the provider connection.
  const std::string archive_id = account::text_field(body, "archive_id");
  if (!auth::is_uuid(archive_id))
    throw ApiError(400, "archive_id must be the id of an archived record");
  const Entry entry = load_entry(context.store, archive_id);
  if (entry.project_owner != context.caller.user_id) {
    throw ApiError(403, "You do not have permission to restore this record.");
  }
  if (entry.restored) throw ApiError(409, "Record already restored");

  // Everything that can fail before touching the user's database, before the claim.
  const json::object credentials = stored_credentials(context, entry.project_id);
  std::unique_ptr<providers::Provider> provider;
  try {
    provider = hub(context.settings)
                   .open(providers::settings_from_credentials(entry.db_provider, credentials),
                         entry.project_id);
  } catch (const providers::ProviderError& e) {
    // An unsupported provider kind is a 422; other provider errors keep their own HTTP status.
    throw ApiError(e.kind() == providers::ErrorKind::unsupported ? 422 : e.http_status(),
                   std::string("This record cannot be restored: ") + e.what());
  }

  const std::string now = auth::wire::iso_time(account::now_ms({}));
  // The update matches only while restored is still false, so if another restore claims the entry
  // after load_entry, affected is 0 and this request gets 409.
  const auto claimed = context.store.execute(
      "UPDATE deleted_records_archive SET restored = $2, restored_at = $3 "
      "WHERE id = $1 AND restored = $4",
      {archive_id, true, now, false});
  if (claimed.affected != 1) throw ApiError(409, "Record already restored");
  // Releasing sets restored back to false and clears restored_at, so the entry can be restored
  // again.
  auto release = [&] {
    context.store.execute(
        "UPDATE deleted_records_archive SET restored = $2, restored_at = NULL WHERE id = $1",
        {archive_id, false});
  };

  // Timing starts after the claim and covers building the values and the insert.
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count());
  };
  try {
    provider->insert_row(entry.table, values_to_insert(*provider, entry));
  } catch (const providers::ProviderError& e) {
    release();
    log_outcome(context.store, entry, context.caller.user_id, "error", elapsed(), e.what());
    // Only a conflict whose message mentions a duplicate gets this 409; other provider errors pass
    // on their status, message and detail.
    if (e.kind() == providers::ErrorKind::conflict && mentions_duplicate(e.what())) {
      throw ApiError(409, "A record with this id already exists in " + entry.table);
    }
    throw ApiError(e.http_status(), e.what(), e.detail());
  } catch (...) {
    release();
    throw;
  }
  // On success the claim stays, so the entry remains marked restored.
  log_outcome(context.store, entry, context.caller.user_id, "success", elapsed(), "");
  spdlog::info("restore-deleted-record: entry {} written back into {} of project {}", entry.id,
               entry.table, entry.project_id);
  return json::object{{"success", true}};
}

}  // namespace

// Registered directly; the handler takes no options.
void register_deleted_records(Registry& registry) {
  registry.add("restore-deleted-record", restore_deleted_record);
}

}  // namespace varnel::functions
