#include "providers/config.hpp"

#include <libpq-fe.h>
#include <mongoc/mongoc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "core/url_encoding.hpp"
#include "providers/errors.hpp"

namespace varnel::providers {
namespace detail {

void init_mongoc_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    mongoc_log_set_handler(nullptr, nullptr);  // the driver's own lines could quote a URI
  });
}

}  // namespace detail

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    out.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = trim(text);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

[[noreturn]] void invalid(const std::string& message) {
  throw ProviderError(ErrorKind::invalid_request, message);
}

const char* const kPostgresForm = "postgres://user:password@host:5432/database";

// libpq keywords that make it read files or credentials of this machine.
constexpr std::array<std::string_view, 14> kRefusedPgKeywords = {
    "service", "passfile",    "sslkey",        "sslcert",     "sslrootcert",
    "sslcrl",  "sslcrldir",   "sslpassword",   "requirepeer", "krbsrvname",
    "gsslib",  "replication", "gssdelegation", "sslcertmode"};

constexpr std::array<std::string_view, 15> kPassedPgKeywords = {"application_name",
                                                                "fallback_application_name",
                                                                "options",
                                                                "target_session_attrs",
                                                                "channel_binding",
                                                                "keepalives",
                                                                "keepalives_idle",
                                                                "keepalives_interval",
                                                                "keepalives_count",
                                                                "tcp_user_timeout",
                                                                "sslsni",
                                                                "sslcompression",
                                                                "ssl_min_protocol_version",
                                                                "ssl_max_protocol_version",
                                                                "load_balance_hosts"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string text_field(const boost::json::object& fields,
                       std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto it = fields.find(name);
    if (it == fields.end() || it->value().is_null()) continue;
    if (it->value().is_string()) return std::string(it->value().get_string());
    if (it->value().is_int64()) return std::to_string(it->value().get_int64());
    if (it->value().is_uint64()) return std::to_string(it->value().get_uint64());
  }
  return {};
}

TlsMode parse_tls_mode(std::string_view text) {
  std::string mode;
  for (char c : trim(text))
    mode.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::replace(mode.begin(), mode.end(), '-', '_');
  if (mode.empty() || mode == "preferred" || mode == "prefer") return TlsMode::preferred;
  if (mode == "disabled" || mode == "disable" || mode == "false") return TlsMode::disabled;
  if (mode == "required" || mode == "require" || mode == "true") return TlsMode::required;
  if (mode == "verify_ca") return TlsMode::verify_ca;
  if (mode == "verify_identity" || mode == "verify_full") return TlsMode::verify_identity;
  invalid("Unknown TLS mode \"" + std::string(text) +
          "\": use DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY.");
}

