#include "auth/password.hpp"

#include <argon2.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/encoding.hpp"

namespace varnel::auth {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::uint32_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB
constexpr std::uint32_t kMaxTimeCost = 64;
constexpr std::uint32_t kMaxParallelism = 16;

// Reads "<name>=<digits>" at the front of `text`, advancing it.
bool read_param(std::string_view& text, std::string_view name, std::uint32_t& value) {
  if (text.substr(0, name.size() + 1) != std::string(name) + "=") return false;
  text.remove_prefix(name.size() + 1);
  const auto* begin = text.data();
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr == begin) return false;
  text.remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

bool is_b64_field(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string hash_password(std::string_view password, const PasswordParams& params) {
  const std::string salt = core::random_bytes(kSaltBytes);
  std::vector<char> encoded(argon2_encodedlen(
      params.time_cost, params.memory_kib, params.parallelism, kSaltBytes, kHashBytes, Argon2_id));
  const int rc = argon2id_hash_encoded(params.time_cost, params.memory_kib, params.parallelism,
                                       password.data(), password.size(), salt.data(), salt.size(),
                                       kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) {
    throw std::runtime_error(std::string("password hashing failed: ") + argon2_error_message(rc));
  }
  return std::string(encoded.data());
}

std::optional<PasswordParams> parse_phc(std::string_view phc) {
  std::string_view rest = phc;
  constexpr std::string_view prefix = "$argon2id$v=19$";
  if (rest.substr(0, prefix.size()) != prefix) return std::nullopt;
  rest.remove_prefix(prefix.size());
  PasswordParams p;
  if (!read_param(rest, "m", p.memory_kib) || rest.empty() || rest.front() != ',') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  if (!read_param(rest, "t", p.time_cost) || rest.empty() || rest.front() != ',') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  if (!read_param(rest, "p", p.parallelism) || rest.empty() || rest.front() != '$') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  const auto dollar = rest.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  if (!is_b64_field(rest.substr(0, dollar)) || !is_b64_field(rest.substr(dollar + 1))) {
    return std::nullopt;
  }
  if (p.time_cost < 1 || p.time_cost > kMaxTimeCost || p.parallelism < 1 ||
      p.parallelism > kMaxParallelism || p.memory_kib < 8 * p.parallelism ||
      p.memory_kib > kMaxMemoryKib) {
    return std::nullopt;
  }
  return p;
}

bool verify_password(std::string_view password, std::string_view phc) {
  if (!parse_phc(phc)) return false;
  const std::string encoded(phc);  // argon2 wants a terminated string
  // argon2id_verify compares the digests in constant time.
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool needs_rehash(std::string_view phc, const PasswordParams& current) {
  const auto params = parse_phc(phc);
  return !params || !(*params == current);
}

}  // namespace varnel::auth
