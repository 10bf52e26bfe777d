#pragma once
// The backend's own store: one interface, two dialects (SQLite embedded, PostgreSQL shared).
// SQL is written with numbered placeholders `$1`, `$2`, … in both dialects (SQLite accepts `$1` as
// a named parameter); every value is bound, never spliced into the text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace varnel::store {

enum class Dialect { sqlite, postgres };

// A bound parameter or a result cell. PostgreSQL cells of types without a direct match (json,
// jsonb, timestamptz, uuid, numeric, …) arrive as their text form.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

struct Result {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  std::int64_t affected = 0;  // rows changed by INSERT/UPDATE/DELETE
};

// The store cannot be reached (server down, file not writable): answered as 503.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A statement failed. `code` is the SQLSTATE for PostgreSQL and a mapped SQLSTATE for SQLite
// ("23505" unique violation, "23503" foreign key, "23502" not null, "22P02" bad value, …).
struct StoreError : std::runtime_error {
  StoreError(std::string code_, const std::string& message)
      : std::runtime_error(message), code(std::move(code_)) {}
  StoreError(std::string code_, const std::string& message, std::string details_)
      : std::runtime_error(message), code(std::move(code_)), details(std::move(details_)) {}
  std::string code;
  std::string details;  // the server's detail line when it gave one (which key clashed, …)
};

// One connection borrowed from the store's pool; it goes back to the pool when destroyed.
class Session {
 public:
  virtual ~Session() = default;
  virtual Result execute(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual Dialect dialect() const = 0;
  virtual std::unique_ptr<Session> session() = 0;

  // One statement on a pooled connection.
  Result execute(std::string_view sql, const std::vector<Value>& params = {}) {
    return session()->execute(sql, params);
  }
};

// Runs `body(session)` inside a transaction; rolls back when it throws.
template <typename Body>
auto in_transaction(Store& store, Body&& body) {
  auto session = store.session();
  session->begin();
  try {
    if constexpr (std::is_void_v<decltype(body(*session))>) {
      body(*session);
      session->commit();
    } else {
      auto result = body(*session);
      session->commit();
      return result;
    }
  } catch (...) {
    try {
      session->rollback();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace varnel::store
