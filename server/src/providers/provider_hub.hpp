#pragma once
// The long-lived owner of everything the providers share: connection pools per kind, the
// Firebase token cache, the network policy and the time budget. One per server; thread-safe.
#include <memory>
#include <string>
#include <string_view>

#include "providers/config.hpp"
#include "providers/network_guard.hpp"
#include "providers/pool.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

class PostgresProvider;
class MysqlProvider;
class MongoProvider;
class FirebaseProvider;
class SupabaseProvider;

// Where the Firebase provider sends its requests; tests point these at a fake.
struct FirebaseEndpoints {
  std::string token_url = "https://oauth2.googleapis.com/token";
  std::string firestore_base = "https://firestore.googleapis.com/v1";
  std::string identity_base = "https://identitytoolkit.googleapis.com/v1";
};

// The Supabase platform's management API (SQL, project status); tests point it at a fake.
struct SupabaseEndpoints {
  std::string management_base = "https://api.supabase.com";
};

struct ProviderSettings {
  TimeBudget budget;
  PoolLimits pool;
  NetworkPolicy network;
  FirebaseEndpoints firebase;
  SupabaseEndpoints supabase;
};

class ProviderHub {
 public:
  explicit ProviderHub(ProviderSettings settings = {});
  ~ProviderHub();
  ProviderHub(const ProviderHub&) = delete;
  ProviderHub& operator=(const ProviderHub&) = delete;

  // `pool_key` identifies the project (its id); connections are pooled per key and settings.
  std::unique_ptr<Provider> open(const ConnectionSettings& settings, std::string_view pool_key);

  // The kind-specific operations beyond the common interface.
  std::unique_ptr<PostgresProvider> postgres(const PostgresConfig& config,
                                             std::string_view pool_key);
  std::unique_ptr<MysqlProvider> mysql(const MysqlConfig& config, std::string_view pool_key);
  std::unique_ptr<MongoProvider> mongodb(const MongoConfig& config, std::string_view pool_key);
  std::unique_ptr<FirebaseProvider> firebase(const FirebaseConfig& config);
  std::unique_ptr<SupabaseProvider> supabase(const SupabaseConfig& config);

  // Closes connections idle past the time-out (the scheduler may call it; borrows do too).
  void sweep();

  struct Stats {
    PoolStats postgres;
    PoolStats mysql;
    std::size_t mongodb_pools = 0;
  };
  Stats stats() const;

  const ProviderSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::providers
