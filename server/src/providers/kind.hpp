#pragma once
// The kinds of project a person can add. Each kind's text is the value stored in the projects
// table's `db_provider` column and sent by the add-project wizard; it never changes.
//
// Code that must treat every kind switches over `Kind` without a `default:`, so a new kind is
// a compile error (-Wswitch) wherever it still needs handling.
#include <array>
#include <optional>
#include <string_view>

namespace varnel::providers {

enum class Kind { supabase, neon, custom_postgres, firebase, mongodb, mysql };

inline constexpr std::array<Kind, 6> kAllKinds = {
    Kind::supabase, Kind::neon, Kind::custom_postgres, Kind::firebase, Kind::mongodb, Kind::mysql};

// Exact match on the stored text ("neon" → Kind::neon); anything else is none.
std::optional<Kind> parse_kind(std::string_view text);
std::string_view to_string(Kind kind);

// The stored `db_type` that belongs to the kind: postgres, firestore, mongodb or mysql.
std::string_view db_type_of(Kind kind);

// Kinds whose data lives in PostgreSQL (Supabase also when reached through its platform APIs).
bool is_postgres_family(Kind kind);

}  // namespace varnel::providers
