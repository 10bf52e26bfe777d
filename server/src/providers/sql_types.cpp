/*
 * Rewrites SQL column types between PostgreSQL and MySQL spellings using ordered
 * regular-expression tables. Each type is first lower-cased and its whitespace collapsed. A table
 * is then scanned from the top, and the first rule whose pattern matches the whole text gives the
 * answer, with its captured groups substituted. translate_column_type uses a cross-dialect table,
 * while canonical_column_type uses a same-dialect table that only respells.
 */
#include "providers/sql_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

namespace varnel::providers {
namespace {

// Lower-cases the text and collapses each run of whitespace to one space, dropping leading and
// trailing runs: "  Double   Precision " becomes "double precision".
std::string lower_trimmed(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// A rule matches the whole lower-cased type; `$1`, `$2` in the answer are the pattern's groups.
struct TypeRule {
  const char* pattern;
  const char* answer;  // nullptr: known, but no faithful equivalent
};

// Order matters: the sized numeric and varchar rules come before their bare forms, and the
// catch-all array rule comes last. "numeric(12, 4)" gives DECIMAL(12,4), a bare "varchar" gives
// TEXT and "integer[]" gives JSON.
constexpr std::array kPostgresToMysql{
    TypeRule{R"((smallint|int2))", "SMALLINT"},
    TypeRule{R"((integer|int|int4))", "INT"},
    TypeRule{R"((bigint|int8))", "BIGINT"},
    TypeRule{R"((?:numeric|decimal)\((\d+),\s*(\d+)\))", "DECIMAL($1,$2)"},
    TypeRule{R"((?:numeric|decimal)\((\d+)\))", "DECIMAL($1,0)"},
    TypeRule{R"((numeric|decimal))", "DECIMAL(10,2)"},
    TypeRule{R"((real|float4))", "FLOAT"},
    TypeRule{R"((double precision|float8))", "DOUBLE"},
    TypeRule{R"((boolean|bool))", "BOOLEAN"},
    TypeRule{R"((?:character varying|varchar)\((\d+)\))", "VARCHAR($1)"},
    TypeRule{R"((?:character|char)\((\d+)\))", "CHAR($1)"},
    TypeRule{R"((character varying|varchar|text|citext))", "TEXT"},
    TypeRule{R"((uuid))", "VARCHAR(36)"},
    TypeRule{R"((timestamp(?:\(\d\))? with time zone|timestamptz))", "DATETIME"},
    TypeRule{R"((timestamp(?:\(\d\))?(?: without time zone)?))", "DATETIME"},
    TypeRule{R"((date))", "DATE"},
    TypeRule{R"((time(?:\(\d\))?(?: without time zone)?))", "TIME"},
    TypeRule{R"((json|jsonb))", "JSON"},
    TypeRule{R"((bytea))", "LONGBLOB"},
    TypeRule{R"(.+\[\])", "JSON"},
};

// Unsigned forms move up one size because the signed target cannot hold their range: "int(10)
// unsigned" becomes bigint and "bigint unsigned" becomes numeric(20,0). "tinyint(1)" is listed
// first so it reads as boolean, and enum and set have no equivalent.
constexpr std::array kMysqlToPostgres{
    TypeRule{R"((tinyint\(1\)|boolean|bool))", "boolean"},
    TypeRule{R"((tinyint|smallint)(?:\(\d+\))?)", "smallint"},
    TypeRule{R"((tinyint|smallint)(?:\(\d+\))? unsigned)", "integer"},
    TypeRule{R"((mediumint|int|integer)(?:\(\d+\))?)", "integer"},
    TypeRule{R"((mediumint)(?:\(\d+\))? unsigned)", "integer"},
    TypeRule{R"((int|integer)(?:\(\d+\))? unsigned)", "bigint"},
    TypeRule{R"((bigint)(?:\(\d+\))?)", "bigint"},
    TypeRule{R"((bigint)(?:\(\d+\))? unsigned)", "numeric(20,0)"},
    TypeRule{R"((?:decimal|numeric)\((\d+),(\d+)\)(?: unsigned)?)", "numeric($1,$2)"},
    TypeRule{R"((float)(?: unsigned)?)", "real"},
    TypeRule{R"((double|double precision|real)(?: unsigned)?)", "double precision"},
    TypeRule{R"(varchar\((\d+)\))", "character varying($1)"},
    TypeRule{R"(char\((\d+)\))", "character($1)"},
    TypeRule{R"((tinytext|text|mediumtext|longtext))", "text"},
    TypeRule{R"((datetime|timestamp)(?:\(\d\))?)", "timestamp without time zone"},
    TypeRule{R"((date))", "date"},
    TypeRule{R"((time)(?:\(\d\))?)", "time without time zone"},
    TypeRule{R"((json))", "jsonb"},
    TypeRule{R"((tinyblob|blob|mediumblob|longblob|binary\(\d+\)|varbinary\(\d+\)))", "bytea"},
    TypeRule{R"((enum|set)\(.*\))", nullptr},
};

// Builds each regex anew on every call. It returns nullopt both for a type no rule matches and for
// a rule without an answer, so a caller cannot tell the two apart.
template <std::size_t N>
std::optional<std::string> apply_rules(const std::array<TypeRule, N>& rules,
                                       const std::string& type) {
  for (const TypeRule& rule : rules) {
    std::smatch match;
    if (!std::regex_match(type, match, std::regex(rule.pattern))) continue;
    if (rule.answer == nullptr) return std::nullopt;
    return match.format(rule.answer);
  }
  return std::nullopt;
}

// Respells MySQL types while keeping any suffix in the last group: "tinyint(1) unsigned" becomes
// "boolean unsigned", "int(11)" becomes "int", "bigint(20) unsigned" becomes "bigint unsigned" and
// "json" becomes "longtext".
constexpr std::array kMysqlSpellings{
    TypeRule{R"((tinyint\(1\)|boolean|bool)(.*))", "boolean$2"},
    TypeRule{R"((tinyint|smallint|mediumint|bigint)(?:\(\d+\))?(.*))", "$1$2"},
    TypeRule{R"((?:integer|int)(?:\(\d+\))?(.*))", "int$1"},
    TypeRule{R"((?:double precision|double|real)(.*))", "double$1"},
    TypeRule{R"((?:numeric|decimal)(.*))", "decimal$1"},
    TypeRule{R"((json|longtext)(.*))", "longtext$2"},
};

// Short PostgreSQL names become their long spellings, and a precision stays in place:
// "timestamp(3)" becomes "timestamp(3) without time zone" and "varchar(40)" becomes "character
// varying(40)".
constexpr std::array kPostgresSpellings{
    TypeRule{R"((int2))", "smallint"},
    TypeRule{R"((int|int4))", "integer"},
    TypeRule{R"((int8))", "bigint"},
    TypeRule{R"((bool))", "boolean"},
    TypeRule{R"((float4))", "real"},
    TypeRule{R"((float8))", "double precision"},
    TypeRule{R"(decimal(.*))", "numeric$1"},
    TypeRule{R"(varchar(.*))", "character varying$1"},
    TypeRule{R"(char(\(\d+\)))", "character$1"},
    TypeRule{R"(timestamptz)", "timestamp with time zone"},
    TypeRule{R"(timestamp(\(\d\))?)", "timestamp$1 without time zone"},
    TypeRule{R"(time(\(\d\))?)", "time$1 without time zone"},
};

}  // namespace

// A type that no rule respells comes back only normalised, so "TEXT" and "text" still compare
// equal.
std::string canonical_column_type(std::string_view type, SqlDialect dialect) {
  const std::string normalised = lower_trimmed(type);
  std::optional<std::string> spelled = dialect == SqlDialect::mysql
                                           ? apply_rules(kMysqlSpellings, normalised)
                                           : apply_rules(kPostgresSpellings, normalised);
  return spelled.value_or(normalised);
}

std::optional<std::string> translate_column_type(std::string_view type, SqlDialect from,
                                                 SqlDialect to) {
  // For the same dialect the text comes back untouched, not even lower-cased. Across dialects, any
  // source other than postgres is read with the MySQL table.
  if (from == to) return std::string(type);
  const std::string normalised = lower_trimmed(type);
  if (from == SqlDialect::postgres) return apply_rules(kPostgresToMysql, normalised);
  return apply_rules(kMysqlToPostgres, normalised);
}

}  // namespace varnel::providers
