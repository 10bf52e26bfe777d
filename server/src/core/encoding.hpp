#pragma once
// Base64 (standard alphabet, padded) and base64url (no padding), hex digits, and random bytes
// from the OpenSSL generator.
#include <optional>
#include <string>
#include <string_view>

namespace varnel::core {

std::string base64_encode(std::string_view bytes);
// std::nullopt for text that is not valid padded base64.
std::optional<std::string> base64_decode(std::string_view text);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// 0–15 for a hex digit of either case, -1 for any other character.
int hex_digit_value(char c);

// `count` bytes from a cryptographically secure generator; throws std::runtime_error when the
// generator fails.
std::string random_bytes(std::size_t count);

// Compares without an early exit, so the time taken does not tell how much of a secret matched.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace varnel::core
