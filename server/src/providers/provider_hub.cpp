/*
 * Builds a provider for each connection kind from one set of settings, handing it the shared state
 * it needs. open dispatches on the alternative held in ConnectionSettings. The PostgreSQL, MySQL
 * and MongoDB providers get a reference to a pool owned here plus the caller's pool_key; Supabase
 * and Firebase get no key. sweep and stats reach only those three pools.
 */
#include "providers/provider_hub.hpp"

#include "providers/firebase_provider.hpp"
#include "providers/mongodb_provider.hpp"
#include "providers/mysql_provider.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::providers {

// Members initialise in declaration order, so settings is built first and the pools and Firebase
// state then read their limits from it; declaring settings below them would hand them an
// unconstructed object.
struct ProviderHub::Impl {
  ProviderSettings settings;
  PgPool postgres;
  MysqlPool mysql;
  MongoPools mongodb;
  FirebaseShared firebase;

  explicit Impl(ProviderSettings s)
      : settings(std::move(s)),
        postgres(settings.pool),
        mysql(settings.pool),
        mongodb(settings.pool),
        firebase(settings.firebase, settings.budget, settings.pool) {}
};

ProviderHub::ProviderHub(ProviderSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

ProviderHub::~ProviderHub() = default;

// Anything that is not one of the first four alternatives is taken as FirebaseConfig; std::get
// throws bad_variant_access if the variant holds anything else.
std::unique_ptr<Provider> ProviderHub::open(const ConnectionSettings& settings,
                                            std::string_view pool_key) {
  if (auto* pg = std::get_if<PostgresConfig>(&settings)) return postgres(*pg, pool_key);
  if (auto* my = std::get_if<MysqlConfig>(&settings)) return mysql(*my, pool_key);
  if (auto* mongo = std::get_if<MongoConfig>(&settings)) return mongodb(*mongo, pool_key);
  if (auto* sb = std::get_if<SupabaseConfig>(&settings)) return supabase(*sb);
  return firebase(std::get<FirebaseConfig>(settings));
}

// Each call makes a new provider object; the network policy and budget are passed by value, the
// pool by reference.
std::unique_ptr<PostgresProvider> ProviderHub::postgres(const PostgresConfig& config,
                                                        std::string_view pool_key) {
  return std::make_unique<PostgresProvider>(config, impl_->postgres, std::string(pool_key),
                                            impl_->settings.network, impl_->settings.budget);
}

std::unique_ptr<MysqlProvider> ProviderHub::mysql(const MysqlConfig& config,
                                                  std::string_view pool_key) {
  return std::make_unique<MysqlProvider>(config, impl_->mysql, std::string(pool_key),
                                         impl_->settings.network, impl_->settings.budget);
}

std::unique_ptr<MongoProvider> ProviderHub::mongodb(const MongoConfig& config,
                                                    std::string_view pool_key) {
  return std::make_unique<MongoProvider>(config, impl_->mongodb, std::string(pool_key),
                                         impl_->settings.network, impl_->settings.budget);
}

std::unique_ptr<FirebaseProvider> ProviderHub::firebase(const FirebaseConfig& config) {
  return std::make_unique<FirebaseProvider>(config, impl_->firebase);
}

// Supabase gets the management endpoints instead of a pool, and no pool key.
std::unique_ptr<SupabaseProvider> ProviderHub::supabase(const SupabaseConfig& config) {
  return std::make_unique<SupabaseProvider>(config, impl_->settings.supabase,
                                            impl_->settings.network, impl_->settings.budget);
}

// The Firebase shared state is not swept here.
void ProviderHub::sweep() {
  impl_->postgres.sweep();
  impl_->mysql.sweep();
  impl_->mongodb.sweep();
}

ProviderHub::Stats ProviderHub::stats() const {
  // MongoDB reports only how many pools it holds, not PoolStats.
  return {impl_->postgres.stats(), impl_->mysql.stats(), impl_->mongodb.size()};
}

const ProviderSettings& ProviderHub::settings() const { return impl_->settings; }

}  // namespace varnel::providers
