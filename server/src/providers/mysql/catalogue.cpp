/*
 * Reads table, column and foreign-key details for the connection's current database from
 * information_schema and turns them into the provider's records. load_table is the shared step: it
 * builds one MyTable, which columns() here and the row operations use to check names and flags.
 * list_tables, foreign_keys and read_fixed each run a single query on a pooled connection through
 * with_connection. Every query filters on DATABASE(), so the answers depend on the database the
 * connection was opened with.
 */
#include <algorithm>
#include <cctype>

#include "providers/mysql/provider_impl.hpp"

namespace varnel::providers {

// Throws invalid_request for a bad name or when no database is configured, and table_not_found
// when COLUMNS has no row for the name. Views have COLUMNS rows too, so they load like tables.
MyTable MysqlProvider::Impl::load_table(MysqlConnection& c, std::string_view name) {
  require_table_name(name);
  if (config.database.empty()) {
    throw ProviderError(ErrorKind::invalid_request, "No database is set for this connection.");
  }
  // One constant-filtered read of COLUMNS: joined with TABLES, MariaDB scans every column of
  // every database (hundreds of milliseconds) instead of opening just this table.
  auto r = c.query(
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
      "COLUMN_KEY, EXTRA FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      {std::string(name)});
  if (r.rows.empty()) {
    throw table_not_found(name);
  }
  MyTable table;
  // The name comes from the catalogue row rather than the request, so quoted() later uses the
  // stored spelling.
  table.name = r.rows[0][0].value_or("");
  for (const auto& row : r.rows) {
    MyColumn col;
    col.info.name = row[1].value_or("");
    // data_type holds the full COLUMN_TYPE, such as "varchar(255)", while udt_name holds the bare
    // DATA_TYPE, such as "varchar".
    col.info.data_type = row[2].value_or("");
    col.info.udt_name = row[3].value_or("");
    col.info.nullable = row[4].value_or("") == "YES";
    col.info.default_value = row[5];
    // MariaDB writes "no default" as the bare keyword (a text default comes quoted).
    if (c.mariadb && col.info.default_value == "NULL") col.info.default_value.reset();
    col.info.primary_key = row[6].value_or("") == "PRI";
    col.info.extra = row[7].value_or("");
    // A lowercased copy, so the keyword tests below match "VIRTUAL GENERATED", "STORED GENERATED"
    // or "PERSISTENT" in any case; insert_row and update_row use the generated flag to skip such
    // columns.
    std::string extra = col.info.extra;
    std::transform(extra.begin(), extra.end(), extra.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    col.generated = extra.find("generated") != std::string::npos ||
                    extra.find("virtual") != std::string::npos ||
                    extra.find("persistent") != std::string::npos ||
                    extra.find("stored") != std::string::npos;
    col.auto_increment = extra.find("auto_increment") != std::string::npos;
    table.columns.push_back(std::move(col));
  }
  return table;
}

std::vector<TableInfo> MysqlProvider::list_tables() {
  return impl_->with_connection([&](MysqlConnection& c) {
    auto r = c.query(
        "SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME",
        {});
    std::vector<TableInfo> out;
    for (const auto& row : r.rows) {
      // Any TABLE_TYPE other than "VIEW" is reported as "BASE TABLE"; a NULL TABLE_ROWS leaves
      // row_count empty.
      TableInfo t{row[0].value_or(""), row[1].value_or("") == "VIEW" ? "VIEW" : "BASE TABLE",
                  std::nullopt};
      if (row[2]) t.row_count = std::stoll(*row[2]);
      out.push_back(std::move(t));
    }
    return out;
  });
}

std::vector<ColumnInfo> MysqlProvider::columns(std::string_view table) {
  return impl_->with_connection([&](MysqlConnection& c) {
    std::vector<ColumnInfo> out;
    for (auto& col : impl_->load_table(c, table).columns) out.push_back(std::move(col.info));
    return out;
  });
}

std::vector<ForeignKey> MysqlProvider::foreign_keys() {
  return impl_->with_connection([&](MysqlConnection& c) {
    auto r = c.query(R"SQL(
SELECT CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME
FROM information_schema.KEY_COLUMN_USAGE
WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME IS NOT NULL
ORDER BY TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION)SQL",
                     {});
    std::vector<ForeignKey> out;
    for (const auto& row : r.rows) {
      const std::string name = row[0].value_or(""), table = row[1].value_or("");
      // Rows arrive ordered by table, constraint and position, so one multi-column key is a run of
      // consecutive rows; a new ForeignKey starts when the name or table changes. For example,
      // fk_a on (a, b) referencing (x, y) gives two rows and one key with columns [a, b] and
      // referenced [x, y].
      if (out.empty() || out.back().name != name || out.back().table != table) {
        out.push_back(ForeignKey{table, {}, row[3].value_or(""), {}, name});
      }
      out.back().columns.push_back(row[2].value_or(""));
      out.back().referenced_columns.push_back(row[4].value_or(""));
    }
    return out;
  });
}

boost::json::array MysqlProvider::read_fixed(std::string_view sql) {
  // The text is prepared as a single statement with no parameters, and its rows are converted by
  // rows_of.
  return impl_->with_connection(
      [&](MysqlConnection& c) { return Impl::rows_of(c.query(std::string(sql), {})); });
}

}  // namespace varnel::providers
