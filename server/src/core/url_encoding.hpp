#pragma once
// Percent-encoding of URL parts (RFC 3986). Decoding is strict everywhere: a '%' must start a
// two-digit escape, and an escaped NUL is refused, because every decoded text ends up in a path,
// an identifier, a credential or SQL parameter where a silently passed-through '%' or a NUL
// would mean something else than the sender wrote.
#include <optional>
#include <string>
#include <string_view>

namespace varnel::core {

// What a '+' stands for: itself (paths, connection strings) or a space (form-encoded query
// strings and bodies).
enum class PlusSign { literal, space };

enum class PercentDecodeError { malformed_escape, encoded_nul };

// The decoded bytes, or std::nullopt for a malformed escape or an encoded NUL; `error`, when
// given, then tells which.
std::optional<std::string> percent_decode(std::string_view text, PlusSign plus = PlusSign::literal,
                                          PercentDecodeError* error = nullptr);

// Escapes everything except the unreserved characters (letters, digits, "-._~"), so the result
// is safe in a path segment, a query value and a form field alike.
std::string percent_encode(std::string_view text);

}  // namespace varnel::core