bool valid_mongo_database_name(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  return name.find_first_of("/\\. \"$*<>:|?") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace

bool is_postgres_connection_string(std::string_view text) {
  text = trim(text);
  return text.starts_with("postgres://") || text.starts_with("postgresql://");
}

PostgresConfig parse_postgres_url(std::string_view connection_string) {
  const std::string text(trim(connection_string));
  if (text.empty()) invalid("A connection string is required.");
  if (text.find('\0') != std::string::npos) invalid("The connection string contains a NUL byte.");
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(text.c_str(), &error), &PQconninfoFree);
  if (error != nullptr) PQfreemem(error);  // may quote the text, so it is never shown
  if (!options) {
    invalid(std::string("The connection string could not be read; its form is ") + kPostgresForm +
            ".");
  }
  PostgresConfig config;
  std::string hosts;
  std::string hostaddrs;
  std::string ports;
  for (auto* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string_view key = o->keyword;
    const std::string value = o->val;
    if (one_of(kRefusedPgKeywords, key)) {
      invalid("The connection string parameter \"" + std::string(key) +
              "\" is not supported: it would read files on the Varnel server.");
    }
    if (key == "host") {
      hosts = value;
    } else if (key == "hostaddr") {
      hostaddrs = value;
    } else if (key == "port") {
      ports = value;
    } else if (key == "user") {
      config.user = value;
    } else if (key == "password") {
      config.password = value;
    } else if (key == "dbname") {
      config.database = value;
    } else if (key == "sslmode") {
      static constexpr std::array<std::string_view, 6> modes = {
          "disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
      if (!one_of(modes, value)) {
        invalid("Unknown sslmode \"" + value +
                "\": use disable, allow, prefer, require, verify-ca or verify-full.");
      }
      config.sslmode = value;
    } else if (one_of(kPassedPgKeywords, key)) {
      config.extra.emplace_back(std::string(key), value);
    }
    // connect_timeout, client_encoding, gssencmode: the server sets its own.
  }
  if (!hostaddrs.empty()) {
    if (!hosts.empty()) invalid("Give either host or hostaddr in the connection string, not both.");
    hosts = hostaddrs;
  }
  if (hosts.empty())
    invalid(std::string("The connection string names no host; its form is ") + kPostgresForm + ".");
  const auto host_list = split(hosts, ',');
  const auto port_list = ports.empty() ? std::vector<std::string>{} : split(ports, ',');
  if (port_list.size() > 1 && port_list.size() != host_list.size()) {
    invalid("The connection string has a different number of hosts and ports.");
  }
  for (std::size_t i = 0; i < host_list.size(); ++i) {
    PostgresConfig::Host host;
    host.name = std::string(trim(host_list[i]));
    if (host.name.empty()) invalid("The connection string has an empty host name.");
    if (host.name.front() == '/' || host.name.front() == '@') {
      invalid("Unix socket paths are not supported: give a host name or address.");
    }
    if (!port_list.empty()) {
      const std::string& p = port_list.size() == 1 ? port_list[0] : port_list[i];
      auto port = p.empty() ? std::optional<std::uint16_t>(5432) : parse_port(p);
      if (!port) invalid("The port in the connection string is not a number from 1 to 65535.");
      host.port = *port;
    }
    config.hosts.push_back(std::move(host));
  }
  return config;
}

MysqlConfig parse_mysql_url(std::string_view url_text) {
  std::string_view url = trim(url_text);
  std::string_view rest;
  if (starts_with_nocase(url, "mysql://")) {
    rest = url.substr(8);
  } else if (starts_with_nocase(url, "mariadb://")) {
    rest = url.substr(10);
  } else {
    invalid("A MySQL address begins with mysql:// or mariadb://.");
  }
  MysqlConfig config;
  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view path;
  auto at = rest.rfind('@');
  auto slash = rest.find('/', at == std::string_view::npos ? 0 : at);
  if (slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  std::string_view hostport = rest;
  if (at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    hostport = rest.substr(at + 1);
    auto colon = userinfo.find(':');
    auto user = core::percent_decode(userinfo.substr(0, colon));
    auto password = colon == std::string_view::npos
                        ? std::optional<std::string>("")
                        : core::percent_decode(userinfo.substr(colon + 1));
    if (!user || !password) invalid("The user name or password in the MySQL address is malformed.");
    config.user = *user;
    config.password = *password;
  }
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos)
      invalid("The MySQL address has an unclosed [ in its host.");
    config.host = std::string(hostport.substr(1, close - 1));
    hostport = hostport.substr(close + 1);
    if (!hostport.empty()) {
      if (hostport.front() != ':') invalid("The MySQL address has text after its host.");
      auto port = parse_port(hostport.substr(1));
      if (!port) invalid("The MySQL port must be a number from 1 to 65535.");
      config.port = *port;
    }
  } else {
    auto colon = hostport.rfind(':');
    config.host = std::string(hostport.substr(0, colon));
    if (colon != std::string_view::npos) {
      auto port = parse_port(hostport.substr(colon + 1));
      if (!port) invalid("The MySQL port must be a number from 1 to 65535.");
      config.port = *port;
    }
  }
  if (config.host.empty()) invalid("The MySQL address names no host.");
  auto database = core::percent_decode(path);
  if (!database) invalid("The database name in the MySQL address is malformed.");
  config.database = *database;
  for (const auto& pair : split(query, '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string key = pair.substr(0, eq);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (key == "ssl-mode" || key == "ssl_mode" || key == "sslmode" || key == "tls") {
      config.tls = parse_tls_mode(pair.substr(eq + 1));
    }
  }
  return config;
}

MysqlConfig mysql_config_from_fields(const boost::json::object& fields) {
  MysqlConfig config;
  config.host = std::string(trim(text_field(fields, {"mysql_host", "host"})));
  config.user = text_field(fields, {"mysql_user", "user"});
  config.password = text_field(fields, {"mysql_password", "password"});
  config.database = std::string(trim(text_field(fields, {"mysql_database", "database"})));
  const std::string port = text_field(fields, {"mysql_port", "port"});
  if (!trim(port).empty()) {
    auto parsed = parse_port(port);
    if (!parsed) invalid("The MySQL port must be a number from 1 to 65535.");
    config.port = *parsed;
  }
  config.tls = parse_tls_mode(text_field(fields, {"mysql_ssl_mode", "ssl_mode"}));
  if (config.host.empty()) invalid("A MySQL host is required.");
  if (config.user.empty()) invalid("A MySQL user is required.");
  return config;
}

