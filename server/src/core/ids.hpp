#pragma once
// Uuids: the ids of every stored row, session and archive. Generated ids are random (version 4)
// and lower-case; checks accept any case because ids come back from clients and databases.
#include <optional>
#include <string>
#include <string_view>

namespace varnel::core {

// A random (version 4) uuid in lower-case canonical form; throws std::runtime_error when the
// random generator fails.
std::string new_uuid();

// True for the canonical form only: 8-4-4-4-12 hex digits of either case.
bool is_uuid(std::string_view text);

// The canonical lower-case form of a uuid text in any spelling PostgreSQL accepts (hyphenated,
// in braces, or hyphens between any groups of four digits, any case); std::nullopt otherwise.
std::optional<std::string> normalize_uuid(std::string_view text);

}  // namespace varnel::core
