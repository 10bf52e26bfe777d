#include "providers/errors.hpp"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <cctype>

namespace varnel::providers {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_nocase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// libpq prefixes server messages with "ERROR:  " / "FATAL:  " and may add DETAIL/HINT lines.
std::string first_line_without_severity(std::string_view message) {
  std::string text = trim(message);
  for (std::string_view prefix : {"ERROR:  ", "FATAL:  ", "ERROR: ", "FATAL: "}) {
    auto at = text.find(prefix);
    if (at != std::string::npos) {
      text = text.substr(at + prefix.size());
      break;
    }
  }
  auto nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return trim(text);
}

std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  out.append(name);
  out.push_back('"');
  return out;
}

std::string target_name(std::string_view host) {
  return host.empty() ? std::string("the database server") : std::string(host);
}

}  // namespace

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid_request:
      return "invalid_request";
    case ErrorKind::not_found:
      return "not_found";
    case ErrorKind::conflict:
      return "conflict";
    case ErrorKind::auth_failed:
      return "auth_failed";
    case ErrorKind::unknown_host:
      return "unknown_host";
    case ErrorKind::refused:
      return "refused";
    case ErrorKind::timeout:
      return "timeout";
    case ErrorKind::no_database:
      return "no_database";
    case ErrorKind::tls:
      return "tls";
    case ErrorKind::permission:
      return "permission";
    case ErrorKind::blocked_target:
      return "blocked_target";
    case ErrorKind::query_failed:
      return "query_failed";
    case ErrorKind::unsupported:
      return "unsupported";
    case ErrorKind::busy:
      return "busy";
    case ErrorKind::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

int ProviderError::http_status() const {
  switch (kind_) {
    case ErrorKind::invalid_request:
      return 400;
    case ErrorKind::unsupported:
      return 400;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::conflict:
      return 409;
    case ErrorKind::query_failed:
      return 422;
    case ErrorKind::busy:
      return 503;
    case ErrorKind::timeout:
      return 504;
    case ErrorKind::auth_failed:
    case ErrorKind::unknown_host:
    case ErrorKind::refused:
    case ErrorKind::blocked_target:
    case ErrorKind::no_database:
    case ErrorKind::tls:
    case ErrorKind::permission:
    case ErrorKind::unavailable:
      return 502;
  }
  return 502;
}

ErrorKind public_kind(ErrorKind kind) {
  return kind == ErrorKind::blocked_target ? ErrorKind::refused : kind;
}

std::string connection_refused_text(std::string_view host) {
  return "Connection refused by " + target_name(host) +
         ": is the database running and reachable on that port?";
}

ProviderError policy_refusal(std::string_view host, std::string_view reason) {
  return {ErrorKind::blocked_target, connection_refused_text(host), {},
          "network policy refused " + std::string(host) + ": " + std::string(reason)};
}

std::string scrub(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  // Longest first, so a connection string goes before the password inside it.
  std::vector<std::string> sorted = secrets;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& secret : sorted) {
    if (secret.size() < 3) continue;  // too short to tell apart from ordinary text
    for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  // scheme://user:password@host → scheme://user:***@host
  for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at + 3)) {
    std::size_t start = at + 3;
    std::size_t end = out.find_first_of("/ \t\n\"'", start);
    std::size_t amp = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (amp == std::string::npos || amp < start) continue;
    std::size_t colon = out.find(':', start);
    if (colon == std::string::npos || colon > amp) continue;
    if (amp - colon - 1 == 3 && out.compare(colon + 1, 3, "***") == 0) continue;
    out.replace(colon + 1, amp - colon - 1, "***");
  }
  return core::make_valid_utf8(out);
}

