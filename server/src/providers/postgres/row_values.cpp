// Cells of a result as JSON, and JSON values bound for a column.
#include <set>

#include "providers/identifiers.hpp"
#include "providers/postgres/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

// Each non-null cell becomes JSON by its type oid. The listed oids go straight to a boolean, a
// number or text, parsed JSON, an ISO timestamp or a plain string. Any other oid is looked up in
// the connection's learned types, and an array is parsed element by element through this same
// function, so nested element types convert recursively. Anything left, or an array literal that
// fails to parse, stays the raw text.
boost::json::value PostgresProvider::Impl::convert(PgConnection& c, unsigned oid,
                                                   std::string_view text) {
  switch (oid) {
    case 16:
      // Only the exact text "t" gives true; every other text gives false.
      return text == "t";
    case 20:
    case 21:
    case 23:
    case 26:
    case 700:
    case 701:
    case 1700:
      return number_or_text(text);
    case 114:
    case 3802: {
      boost::system::error_code ec;
      auto v = boost::json::parse(text, ec);
      // Text that does not parse as JSON is kept as a string instead of failing the row.
      return ec ? boost::json::value(boost::json::string(text)) : v;
    }
    case 1114:
    case 1184:
      return boost::json::string(iso_timestamp(text));
    case 25:
    case 1043:
    case 1042:
    case 2950:
    case 1082:
    case 1083:
    case 17:
    case 1186:
    case 19:
      return boost::json::string(text);
    default:
      break;
  }
  // Depends on learn_result_types having run for this result; an oid the connection never learned
  // gives nullptr here and ends as raw text.
  if (const TypeInfo* info = c.type(oid);
      info != nullptr && info->category == 'A' && info->element) {
    unsigned element = info->element;
    auto parsed = parse_pg_array(text, info->delimiter,
                                 [&](std::string_view e) { return convert(c, element, e); });
    if (parsed) return std::move(*parsed);
  }
  return boost::json::string(text);
}

// Fetches the type info that convert needs, in at most two round trips: first the result's unknown
// column types, then the unknown element types of array types among them. With all false, oids in
// the builtin set are skipped because convert's switch handles them.
void PostgresProvider::Impl::learn_result_types(PgConnection& c, const PGresult* r, bool all) {
  // Matches convert's switch: an oid listed here but missing from the switch is never learned and
  // comes out as raw text.
  static const std::set<unsigned> builtin = {16,   17,   19,   20,   21,   23,   25,
                                             26,   114,  700,  701,  1042, 1043, 1082,
                                             1083, 1114, 1184, 1186, 1700, 2950, 3802};
  std::set<unsigned> wanted;
  for (int col = 0; col < PQnfields(r); ++col) {
    unsigned oid = PQftype(r, col);
    if (c.type(oid) == nullptr && (all || !builtin.count(oid))) wanted.insert(oid);
  }
  if (!wanted.empty()) c.learn_types(wanted, budget.statement);
  // Element types of arrays (rare: arrays of enums or of other user types).
  std::set<unsigned> elements;
  // Only types learned in this call are checked for unknown element types.
  for (unsigned oid : wanted) {
    if (const TypeInfo* t = c.type(oid); t && t->category == 'A' && t->element &&
                                         !builtin.count(t->element) && !c.type(t->element)) {
      elements.insert(t->element);
    }
  }
  if (!elements.empty()) c.learn_types(elements, budget.statement);
}

boost::json::object PostgresProvider::Impl::row_object(PgConnection& c, const PGresult* r,
                                                       int row) {
  boost::json::object o;
  for (int col = 0; col < PQnfields(r); ++col) {
    if (PQgetisnull(r, row, col)) {
      // Columns sharing a name share one key, so a later column overwrites an earlier one.
      o[PQfname(r, col)] = nullptr;
    } else {
      o[PQfname(r, col)] = convert(c, PQftype(r, col), cell(r, row, col));
    }
  }
  return o;
}

boost::json::array PostgresProvider::Impl::rows_of(PgConnection& c, const PGresult* r) {
  // Types are learned before any row converts, so convert finds every type it looks up.
  learn_result_types(c, r, false);
  boost::json::array rows;
  for (int i = 0; i < PQntuples(r); ++i) rows.emplace_back(row_object(c, r, i));
  return rows;
}

// The text a JSON value is bound as for a column of this type; nullopt binds NULL.
std::optional<std::string> PostgresProvider::Impl::bind_for(const PgColumn& column,
                                                            const boost::json::value& v) {
  if (v.is_null()) return std::nullopt;
  // A JSON array becomes an array literal only for an array column; for any other column it goes
  // through bind_text like any other value.
  if (column.is_array && v.is_array()) return to_pg_array_literal(v.get_array());
  return bind_text(v);
}

// WHERE for a `match` object: each column checked, values cast to the column type.
std::string PostgresProvider::Impl::match_clause(const PgTable& table,
                                                 const boost::json::object& match, Params& params) {
  require_match(match);
  std::string where;
  for (const auto& [name, value] : match) {
    // The quoted name comes from the table's column entry, not from the match key.
    const PgColumn& col = table.require(name);
    if (!where.empty()) where += " AND ";
    // A null match value becomes IS NULL, since in SQL "= NULL" never matches.
    if (value.is_null()) {
      where += quote_pg_identifier(col.info.name) + " IS NULL";
    } else {
      // Placeholders number on from params' current size, so the clause can follow parameters
      // already bound: with two SET values already pushed, the first match value becomes $3.
      params.push_back(bind_for(col, value));
      where += quote_pg_identifier(col.info.name) + " = $" + std::to_string(params.size()) +
               "::" + col.cast_type;
    }
  }
  return where;
}

}  // namespace varnel::providers
