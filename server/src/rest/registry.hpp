#pragma once
// The tables reachable at /rest/v1: their columns and types, which columns a client may write,
// the keys usable for upserts, the links that can be embedded, and the row rules per operation.
// A table that is not here does not exist for a client.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

namespace varnel::rest {

enum class ColumnType { uuid, text, integer, floating, numeric, boolean, json, timestamp, date };

std::string_view type_name(ColumnType type);

struct Column {
  std::string name;
  ColumnType type = ColumnType::text;
};

// One condition on a row, evaluated against the caller.
enum class Check {
  owner,               // <column> = the caller
  owner_or_anonymous,  // <column> = the caller, or null when the caller is anonymous
  project_access,      // <column> names a project the caller owns or is a member of
  project_owned,       // <column> names a project the caller owns
  project_writer,      // owner, or a member with the admin or developer role
  conversation_owner,  // <column> names an agent conversation of the caller
  is_null,             // <column> is null
};

struct Condition {
  Check check;
  std::string column;
};

// Rows pass when every condition of at least one term holds. A rule with one empty term lets
// every row pass, anonymous callers included.
struct Rule {
  std::vector<std::vector<Condition>> any_of;
  bool allows_anonymous() const;
};

Rule anyone();
Rule when(Check check, std::string column);
Rule operator||(Rule a, const Rule& b);
Rule operator&&(const Rule& a, const Rule& b);

// A many-to-one link: <column> holds the key of <table>.<target_column>.
struct Relation {
  std::string column;
  std::string table;
  std::string target_column;
};

// A client may set <column> only to one of `to`, and only on rows where it is one of `from`.
struct Transition {
  std::string column;
  std::vector<std::string> from;
  std::vector<std::string> to;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::string primary_key = "id";
  std::vector<std::vector<std::string>> unique_keys;  // usable by on_conflict (with the key)
  std::vector<std::string> insertable;
  std::vector<std::string> updatable;
  std::optional<Rule> select, insert, update, remove;  // unset: the operation is refused
  std::vector<Relation> relations;
  std::vector<Transition> transitions;
  // A project column set to a project the caller cannot reach is stored as null rather than
  // refused (feedback names a project only as a hint).
  std::string nullify_unreachable_project;
  // Applied to each new row before it is stored (e.g. masking credentials).
  std::function<void(boost::json::object&)> sanitize;
  // Bounds of one write, checked before anything is stored: rows in one insert, and the size
  // of one row as JSON.
  std::size_t max_rows_per_write = 1000;
  std::size_t max_row_bytes = 1024 * 1024;

  const Column* column(std::string_view name) const;
  bool can_insert(std::string_view column) const;
  bool can_update(std::string_view column) const;
  const Relation* relation_to(std::string_view name, std::string_view hint) const;
  // The owner column of the insert rule, filled from the token when a new row leaves it out.
  std::vector<std::string> owner_columns() const;
};

class Registry {
 public:
  explicit Registry(std::vector<Table> tables);
  const Table* find(std::string_view name) const;
  const std::vector<Table>& tables() const { return tables_; }

  // The application's tables.
  static const Registry& app();

 private:
  std::vector<Table> tables_;
};

}  // namespace varnel::rest
