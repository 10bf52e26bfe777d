#pragma once
// SQL for table requests. Every identifier comes from the registry (then quoted); every value
// from the request becomes a bound parameter. The caller's id is one parameter too, so a built
// statement can be reused for another caller by swapping that one value.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rest/query.hpp"
#include "rest/registry.hpp"
#include "store/store.hpp"

namespace varnel::rest {

std::string quote(std::string_view identifier);

class SqlBuilder {
 public:
  SqlBuilder(store::Dialect dialect, const Registry& registry, std::string caller_id);

  // "$n" for a new parameter.
  std::string param(store::Value value);
  // "$n" of the caller's id (one parameter per statement).
  std::string caller();

  // The condition of `rule` for rows of `table` under `alias`.
  std::string rule(const Table& table, const Rule& rule, std::string_view alias);
  // All filters (AND-ed), "" when there are none. Throws RestError for unknown columns or
  // values that do not fit their column.
  std::string filters(const Table& table, const std::vector<Node>& nodes, std::string_view alias);

  store::Dialect dialect() const { return dialect_; }
  const Registry& registry() const { return registry_; }
  bool anonymous() const { return caller_id_.empty(); }

  std::vector<store::Value> take_params();
  int caller_slot() const { return caller_slot_; }  // index in the parameters, -1 when unused

 private:
  std::string condition(const Condition& c, std::string_view alias);
  std::string filter(const Table& table, const Filter& f, std::string_view alias);
  std::string node(const Table& table, const Node& n, std::string_view alias, int depth);

  store::Dialect dialect_;
  const Registry& registry_;
  std::string caller_id_;
  std::vector<store::Value> params_;
  int caller_slot_ = -1;
};

// How one output member of a row is produced from the result columns.
struct Field {
  std::string key;
  ColumnType type = ColumnType::text;
  int index = -1;      // result column of a plain member
  bool embed = false;  // nested object; null when the result column `index` is null
  std::vector<Field> children;
};

struct SelectPlan {
  std::string sql;
  std::vector<store::Value> params;
  int caller_slot = -1;
  std::string count_sql;  // empty unless asked for
  std::vector<store::Value> count_params;
  int count_caller_slot = -1;
  std::vector<Field> fields;
  int key_index = -1;
  std::int64_t offset = 0;
};

struct SelectSpec {
  const std::vector<SelectItem>* select = nullptr;  // null or empty: every column
  const std::vector<Node>* filters = nullptr;
  const std::vector<OrderTerm>* order = nullptr;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  const std::vector<store::Value>* keys = nullptr;  // only rows with these primary keys
  const Rule* also = nullptr;                       // a further rule the rows must pass
  bool count = false;
  bool with_key = false;  // add the primary key as a last, unnamed result column
  // "table.column" of the columns that are never null; unknown columns count as nullable.
  const std::set<std::string>* not_null = nullptr;
};

SelectPlan build_select(const Registry& registry, const Table& table, const SelectSpec& spec,
                        store::Dialect dialect, const std::string& caller_id);

}  // namespace varnel::rest
