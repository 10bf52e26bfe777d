#pragma once
// Driver failures turned into short texts a person can act on. The texts never hold a password,
// a key or a whole connection string; the database's own message is kept where it helps (a SQL
// syntax error, a constraint that failed).
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace varnel::providers {

enum class ErrorKind {
  invalid_request,  // bad input from the caller (unknown order direction, bad value, …)
  not_found,        // no such table, column, collection or row
  conflict,         // the write would touch several rows, a duplicate key, …
  auth_failed,      // wrong user name or password, rejected service account
  unknown_host,     // the host name does not resolve
  refused,          // nothing listens there
  timeout,          // connect or statement took too long
  no_database,      // the named database does not exist
  tls,              // TLS required but not offered, or the certificate did not verify
  permission,       // the database refused the operation for this user
  blocked_target,   // the target address is not allowed by the network policy
  query_failed,     // the database refused a statement (syntax, constraint, type)
  unsupported,      // the operation does not exist for this kind
  busy,             // every pooled connection to this database is in use
  unavailable,      // anything else on the way to the database
};

std::string_view to_string(ErrorKind kind);

class ProviderError : public std::runtime_error {
 public:
  ProviderError(ErrorKind kind, const std::string& message, std::string detail = {},
                std::string log_note = {})
      : std::runtime_error(core::make_valid_utf8(message)),
        kind_(kind),
        detail_(core::make_valid_utf8(detail)),
        log_note_(std::move(log_note)) {}
  ErrorKind kind() const { return kind_; }
  // Extra technical text (already scrubbed), e.g. the database's DETAIL line.
  const std::string& detail() const { return detail_; }
  // The real cause when it must not be answered (why the network policy refused a target):
  // for the server's log line only.
  const std::string& log_note() const { return log_note_; }
  // The answer status a server function should use.
  int http_status() const;

 private:
  ErrorKind kind_;
  std::string detail_;
  std::string log_note_;
};

// The kind a caller outside the server is told. A target the network policy refused is told as
// a refused connection, so answers cannot map which addresses and ports exist behind us.
ErrorKind public_kind(ErrorKind kind);

// What a person reads when nothing accepted the connection to `host`, and also when the network
// policy refused that host: one text for both.
std::string connection_refused_text(std::string_view host);

// The policy's refusal of `host`, worded as connection_refused_text; `reason` goes to the log.
ProviderError policy_refusal(std::string_view host, std::string_view reason);

// Replaces every occurrence of each secret by "***", and the password part of any
// scheme://user:password@ it finds. The result is valid UTF-8 (a hostile server's stray bytes
// become U+FFFD), ready for JSON.
std::string scrub(std::string_view text, const std::vector<std::string>& secrets);

// Where the failure happened decides how an ambiguous message is read.
enum class Phase { connect, statement };

// libpq: the error message (PQerrorMessage / PQresultErrorMessage) and the SQLSTATE when the
// server sent one. `host` and `database` name the target in the texts.
ProviderError map_postgres_error(std::string_view message, std::string_view sqlstate, Phase phase,
                                 std::string_view host, std::string_view database,
                                 const std::vector<std::string>& secrets);

// libmariadb: mysql_errno / mysql_error.
ProviderError map_mysql_error(unsigned code, std::string_view message, Phase phase,
                              std::string_view host, std::string_view database,
                              const std::vector<std::string>& secrets);

// libmongoc: bson_error_t domain, code and message.
ProviderError map_mongo_error(unsigned domain, unsigned code, std::string_view message,
                              const std::vector<std::string>& secrets);

}  // namespace varnel::providers
