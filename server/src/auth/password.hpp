#pragma once
// Password hashing with Argon2id. Hashes are stored as PHC strings
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>"), which carry their own parameters, so the
// cost can be raised later and old hashes still verify (and get re-hashed at the next sign-in).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::auth {

struct PasswordParams {
  std::uint32_t time_cost = 2;
  std::uint32_t memory_kib = 19 * 1024;  // 19 MiB: a fraction of a second on a 2-core machine
  std::uint32_t parallelism = 1;
  bool operator==(const PasswordParams&) const = default;
};

std::string hash_password(std::string_view password, const PasswordParams& params = {});

// False for a wrong password and for a hash that is not a well-formed Argon2id PHC string.
bool verify_password(std::string_view password, std::string_view phc);

// The parameters of an Argon2id PHC string; std::nullopt when it is not one, or when its costs
// are outside what this server would ever produce (a corrupt row must not cost gigabytes).
std::optional<PasswordParams> parse_phc(std::string_view phc);

// True when `phc` was made with other parameters than `current`.
bool needs_rehash(std::string_view phc, const PasswordParams& current);

}  // namespace varnel::auth
