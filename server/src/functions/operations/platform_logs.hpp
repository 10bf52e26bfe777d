#pragma once
// The hosted platform's own logs of a Supabase project, read through its management API's
// analytics endpoint: the database, API gateway and auth logs for the Logs page, and one server
// function's request log. Timestamps there count microseconds; ours are ISO text.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "providers/supabase_provider.hpp"

namespace varnel::functions::proxy {

enum class PlatformSource { postgres, api, auth };

// The analytics query of one source: its newest `limit` entries.
std::string platform_log_query(PlatformSource source, int limit);
// The query of one function's request log (`function_id` must be a uuid; checked by the caller).
std::string function_log_query(std::string_view function_id, int limit);

// "2024-05-01T10:00:00.123Z" from microseconds since the epoch (a number or its text).
std::string iso_from_micros(const boost::json::value& micros);

// An analytics row as a log entry {id, level, source, message, metadata, created_at}.
boost::json::object platform_log_entry(PlatformSource source, const boost::json::object& row);
// A function log row as a request record {id, method, status_code, execution_time_ms, timestamp,
// path, url, host, event_message, metadata}.
boost::json::object function_log_record(const boost::json::object& row);

// Rows of an analytics query over [now - window, now]; throws ProviderError.
boost::json::array analytics_rows(providers::SupabaseProvider& platform, const std::string& sql,
                                  std::chrono::system_clock::time_point now,
                                  std::chrono::minutes window);

}  // namespace varnel::functions::proxy
