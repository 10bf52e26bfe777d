/*
 * Builds the analytics SQL for the hosted platform's logs, fetches the rows, and reshapes each row
 * into the server's log entry or request record. platform_log_query or function_log_query produce
 * the SQL text, newest first. analytics_rows sends it with a time window to the management
 * endpoint and returns the `result` array or throws. Each row then goes through platform_log_entry
 * or function_log_record. The lenient readers integer and text turn missing or oddly typed fields
 * into 0 or empty text, and microsecond timestamps leave as ISO text through iso_from_micros.
 */
#include "functions/operations/platform_logs.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/url_encoding.hpp"
#include "providers/errors.hpp"
#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;

// Absent or non-numeric values give 0. Doubles round to the nearest integer, so 2.5 becomes 3.
// Strings go through atoll, which reads leading digits: "42ms" gives 42 and "abc" gives 0.
std::int64_t integer(const json::value* v) {
  if (v == nullptr) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(std::llround(v->get_double()));
  if (v->is_string()) return std::atoll(v->get_string().c_str());
  return 0;
}

// Null or absent gives empty text and strings pass unchanged. Any other value is serialized, so
// the number 7 becomes "7" and an object becomes its JSON text.
std::string text(const json::value* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return std::string(v->get_string());
  return json::serialize(*v);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A missing status reads as 0 through integer, so it lands on "info".
std::string level_of_status(std::int64_t status) {
  if (status >= 500) return "error";
  if (status >= 400) return "warning";
  return "info";
}

// The match ignores case, so "FATAL" gives "error" and "Warn" gives "warning". Empty or unknown
// severities give "info".
std::string level_of_severity(const std::string& severity) {
  const std::string s = lower(severity);
  if (s == "error" || s == "fatal" || s == "panic") return "error";
  if (s == "warning" || s == "warn") return "warning";
  return "info";
}

// auth breaks out to the return after the switch, so every path returns a name, including a value
// outside the enum.
std::string_view source_name(PlatformSource source) {
  switch (source) {
    case PlatformSource::postgres:
      return "postgres";
    case PlatformSource::api:
      return "api";
    case PlatformSource::auth:
      break;
  }
  return "auth";
}

}  // namespace

std::string platform_log_query(PlatformSource source, int limit) {
  // Shared by every source, so each query returns its newest `limit` rows.
  const std::string tail = " order by timestamp desc limit " + std::to_string(limit);
  switch (source) {
    case PlatformSource::postgres:
      // Unnesting metadata and parsed exposes error_severity as a column, and platform_log_entry
      // reads it by that name.
      return "select id, postgres_logs.timestamp, event_message, parsed.error_severity "
             "from postgres_logs cross join unnest(metadata) as m "
             "cross join unnest(m.parsed) as parsed" +
             tail;
    // The response's status_code column is what platform_log_entry maps to a level for this
    // source.
    case PlatformSource::api:
      return "select id, edge_logs.timestamp, event_message, request.method, request.path, "
             "response.status_code from edge_logs cross join unnest(metadata) as m "
             "cross join unnest(m.request) as request cross join unnest(m.response) as response" +
             tail;
    case PlatformSource::auth:
      break;
  }
  return "select id, auth_logs.timestamp, event_message, metadata.level, metadata.status "
         "from auth_logs cross join unnest(metadata) as metadata" +
         tail;
}

std::string function_log_query(std::string_view function_id, int limit) {
  // pathname is aliased as path because function_log_record reads the key "path".
  return "select id, function_edge_logs.timestamp, event_message, response.status_code, "
         "request.method, request.url, request.host, request.pathname as path, "
         "m.execution_time_ms, m.deployment_id, m.version from function_edge_logs "
         "cross join unnest(metadata) as m cross join unnest(m.response) as response "
         "cross join unnest(m.request) as request where m.function_id = '" +
         std::string(function_id) + "' order by timestamp desc limit " + std::to_string(limit);
}

std::string iso_from_micros(const json::value& micros) {
  // integer accepts both a number and its numeric text, so either form of the timestamp gives the
  // same instant.
  const std::int64_t us = integer(&micros);
  return store::format_timestamp(
      std::chrono::system_clock::time_point(std::chrono::microseconds(us)));
}