ProviderError map_postgres_error(std::string_view message, std::string_view sqlstate, Phase phase,
                                 std::string_view host, std::string_view database,
                                 const std::vector<std::string>& secrets) {
  const std::string text = scrub(first_line_without_severity(message), secrets);
  const std::string where = target_name(host);
  const auto state = [&](std::string_view code) { return sqlstate == code; };

  if (state("28P01") || contains(message, "password authentication failed") ||
      contains(message, "no password supplied") || contains(message, "SASL authentication")) {
    return {ErrorKind::auth_failed, "Authentication failed: check the user name and password."};
  }
  if (state("3D000") || (contains(message, "database \"") && contains(message, "does not exist"))) {
    return {ErrorKind::no_database,
            "Database " + quoted(database) + " does not exist on " + where + "."};
  }
  if (contains(message, "role \"") && contains(message, "does not exist")) {
    return {ErrorKind::auth_failed, "Authentication failed: check the user name and password."};
  }
  if (contains(message, "server does not support SSL, but SSL was required")) {
    return {ErrorKind::tls,
            "TLS was required by the connection string but " + where + " does not offer it."};
  }
  if (contains(message, "no pg_hba.conf entry") && contains(message, "no encryption")) {
    return {ErrorKind::tls, "The server requires an encrypted connection: add sslmode=require."};
  }
  if (contains(message, "certificate verify failed") ||
      contains(message, "does not match host name") || contains(message, "root certificate") ||
      contains_nocase(message, "SSL error") || contains(message, "SSL SYSCALL error")) {
    return {ErrorKind::tls, "The TLS connection to " + where + " failed: " + text};
  }
  if (state("28000") || contains(message, "no pg_hba.conf entry")) {
    return {ErrorKind::permission, "The server refused this connection: " + text};
  }
  if (state("57014")) {
    return {ErrorKind::timeout, "The statement ran longer than the time limit and was cancelled."};
  }
  if (contains(message, "timeout expired") || contains(message, "Connection timed out")) {
    return {ErrorKind::timeout, "Timed out connecting to " + where + "."};
  }
  if (contains(message, "Connection refused")) {
    return {ErrorKind::refused, connection_refused_text(host)};
  }
  if (contains(message, "could not translate host name")) {
    return {ErrorKind::unknown_host,
            "Unknown host " + quoted(host) + ": the name does not resolve."};
  }
  if (contains(message, "No route to host") || contains(message, "Network is unreachable")) {
    return {ErrorKind::refused, where + " cannot be reached from this server."};
  }
  if (state("53300") || contains(message, "too many connections") ||
      contains(message, "remaining connection slots")) {
    return {ErrorKind::busy, "The database has too many connections; try again shortly."};
  }
  if (state("42501") || state("25006")) {
    return {ErrorKind::permission, "Permission denied: " + text};
  }
  if (state("42P01") || state("42703") || state("42883")) {
    return {ErrorKind::not_found, text};
  }
  if (state("23505") || state("23503") || state("23P01") || state("40001") || state("40P01")) {
    return {ErrorKind::conflict, text};
  }
  if (sqlstate.size() == 5 && (sqlstate.substr(0, 2) == "22" || sqlstate.substr(0, 2) == "23")) {
    return {ErrorKind::invalid_request, text};
  }
  if (sqlstate.size() == 5 && sqlstate.substr(0, 2) == "42") {
    return {ErrorKind::query_failed, text};
  }
  if (phase == Phase::connect) {
    return {ErrorKind::unavailable, "Could not connect to " + where + ": " + text};
  }
  if (sqlstate.empty()) {
    return {ErrorKind::unavailable, "The connection to " + where + " failed: " + text};
  }
  return {ErrorKind::query_failed, text};
}

ProviderError map_mysql_error(unsigned code, std::string_view message, Phase phase,
                              std::string_view host, std::string_view database,
                              const std::vector<std::string>& secrets) {
  const std::string text = scrub(trim(message), secrets);
  const std::string where = target_name(host);
  switch (code) {
    case 1045:  // ER_ACCESS_DENIED_ERROR
    case 4151:  // account locked
    case 1251:  // client does not support the authentication protocol
      return {ErrorKind::auth_failed, "Authentication failed: check the user name and password."};
    case 1049:  // ER_BAD_DB_ERROR
      return {ErrorKind::no_database,
              "Database " + quoted(database) + " does not exist on " + where + "."};
    case 1044:  // ER_DBACCESS_DENIED_ERROR: at login the server does not say which it is
      if (phase == Phase::connect) {
        return {ErrorKind::no_database, "Database " + quoted(database) + " does not exist on " +
                                            where + ", or this user may not open it."};
      }
      return {ErrorKind::permission, "Permission denied: " + text};
    case 1142:
    case 1143:
    case 1227:
    case 1370:
    case 1130:  // host not allowed to connect
      return {ErrorKind::permission, "Permission denied: " + text};
    case 2005:  // CR_UNKNOWN_HOST
      return {ErrorKind::unknown_host,
              "Unknown host " + quoted(host) + ": the name does not resolve."};
    case 2002:  // CR_CONNECTION_ERROR
    case 2003:  // CR_CONN_HOST_ERROR
      if (contains(message, "(110") || contains_nocase(message, "timed out") ||
          contains_nocase(message, "timeout")) {
        return {ErrorKind::timeout, "Timed out connecting to " + where + "."};
      }
      if (contains(message, "(113") || contains(message, "(101")) {
        return {ErrorKind::refused, where + " cannot be reached from this server."};
      }
      return {ErrorKind::refused, connection_refused_text(host)};
    case 2026:  // CR_SSL_CONNECTION_ERROR
    case 3159:  // insecure transport prohibited
      return {ErrorKind::tls, "The TLS connection to " + where + " failed: " + text};
    case 1969:  // ER_STATEMENT_TIMEOUT (MariaDB)
    case 3024:  // ER_QUERY_TIMEOUT (MySQL)
    case 1317:  // ER_QUERY_INTERRUPTED
      return {ErrorKind::timeout,
              "The statement ran longer than the time limit and was cancelled."};
    case 2013:  // CR_SERVER_LOST
      if (phase == Phase::connect) {
        return {ErrorKind::unavailable, "The connection to " + where + " was closed during login."};
      }
      return {ErrorKind::timeout, "The database stopped answering within the time limit."};
    case 2006:  // CR_SERVER_GONE_ERROR
      return {ErrorKind::unavailable, "The connection to " + where + " was lost."};
    case 1040:  // too many connections
    case 1203:  // max user connections
      return {ErrorKind::busy, "The database has too many connections; try again shortly."};
    case 1146:  // ER_NO_SUCH_TABLE
    case 1054:  // ER_BAD_FIELD_ERROR
      return {ErrorKind::not_found, text};
    case 1062:  // duplicate entry
    case 1451:
    case 1452:
    case 1216:
    case 1217:
    case 1213:  // deadlock
      return {ErrorKind::conflict, text};
    case 1048:
    case 1364:
    case 1366:
    case 1292:
    case 1264:
    case 1406:
    case 1265:
    case 3140:  // invalid JSON text
    case 4025:  // CHECK constraint failed
      return {ErrorKind::invalid_request, text};
    default:
      break;
  }
  if (contains(message, "restricted_auth") || contains(message, "plugin")) {
    return {ErrorKind::auth_failed,
            "The server asked for a login method this client does not allow: " + text};
  }
  if (code >= 2000 && code < 3000) {
    return {ErrorKind::unavailable, "Could not talk to " + where + ": " + text};
  }
  if (phase == Phase::connect) {
    return {ErrorKind::unavailable, "Could not connect to " + where + ": " + text};
  }
  return {ErrorKind::query_failed, text};
}