std::optional<std::string> mongo_database_from_uri(std::string_view uri) {
  uri = trim(uri);
  std::string_view rest;
  if (uri.starts_with("mongodb+srv://")) {
    rest = uri.substr(14);
  } else if (uri.starts_with("mongodb://")) {
    rest = uri.substr(10);
  } else {
    return std::nullopt;
  }
  // The path starts at the first "/" after the host list; a "?" or "#" before it means none.
  auto slash = rest.find('/');
  auto stop = rest.find_first_of("?#");
  if (slash == std::string_view::npos || (stop != std::string_view::npos && stop < slash)) {
    return std::nullopt;
  }
  std::string_view path = rest.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  auto decoded = core::percent_decode(path);
  if (!decoded || decoded->empty()) return std::nullopt;
  return decoded;
}

MongoConfig parse_mongo_config(std::string_view uri_text, std::string_view database,
                               std::string_view fallback) {
  detail::init_mongoc_once();
  const std::string uri(trim(uri_text));
  if (uri.empty()) invalid("MongoDB URI is required");
  if (!uri.starts_with("mongodb://") && !uri.starts_with("mongodb+srv://")) {
    invalid("MongoDB URI must start with mongodb:// or mongodb+srv://");
  }
  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, decltype(&mongoc_uri_destroy)> parsed(
      mongoc_uri_new_with_error(uri.c_str(), &error), &mongoc_uri_destroy);
  if (!parsed) {
    std::vector<std::string> secrets = {uri};
    invalid("The MongoDB connection string is not valid: " + scrub(error.message, secrets));
  }
  MongoConfig config;
  config.uri = uri;
  config.tls = mongoc_uri_get_tls(parsed.get());
  if (const char* srv = mongoc_uri_get_srv_hostname(parsed.get())) {
    config.srv = true;
    config.hosts.emplace_back(srv, 0);
  }
  for (const auto* h = mongoc_uri_get_hosts(parsed.get()); h != nullptr; h = h->next) {
    config.hosts.emplace_back(h->host, h->port);
  }
  std::string chosen(trim(database));
  if (chosen.empty()) chosen = mongo_database_from_uri(uri).value_or("");
  if (chosen.empty()) chosen = std::string(fallback);
  if (chosen.empty()) {
    invalid(
        "Could not detect a database name. Please include a database in your connection "
        "string (e.g. mongodb+srv://...cluster/myDatabase) or select one after fetching.");
  }
  if (!valid_mongo_database_name(chosen)) {
    invalid("\"" + chosen + "\" is not a valid MongoDB database name.");
  }
  config.database = chosen;
  return config;
}

ServiceAccount parse_service_account(const boost::json::value& value) {
  boost::json::value parsed;
  const boost::json::object* object = nullptr;
  if (value.is_string()) {
    boost::system::error_code ec;
    parsed = boost::json::parse(value.get_string(), ec);
    if (ec) invalid("Invalid JSON format");
    object = parsed.if_object();
  } else {
    object = value.if_object();
  }
  if (object == nullptr) invalid("Invalid JSON format");
  ServiceAccount account;
  account.project_id = text_field(*object, {"project_id"});
  account.client_email = text_field(*object, {"client_email"});
  account.private_key = text_field(*object, {"private_key"});
  account.private_key_id = text_field(*object, {"private_key_id"});
  if (account.project_id.empty() || account.client_email.empty() || account.private_key.empty()) {
    invalid("Missing required fields: project_id, client_email, or private_key");
  }
  if (account.private_key.find("-----BEGIN") == std::string::npos) {
    invalid("The service account's private_key is not a PEM key.");
  }
  return account;
}

namespace {

// A key goes into an HTTP header: anything outside printable ASCII could split it.
std::string header_safe_key(const boost::json::object& fields, std::string_view name,
                            std::string_view label, bool required) {
  const std::string key(trim(text_field(fields, {name})));
  if (key.empty() && required) invalid(std::string(label) + " is required for a Supabase project.");
  for (char c : key) {
    if (c < 0x21 || c > 0x7e) invalid(std::string(label) + " holds characters a key cannot have.");
  }
  return key;
}

}  // namespace

