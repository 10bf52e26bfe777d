/*
 * Writes result rows as JSON text, appending everything to one string. encode_rows wraps the rows
 * in brackets, and append_row writes one object per row from a Field list whose index picks the
 * row cell. append_value spells each cell by its column's type rather than by which variant
 * alternative it holds. Embedded fields read their children from the same flat row, so an embed
 * becomes an object nested inside the parent object.
 */
#include "rest/encode.hpp"

#include "core/json_text.hpp"
#include "rest/convert.hpp"

namespace varnel::rest {
namespace {

bool is_null(const store::Value& v) { return std::holds_alternative<std::monostate>(v); }

void append_value(std::string& out, const store::Value& v, ColumnType type) {
  // A null cell is written as null whatever the column type.
  if (is_null(v)) {
    out += "null";
    return;
  }
  switch (type) {
    // Boolean columns may hold bool, integer, text or double; text other than "t", "true" or "1"
    // counts as false.
    case ColumnType::boolean:
      if (const bool* b = std::get_if<bool>(&v)) {
        out += *b ? "true" : "false";
      } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out += *i ? "true" : "false";
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        out += (*s == "t" || *s == "true" || *s == "1") ? "true" : "false";
      } else {
        out += std::get<double>(v) != 0 ? "true" : "false";
      }
      return;
    case ColumnType::integer:
    case ColumnType::floating:
    case ColumnType::numeric:
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out += std::to_string(*i);
      } else if (const double* d = std::get_if<double>(&v)) {
        core::append_json_double(out, *d);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        // numeric text from PostgreSQL; "NaN" stays a string
        if (is_json_number(*s)) {
          out += *s;
        } else {
          append_json_string(out, *s);
        }
      } else {
        // A bool in a numeric column is written as 1 or 0.
        out += std::get<bool>(v) ? "1" : "0";
      }
      return;
    case ColumnType::json:
      if (const auto* s = std::get_if<std::string>(&v)) {
        // Valid by construction: jsonb, or SQLite TEXT under a json_valid() check.
        out += *s;
        return;
      }
      // A non-string json cell falls through to the generic branch below.
      break;
    default:
      break;
  }
  // All remaining types are written as JSON strings: integer 7 in a text column becomes "7" in
  // quotes.
  if (const auto* s = std::get_if<std::string>(&v)) {
    append_json_string(out, *s);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    append_json_string(out, std::to_string(*i));
  } else if (const double* d = std::get_if<double>(&v)) {
    std::string text;
    core::append_json_double(text, *d);
    append_json_string(out, text);
  } else {
    out += std::get<bool>(v) ? "true" : "false";
  }
}

}  // namespace

void append_row(std::string& out, const store::Row& row, const std::vector<Field>& fields,
                bool strip_nulls) {
  out.push_back('{');
  bool first = true;
  for (const auto& f : fields) {
    // f.index must be a valid position in the row; operator[] does no bounds check.
    const store::Value& v = row[static_cast<std::size_t>(f.index)];
    // A stripped null drops the key entirely; first keeps the object free of a leading comma.
    if (strip_nulls && is_null(v)) continue;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, f.key);
    out.push_back(':');
    if (f.embed) {
      // The embed's own cell marks whether it matched: null writes null, otherwise its children
      // are read from this same row.
      if (is_null(v)) {
        out += "null";
      } else {
        append_row(out, row, f.children, strip_nulls);
      }
    } else {
      append_value(out, v, f.type);
    }
  }
  out.push_back('}');
}

std::string encode_rows(const std::vector<store::Row>& rows, const std::vector<Field>& fields,
                        bool strip_nulls) {
  std::string out;
  // Only a capacity guess of about 64 bytes per field per row; the output may grow past it.
  out.reserve(2 + rows.size() * 64 * (fields.size() + 1));
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out.push_back(',');
    append_row(out, rows[i], fields, strip_nulls);
  }
  out.push_back(']');
  return out;
}

}  // namespace varnel::rest
