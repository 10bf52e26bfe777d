#pragma once
// The table protocol's query string, parsed into a plain syntax tree. Nothing here knows the
// tables: names are checked against the registry when the SQL is built.
//
//   select=id,name,alias:col,projects(name)
//   col=eq.v  col=not.in.(a,"b,c")  col=is.null  col=ilike.*x*
//   or=(a.eq.1,and(b.gt.2,c.lt.3))  not.or=(…)  and=(…)
//   order=a.desc.nullslast,b  limit=10  offset=20  on_conflict=a,b  columns="a","b"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnel::rest {

enum class Op { eq, neq, gt, gte, lt, lte, like, ilike, is, in, isdistinct };
enum class IsValue { null, not_null, true_, false_, unknown };

struct Filter {
  std::string column;
  bool negate = false;
  Op op = Op::eq;
  std::string value;              // eq … isdistinct; like/ilike with '*' already turned into '%'
  std::vector<std::string> list;  // in
  IsValue is = IsValue::null;     // is
};

struct Node;
struct Logic {
  bool negate = false;
  bool any = false;  // or; otherwise and
  std::vector<Node> children;
};
struct Node {
  std::variant<Filter, Logic> item;
};

struct SelectItem {
  bool star = false;
  std::string name;   // column, or the embedded table / foreign key column
  std::string alias;  // output key; empty: the name
  bool embed = false;
  std::string hint;  // "!hint" of an embed
  bool inner = false;
  std::vector<SelectItem> children;
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;  // unset: the database default (nulls count as largest)
};

struct Query {
  std::vector<SelectItem> select;  // empty: "*"
  std::vector<Node> filters;       // all must hold
  std::vector<OrderTerm> order;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::vector<std::string> on_conflict;
  std::optional<std::vector<std::string>> columns;
};

// Throws RestError (400, PGRST100) for anything it cannot read or does not support.
Query parse_query(std::string_view raw_query);

// Parts of the grammar on their own (for the tests and the fuzzer).
std::vector<SelectItem> parse_select(std::string_view text);
std::vector<OrderTerm> parse_order(std::string_view text);
Filter parse_filter(std::string column, std::string_view expression);
Logic parse_logic(std::string_view key, std::string_view value);

// Limits on what one request may ask for.
inline constexpr int kMaxLogicDepth = 8;
inline constexpr int kMaxSelectDepth = 4;
// Columns and embeds in one select, all levels together (the stores refuse result rows wider
// than a couple of thousand columns, and no screen asks for more than a few dozen).
inline constexpr std::size_t kMaxSelectItems = 200;
inline constexpr std::size_t kMaxFilters = 200;
inline constexpr std::size_t kMaxListItems = 5000;

}  // namespace varnel::rest
