/*
 * Applies a list of named migrations to a store in order, skipping those already recorded in
 * schema_migrations. Names are validated first, then one session is used throughout. On PostgreSQL
 * an advisory lock held on that session serialises concurrent runners. Each migration runs in its
 * own transaction together with the insert that records it, and any error rolls that transaction
 * back before propagating.
 */
#include "store/migrations.hpp"

#include <set>
#include <stdexcept>

#include "store/values.hpp"

namespace varnel::store {
namespace {

// Any fixed number: every varnel-server process migrating the same PostgreSQL database takes
// this session lock, so two starting at once apply each migration once.
constexpr std::int64_t kMigrationLock = 7'731'402'519;

// Holds the PostgreSQL advisory lock from construction to destruction; the unlock runs on the same
// session that took the lock.
class AdvisoryLock {
 public:
  explicit AdvisoryLock(Session& session) : session_(session) {
    session_.execute("SELECT pg_advisory_lock($1)", {kMigrationLock});
  }
  ~AdvisoryLock() {
    try {
      session_.execute("SELECT pg_advisory_unlock($1)", {kMigrationLock});
    } catch (...) {
      // The lock ends with the connection anyway.
    }
  }
  AdvisoryLock(const AdvisoryLock&) = delete;
  AdvisoryLock& operator=(const AdvisoryLock&) = delete;

 private:
  Session& session_;
};

}  // namespace

int migrate(Store& store, const std::vector<Migration>& migrations) {
  std::set<std::string> names;
  for (const auto& m : migrations) {
    // Duplicate or empty names throw before anything touches the store.
    if (m.name.empty() || !names.insert(m.name).second) {
      throw std::invalid_argument("migration names must be unique and non-empty: '" + m.name + "'");
    }
  }
  const bool pg = store.dialect() == Dialect::postgres;
  auto session = store.session();
  std::unique_ptr<AdvisoryLock> lock;
  if (pg) lock = std::make_unique<AdvisoryLock>(*session);
  session->execute(pg ? "CREATE TABLE IF NOT EXISTS schema_migrations ("
                        "name text PRIMARY KEY, applied_at timestamptz(3) NOT NULL DEFAULT now())"
                      : "CREATE TABLE IF NOT EXISTS schema_migrations ("
                        "name TEXT PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL)");
  std::set<std::string> done;
  for (const auto& row : session->execute("SELECT name FROM schema_migrations").rows) {
    if (const auto* name = std::get_if<std::string>(&row[0])) done.insert(*name);
  }
  int applied = 0;
  for (const auto& m : migrations) {
    if (done.count(m.name)) continue;
    session->begin();
    try {
      // SQLite: another process may have applied it since the list was read.
      if (!session->execute("SELECT 1 FROM schema_migrations WHERE name = $1", {m.name})
               .rows.empty()) {
        session->commit();
        continue;
      }
      // SET LOCAL lasts only for this transaction and lifts the per-statement timeout, so a long
      // migration is not cut off.
      if (pg) session->execute("SET LOCAL statement_timeout = 0");
      session->execute(pg ? m.postgres_sql : m.sqlite_sql);
      // Recorded inside the same transaction, so the record commits only together with the change.
      session->execute("INSERT INTO schema_migrations (name, applied_at) VALUES ($1, $2)",
                       {m.name, now_timestamp()});
      session->commit();
      ++applied;
    } catch (const StoreError& e) {
      session->rollback();
      throw StoreError(e.code, "migration " + m.name + " failed: " + e.what(), e.details);
    } catch (...) {
      session->rollback();
      throw;
    }
  }
  return applied;
}

}  // namespace varnel::store