SupabaseConfig supabase_config_from_fields(const boost::json::object& fields,
                                           bool require_service_key) {
  static constexpr const char* kForm = "https://<project-ref>.supabase.co";
  std::string url(trim(text_field(fields, {"supabase_url"})));
  if (url.empty()) invalid("The Supabase project URL is required.");
  while (!url.empty() && url.back() == '/') url.pop_back();
  std::string lower;
  for (char c : url)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::size_t rest = 0;
  if (lower.rfind("https://", 0) == 0) {
    rest = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    rest = 7;
  } else {
    invalid(std::string("The Supabase project URL must look like ") + kForm + ".");
  }
  const std::string authority = lower.substr(rest);
  if (authority.empty() || authority.find_first_of("/?#@\\ \t") != std::string::npos) {
    invalid(std::string("The Supabase project URL must be the bare project address, like ") +
            kForm + ".");
  }
  std::string host = authority;
  if (host.front() != '[') {
    if (auto colon = host.rfind(':'); colon != std::string::npos) {
      const std::string port = host.substr(colon + 1);
      if (port.empty() || port.size() > 5 ||
          !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(port) < 1 || std::stoi(port) > 65535) {
        invalid("The port in the Supabase project URL is not a number from 1 to 65535.");
      }
      host = host.substr(0, colon);
    }
  }
  if (host.empty())
    invalid(std::string("The Supabase project URL names no host, like ") + kForm + ".");
  SupabaseConfig config;
  config.url = lower.substr(0, rest) + authority;
  config.project_ref = host.substr(0, host.find('.'));
  config.service_key =
      header_safe_key(fields, "service_role_key", "The service role key", require_service_key);
  config.management_token =
      header_safe_key(fields, "management_api_key", "The management API token", false);
  return config;
}

ConnectionSettings settings_from_credentials(std::string_view db_provider,
                                             const boost::json::object& credentials) {
  const std::optional<Kind> kind = parse_kind(db_provider);
  if (!kind) invalid("Unknown provider kind \"" + std::string(db_provider) + "\".");
  switch (*kind) {
    case Kind::supabase:
    case Kind::neon:
    case Kind::custom_postgres: {
      const std::string text = text_field(credentials, {"connection_string"});
      if (trim(text).empty()) {
        if (*kind == Kind::supabase) return supabase_config_from_fields(credentials);
        invalid("Connection string is required for Neon / Custom Postgres");
      }
      if (!is_postgres_connection_string(text)) {
        invalid("Connection string must start with postgres:// or postgresql://");
      }
      return parse_postgres_url(text);
    }
    case Kind::mysql:
      return mysql_config_from_fields(credentials);
    case Kind::mongodb:
      return parse_mongo_config(text_field(credentials, {"mongodb_uri"}),
                                text_field(credentials, {"mongodb_database"}));
    case Kind::firebase: {
      auto it = credentials.find("firebase_service_account");
      if (it == credentials.end() || it->value().is_null()) {
        invalid("Please paste a valid Firebase service account JSON");
      }
      FirebaseConfig config;
      config.account = parse_service_account(it->value());
      config.project_id = text_field(credentials, {"firebase_project_id"});
      if (config.project_id.empty()) config.project_id = config.account.project_id;
      config.database_id = text_field(credentials, {"firebase_database_id"});
      if (config.database_id.empty()) config.database_id = "(default)";
      return config;
    }
  }
  invalid("Unknown provider kind \"" + std::string(db_provider) + "\".");
}

Engine engine_of(const ConnectionSettings& settings) {
  switch (settings.index()) {
    case 0:
      return Engine::postgres;
    case 1:
      return Engine::mysql;
    case 2:
      return Engine::mongodb;
    case 3:
      return Engine::firebase;
    default:
      return Engine::postgres;  // Supabase: a PostgreSQL database behind the platform APIs
  }
}

std::string fingerprint(const ConnectionSettings& settings) {
  boost::json::object o;
  if (auto* pg = std::get_if<PostgresConfig>(&settings)) {
    boost::json::array hosts;
    for (const auto& h : pg->hosts) hosts.emplace_back(boost::json::array{h.name.c_str(), h.port});
    boost::json::array extra;
    for (const auto& [k, v] : pg->extra)
      extra.emplace_back(boost::json::array{k.c_str(), v.c_str()});
    o = {{"kind", "postgres"}, {"hosts", hosts},     {"user", pg->user}, {"password", pg->password},
         {"db", pg->database}, {"ssl", pg->sslmode}, {"extra", extra}};
  } else if (auto* my = std::get_if<MysqlConfig>(&settings)) {
    o = {{"kind", "mysql"},
         {"host", my->host},
         {"port", my->port},
         {"user", my->user},
         {"password", my->password},
         {"db", my->database},
         {"tls", static_cast<int>(my->tls)}};
  } else if (auto* mongo = std::get_if<MongoConfig>(&settings)) {
    o = {{"kind", "mongodb"}, {"uri", mongo->uri}, {"db", mongo->database}};
  } else if (auto* fb = std::get_if<FirebaseConfig>(&settings)) {
    o = {{"kind", "firebase"},
         {"email", fb->account.client_email},
         {"key", fb->account.private_key},
         {"project", fb->project_id},
         {"db", fb->database_id}};
  } else if (auto* sb = std::get_if<SupabaseConfig>(&settings)) {
    o = {{"kind", "supabase"},
         {"url", sb->url},
         {"key", sb->service_key},
         {"token", sb->management_token}};
  }
  return sha256_hex(boost::json::serialize(o));
}

}  // namespace varnel::providers
