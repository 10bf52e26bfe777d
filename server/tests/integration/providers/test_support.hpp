/*
 * Tests read server addresses with env, point a Postgres URL at a fixture database with pg_url,
 * and open PgAdmin or MyAdmin to create and drop that database. Each admin class owns one client
 * handle for its whole lifetime and closes it in the destructor. exec throws std::runtime_error
 * carrying the server's message and the SQL text, while value returns the first cell or "".
 * kind_of_failure runs a callable and reports the ErrorKind of the ProviderError it throws, so a
 * test can compare kinds instead of catching.
 */
#pragma once
// Fixture helpers for the provider tests: the test servers' addresses and a plain admin
// connection for creating and dropping fixture databases.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "providers/errors.hpp"

namespace varnel::providers::testing {

// An unset variable and an empty one both give nullopt, so a blank setting reads as absent.
inline std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// A fixture name of our own, so parallel runs never share a database.
inline std::string fixture_name(const char* prefix) {
  // Appends the process id to the prefix, e.g. prefix "fx_" in process 4242 gives "fx_4242"; two
  // fixtures in one process with the same prefix share the name.
  return std::string(prefix) + std::to_string(getpid());
}

// "postgres://user@host:port/db" with another database (and optionally other credentials).
inline std::string pg_url(const std::string& base, const std::string& database,
                          const std::string& userinfo = {}) {
  auto scheme_end = base.find("://") + 3;
  auto at = base.find('@', scheme_end);
  // The path slash is searched for after the '@' when there is one, so a '/' inside the userinfo
  // is not taken as the start of the path.
  auto slash = base.find('/', at == std::string::npos ? scheme_end : at);
  std::string hostport = base.substr(at == std::string::npos ? scheme_end : at + 1,
                                     slash == std::string::npos
                                         ? std::string::npos
                                         : slash - (at == std::string::npos ? scheme_end : at + 1));
  std::string user = at == std::string::npos ? "" : base.substr(scheme_end, at - scheme_end);
  return "postgres://" + (userinfo.empty() ? user : userinfo) + "@" + hostport + "/" + database;
}

class PgAdmin {
 public:
  // Connects eagerly, and a connection that is not OK throws libpq's error text.
  explicit PgAdmin(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~PgAdmin() { PQfinish(conn_); }
  // Copying is deleted because each instance owns conn_, and the destructor closes it once with
  // PQfinish.
  PgAdmin(const PgAdmin&) = delete;
  PgAdmin& operator=(const PgAdmin&) = delete;

  void exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    // Both command and row results count as success, so exec serves DDL and SELECT alike. The
    // message is copied before PQclear frees the result.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string error = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(error + " in: " + sql);
  }
  // Unlike exec, this never throws: a failed query, a non-row result or zero rows all give "". A
  // NULL cell also gives "", because PQgetvalue returns an empty string for it.
  std::string value(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string out =
        PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }

 private:
  PGconn* conn_;
};

// Root access to the MariaDB test server ("mysql://root@127.0.0.1:53306/").
class MyAdmin {
 public:
  MyAdmin(const std::string& host, unsigned port, const std::string& user,
          const std::string& database = {})
      : conn_(mysql_init(nullptr)) {
    // Forces TCP, so a host of "localhost" reaches the given port instead of a local socket.
    unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(conn_, MYSQL_OPT_PROTOCOL, &tcp);
    // Connects with an empty password and with CLIENT_MULTI_STATEMENTS, which lets exec send
    // several semicolon-separated statements in one call.
    if (!mysql_real_connect(conn_, host.c_str(), user.c_str(), "",
                            database.empty() ? nullptr : database.c_str(), port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
      throw std::runtime_error(mysql_error(conn_));
    }
  }
  ~MyAdmin() { mysql_close(conn_); }
  MyAdmin(const MyAdmin&) = delete;
  MyAdmin& operator=(const MyAdmin&) = delete;

  void exec(const std::string& sql) {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
      throw std::runtime_error(std::string(mysql_error(conn_)) + " in: " + sql);
    }
    // Every result of a multi-statement query must be drained before the connection takes another
    // query. mysql_next_result returns 0 when more results follow, -1 when done, and a positive
    // value when a later statement failed.
    for (;;) {
      if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
      int next = mysql_next_result(conn_);
      if (next > 0) throw std::runtime_error(std::string(mysql_error(conn_)) + " in: " + sql);
      if (next < 0) break;
    }
  }
  // The first cell of the first row, "" for none or NULL.
  std::string value(const std::string& sql) {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
      throw std::runtime_error(std::string(mysql_error(conn_)) + " in: " + sql);
    }
    MYSQL_RES* r = mysql_store_result(conn_);
    std::string out;
    if (r != nullptr) {
      MYSQL_ROW row = mysql_fetch_row(r);
      if (row != nullptr && row[0] != nullptr) out = row[0];
      mysql_free_result(r);
    }
    return out;
  }

 private:
  MYSQL* conn_;
};

// The kind of the ProviderError that `f` throws; a test failure when it throws none.
template <typename F>
ErrorKind kind_of_failure(F&& f) {
  // Only ProviderError is caught; any other exception propagates out of the helper.
  try {
    f();
  } catch (const ProviderError& e) {
    return e.kind();
  }
  // ADD_FAILURE already marks the test failed, and unavailable is returned only so the function
  // yields a value.
  ADD_FAILURE() << "no ProviderError";
  return ErrorKind::unavailable;
}

}  // namespace varnel::providers::testing
