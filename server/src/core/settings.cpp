/*
 * Builds the server's Settings from command-line flags and environment variables, then prepares
 * the data folder. Every value is checked, and anything unusable stops the start with a
 * SettingsError naming the variable or file. load_settings reads the flags and calls
 * settings_from_env with a getenv lookup, then prepare_data_dir. prepare_data_dir fills missing
 * secrets from files in the data folder, generating them when a single instance is assumed, adds
 * earlier vault keys, and writes the interface's build file. settings_from_env takes the lookup as
 * a parameter, so callers can supply their own variables. Files are written to a temporary name
 * and then renamed or linked into place.
 */
#include "core/settings.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/encoding.hpp"

namespace varnel::core {

namespace {

namespace fs = std::filesystem;

// Returns an owned string. Text that is only blanks gives "".
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Items are trimmed and empty ones skipped: "a, ,b," gives {"a", "b"}.
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string_view::npos ? text.size() : comma;
    std::string item = trim(text.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// inet_pton requires a full dotted quad, so "127.1" or "localhost" are not IPv4 here.
bool is_ipv4(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& host) {
  in6_addr a{};
  return inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

// At most five characters, all digits, so strtol never sees a sign or overflows. "65536" passes
// the first check and is refused by the second. Port 0 is accepted.
unsigned short parse_port(std::string_view text, const char* variable) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw SettingsError(std::string(variable) + ": the port must be a number from 0 to 65535");
  }
  const long port = std::strtol(std::string(text).c_str(), nullptr, 10);
  if (port > 65535) {
    throw SettingsError(std::string(variable) + ": the port must be a number from 0 to 65535");
  }
  return static_cast<unsigned short>(port);
}

// A yes/no setting; anything else stops the start rather than guessing.
bool parse_switch(const std::string& raw, const char* variable) {
  // Trimmed and lower-cased first: " Yes " gives true, and "maybe" stops the start.
  const std::string text = lower(trim(raw));
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text == "0" || text == "false" || text == "no" || text == "off") return false;
  throw SettingsError(std::string(variable) + ": true or false (also 1/0, yes/no, on/off)");
}

// "host:port" or "[v6]:port"; host an IP address or "localhost".
void parse_listen(Settings& s) {
  const std::string& text = s.listen;
  std::string host;
  std::string_view port;
  // "[::1]:54321" gives host "::1" and port "54321".
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // Refuses a missing ']', a bracketed address with nothing after it such as "[::1]", and
    // anything other than ':' after the bracket.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw SettingsError("VARNEL_LISTEN: expected [address]:port, e.g. [::1]:54321");
    }
    host = text.substr(1, close - 1);
    port = std::string_view(text).substr(close + 2);
    if (!is_ipv6(host)) throw SettingsError("VARNEL_LISTEN: '" + host + "' is not an IPv6 address");
  } else {
    // The last colon separates the port. An unbracketed IPv6 text such as "::1:80" splits into
    // "::1" and "80", then fails the IPv4 check with a hint to use brackets.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      throw SettingsError("VARNEL_LISTEN: expected address:port, e.g. 127.0.0.1:54321");
    }
    host = lower(text.substr(0, colon));
    port = std::string_view(text).substr(colon + 1);
    // Mapping localhost keeps listen_host numeric, which loopback() and the generated public URL
    // rely on.
    if (host == "localhost") host = "127.0.0.1";
    if (!is_ipv4(host)) {
      throw SettingsError("VARNEL_LISTEN: '" + host +
                          "' is not an IPv4 address (use [..] around an IPv6 address)");
    }
  }
  s.listen_host = host;
  s.listen_port = parse_port(port, "VARNEL_LISTEN");
}

// IPv6 hosts need brackets in URLs and in host:port values: "::1" becomes "[::1]".
std::string host_for_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

struct UrlParts {
  std::string scheme;
  std::string host;  // lower-case, IPv6 with brackets
  std::string port;  // empty when absent
  std::string rest;  // path, query…
};

