/*
 * Builds parameterized SQL for table requests in either store dialect. SqlBuilder gathers bound
 * values in order, numbers them $1, $2 and so on, and adds the caller's id as one shared parameter
 * the first time a rule needs it. build_select uses a SelectWriter to list the result columns and
 * the LEFT or inner joins for embedded relations, then adds the WHERE clause from where_clause,
 * the ordering and the paging. When a count is asked for, it builds a second statement with its
 * own builder, so the count has its own parameter list and caller slot.
 */
#include "rest/sql.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/text_limits.hpp"
#include "rest/convert.hpp"
#include "rest/errors.hpp"
#include "store/values.hpp"

namespace varnel::rest {
namespace {

// Constant conditions: an empty OR, an anonymous caller or an empty key list becomes kNever, and
// an empty AND becomes kAlways.
constexpr std::string_view kNever = "1 = 0";
constexpr std::string_view kAlways = "1 = 1";

// The column name is passed through core::echo_value before it goes into the message; the table
// name comes from the registry and is used as is.
RestError unknown_column(const Table& table, std::string_view column) {
  return RestError(
      400, "42703",
      "column " + table.name + "." + core::echo_value(column) + " does not exist");
}

const Column& column_of(const Table& table, std::string_view name) {
  const Column* c = table.column(name);
  if (!c) throw unknown_column(table, name);
  return *c;
}

// Aliases are built here ("t", "e1", ...) and stay unquoted; only the column is quoted.
std::string ref(std::string_view alias, std::string_view column) {
  return std::string(alias) + "." + quote(column);
}

// A LIKE pattern (backslash escapes, % and _) as the same pattern for SQLite's GLOB, which is
// case-sensitive the way PostgreSQL's LIKE is.
std::string like_to_glob(std::string_view pattern) {
  // GLOB's own special characters in literal text are wrapped in brackets. For example, 50\%_x*
  // becomes 50%?x[*]: the escaped % stays literal, _ becomes ?, and * becomes [*].
  std::string out;
  out.reserve(pattern.size() + 8);
  auto literal = [&out](char c) {
    if (c == '*' || c == '?' || c == '[') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // Reads past the backslash; filter calls check_escapes first, so a pattern that reaches here
      // never ends on a lone escape.
      ++i;
      literal(pattern[i]);
    } else if (c == '%') {
      out.push_back('*');
    } else if (c == '_') {
      out.push_back('?');
    } else {
      literal(c);
    }
  }
  return out;
}

void check_escapes(std::string_view pattern) {
  std::size_t run = 0;
  for (char c : pattern) run = c == '\\' ? run + 1 : 0;
  if (run % 2 == 1) {
    throw RestError(400, "22025", "LIKE pattern must not end with escape character");
  }
}

// `caller` is the placeholder text, for example $3, and it is used in all three branches. The
// result is the projects the caller owns, the projects the caller is a member of, and the projects
// whose workspace (or, when the project has no workspace, its owner) lists the caller.
// writers_only limits only the two membership branches to admin and developer.
std::string accessible_projects(const std::string& caller, bool writers_only) {
  const std::string roles = writers_only ? " AND vm.\"role\" IN ('admin', 'developer')" : "";
  const std::string wroles = writers_only ? " AND vw.\"role\" IN ('admin', 'developer')" : "";
  return "SELECT vp.\"id\" FROM \"projects\" AS vp WHERE vp.\"user_id\" = " + caller +
         " UNION SELECT vm.\"project_id\" FROM \"project_members\" AS vm WHERE vm.\"user_id\" = " +
         caller + roles +
         " UNION SELECT vwp.\"id\" FROM \"projects\" AS vwp JOIN \"workspace_members\" AS vw ON "
         "vw.\"workspace_id\" = COALESCE(vwp.\"workspace_id\", vwp.\"user_id\") WHERE "
         "vw.\"user_id\" = " +
         caller + wroles;
}

}  // namespace

