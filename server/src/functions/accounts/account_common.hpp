#pragma once
// Small pieces shared by the account function families (e-mail codes, Google sign-in,
// onboarding, account mail, archive restore).
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "functions/registry.hpp"

namespace varnel::functions::account {

// Replaces the system clock in tests.
using Clock = std::function<std::chrono::system_clock::time_point()>;

std::int64_t now_ms(const Clock& clock);

// Text a person typed, made safe for a mail line: no control characters, at most `max_bytes`
// bytes, cut on a character boundary.
std::string clean_text(std::string_view text, std::size_t max_bytes = 200);

// The key per-client limits use: the caller's network address.
std::string client_key(const Context& context);

// The mailer of the running server; a 503 when the call has none (never in the server).
auth::Mailer& mailer_of(const Context& context);

// A signing key for one purpose, derived from the server's token secret so no key is built in
// and each purpose gets its own.
std::string derived_key(const core::Settings& settings, std::string_view purpose);

}  // namespace varnel::functions::account
