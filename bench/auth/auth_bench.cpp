// Baseline: one bare HMAC-SHA-256 over a token-sized input — the least any signed-token check
// costs. The others are read against it: verify (parse + HMAC + claims), authenticate (verify +
// session cache), and, for scale, one Argon2id hash.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/password.hpp"
#include "auth/schema.hpp"
#include "auth/token.hpp"
#include "core/ids.hpp"
#include "http/rate_limiter.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"

namespace {

using namespace varnel;

// One secret shared by every benchmark here, so a token signed by the codec in one benchmark
// passes the check of the codec built in another.
const std::string kSecret = "benchmark-secret-0123456789abcdef0123";

// Each call makes new `sub` and `session_id` UUIDs, sets `iat` to the current second and `exp` to
// 3600 seconds later. A token signed from it therefore passes an expiry check made at any time
// within that hour.
boost::json::object claims() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return {{"sub", core::new_uuid()},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", "bench@example.com"},
          {"session_id", core::new_uuid()},
          {"exp", now + 3600},
          {"iat", now},
          {"app_metadata", {{"provider", "email"}, {"providers", boost::json::array{"email"}}}},
          {"user_metadata", {{"first_name", "Ada"}, {"last_name", "Lovelace"}}}};
}

void BM_Hmac_Baseline(benchmark::State& state) {
  // The timed input is everything before the token's last '.', so the bare HMAC runs over input as
  // long as a real signed token's leading part.
  const std::string token = auth::TokenCodec(kSecret).sign(claims());
  const std::string input = token.substr(0, token.rfind('.'));
  // The key object is built once, outside the loop, so only `key.sign` is timed. `BM_Hmac_OneShot`
  // times the call that takes the secret on every use.
  const auth::HmacKey key(kSecret);
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(input));
}
BENCHMARK(BM_Hmac_Baseline);

// The one-shot HMAC() call, which looks the algorithm up on every use.
void BM_Hmac_OneShot(benchmark::State& state) {
  const std::string token = auth::TokenCodec(kSecret).sign(claims());
  const std::string input = token.substr(0, token.rfind('.'));
  for (auto _ : state) benchmark::DoNotOptimize(auth::hmac_sha256(kSecret, input));
}
BENCHMARK(BM_Hmac_OneShot);

void BM_Token_Sign(benchmark::State& state) {
  auth::TokenCodec codec(kSecret);
  const auto c = claims();
  // The claims are built once, so each iteration times signing alone and not the UUID and clock
  // work of `claims()`.
  for (auto _ : state) benchmark::DoNotOptimize(codec.sign(c));
}
BENCHMARK(BM_Token_Sign);

void BM_Token_Verify(benchmark::State& state) {
  auth::TokenCodec codec(kSecret);
  const std::string token = codec.sign(claims());
  // A fresh `claims()` call is used only for the current second, taken once as a fixed
  // verification time. The check therefore judges `exp` against one instant, however long the loop
  // runs.
  const auto now = claims().at("iat").as_int64();
  for (auto _ : state) benchmark::DoNotOptimize(codec.verify(token, "authenticated", now));
}
BENCHMARK(BM_Token_Verify);

// The whole caller check the listener runs per request, session answer cached (the usual case)
// or asked from SQLite every time (cache off).
void BM_Authenticate(benchmark::State& state) {
  // The directory is named by process id, so concurrent runs get separate stores. It is deleted at
  // the end.
  const auto dir =
      std::filesystem::temp_directory_path() / ("varnel-auth-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto store = store::open_store("", dir);
    store::migrate(*store, auth::migrations());
    store::migrate(*store, store::app_migrations());
    auth::AuthConfig config;
    config.jwt_secret = kSecret;
    config.publishable_key = "pk";
    // `range(0)` comes from `Arg(5)` and `Arg(0)` below: five seconds of session caching in one
    // run, and 0 in the other.
    config.session_cache_seconds = static_cast<int>(state.range(0));
    auth::AuthService service(*store, config);
    service.record_email_proof("bench@example.com");
    http::Request signup;
    signup.body = R"({"email":"bench@example.com","password":"benchmark-pw"})";
    // The signup answer's `access_token` becomes the bearer header that every iteration
    // authenticates.
    const auto session = boost::json::parse(service.signup(signup).body).as_object();
    http::Request request;
    request.headers.emplace_back("authorization",
                                 "Bearer " + std::string(session.at("access_token").as_string()));
    for (auto _ : state) {
      auto authn = service.authenticate(request);
      // Any answer other than a user marks the run as failed. A rejected token cannot be reported
      // as a fast result.
      if (authn.state != auth::AuthService::Authn::State::user) state.SkipWithError("not a user");
      benchmark::DoNotOptimize(authn);
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Authenticate)->Arg(5)->Arg(0)->ArgName("cache_s");

void BM_RateLimiter_Allow(benchmark::State& state) {
  // A limit of a billion per hour means `allow` is not expected to refuse in any run, so the loop
  // times the limiter's bookkeeping.
  http::RateLimiter limiter(1'000'000'000, std::chrono::hours(1));
  int i = 0;
  // `i & 1023` cycles through 1024 keys. For example, i=1025 gives "client:1", so each key comes
  // back every 1024 calls.
  for (auto _ : state)
    benchmark::DoNotOptimize(limiter.allow("client:" + std::to_string(i++ & 1023)));
}
// With `Threads(2)`, each thread runs its own call of this function, and so has its own limiter
// and counter.
BENCHMARK(BM_RateLimiter_Allow)->Threads(1)->Threads(2);

void BM_Password_Hash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(auth::hash_password("benchmark-pw"));
}
// Reported in milliseconds, because one password hash is far slower than the other measurements.
BENCHMARK(BM_Password_Hash)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to a `main` that parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
