#pragma once
// Connections to the users' own databases. One interface for every kind of database; the
// server functions (project-proxy and the per-kind proxies) call it and shape the answers.
//
// Request text never changes what a statement does: table and column names are looked up in
// the live catalogue before they are quoted, and values are always bound.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/cancellation.hpp"
#include "providers/errors.hpp"
#include "providers/text_search.hpp"

namespace varnel::providers {

// The engine a provider speaks to; several project kinds share one (see kind.hpp).
enum class Engine { postgres, mysql, mongodb, firebase };

std::string_view to_string(Engine engine);

// How long each step may take. The interface gives up after 30 s, so every answer must come
// well before that.
struct TimeBudget {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds statement{20'000};
  std::chrono::milliseconds count{2'000};  // exact counts; a planner estimate after that
  // An unfiltered table that the catalogue already puts above this many rows answers the
  // planner's estimate at once: counting it exactly costs more than the page itself.
  std::int64_t exact_count_max_rows = 500'000;
};

// The outcome of a connection test: a failure is an expected answer, not an exception.
struct ConnectionCheck {
  bool valid = false;
  std::string error;  // readable, free of secrets; empty when valid
  ErrorKind error_kind = ErrorKind::unavailable;
  std::string server_version;
  std::string log_note;  // ProviderError::log_note of the failure: for the server log only
};

struct TableInfo {
  std::string name;
  std::string type;                       // "BASE TABLE", "VIEW" or "collection"
  std::optional<std::int64_t> row_count;  // an estimate; none when unknown
};

struct ColumnInfo {
  std::string name;
  std::string data_type;  // the engine's type name, e.g. "integer", "varchar(40)", "string"
  std::string udt_name;   // short type name; arrays as "<element>[]"
  bool nullable = true;
  std::optional<std::string> default_value;  // identity columns read "generated … as identity"
  bool primary_key = false;
  std::string extra;  // MySQL EXTRA (auto_increment, …); empty elsewhere
};

// A page of rows as the request gives it; providers check every field before use.
struct RowsRequest {
  std::string table;
  std::int64_t limit = 25;  // clamped to 1..1000
  std::int64_t offset = 0;  // negative counts as 0
  std::string order_by;     // a column of the table, or empty for the stable default order
  std::string order_dir;    // "asc", "desc" or empty (asc)
  std::string search;       // substring, case-insensitive; empty for none
  std::vector<std::string> search_columns;  // empty: every column
  bool with_count = true;
};

// The rows whose columns equal `match`, ordered by `order_by` (nulls last, then the key), at most
// `limit` (1..1000), with how many match in all. The SQL providers and the Supabase platform
// answer it (row_lookup.hpp matching_rows).
struct MatchRequest {
  std::string table;
  boost::json::object match;
  // Sorts by this column when the table has it (a shared convention such as created_at can be
  // asked of every table without reading each catalogue first); the key order follows.
  std::string order_by;
  bool descending = false;
  std::int64_t limit = 100;
};

struct RowsPage {
  boost::json::array rows;           // objects, keys in column order
  std::vector<std::string> columns;  // column (field) names in order
  std::int64_t count = 0;            // rows matching the search
  bool count_is_estimate = false;    // the exact count ran out of time
};

// A foreign key: `columns` of `table` point at `referenced_columns` of `referenced_table`, pair by
// pair. Tables of the default schema (public) are named bare, others as "schema.table".
struct ForeignKey {
  std::string table;
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
  std::string name;  // the constraint's name
};

struct Stats {
  std::int64_t table_count = 0;
  std::int64_t view_count = 0;
  std::optional<std::int64_t> size_bytes;
  std::string server_version;
  std::string database;
  // Platform-level counts; only hosted platforms that expose them fill these in.
  std::optional<std::int64_t> user_count;
  std::optional<std::int64_t> bucket_count;
};

// Every provider follows the same rules:
// - identifiers are checked against the live catalogue (unknown → ErrorKind::not_found);
// - `match` objects name one or more columns and the values a row must hold; a write touches
//   exactly one row or nothing (none → not_found, several → conflict, rolled back);
// - values that JSON cannot hold natively come back as text (see docs/providers.md).
// Failures are thrown as ProviderError.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Engine engine() const = 0;

  // Opens a fresh connection (never a pooled one) and runs a trivial probe.
  virtual ConnectionCheck test_connection() = 0;
  virtual std::vector<std::string> list_databases() = 0;
  virtual std::vector<TableInfo> list_tables() = 0;
  virtual std::vector<ColumnInfo> columns(std::string_view table) = 0;
  virtual RowsPage rows(const RowsRequest& request) = 0;
  // Returns the stored row as the database holds it after the write.
  virtual boost::json::object insert_row(std::string_view table,
                                         const boost::json::object& values) = 0;
  virtual boost::json::object update_row(std::string_view table, const boost::json::object& match,
                                         const boost::json::object& values) = 0;
  // Returns the row that was removed.
  virtual boost::json::object delete_row(std::string_view table,
                                         const boost::json::object& match) = 0;
  // Runs the text as written. Statement errors are part of the answer (`success` false with the
  // database's own message); an unreachable database is thrown.
  virtual boost::json::object run_sql(std::string_view text) = 0;
  virtual Stats stats() = 0;
  // Every foreign key of the default schema's tables, read at once; document stores have none.
  virtual std::vector<ForeignKey> foreign_keys() = 0;
  // Every table's text-like columns searched for the term (text_search.hpp); `cancel` stops the
  // statement that runs. Kinds without a way to search answer unsupported.
  virtual TextSearchResult search_text(const TextSearch& search, Cancellation& cancel);
};

// limit 1..1000, offset ≥ 0, direction asc/desc (anything else is refused).
struct Paging {
  std::int64_t limit;
  std::int64_t offset;
  bool descending;
};
Paging check_paging(const RowsRequest& request);

inline constexpr std::int64_t kMaxPageRows = 1000;
inline constexpr std::size_t kMaxSqlRows = 1000;

// JSON conversions for answers.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const TableInfo& table);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ColumnInfo& column);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const RowsPage& page);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Stats& stats);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ConnectionCheck& check);

}  // namespace varnel::providers