ProviderError map_mongo_error(unsigned domain, unsigned code, std::string_view message,
                              const std::vector<std::string>& secrets) {
  const std::string text = scrub(trim(message), secrets);
  if (code == 18 || (domain == MONGOC_ERROR_CLIENT && code == MONGOC_ERROR_CLIENT_AUTHENTICATE) ||
      contains(message, "Authentication failed")) {
    return {ErrorKind::auth_failed, "Authentication failed: check the user name and password."};
  }
  if (code == 13 && domain != MONGOC_ERROR_SERVER_SELECTION) {
    return {ErrorKind::permission, "Permission denied: " + text};
  }
  if (contains_nocase(message, "not authorized")) {
    return {ErrorKind::permission, "Permission denied: " + text};
  }
  if (code == MONGOC_ERROR_MAX_TIME_MS_EXPIRED && domain != MONGOC_ERROR_SERVER_SELECTION) {
    return {ErrorKind::timeout, "The operation ran longer than the time limit and was cancelled."};
  }
  if (domain == MONGOC_ERROR_STREAM && code == MONGOC_ERROR_STREAM_NAME_RESOLUTION) {
    return {ErrorKind::unknown_host,
            "Unknown host: the name in the connection string does not resolve."};
  }
  if (domain == MONGOC_ERROR_SERVER_SELECTION || domain == MONGOC_ERROR_STREAM) {
    if (contains(message, "Failed to resolve") || contains(message, "SRV") ||
        contains(message, "name resolution")) {
      return {ErrorKind::unknown_host,
              "Unknown host: the name in the connection string does not resolve."};
    }
    if (contains_nocase(message, "TLS") || contains_nocase(message, "SSL") ||
        contains_nocase(message, "certificate")) {
      return {ErrorKind::tls, "The TLS connection to the MongoDB server failed."};
    }
    if (contains_nocase(message, "connection refused") ||
        contains(message, "Failed to connect to target host")) {
      return {ErrorKind::refused,
              "Connection refused: is the MongoDB server running and reachable on that port?"};
    }
    if (contains_nocase(message, "timed out") || contains_nocase(message, "timeout") ||
        contains_nocase(message, "expired")) {
      return {ErrorKind::timeout, "Timed out connecting to the MongoDB server."};
    }
    return {ErrorKind::unavailable, "Could not reach the MongoDB server: " + text};
  }
  if (code == 26) return {ErrorKind::not_found, text};
  if (code == 48 || code == MONGOC_ERROR_DUPLICATE_KEY) return {ErrorKind::conflict, text};
  if (code == 73 || code == 2 || code == 9 || domain == MONGOC_ERROR_BSON ||
      domain == MONGOC_ERROR_COMMAND) {
    return {ErrorKind::invalid_request, text};
  }
  return {ErrorKind::query_failed, text};
}

}  // namespace varnel::providers
