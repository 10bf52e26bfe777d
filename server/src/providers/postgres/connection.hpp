#pragma once
// One libpq connection: statements with bound text parameters, pipelines, time limits with
// cancellation, and the type information the answers are converted with.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/errors.hpp"
#include "providers/postgres/table_cache.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/sql_common.hpp"

namespace varnel::providers {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Time past the server-side statement time-out before the client gives up on its own.
inline constexpr std::chrono::milliseconds kClientGrace{3'000};
inline constexpr const char* kNoFile = "/nonexistent/varnel-no-file";

struct TypeInfo {
  char category = 'S';
  unsigned element = 0;
  char delimiter = ',';
  std::string name;
};

inline std::string_view cell(const PGresult* r, int row, int col) {
  return {PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))};
}

inline std::optional<std::string> opt_cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::nullopt;
  return std::string(cell(r, row, col));
}

inline std::int64_t int_cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return 0;
  return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}

inline bool bool_cell(const PGresult* r, int row, int col) {
  return !PQgetisnull(r, row, col) && PQgetvalue(r, row, col)[0] == 't';
}

// One libpq connection with the target's names (for error texts) and caches of type and table
// information read from the catalogue.
class PgConnection {
 public:
  PgConnection(PGconn* conn, std::string host, std::string database,
               std::vector<std::string> secrets)
      : conn_(conn),
        host_(std::move(host)),
        database_(std::move(database)),
        secrets_(std::move(secrets)) {}
  ~PgConnection() { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }
  bool broken() const { return broken_ || PQstatus(conn_) != CONNECTION_OK; }
  const std::string& host() const { return host_; }
  const std::string& database() const { return database_; }
  const std::vector<std::string>& secrets() const { return secrets_; }

  struct Statement {
    std::string sql;
    Params params;
  };

  // The answers of a pipeline: one result per statement, null for the statements skipped after
  // a failure; `failed` is the index of the first failing statement (its result is the error).
  struct PipelineAnswers {
    std::vector<PgResult> results;
    std::optional<std::size_t> failed;
  };