std::optional<UrlParts> split_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(std::string(url.substr(0, sep)));
  std::string_view rest = url.substr(sep + 3);
  const auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) parts.rest = std::string(rest.substr(slash));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(std::string(authority.substr(0, close + 1)));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      parts.port = std::string(authority.substr(close + 2));
    }
  } else {
    // Without a colon, rfind gives npos, and substr(0, npos) takes the whole authority as the
    // host.
    const auto colon = authority.rfind(':');
    parts.host = lower(std::string(authority.substr(0, colon)));
    if (colon != std::string_view::npos) parts.port = std::string(authority.substr(colon + 1));
  }
  if (parts.host.empty()) return std::nullopt;
  if (!parts.port.empty() && !std::all_of(parts.port.begin(), parts.port.end(),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return parts;
}

std::string normalise_origin(const std::string& text) {
  std::string origin = text;
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  if (origin == "*") {
    throw SettingsError(
        "VARNEL_ALLOWED_ORIGINS: '*' is not accepted; list the origins of the interface, e.g. "
        "varnel://localhost");
  }
  const auto parts = split_url(origin);
  if (!parts || !parts->rest.empty()) {
    throw SettingsError("VARNEL_ALLOWED_ORIGINS: '" + text +
                        "' is not an origin of the form scheme://host[:port]");
  }
  return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
}

// An endpoint the server sends bearer tokens to: https anywhere, plain http only on loopback.
std::string service_url(const std::string& value, const char* variable) {
  std::string url = value;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const auto parts = split_url(url);
  // The loopback test compares the lower-cased host text only, so only these three spellings
  // count.
  const bool loopback =
      parts && (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]");
  if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && loopback))) {
    throw SettingsError(std::string(variable) + ": '" + value +
                        "' is not an https:// address (plain http is accepted on loopback only)");
  }
  // The returned URL keeps the case it was given, without trailing slashes.
  return url;
}

// Bytes 33 to 126 only, so spaces and control characters are refused. Empty text is refused too.
bool visible_ascii(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > 32 && c < 127; });
}

void check_vault_key(const std::string& key, const std::string& where) {
  // The key must decode to exactly 32 bytes; text that is not base64 fails the same way.
  const auto raw = base64_decode(key);
  if (!raw || raw->size() != 32) {
    throw SettingsError(where +
                        ": a vault key is the base64 form of exactly 32 random bytes "
                        "(e.g. `openssl rand -base64 32`)");
  }
}

// `where` names the variable or file the value came from.
void check_secret(const std::string& file, const std::string& value, const std::string& where) {
  // An empty value means not given: prepare_data_dir fills it later from the data folder.
  if (value.empty()) return;
  if (file == secret_files::publishable_key && !visible_ascii(value)) {
    throw SettingsError(where + ": the publishable key takes visible ASCII characters only");
  }
  if (file == secret_files::jwt_secret && value.size() < 32) {
    throw SettingsError(where + ": the JWT secret needs at least 32 characters");
  }
  // Keys that no rule names pass unchecked.
  if (file == secret_files::vault_key) check_vault_key(value, where);
}

