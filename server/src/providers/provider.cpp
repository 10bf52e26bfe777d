/*
 * Shared pieces every provider relies on: engine names, the default refusal to search, the paging
 * check for a rows request, and the JSON conversions for answer structs. The tag_invoke overloads
 * are found by boost::json::value_from, so these structs convert wherever value_from is called on
 * them.
 */
#include "providers/provider.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace varnel::providers {

std::string_view to_string(Engine engine) {
  switch (engine) {
    case Engine::postgres:
      return "postgres";
    case Engine::mysql:
      return "mysql";
    case Engine::mongodb:
      return "mongodb";
    case Engine::firebase:
      return "firebase";
  }
  // Reached only for a value outside the four enumerators, such as a cast integer, and then falls
  // back to "postgres".
  return "postgres";
}

// The default for kinds with no way to search; PostgresProvider overrides it.
TextSearchResult Provider::search_text(const TextSearch&, Cancellation&) {
  throw ProviderError(ErrorKind::unsupported, "Searching is not available for this database.");
}

// Example: limit 5000, offset -3, order_dir "" gives limit 1000, offset 0, ascending. Only the
// exact spellings asc, ASC, desc and DESC are accepted, so "Desc" throws invalid_request.
Paging check_paging(const RowsRequest& request) {
  Paging paging{std::clamp<std::int64_t>(request.limit, 1, kMaxPageRows),
                std::max<std::int64_t>(request.offset, 0), false};
  if (request.order_dir == "desc" || request.order_dir == "DESC") {
    paging.descending = true;
  } else if (!request.order_dir.empty() && request.order_dir != "asc" &&
             request.order_dir != "ASC") {
    throw ProviderError(ErrorKind::invalid_request, "order_dir must be asc or desc.");
  }
  return paging;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const TableInfo& table) {
  boost::json::object o;
  o["name"] = table.name;
  o["type"] = table.type;
  // An unknown count is written as an explicit null, so every table object carries the key.
  if (table.row_count) {
    o["row_count"] = *table.row_count;
  } else {
    o["row_count"] = nullptr;
  }
  out = std::move(o);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ColumnInfo& column) {
  boost::json::object o;
  o["column_name"] = column.name;
  o["data_type"] = column.data_type;
  o["udt_name"] = column.udt_name;
  // The flag becomes the text "YES" or "NO" rather than a JSON boolean.
  o["is_nullable"] = column.nullable ? "YES" : "NO";
  if (column.default_value) {
    o["column_default"] = *column.default_value;
  } else {
    o["column_default"] = nullptr;
  }
  o["is_primary_key"] = column.primary_key;
  o["extra"] = column.extra;
  out = std::move(o);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const RowsPage& page) {
  boost::json::array columns;
  for (const auto& c : page.columns) columns.emplace_back(c);
  // The rows go out under "data"; columns become an array of names in their order.
  out = boost::json::object{{"data", page.rows},
                            {"count", page.count},
                            {"count_is_estimate", page.count_is_estimate},
                            {"columns", std::move(columns)}};
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Stats& stats) {
  boost::json::object o{{"table_count", stats.table_count},
                        {"view_count", stats.view_count},
                        {"server_version", stats.server_version},
                        {"database", stats.database}};
  if (stats.size_bytes) {
    o["size_bytes"] = *stats.size_bytes;
  } else {
    o["size_bytes"] = nullptr;
  }
  // Unlike size_bytes, which reads null when absent, these keys are left out entirely when unset.
  if (stats.user_count) o["user_count"] = *stats.user_count;
  if (stats.bucket_count) o["bucket_count"] = *stats.bucket_count;
  out = std::move(o);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out,
                const ConnectionCheck& check) {
  boost::json::object o{{"valid", check.valid}};
  // The error fields appear only for a failed check, and the kind is passed through public_kind
  // before it is named; log_note is never written into the answer.
  if (!check.valid) {
    o["error"] = check.error;
    o["error_kind"] = to_string(public_kind(check.error_kind));
  }
  if (!check.server_version.empty()) {
    o["server_version"] = core::make_valid_utf8(check.server_version);  // the server's own words
  }
  out = std::move(o);
}

}  // namespace varnel::providers