// Doubles each embedded double quote, so a"b becomes "a""b".
std::string quote(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

SqlBuilder::SqlBuilder(store::Dialect dialect, const Registry& registry, std::string caller_id)
    : dialect_(dialect), registry_(registry), caller_id_(std::move(caller_id)) {}

std::string SqlBuilder::param(store::Value value) {
  params_.push_back(std::move(value));
  // Placeholders are 1-based and match the position in params_.
  return "$" + std::to_string(params_.size());
}

// caller_slot_ is a 0-based index, and the placeholder is that index plus one. Later calls reuse
// the same parameter.
std::string SqlBuilder::caller() {
  if (caller_slot_ < 0) {
    params_.emplace_back(caller_id_);
    caller_slot_ = static_cast<int>(params_.size()) - 1;
  }
  return "$" + std::to_string(caller_slot_ + 1);
}

std::vector<store::Value> SqlBuilder::take_params() { return std::move(params_); }

std::string SqlBuilder::condition(const Condition& c, std::string_view alias) {
  const std::string col = ref(alias, c.column);
  switch (c.check) {
    // These two checks also make sense for a caller with no id. Every other check returns kNever
    // for an anonymous caller.
    case Check::is_null:
      return col + " IS NULL";
    case Check::owner_or_anonymous:
      if (anonymous()) return col + " IS NULL";
      return col + " = " + caller();
    default:
      break;
  }
  if (anonymous()) return std::string(kNever);
  switch (c.check) {
    case Check::owner:
      return col + " = " + caller();
    case Check::project_access:
      return col + " IN (" + accessible_projects(caller(), false) + ")";
    case Check::project_writer:
      return col + " IN (" + accessible_projects(caller(), true) + ")";
    case Check::project_owned:
      return col +
             " IN (SELECT vo.\"id\" FROM \"projects\" AS vo WHERE vo.\"user_id\" = " + caller() +
             ")";
    case Check::conversation_owner:
      return col +
             " IN (SELECT vc.\"id\" FROM \"agent_conversations\" AS vc WHERE vc.\"user_id\" = " +
             caller() + ")";
    default:
      break;
  }
  // Reached only for a Check value that neither switch handles.
  throw std::logic_error("unhandled row check");
}

// A rule is an OR of terms, and each term is an AND of conditions. A rule with no terms matches
// nothing, and a term with no conditions matches every row.
std::string SqlBuilder::rule(const Table& table, const Rule& r, std::string_view alias) {
  if (r.any_of.empty()) return std::string(kNever);
  std::string out;
  for (const auto& term : r.any_of) {
    std::string part;
    for (const auto& c : term) {
      // A rule that names a missing column is a registry error, not a request error, so it throws
      // logic_error instead of RestError.
      if (!table.column(c.column)) throw std::logic_error("rule on unknown column " + c.column);
      if (!part.empty()) part += " AND ";
      part += "(" + condition(c, alias) + ")";
    }
    if (part.empty()) part = kAlways;
    if (!out.empty()) out += " OR ";
    out += "(" + part + ")";
  }
  return "(" + out + ")";
}

std::string SqlBuilder::filter(const Table& table, const Filter& f, std::string_view alias) {
  const Column& column = column_of(table, f.column);
  const std::string col = ref(alias, f.column);
  const bool pg = dialect_ == store::Dialect::postgres;
  std::string expr;
  switch (f.op) {
    case Op::eq:
    case Op::neq:
    case Op::gt:
    case Op::gte:
    case Op::lt:
    case Op::lte: {
      static constexpr const char* kOps[] = {" = ", " <> ", " > ", " >= ", " < ", " <= "};
      // kOps is indexed by the Op value, so this relies on eq, neq, gt, gte, lt and lte being the
      // first six enumerators, in that order.
      expr = col + kOps[static_cast<int>(f.op)] + param(from_text(column, f.value, dialect_));
      break;
    }
    case Op::like:
    case Op::ilike: {
      check_escapes(f.value);
      const bool text = column.type == ColumnType::text;
      if (pg) {
        // On PostgreSQL, columns that are not text are cast to text so that LIKE and ILIKE accept
        // them.
        expr = col + (text ? "" : "::text") + (f.op == Op::like ? " LIKE " : " ILIKE ") +
               param(f.value);
      } else if (f.op == Op::like) {
        // On SQLite, LIKE becomes GLOB to keep the match case-sensitive. ILIKE becomes LIKE on
        // lower() of both sides, with backslash as the escape.
        expr = col + " GLOB " + param(like_to_glob(f.value));
      } else {
        expr = "lower(" + col + ") LIKE lower(" + param(f.value) + ") ESCAPE '\\'";
      }
      break;
    }
    case Op::is:
      switch (f.is) {
        case IsValue::null:
        case IsValue::unknown:
          // SQL NULL is the only unknown value, so IS UNKNOWN is written as IS NULL.
          expr = col + " IS NULL";
          break;
        case IsValue::not_null:
          expr = col + " IS NOT NULL";
          break;
        case IsValue::true_:
        case IsValue::false_:
          if (column.type != ColumnType::boolean) {
            throw RestError(400, "42804",
                            "argument of IS TRUE/FALSE must be type boolean, not type " +
                                std::string(type_name(column.type)));
          }
          expr = col + (f.is == IsValue::true_ ? " IS TRUE" : " IS FALSE");
          break;
      }
      break;
    case Op::in: {
      expr = col + " IN (";
      for (std::size_t i = 0; i < f.list.size(); ++i) {
        if (i) expr += ", ";
        expr += param(from_text(column, f.list[i], dialect_));
      }
      expr += ")";
      break;
    }
    case Op::isdistinct:
      // SQLite's IS NOT compares NULL the way PostgreSQL's IS DISTINCT FROM does.
      expr = col + (pg ? " IS DISTINCT FROM " : " IS NOT ") +
             param(from_text(column, f.value, dialect_));
      break;
  }
  return f.negate ? "NOT (" + expr + ")" : expr;
}

std::string SqlBuilder::node(const Table& table, const Node& n, std::string_view alias, int depth) {
  if (const auto* f = std::get_if<Filter>(&n.item)) return filter(table, *f, alias);
  const auto& logic = std::get<Logic>(n.item);
  // filters starts at depth 1, so a tree may nest to kMaxLogicDepth + 1 levels before it is
  // refused.
  if (depth > kMaxLogicDepth + 1) throw parse_error("logic tree", "nested too deeply");
  std::string out;
  for (const auto& child : logic.children) {
    if (!out.empty()) out += logic.any ? " OR " : " AND ";
    out += "(" + node(table, child, alias, depth + 1) + ")";
  }
  // An empty OR group matches nothing and an empty AND group matches everything, as in logic.
  if (out.empty()) out = logic.any ? kNever : kAlways;
  return (logic.negate ? "NOT (" : "(") + out + ")";
}

std::string SqlBuilder::filters(const Table& table, const std::vector<Node>& nodes,
                                std::string_view alias) {
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += " AND ";
    out += "(" + node(table, n, alias, 1) + ")";
  }
  return out;
}

