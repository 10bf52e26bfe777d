/*
 * Translates between MySQL's text-form values and JSON. field_of copies a result column's metadata
 * and flags JSON columns. convert then turns each cell into a number, parsed JSON, base64 text or
 * a plain string, and type_name gives the column a readable type name. bind_for goes the other
 * way, turning a JSON value into the optional text bound as a parameter.
 */
#include "providers/mysql/values.hpp"

#include <cstring>

#include "core/encoding.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

// Byte-string types count as binary when their character set is 63, which type_name below shows as
// blob, binary or varbinary; geometry always counts as binary. BLOB and TEXT share one type code,
// so the character set is the only thing that separates them.
bool is_binary_string(const MysqlField& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return f.charsetnr == 63;
    case MYSQL_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The name is copied with its explicit length. A column is flagged as JSON when its type is JSON
// or when MariaDB marks it with the format name json, since MariaDB stores JSON as long text.
MysqlField field_of(const MYSQL_FIELD& f) {
  MysqlField out{std::string(f.name, f.name_length), f.type, f.charsetnr,
                 f.type == MYSQL_TYPE_JSON};
  MARIADB_CONST_STRING attr{};
  // The length is checked before strncmp so that a longer format name that merely starts with json
  // does not match.
  if (mariadb_field_attr(&attr, &f, MARIADB_FIELD_ATTR_FORMAT_NAME) == 0 && attr.length == 4 &&
      std::strncmp(attr.str, "json", 4) == 0) {
    out.json = true;
  }
  return out;
}

// Numeric types go through number_or_text; BIT, NULL, JSON and binary columns get their own
// handling; everything else, such as dates, enums and sets, stays text.
boost::json::value convert(const MysqlField& f, std::string_view text) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return number_or_text(text);
    case MYSQL_TYPE_BIT: {
      unsigned long long v = 0;
      // BIT arrives as big-endian bytes. For example, bytes 0x01 0x02 give (1 << 8) | 2 = 258.
      for (unsigned char c : text) v = (v << 8) | c;
      return number_or_text(std::to_string(v));
    }
    case MYSQL_TYPE_NULL:
      return nullptr;
    default:
      break;
  }
  // Text that fails to parse falls through to a plain string, so a malformed JSON cell does not
  // fail the row.
  if (f.json) {
    boost::system::error_code ec;
    auto v = boost::json::parse(text, ec);
    if (!ec) return v;
  }
  // Raw bytes are base64-encoded so the answer stays valid JSON text.
  if (is_binary_string(f)) return boost::json::string(core::base64_encode(text));
  return boost::json::string(text);
}

// The column type as a person reads it, for the fields of a run-SQL answer.
const char* type_name(const MysqlField& f) {
  // Checked before the type switch so that a MariaDB JSON column, which has a text type code,
  // reads as json rather than text.
  if (f.json) return "json";
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return "tinyint";
    case MYSQL_TYPE_SHORT:
      return "smallint";
    case MYSQL_TYPE_INT24:
      return "mediumint";
    case MYSQL_TYPE_LONG:
      return "int";
    case MYSQL_TYPE_LONGLONG:
      return "bigint";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "decimal";
    case MYSQL_TYPE_FLOAT:
      return "float";
    case MYSQL_TYPE_DOUBLE:
      return "double";
    case MYSQL_TYPE_YEAR:
      return "year";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "date";
    case MYSQL_TYPE_TIME:
      return "time";
    case MYSQL_TYPE_DATETIME:
      return "datetime";
    case MYSQL_TYPE_TIMESTAMP:
      return "timestamp";
    case MYSQL_TYPE_BIT:
      return "bit";
    case MYSQL_TYPE_JSON:
      return "json";
    case MYSQL_TYPE_ENUM:
      return "enum";
    case MYSQL_TYPE_SET:
      return "set";
    case MYSQL_TYPE_GEOMETRY:
      return "geometry";
    case MYSQL_TYPE_NULL:
      return "null";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return f.charsetnr == 63 ? "blob" : "text";
    case MYSQL_TYPE_STRING:
      return f.charsetnr == 63 ? "binary" : "char";
    default:
      // Covers VARCHAR, VAR_STRING and any type not listed above.
      return f.charsetnr == 63 ? "varbinary" : "varchar";
  }
}

// What a JSON value is bound as in MySQL: booleans as 1/0 (the text "true" is not a number
// there), objects and arrays as JSON text.
std::optional<std::string> bind_for(const boost::json::value& v) {
  // Null becomes nullopt, which the query binds as SQL NULL.
  if (v.is_null()) return std::nullopt;
  if (v.is_bool()) return v.get_bool() ? "1" : "0";
  return bind_text(v);
}

}  // namespace varnel::providers
