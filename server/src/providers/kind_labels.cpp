/*
 * Gives each Kind the product name shown to people, distinct from its lowercase stored text.
 */
#include "providers/kind_labels.hpp"

namespace varnel::providers {

std::string_view display_label(Kind kind) {
  switch (kind) {
    case Kind::supabase:
      return "Supabase";
    case Kind::neon:
      return "Neon";
    case Kind::custom_postgres:
      return "PostgreSQL";
    case Kind::firebase:
      return "Firebase";
    case Kind::mongodb:
      return "MongoDB";
    case Kind::mysql:
      return "MySQL";
  }
  // Only a value outside the enumerators reaches this generic word.
  return "database";
}

}  // namespace varnel::providers