namespace {

// inner marks a join that can drop base rows. The count statement keeps only these joins.
struct Join {
  std::string sql;
  bool inner = false;
};

// columns_ is the SELECT list. next_ gives each Field its position in that list, so a Field's
// index is the result column to read.
class SelectWriter {
 public:
  SelectWriter(SqlBuilder& b, const Registry& registry, bool inner_only = false)
      : b_(b), registry_(registry), inner_only_(inner_only) {}

  std::vector<Field> fields(const Table& table, const std::vector<SelectItem>* items,
                            const std::string& alias, int depth) {
    std::vector<Field> out;
    const bool all = !items || items->empty();
    auto add_column = [&](const Column& c, const std::string& key) {
      Field f;
      f.key = key;
      f.type = c.type;
      f.index = next_++;
      columns_.push_back(ref(alias, c.name));
      out.push_back(std::move(f));
    };
    if (all) {
      // A null or empty select list means every column, in registry order.
      for (const auto& c : table.columns) add_column(c, c.name);
      return out;
    }
    for (const auto& item : *items) {
      if (item.star) {
        for (const auto& c : table.columns) add_column(c, c.name);
      } else if (!item.embed) {
        add_column(column_of(table, item.name), item.alias.empty() ? item.name : item.alias);
      } else if (!inner_only_ || item.inner) {
        out.push_back(embed(table, item, alias, depth));
      }
    }
    return out;
  }

  std::vector<std::string> columns_;
  std::vector<Join> joins_;

 private:
  // Only relations whose target table has a read rule can be embedded.
  Field embed(const Table& table, const SelectItem& item, const std::string& alias, int depth) {
    const Relation* rel = table.relation_to(item.name, item.hint);
    const Table* target = rel ? registry_.find(rel->table) : nullptr;
    if (!rel || !target || !target->select) {
      throw RestError(400, "PGRST200",
                      "Could not find a relationship between '" + table.name + "' and '" +
                          core::echo_value(item.name) + "' in the schema cache",
                      std::nullopt,
                      "Only the many-to-one links of a table (such as project_id to projects) "
                      "can be embedded.");
    }
    // The counter is shared by the whole writer, so nested embeds still get distinct aliases: e1,
    // e2, and so on.
    const std::string e = "e" + std::to_string(++embeds_);
    Join j;
    j.inner = item.inner;
    // The target's read rule is part of the ON condition. A target row the caller may not read
    // therefore joins as missing: a LEFT embed comes back null, and an inner embed drops the base
    // row.
    j.sql = std::string(item.inner ? " JOIN " : " LEFT JOIN ") + quote(target->name) + " AS " + e +
            " ON " + ref(e, rel->target_column) + " = " + ref(alias, rel->column) + " AND " +
            b_.rule(*target, *target->select, e);
    joins_.push_back(std::move(j));
    Field f;
    f.key = item.alias.empty() ? item.name : item.alias;
    f.embed = true;
    f.index = next_++;
    // The target's join column is this embed's marker column. It is null exactly when no readable
    // target row joined, which makes the nested object null.
    columns_.push_back(ref(e, rel->target_column));
    f.children = fields(*target, &item.children, e, depth + 1);
    return f;
  }