json::object platform_log_entry(PlatformSource source, const json::object& row) {
  std::string level = "info";
  switch (source) {
    case PlatformSource::postgres:
      // This source has no status, so its level comes from the severity text alone.
      level = level_of_severity(text(row.if_contains("error_severity")));
      break;
    case PlatformSource::api:
      level = level_of_status(integer(row.if_contains("status_code")));
      break;
    case PlatformSource::auth: {
      const std::string given = text(row.if_contains("level"));
      // The platform's own level wins, and the HTTP status is used only when that field is empty.
      level = given.empty() ? level_of_status(integer(row.if_contains("status")))
                            : level_of_severity(given);
      break;
    }
  }
  json::object metadata;
  // Every column except the three promoted ones is kept under metadata, so source-specific fields
  // such as method or status_code still reach the client.
  for (const auto& [key, value] : row) {
    if (key != "id" && key != "timestamp" && key != "event_message") metadata[key] = value;
  }
  metadata["platform_log"] = true;
  const json::value* at = row.if_contains("timestamp");
  // Prefixing the source name keeps ids from different sources distinct when one list mixes them,
  // for example "api:" and "auth:" with the same row id.
  return {{"id", std::string(source_name(source)) + ":" + text(row.if_contains("id"))},
          {"level", level},
          {"source", source_name(source)},
          {"message", text(row.if_contains("event_message"))},
          {"metadata", std::move(metadata)},
          {"created_at", at ? iso_from_micros(*at) : std::string()}};
}

json::object function_log_record(const json::object& row) {
  json::object metadata;
  // Only these two keys, and only when the row has them, so metadata may be empty.
  for (const char* key : {"deployment_id", "version"}) {
    if (const auto* v = row.if_contains(key)) metadata[key] = *v;
  }
  const json::value* at = row.if_contains("timestamp");
  return {{"id", text(row.if_contains("id"))},
          {"method", text(row.if_contains("method"))},
          {"status_code", integer(row.if_contains("status_code"))},
          {"execution_time_ms", integer(row.if_contains("execution_time_ms"))},
          {"timestamp", at ? iso_from_micros(*at) : std::string()},
          {"path", text(row.if_contains("path"))},
          {"url", text(row.if_contains("url"))},
          {"host", text(row.if_contains("host"))},
          {"event_message", text(row.if_contains("event_message"))},
          {"metadata", std::move(metadata)}};
}

json::array analytics_rows(providers::SupabaseProvider& platform, const std::string& sql,
                           std::chrono::system_clock::time_point now,
                           std::chrono::minutes window) {
  // The window ends at now and starts at now minus window, for example the last 60 minutes. The
  // SQL and both bounds are percent-encoded into the query string.
  const std::string path = "/analytics/endpoints/logs.all?sql=" + core::percent_encode(sql) +
                           "&iso_timestamp_start=" +
                           core::percent_encode(store::format_timestamp(now - window)) +
                           "&iso_timestamp_end=" + core::percent_encode(store::format_timestamp(now));
  json::value answer = platform.management_get(path, "reading the platform logs");
  // An answer that is not an object yields no rows rather than an error.
  if (!answer.is_object()) return {};
  auto& o = answer.as_object();
  // Any non-null error throws `unavailable`. The message comes from a string error or from the
  // message field of an error object, and otherwise the text ends with a full stop.
  if (const auto* error = o.if_contains("error"); error && !error->is_null()) {
    std::string message = error->is_string() ? std::string(error->get_string()) : std::string();
    if (error->is_object()) message = text(error->as_object().if_contains("message"));
    throw providers::ProviderError(providers::ErrorKind::unavailable,
                                   "The platform could not read its logs" +
                                       (message.empty() ? std::string(".") : ": " + message));
  }
  if (auto* rows = o.if_contains("result"); rows && rows->is_array()) {
    // The array is moved out of the local answer rather than copied. A missing or non-array result
    // gives no rows.
    return std::move(rows->as_array());
  }
  return {};
}

}  // namespace varnel::functions::proxy
