/*
 * Builds quoted SQL identifiers and escaped LIKE and regex patterns, and splits schema-qualified
 * names; each function only transforms text, and only identifier quoting refuses input.
 */
#include "providers/identifiers.hpp"

#include "providers/errors.hpp"

namespace varnel::providers {
namespace {

std::string quote_with(std::string_view name, char mark) {
  if (name.empty()) throw ProviderError(ErrorKind::invalid_request, "A name must not be empty.");
  if (name.find('\0') != std::string_view::npos) {
    throw ProviderError(ErrorKind::invalid_request, "A name must not contain a NUL character.");
  }
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back(mark);
  for (char c : name) {
    out.push_back(c);
    // Doubling the mark keeps it inside the name: a"b becomes "a""b".
    if (c == mark) out.push_back(mark);
  }
  out.push_back(mark);
  return out;
}

}  // namespace

std::string quote_pg_identifier(std::string_view name) { return quote_with(name, '"'); }

std::string quote_mysql_identifier(std::string_view name) { return quote_with(name, '`'); }

std::string contains_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // Example: 50%_off gives %50\%\_off%.
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

std::string escape_regex(std::string_view text) {
  static constexpr std::string_view special = "\\^$.|?*+()[]{}-/";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

QualifiedName split_qualified_name(std::string_view text) {
  auto dot = text.find('.');
  // A dot at the start or end, as in .x or x., is no separator: the whole text becomes the name
  // with no schema.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) {
    return {std::nullopt, std::string(text)};
  }
  return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

}  // namespace varnel::providers