  SqlBuilder& b_;
  const Registry& registry_;
  bool inner_only_;
  int next_ = 0;
  int embeds_ = 0;
};

// The WHERE clause shared by the rows and their count.
std::string where_clause(SqlBuilder& b, const Table& table, const SelectSpec& spec) {
  // Every row must pass the table's read rule. The optional extra rule, the request's filters and
  // the key list are AND-ed onto it.
  std::string where = b.rule(table, *table.select, "t");
  if (spec.also) where += " AND " + b.rule(table, *spec.also, "t");
  if (spec.filters) {
    const std::string f = b.filters(table, *spec.filters, "t");
    if (!f.empty()) where += " AND " + f;
  }
  if (spec.keys) {
    std::string in;
    for (const auto& k : *spec.keys) {
      if (!in.empty()) in += ", ";
      in += b.param(k);
    }
    where += in.empty() ? " AND 1 = 0" : " AND " + ref("t", table.primary_key) + " IN (" + in + ")";
  }
  return where;
}

}  // namespace

SelectPlan build_select(const Registry& registry, const Table& table, const SelectSpec& spec,
                        store::Dialect dialect, const std::string& caller_id) {
  // Callers must check table.select first; a table without a read rule is a programming error
  // here.
  if (!table.select) throw std::logic_error("select plan for a table without a read rule");
  SelectPlan plan;
  SqlBuilder b(dialect, registry, caller_id);
  SelectWriter w(b, registry);
  plan.fields = w.fields(table, spec.select, "t", 1);
  if (spec.with_key) {
    // The key column comes after every field column, so key_index is the last index.
    plan.key_index = static_cast<int>(w.columns_.size());
    w.columns_.push_back(ref("t", table.primary_key));
  }

  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < w.columns_.size(); ++i) {
    if (i) sql += ", ";
    sql += w.columns_[i];
  }
  sql += " FROM " + quote(table.name) + " AS t";
  for (const auto& j : w.joins_) sql += j.sql;
  sql += " WHERE " + where_clause(b, table, spec);
  if (spec.order && !spec.order->empty()) {
    sql += " ORDER BY ";
    bool has_key = false;
    for (std::size_t i = 0; i < spec.order->size(); ++i) {
      const OrderTerm& term = (*spec.order)[i];
      column_of(table, term.column);
      has_key = has_key || term.column == table.primary_key;
      // PostgreSQL's default: nulls count as larger than every value. SQLite's is the
      // opposite, so there the placement is spelled out unless the column is never null.
      const bool nulls_first = term.nulls_first.value_or(term.descending);
      // The column is treated as never null only if spec.not_null is given and lists it; otherwise
      // it counts as nullable.
      const bool never_null =
          spec.not_null && spec.not_null->count(table.name + "." + term.column) > 0;
      // NULLS FIRST or LAST is written only when the default would differ. For an ascending sort
      // with no explicit choice, nulls_first is false. On PostgreSQL false equals false, so
      // nothing is added. On SQLite, a nullable column gets NULLS LAST.
      const bool spell =
          dialect == store::Dialect::postgres ? nulls_first != term.descending : !never_null;
      if (i) sql += ", ";
      sql += ref("t", term.column) + (term.descending ? " DESC" : " ASC");
      if (spell) sql += nulls_first ? " NULLS FIRST" : " NULLS LAST";
    }
    // Rows that tie keep one order from page to page.
    if (!has_key) sql += ", " + ref("t", table.primary_key) + " ASC";
  }
  if (spec.limit) {
    sql += " LIMIT " + b.param(*spec.limit);
  } else if (spec.offset && dialect == store::Dialect::sqlite) {
    // SQLite accepts OFFSET only after LIMIT, and -1 means no limit.
    sql += " LIMIT -1";
  }
  if (spec.offset) sql += " OFFSET " + b.param(*spec.offset);
  plan.sql = std::move(sql);
  // offset is kept in the plan along with the SQL.
  plan.offset = spec.offset.value_or(0);
  // The caller slot is recorded so that the plan can be reused for another caller by swapping that
  // single parameter.
  plan.caller_slot = b.caller_slot();
  plan.params = b.take_params();

  if (spec.count) {
    // Only inner embeds change how many rows there are.
    SqlBuilder cb(dialect, registry, caller_id);
    SelectWriter cw(cb, registry, true);
    cw.fields(table, spec.select, "t", 1);
    std::string count = "SELECT count(*) FROM " + quote(table.name) + " AS t";
    for (const auto& j : cw.joins_) count += j.sql;
    count += " WHERE " + where_clause(cb, table, spec);
    plan.count_sql = std::move(count);
    plan.count_caller_slot = cb.caller_slot();
    plan.count_params = cb.take_params();
  }
  return plan;
}

}  // namespace varnel::rest
