/*
 * Expands the dialect-neutral schema templates into SQLite or PostgreSQL DDL. expand_ddl scans the
 * text once, copying it character by character and replacing each brace-enclosed token through
 * token(). For {json}, token() looks back at the text already written to find the column the token
 * belongs to. migration_from_template runs the expansion once per dialect, so a Migration carries
 * both texts. The two touch helpers add the triggers that refresh updated_at on UPDATE.
 */
#include "store/ddl.hpp"

#include <stdexcept>

namespace varnel::store {
namespace {

// A random UUID in the 8-4-4-4-12 hex layout, built from randomblob. The third group starts with 4
// and the fourth with one of 8, 9, a or b, the shape of a version-4 UUID.
constexpr std::string_view kSqliteUuid =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
    "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (abs(random()) % 4), 1) || "
    "substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))))";
// UTC time in ISO 8601 with milliseconds and a trailing Z, the text form timestamps take in
// SQLite.
constexpr std::string_view kSqliteNow = "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

// Letters, digits and underscore: the characters a token name or a bare column name may contain.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier that ends just before `pos` (skipping blanks), for `{json}` checks.
std::string column_before(const std::string& out) {
  // Walks back over trailing blanks, then over identifier characters, so text ending in `  price `
  // gives `price`. A quoted name or a comma right before the token leaves begin equal to end, and
  // that throws.
  std::size_t end = out.size();
  while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t')) --end;
  std::size_t begin = end;
  while (begin > 0 && ident_char(out[begin - 1])) --begin;
  if (begin == end) throw std::logic_error("{json} must follow a column name");
  return out.substr(begin, end - begin);
}

// Built by appending: `"\"" + name + "\""` trips a false -Wrestrict of g++ 12 at -O3.
std::string double_quoted(std::string_view name) {
  std::string q;
  q.reserve(name.size() + 2);
  q += '"';
  q += name;
  q += '"';
  return q;
}

// Maps one token name to its dialect spelling; `out` is only read, by {json}, to name the column
// in SQLite's CHECK. SQLite has no boolean or timestamp types, so booleans become 0/1 integers and
// ts/date become TEXT.
std::string token(std::string_view name, Dialect d, const std::string& out) {
  const bool pg = d == Dialect::postgres;
  if (name == "id") {
    return pg ? "uuid PRIMARY KEY DEFAULT gen_random_uuid()"
              : "TEXT PRIMARY KEY NOT NULL DEFAULT " + std::string(kSqliteUuid);
  }
  if (name == "uuid") return pg ? "uuid" : "TEXT";
  if (name == "text") return pg ? "text" : "TEXT";
  if (name == "int") return pg ? "bigint" : "INTEGER";
  if (name == "float") return pg ? "double precision" : "REAL";
  if (name == "numeric") return pg ? "numeric" : "NUMERIC";
  if (name == "bool") return pg ? "boolean" : "INTEGER";
  if (name == "json") {
    const std::string c = double_quoted(column_before(out));
    // For `data {json}` SQLite gets `TEXT CHECK ("data" IS NULL OR json_valid("data"))`, so NULL
    // stays allowed.
    return pg ? "jsonb" : "TEXT CHECK (" + c + " IS NULL OR json_valid(" + c + "))";
  }
  if (name == "json_unchecked") return pg ? "jsonb" : "TEXT";
  if (name == "ts") return pg ? "timestamptz(3)" : "TEXT";
  if (name == "date") return pg ? "date" : "TEXT";
  if (name == "now") return pg ? "now()" : std::string(kSqliteNow);
  if (name == "true") return pg ? "true" : "1";
  if (name == "false") return pg ? "false" : "0";
  // {upper3:code} yields a PostgreSQL regex match or, in SQLite, a length check plus a GLOB that
  // rejects any character outside A-Z.
  if (name.substr(0, 7) == "upper3:") {
    const std::string c = double_quoted(name.substr(7));
    return pg ? c + " ~ '^[A-Z]{3}$'" : "(length(" + c + ") = 3 AND " + c + " NOT GLOB '*[^A-Z]*')";
  }
  throw std::logic_error("unknown schema token {" + std::string(name) + "}");
}

}  // namespace

// The reserve adds a quarter for expansions that are longer than their tokens.
std::string expand_ddl(std::string_view schema, Dialect dialect) {
  std::string out;
  out.reserve(schema.size() + schema.size() / 4);
  std::size_t i = 0;
  while (i < schema.size()) {
    const char c = schema[i];
    if (c == '{') {
      const std::size_t close = schema.find('}', i + 1);
      // A brace opens a token only when a closing brace follows with at least one character
      // between. Those characters must all be identifier characters or colons, and the first must
      // not be a digit. Anything else, such as `{}`, `{1}` or text with spaces, is copied
      // unchanged.
      if (close != std::string_view::npos && close > i + 1) {
        const std::string_view name = schema.substr(i + 1, close - i - 1);
        bool is_token = true;
        for (char n : name) is_token = is_token && (ident_char(n) || n == ':');
        // close > i + 1 guarantees a non-empty name, so name[0] is in range.
        if (is_token && !(name[0] >= '0' && name[0] <= '9')) {
          out += token(name, dialect, out);
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

Migration migration_from_template(std::string name, std::string_view schema) {
  return Migration{std::move(name), expand_ddl(schema, Dialect::sqlite),
                   expand_ddl(schema, Dialect::postgres)};
}

std::string touch_function_sql(Dialect dialect) {
  // SQLite triggers carry their body inline, so only PostgreSQL needs a shared function; the empty
  // string adds nothing to a script.
  if (dialect == Dialect::sqlite) return "";
  // Sets updated_at only when the UPDATE left it unchanged, so an explicit new value is kept.
  return R"(CREATE OR REPLACE FUNCTION varnel_touch_updated_at() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END $$;
)";
}

std::string touch_trigger_sql(std::string_view table, Dialect dialect) {
  const std::string t(table);
  if (dialect == Dialect::postgres) {
    return "CREATE TRIGGER \"" + t + "_touch_updated_at\" BEFORE UPDATE ON \"" + t +
           "\" FOR EACH ROW EXECUTE FUNCTION varnel_touch_updated_at();\n";
  }
  // SQLite cannot assign to NEW in a trigger, so it updates the row again after the UPDATE. The
  // WHEN clause limits this to rows whose UPDATE left updated_at unchanged.
  return "CREATE TRIGGER \"" + t + "_touch_updated_at\" AFTER UPDATE ON \"" + t +
         "\" FOR EACH ROW WHEN NEW.updated_at IS OLD.updated_at BEGIN UPDATE \"" + t +
         "\" SET updated_at = " + std::string(kSqliteNow) + " WHERE rowid = NEW.rowid; END;\n";
}

}  // namespace varnel::store
