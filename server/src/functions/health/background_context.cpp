/*
 * Turns a row read with kProjectColumns into a proxy::Project from its first six columns in order,
 * reading any non-text value as an empty string.
 */
#include "functions/health/background_context.hpp"

namespace varnel::functions::health {
namespace {

std::string text_of(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

}  // namespace

proxy::Project project_from_row(const store::Row& row) {
  return {text_of(row[0]), text_of(row[1]), text_of(row[2]),
          text_of(row[3]), text_of(row[4]), text_of(row[5])};
}

}  // namespace varnel::functions::health