  // Several statements in one round trip (libpq pipeline mode). Every answer up to the sync
  // point is read before returning, so the connection is ready for the next use even when a
  // statement failed (its transaction is then aborted and must be rolled back).
  PipelineAnswers run_pipeline(const std::vector<Statement>& statements,
                               std::chrono::milliseconds limit) {
    drain();
    if (PQenterPipelineMode(conn_) != 1) throw lost();
    for (const auto& st : statements) {
      std::vector<const char*> values;
      for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
      if (!PQsendQueryParams(conn_, st.sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0)) {
        throw lost();
      }
    }
    if (PQpipelineSync(conn_) != 1) throw lost();
    const auto deadline = Clock::now() + limit + kClientGrace;
    PipelineAnswers answers;
    answers.results.resize(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
      while (auto r = next_result(deadline)) {
        auto status = PQresultStatus(r.get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
          if (!answers.failed) {
            answers.failed = i;
            answers.results[i] = std::move(r);
          }
        } else if (status != PGRES_PIPELINE_ABORTED) {
          answers.results[i] = std::move(r);
        }
      }
    }
    auto sync = next_result(deadline);  // PGRES_PIPELINE_SYNC
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
        PQexitPipelineMode(conn_) != 1) {
      throw lost();
    }
    return answers;
  }

  // A pipeline whose first failing statement is thrown as a ProviderError.
  std::vector<PgResult> pipeline(const std::vector<Statement>& statements,
                                 std::chrono::milliseconds limit) {
    auto answers = run_pipeline(statements, limit);
    if (answers.failed) throw error_of(answers.results[*answers.failed].get());
    return std::move(answers.results);
  }

  // Sends a statement whose answer nobody waits for (the end of a read-only transaction);
  // the next use of the connection reads it first.
  void send_and_forget(const char* sql) {
    if (PQsendQuery(conn_, sql)) {
      pending_ = true;
    } else {
      broken_ = true;
    }
  }

  // One statement with bound text parameters. Throws ProviderError on failure.
  PgResult exec(const std::string& sql, const Params& params, std::chrono::milliseconds limit) {
    drain();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0)) {
      throw lost();
    }
    return collect(limit);
  }

  // Text without parameters, possibly several statements; throws on the first error.
  void exec_simple(const std::string& sql, std::chrono::milliseconds limit) {
    drain();
    if (!PQsendQuery(conn_, sql.c_str())) throw lost();
    collect(limit);
  }

  // Sends text for run_sql; results are read with next_result().
  void send_script(const std::string& sql) {
    drain();
    if (!PQsendQuery(conn_, sql.c_str())) throw lost();
    PQsetSingleRowMode(conn_);
  }

  // The next result of a running query, waiting until `deadline`; null when the query is done.
  PgResult next_result(Clock::time_point deadline) {
    while (PQisBusy(conn_)) {
      if (!wait_readable(deadline)) {
        cancel();
        broken_ = true;
        throw ProviderError(ErrorKind::timeout,
                            "The database did not answer within the time limit.");
      }
      if (!PQconsumeInput(conn_)) throw lost();
    }
    return PgResult(PQgetResult(conn_));
  }

  ProviderError error_of(const PGresult* r) const {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
    auto mapped =
        map_postgres_error(primary ? primary : PQresultErrorMessage(r), state ? state : "",
                           Phase::statement, host_, database_, secrets_);
    return ProviderError(mapped.kind(), mapped.what(), detail ? scrub(detail, secrets_) : "");
  }

  ProviderError lost() {
    broken_ = true;
    return map_postgres_error(PQerrorMessage(conn_), "", Phase::statement, host_, database_,
                              secrets_);
  }

  void mark_broken() { broken_ = true; }

  // Leaves the connection as a new one: no open transaction, no session changes.
  bool reset_for_reuse() {
    if (broken()) return false;
    try {
      drain();
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        exec_simple("ROLLBACK", std::chrono::seconds(5));
      return true;
    } catch (const ProviderError&) {
      return false;
    }
  }

  TableCache& tables() { return tables_; }

  const TypeInfo* type(unsigned oid) const {
    auto it = types_.find(oid);
    return it == types_.end() ? nullptr : &it->second;
  }

  // Reads pg_type for the OIDs not yet known.
  void learn_types(const std::set<unsigned>& oids, std::chrono::milliseconds limit) {
    std::string list = "{";
    for (unsigned oid : oids) {
      if (types_.count(oid)) continue;
      if (list.size() > 1) list.push_back(',');
      list += std::to_string(oid);
    }
    if (list.size() == 1) return;
    list.push_back('}');
    auto r = exec(
        "SELECT oid::int8, typcategory, typelem::int8, typdelim, typname FROM pg_catalog.pg_type "
        "WHERE oid = ANY($1::oid[])",
        {list}, limit);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      TypeInfo info;
      info.category = PQgetvalue(r.get(), i, 1)[0];
      info.element = static_cast<unsigned>(int_cell(r.get(), i, 2));
      info.delimiter = PQgetvalue(r.get(), i, 3)[0];
      info.name = PQgetvalue(r.get(), i, 4);
      types_[static_cast<unsigned>(int_cell(r.get(), i, 0))] = std::move(info);
    }
  }

 private:
  PgResult collect(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit + kClientGrace;
    PgResult last;
    PgResult failed;
    while (auto r = next_result(deadline)) {
      auto status = PQresultStatus(r.get());
      if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
        if (!failed) failed = std::move(r);
      } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        broken_ = true;  // never issued by our own statements
        throw ProviderError(ErrorKind::unsupported, "COPY is not supported here.");
      } else {
        last = std::move(r);
      }
    }
    if (failed) throw error_of(failed.get());
    return last;
  }

  void drain() {
    if (!pending_) return;
    pending_ = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (auto r = next_result(deadline)) {
      if (PQresultStatus(r.get()) == PGRES_FATAL_ERROR) broken_ = true;
    }
    if (broken_) throw lost();
  }

  bool wait_readable(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{PQsocket(conn_), POLLIN, 0};
      int rc = poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  void cancel() {
    if (PGcancel* c = PQgetCancel(conn_)) {
      char buf[256];
      PQcancel(c, buf, sizeof buf);
      PQfreeCancel(c);
    }
  }

  PGconn* conn_;
  std::string host_;
  std::string database_;
  std::vector<std::string> secrets_;
  bool broken_ = false;
  bool pending_ = false;  // an answer not read yet (see send_and_forget)
  std::unordered_map<unsigned, TypeInfo> types_;
  TableCache tables_;
};

}  // namespace varnel::providers
