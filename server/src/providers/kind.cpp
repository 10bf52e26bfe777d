/*
 * Maps each Kind to its stored text and database type and back; parse_kind walks kAllKinds through
 * to_string, so a kind listed in both stays parseable without a separate table.
 */
#include "providers/kind.hpp"

namespace varnel::providers {

std::optional<Kind> parse_kind(std::string_view text) {
  for (Kind kind : kAllKinds) {
    if (to_string(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string_view to_string(Kind kind) {
  switch (kind) {
    case Kind::supabase:
      return "supabase";
    case Kind::neon:
      return "neon";
    case Kind::custom_postgres:
      return "custom_postgres";
    case Kind::firebase:
      return "firebase";
    case Kind::mongodb:
      return "mongodb";
    case Kind::mysql:
      return "mysql";
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "";
}

std::string_view db_type_of(Kind kind) {
  switch (kind) {
    case Kind::supabase:
    case Kind::neon:
    case Kind::custom_postgres:
      return "postgres";
    case Kind::firebase:
      return "firestore";
    case Kind::mongodb:
      return "mongodb";
    case Kind::mysql:
      return "mysql";
  }
  return "";
}

bool is_postgres_family(Kind kind) { return db_type_of(kind) == "postgres"; }

}  // namespace varnel::providers