// An unset variable and a blank one are treated alike. Values are trimmed before use.
std::optional<std::string> env_value(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  std::string t = trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

fs::path default_data_dir(const EnvLookup& env) {
  // A relative XDG_DATA_HOME is ignored, and HOME is used instead.
  if (auto xdg = env_value(env, "XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "varnel-server";
  }
  if (auto home = env_value(env, "HOME"))
    return fs::path(*home) / ".local" / "share" / "varnel-server";
  throw SettingsError("VARNEL_DATA_DIR is not set and neither XDG_DATA_HOME nor HOME is");
}

// --- secret files ---

std::string errno_text() { return std::strerror(errno); }

std::optional<std::string> read_secret_file(const fs::path& path) {
  struct stat st {};
  // lstat does not follow a symlink, so a link in place of a secret file fails the regular-file
  // check. A missing file gives nullopt; any other failure stops the start.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SettingsError("cannot read " + path.string() + ": " + errno_text());
  }
  if (!S_ISREG(st.st_mode)) throw SettingsError(path.string() + " is not a regular file");
  // Any group or other permission bit is removed before the content is read.
  if ((st.st_mode & 077) != 0) {
    spdlog::warn("settings: {} was readable by others; restricting it to its owner", path.string());
    if (chmod(path.c_str(), 0600) != 0) {
      throw SettingsError("cannot restrict " + path.string() + ": " + errno_text());
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError("cannot read " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Trimmed, so the newline write_private_file appends is not part of the secret.
  return trim(buffer.str());
}

// Writes `content` to a new temporary file (0600) and moves it into place. With `replace`
// false an existing file wins (two servers starting at once agree on one secret).
void write_private_file(const fs::path& path, const std::string& content, bool replace) {
  // The temporary name carries the process id. O_EXCL refuses an existing file and O_NOFOLLOW a
  // symlink at that name, so the content only ever goes into a freshly created 0600 file.
  const fs::path tmp = path.string() + ".tmp-" + std::to_string(getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw SettingsError("cannot create " + tmp.string() + ": " + errno_text());
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      // An interrupted write is retried. Short writes advance done until every byte is out.
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw SettingsError("cannot write " + tmp.string() + ": " + errno_text());
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // rename replaces the target in one step. link fails with EEXIST when the target exists, leaving
  // the existing file as it is.
  const int rc = replace ? ::rename(tmp.c_str(), path.c_str()) : ::link(tmp.c_str(), path.c_str());
  const int saved = errno;
  // After link, the temporary name is always removed. After rename, it is removed only on failure,
  // since on success it has become the target.
  if (!replace || rc != 0) ::unlink(tmp.c_str());
  // With replace false, EEXIST means another process wrote the file first, which is accepted.
  if (rc != 0 && !(saved == EEXIST && !replace)) {
    errno = saved;
    throw SettingsError("cannot write " + path.string() + ": " + errno_text());
  }
}

std::string generate(const std::string& file) {
  // A publishable key is "vpk_" plus 32 base64url characters from 24 bytes. The JWT secret is 64
  // characters from 48 bytes, above the 32-character minimum. The vault key is base64 of the 32
  // bytes check_vault_key requires.
  if (file == secret_files::publishable_key) return "vpk_" + base64url_encode(random_bytes(24));
  if (file == secret_files::jwt_secret) return base64url_encode(random_bytes(48));
  return base64_encode(random_bytes(32));  // vault key
}

// Shell single-quoting: each quote closes the string, adds an escaped quote and reopens it, so
// it's becomes 'it'\''s'.
std::string shell_quote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool Settings::loopback() const {
  if (listen_host == "::1") return true;
  return listen_host.rfind("127.", 0) == 0 && is_ipv4(listen_host);
}

std::vector<std::string> Settings::allowed_hosts() const {
  std::vector<std::string> hosts;
  const std::string port = std::to_string(listen_port);
  // A wildcard listen address is not a name clients send, so only the loopback names and the
  // public URL's host cover it.
  const bool wildcard = listen_host == "0.0.0.0" || listen_host == "::";
  if (!wildcard) hosts.push_back(host_for_url(listen_host) + ":" + port);
  for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) {
    hosts.push_back(std::string(name) + ":" + port);
  }
  if (auto url = split_url(public_url)) {
    const std::string default_port = url->scheme == "https" ? "443" : "80";
    // Both forms are listed, since clients may send the default port or leave it out.
    if (url->port.empty() || url->port == default_port) {
      hosts.push_back(url->host);
      hosts.push_back(url->host + ":" + default_port);
    } else {
      hosts.push_back(url->host + ":" + url->port);
    }
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

Settings settings_from_env(const EnvLookup& env) {
  Settings s;
  // When the variable is unset, s.listen keeps its initial value, which is still parsed into host
  // and port.
  if (auto v = env_value(env, "VARNEL_LISTEN")) s.listen = *v;
  parse_listen(s);

  s.data_dir = env_value(env, "VARNEL_DATA_DIR").value_or("");
  if (s.data_dir.empty()) s.data_dir = default_data_dir(env);
  // A relative folder is resolved against the working directory at start.
  if (!s.data_dir.is_absolute()) s.data_dir = fs::absolute(s.data_dir);

  s.database_url = env_value(env, "VARNEL_DATABASE_URL").value_or("");
  // A prefix test, so only these two scheme spellings pass. An empty value selects the embedded
  // store.
  if (!s.database_url.empty() && s.database_url.rfind("postgres://", 0) != 0 &&
      s.database_url.rfind("postgresql://", 0) != 0) {
    throw SettingsError(
        "VARNEL_DATABASE_URL: only postgres:// or postgresql:// addresses are supported "
        "(leave it empty for the embedded store)");
  }

  s.publishable_key = env_value(env, "VARNEL_PUBLISHABLE_KEY").value_or("");
  s.jwt_secret = env_value(env, "VARNEL_JWT_SECRET").value_or("");
  s.vault_key = env_value(env, "VARNEL_VAULT_KEY").value_or("");
  // Values from the environment are checked now; empty ones pass and are filled later from the
  // data folder.
  check_secret(secret_files::publishable_key, s.publishable_key, "VARNEL_PUBLISHABLE_KEY");
  check_secret(secret_files::jwt_secret, s.jwt_secret, "VARNEL_JWT_SECRET");
  check_secret(secret_files::vault_key, s.vault_key, "VARNEL_VAULT_KEY");
  // Each earlier vault key must be valid too. Keys from the data folder are added after these in
  // prepare_data_dir.
  if (auto old = env_value(env, "VARNEL_VAULT_OLD_KEYS")) {
    s.vault_old_keys = split_list(*old);
    for (const auto& key : s.vault_old_keys) check_vault_key(key, "VARNEL_VAULT_OLD_KEYS");
  }

  // This default applies only when the variable is unset or blank.
  const std::string origins =
      env_value(env, "VARNEL_ALLOWED_ORIGINS").value_or("varnel://localhost,http://localhost:8080");
  for (const auto& origin : split_list(origins))
    s.allowed_origins.push_back(normalise_origin(origin));

  s.smtp_url = env_value(env, "VARNEL_SMTP_URL").value_or("");
  s.smtp_from = env_value(env, "VARNEL_SMTP_FROM").value_or("");
  s.ai_url = env_value(env, "VARNEL_AI_URL").value_or("");
  s.google_client_id = env_value(env, "VARNEL_GOOGLE_CLIENT_ID").value_or("");
  s.google_client_secret = env_value(env, "VARNEL_GOOGLE_CLIENT_SECRET").value_or("");
  if (auto v = env_value(env, "VARNEL_GOOGLE_TOKEN_URL")) s.google_token_url = *v;
  if (auto v = env_value(env, "VARNEL_SUPABASE_MANAGEMENT_URL")) s.supabase_management_url = *v;
  if (auto v = env_value(env, "VARNEL_FIREBASE_TOKEN_URL"))
    s.firebase_token_url = service_url(*v, "VARNEL_FIREBASE_TOKEN_URL");
  if (auto v = env_value(env, "VARNEL_FIRESTORE_URL"))
    s.firestore_url = service_url(*v, "VARNEL_FIRESTORE_URL");
  if (auto v = env_value(env, "VARNEL_IDENTITY_TOOLKIT_URL"))
    s.identity_toolkit_url = service_url(*v, "VARNEL_IDENTITY_TOOLKIT_URL");
  // Addresses are lower-cased for comparison. The first one also becomes admin_email, or "" when
  // none is given.
  for (const auto& address : split_list(env_value(env, "VARNEL_ADMIN_EMAIL").value_or(""))) {
    s.admin_emails.push_back(lower(address));
  }
  s.admin_email = s.admin_emails.empty() ? std::string() : s.admin_emails.front();

  s.tls_cert = env_value(env, "VARNEL_TLS_CERT").value_or("");
  s.tls_key = env_value(env, "VARNEL_TLS_KEY").value_or("");
  // The certificate and key must be given together or not at all.
  if (s.tls_cert.empty() != s.tls_key.empty()) {
    throw SettingsError("VARNEL_TLS_CERT and VARNEL_TLS_KEY are set together or not at all");
  }
  // Needs listen_host parsed and TLS read: a non-loopback address without a certificate is
  // refused.
  if (!s.loopback() && !s.tls()) {
    throw SettingsError("VARNEL_LISTEN is " + s.listen +
                        ", which is not a loopback address: plain HTTP is served on loopback "
                        "only. Set VARNEL_TLS_CERT and VARNEL_TLS_KEY to serve HTTPS there, or "
                        "listen on 127.0.0.1.");
  }

  if (auto url = env_value(env, "VARNEL_PUBLIC_URL")) {
    std::string public_url = *url;
    while (!public_url.empty() && public_url.back() == '/') public_url.pop_back();
    const auto parts = split_url(public_url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || !parts->rest.empty()) {
      throw SettingsError("VARNEL_PUBLIC_URL: expected http(s)://host[:port] without a path");
    }
    s.public_url = public_url;
  } else {
    if (s.listen_host == "0.0.0.0" || s.listen_host == "::") {
      throw SettingsError("VARNEL_PUBLIC_URL is needed when listening on all addresses (" +
                          s.listen + "): it names the host clients use");
    }
    s.public_url = std::string(s.tls() ? "https://" : "http://") + host_for_url(s.listen_host) +
                   ":" + std::to_string(s.listen_port);
  }

  // Lower-cased, so "INFO" passes. The list matches the levels init_logging documents.
  s.log_level = lower(env_value(env, "VARNEL_LOG_LEVEL").value_or("info"));
  static const std::vector<std::string> levels = {"trace", "debug", "info", "warn", "error", "off"};
  if (std::find(levels.begin(), levels.end(), s.log_level) == levels.end()) {
    throw SettingsError("VARNEL_LOG_LEVEL: one of trace, debug, info, warn, error, off");
  }

  if (auto threads = env_value(env, "VARNEL_WORKER_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(threads->c_str(), &end, 10);
    // end must reach the terminator, so "8x" or "" is refused.
    if (*end != '\0' || n < 1 || n > 1024) {
      throw SettingsError("VARNEL_WORKER_THREADS: a number from 1 to 1024");
    }
    s.worker_threads = static_cast<int>(n);
  }

  if (auto timeout = env_value(env, "VARNEL_SQL_TIMEOUT")) {
    char* end = nullptr;
    const long n = std::strtol(timeout->c_str(), &end, 10);
    if (*end != '\0' || n < 1 || n > 3600) {
      throw SettingsError("VARNEL_SQL_TIMEOUT: seconds, from 1 to 3600");
    }
    s.sql_timeout_seconds = static_cast<int>(n);
  }

  if (auto hours = env_value(env, "VARNEL_HEALTH_INTERVAL_HOURS")) {
    char* end = nullptr;
    const long n = std::strtol(hours->c_str(), &end, 10);
    // 0 turns scheduled measurements off; the upper bound is 24 × 365 = 8760 hours.
    if (hours->empty() || *end != '\0' || n < 0 || n > 24 * 365) {
      throw SettingsError("VARNEL_HEALTH_INTERVAL_HOURS: hours from 0 (off) to 8760");
    }
    s.health_interval_hours = static_cast<int>(n);
  }

  // Both default to true only when listening on loopback. Explicit switches override them either
  // way.
  s.allow_loopback_targets = s.loopback();
  s.allow_private_targets = s.loopback();
  if (auto v = env_value(env, "VARNEL_ALLOW_LOOPBACK_TARGETS")) {
    s.allow_loopback_targets = parse_switch(*v, "VARNEL_ALLOW_LOOPBACK_TARGETS");
  }
  if (auto v = env_value(env, "VARNEL_ALLOW_PRIVATE_TARGETS")) {
    s.allow_private_targets = parse_switch(*v, "VARNEL_ALLOW_PRIVATE_TARGETS");
  }
  if (auto proxies = env_value(env, "VARNEL_TRUSTED_PROXIES")) {
    try {
      // The parser's message, which quotes the bad entry, is kept behind the variable name.
      s.trusted_proxies = parse_ip_networks(*proxies);
    } catch (const std::invalid_argument& e) {
      throw SettingsError(std::string("VARNEL_TRUSTED_PROXIES: ") + e.what());
    }
  }
  // Binds each variable to its field, so the three limits share one parse. A limit that is not set
  // keeps its initial value.
  const struct {
    const char* variable;
    int* value;
  } per_minute[] = {{"VARNEL_REST_READS_PER_MINUTE", &s.rest_reads_per_minute},
                    {"VARNEL_REST_WRITES_PER_MINUTE", &s.rest_writes_per_minute},
                    {"VARNEL_REST_ANON_WRITES_PER_MINUTE", &s.rest_anonymous_writes_per_minute}};
  for (const auto& limit : per_minute) {
    if (auto text = env_value(env, limit.variable)) {
      char* end = nullptr;
      const long n = std::strtol(text->c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 1'000'000) {
        throw SettingsError(std::string(limit.variable) +
                            ": requests per minute, from 1 to 1000000");
      }
      *limit.value = static_cast<int>(n);
    }
  }
  return s;
}

void prepare_data_dir(Settings& s) {
  std::error_code ec;
  // Whether the folder already existed is recorded before it is created, so a folder made just now
  // gets no warning.
  const bool existed = fs::exists(s.data_dir, ec);
  fs::create_directories(s.data_dir, ec);
  if (ec)
    throw SettingsError("cannot create the data folder " + s.data_dir.string() + ": " +
                        ec.message());
  struct stat st {};
  // stat follows symlinks, so the folder may be reached through a link, but its final target must
  // be a directory.
  if (stat(s.data_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw SettingsError(s.data_dir.string() + " is not a folder");
  }
  // Any group or other permission bit leads to a chmod to 0700.
  if ((st.st_mode & 077) != 0) {
    // A folder just made by a script is expected to be loose; one with data in it is worth a word.
    if (existed && !fs::is_empty(s.data_dir, ec)) {
      spdlog::warn("settings: restricting the data folder {} to its owner", s.data_dir.string());
    }
    if (chmod(s.data_dir.c_str(), 0700) != 0) {
      throw SettingsError("cannot restrict " + s.data_dir.string() + ": " + errno_text());
    }
  }

  // Several instances sharing one PostgreSQL store must share their secrets, so only a single-
  // instance setup (loopback or the embedded store) may invent its own.
  const bool may_generate = s.loopback() || s.database_url.empty();
  struct Slot {
    std::string* value;
    const char* file;
    const char* variable;
  };
  // Secrets are handled in this order: publishable key, JWT secret, vault key.
  const Slot slots[] = {
      {&s.publishable_key, secret_files::publishable_key, "VARNEL_PUBLISHABLE_KEY"},
      {&s.jwt_secret, secret_files::jwt_secret, "VARNEL_JWT_SECRET"},
      {&s.vault_key, secret_files::vault_key, "VARNEL_VAULT_KEY"}};
  // Recorded before the loop fills the vault key: true when the key comes from the data folder
  // rather than VARNEL_VAULT_KEY.
  s.vault_key_from_file = s.vault_key.empty();
  for (const auto& slot : slots) {
    // A value from the environment wins, and its file is not read.
    if (!slot.value->empty()) continue;
    const fs::path path = s.data_dir / slot.file;
    auto stored = read_secret_file(path);
    if (!stored || stored->empty()) {
      // Without permission to generate, a missing secret stops the start, naming both the variable
      // and the expected file.
      if (!may_generate) {
        throw SettingsError(std::string(slot.variable) + " is not set and " + path.string() +
                            " does not exist; instances sharing a database need the same secrets");
      }
      // replace is false, so if another process created the file first, its content stays, and the
      // re-read picks up whichever value won.
      write_private_file(path, generate(slot.file) + "\n", false);
      stored = read_secret_file(path);  // another process may have won the race
      spdlog::info("settings: generated {}", path.string());
    }
    // A value from a file passes the same checks as one from the environment, and an error names
    // its path.
    check_secret(slot.file, stored.value_or(""), path.string());
    *slot.value = stored.value_or("");
  }

  // One key per line. Blank lines are skipped, each key is checked, and keys already given by
  // VARNEL_VAULT_OLD_KEYS are not added twice.
  if (auto old = read_secret_file(s.data_dir / secret_files::vault_old_keys)) {
    std::string line;
    std::istringstream lines(*old);
    while (std::getline(lines, line)) {
      line = trim(line);
      if (line.empty()) continue;
      check_vault_key(line, (s.data_dir / secret_files::vault_old_keys).string());
      if (std::find(s.vault_old_keys.begin(), s.vault_old_keys.end(), line) ==
          s.vault_old_keys.end()) {
        s.vault_old_keys.push_back(line);
      }
    }
  }

  // The interface's two build settings; the key is public by design, the file private anyway.
  const std::string web_env = "VITE_BACKEND_URL=" + shell_quote(s.public_url) +
                              "\nVITE_PUBLISHABLE_KEY=" + shell_quote(s.publishable_key) + "\n";
  const fs::path web_env_path = s.data_dir / secret_files::web_env;
  // The read trims the final newline, so one is added back before comparing. An unchanged file is
  // not rewritten.
  if (read_secret_file(web_env_path).value_or("") + "\n" != web_env) {
    write_private_file(web_env_path, web_env, true);
  }
}

Settings load_settings(int argc, char** argv) {
  Command command = Command::serve;
  // Of several command flags, the last one wins. Any other argument stops the start.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      command = Command::help;
    } else if (arg == "--version") {
      command = Command::version;
    } else if (arg == "--rotate-vault-key") {
      command = Command::rotate_vault_key;
    } else {
      throw SettingsError("unknown argument '" + std::string(arg) + "' (see --help)");
    }
  }
  // Help and version skip the environment and the data folder, so they work even when the settings
  // are invalid or the folder cannot be created.
  if (command == Command::help || command == Command::version) {
    Settings s;
    s.command = command;
    return s;
  }
  // The lookup returns variables exactly as set; trimming and blank handling happen in env_value.
  Settings s = settings_from_env([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
  s.command = command;
  // Runs only after every environment check has passed, so a bad setting stops the start before
  // any file is created.
  prepare_data_dir(s);
  return s;
}

std::string help_text() {
  return R"(varnel-server — the Varnel backend (accounts, tables, server functions)

Usage: varnel-server [--help | --version | --rotate-vault-key]

  --help               show this text
  --version            print the version
  --rotate-vault-key   re-encrypt every stored secret with the current vault key, then exit
                       (see docs/security.md)

Settings (environment):
  VARNEL_LISTEN            address:port to listen on            default 127.0.0.1:54321
                           plain HTTP on loopback only; elsewhere TLS is required
  VARNEL_DATA_DIR          data folder (store, generated secrets, web.env)
                           default $XDG_DATA_HOME/varnel-server or ~/.local/share/varnel-server
  VARNEL_DATABASE_URL      postgres://… for a PostgreSQL store  default: SQLite <data_dir>/varnel.db
  VARNEL_PUBLISHABLE_KEY   the public client key (apikey)       default: generated into the data folder
  VARNEL_JWT_SECRET        signing key of access tokens (>= 32 characters)
                                                                default: generated into the data folder
  VARNEL_VAULT_KEY         base64 of 32 bytes; encrypts connection secrets
                                                                default: generated into the data folder
  VARNEL_VAULT_OLD_KEYS    comma-separated earlier vault keys, read-only during a key rotation
  VARNEL_ALLOWED_ORIGINS   comma-separated browser origins allowed to call the API
                                                                default varnel://localhost,http://localhost:8080
  VARNEL_SMTP_URL          smtp(s)://user:password@host:port for outgoing mail
                                                                default: mail is written to the log ("[mail] …")
  VARNEL_SMTP_FROM         sender address of outgoing mail
  VARNEL_AI_URL            OpenAI-compatible chat completions endpoint
                                                                default: the built-in engine
  VARNEL_PUBLIC_URL        the address clients and mail links use   default http://<VARNEL_LISTEN>
  VARNEL_GOOGLE_CLIENT_ID  OAuth client of the Google sign-in   default: Google sign-in off
  VARNEL_GOOGLE_CLIENT_SECRET  its secret (set both, or neither)
  VARNEL_GOOGLE_TOKEN_URL  Google's token endpoint              default https://oauth2.googleapis.com/token
  VARNEL_SUPABASE_MANAGEMENT_URL  Supabase management API (SQL)  default https://api.supabase.com
  VARNEL_FIREBASE_TOKEN_URL       service-account token endpoint of Firebase projects
                                  default https://oauth2.googleapis.com/token
  VARNEL_FIRESTORE_URL            Firestore REST base            default https://firestore.googleapis.com/v1
  VARNEL_IDENTITY_TOOLKIT_URL     Identity Toolkit base (Firebase auth users)
                                  default https://identitytoolkit.googleapis.com/v1
                                  these three: https, or plain http on loopback only
  VARNEL_ADMIN_EMAIL       comma-separated addresses of the administrators (confirmed
                           accounts; they see the keep-alive statistics); the first
                           receives a notice for every finished onboarding
                                                                default: none (notices logged)
  VARNEL_TLS_CERT          PEM certificate chain for HTTPS
  VARNEL_TLS_KEY           PEM private key for HTTPS
  VARNEL_LOG_LEVEL         trace, debug, info, warn, error, off default info
                           (debug logs one line per request)
  VARNEL_WORKER_THREADS    threads running request handlers      default 4 per core, at least 8
  VARNEL_SQL_TIMEOUT       seconds a statement on a user's database may run   default 30
  VARNEL_HEALTH_INTERVAL_HOURS  hours between scheduled health measurements of each project
                           (each one wakes a suspended serverless database); 0 = off   default 6
  VARNEL_ALLOW_LOOPBACK_TARGETS  may projects connect to this machine (127.0.0.0/8, ::1)
                           true or false; default true when listening on loopback, else false
  VARNEL_ALLOW_PRIVATE_TARGETS   may projects connect to private networks (10/8, 172.16/12,
                           192.168/16, 100.64/10, fc00::/7); default as above
  VARNEL_TRUSTED_PROXIES   comma-separated addresses or networks (10.0.0.0/8, fd00::/8) of
                           reverse proxies; only behind them is X-Forwarded-For read for the
                           client address                       default: none
  VARNEL_REST_READS_PER_MINUTE        table reads per caller per minute           default 1200
  VARNEL_REST_WRITES_PER_MINUTE       table writes per signed-in caller per minute  default 300
  VARNEL_REST_ANON_WRITES_PER_MINUTE  table writes per client address without a session  default 20

Secrets generated into the data folder are files of mode 0600 in a folder of mode 0700; they are
reused on later starts. Only a single-instance setup (loopback, or the embedded store) generates
them; instances sharing a PostgreSQL store need them set explicitly.
)";
}

}  // namespace varnel::core
