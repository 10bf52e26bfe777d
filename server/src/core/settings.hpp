#pragma once
// The server's settings: environment variables VARNEL_*, a few command-line switches, and the
// secrets kept in the data folder.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ip_address.hpp"

namespace varnel::core {

// A setting is missing or malformed; what() names the variable and the fix.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Command { serve, help, version, rotate_vault_key };

struct Settings {
  Command command = Command::serve;

  std::string listen = "127.0.0.1:54321";  // host:port; [v6]:port
  std::filesystem::path data_dir;
  std::string database_url;  // empty: SQLite in the data folder
  std::string publishable_key;
  std::string jwt_secret;
  std::string vault_key;                    // base64 of 32 bytes
  std::vector<std::string> vault_old_keys;  // read-only keys during a rotation
  bool vault_key_from_file = false;         // the key lives in <data_dir>/vault-key
  std::vector<std::string> allowed_origins;
  std::string smtp_url;
  std::string smtp_from;
  std::string ai_url;
  std::string public_url;        // how mail links reach the server, default http://<listen>
  std::string google_client_id;  // Google sign-in; off while either is empty
  std::string google_client_secret;
  std::string google_token_url = "https://oauth2.googleapis.com/token";
  // The Supabase platform's management API (SQL on Supabase projects without a connection string).
  std::string supabase_management_url = "https://api.supabase.com";
  // Google's service-account token endpoint, Firestore REST and Identity Toolkit (Firebase
  // projects). They carry access tokens: https, or http on this machine only.
  std::string firebase_token_url = "https://oauth2.googleapis.com/token";
  std::string firestore_url = "https://firestore.googleapis.com/v1";
  std::string identity_toolkit_url = "https://identitytoolkit.googleapis.com/v1";
  std::string admin_email;  // receives the new-account notices; none when empty
  // The administrators: confirmed accounts with one of these addresses (VARNEL_ADMIN_EMAIL,
  // comma-separated, lower-case); the first also receives the notices.
  std::vector<std::string> admin_emails;
  // Hours between two scheduled health measurements of a project; 0 switches them off.
  int health_interval_hours = 6;
  std::filesystem::path tls_cert;
  std::filesystem::path tls_key;
  std::string log_level = "info";
  std::size_t body_limit = 10 * 1024 * 1024;
  int worker_threads = 0;  // 0: chosen from the number of cores
  // Longest a statement on a user's database may run (console SQL, row reads and writes).
  int sql_timeout_seconds = 30;
  // May users' projects point at this machine (loopback) or the local network? A desktop
  // install talks to its own databases; a shared server must not let users reach its
  // neighbours. Unset: on when listening on loopback, off otherwise.
  bool allow_loopback_targets = true;
  bool allow_private_targets = true;
  // Reverse proxies whose X-Forwarded-For names the client (addresses and networks).
  std::vector<IpNetwork> trusted_proxies;
  // Table API requests per minute and caller (the user, or the client address when signed out).
  int rest_reads_per_minute = 1200;
  int rest_writes_per_minute = 300;
  int rest_anonymous_writes_per_minute = 20;

  // Derived from `listen`.
  std::string listen_host;  // without brackets
  unsigned short listen_port = 0;

  bool loopback() const;  // listening on a loopback address only
  bool tls() const { return !tls_cert.empty(); }
  // Lower-case "host:port" values the Host header may carry: the listen address and the loopback
  // names with the listen port, and the authority of public_url.
  std::vector<std::string> allowed_hosts() const;
};

// Reads one environment variable; std::nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Parses and checks the environment; touches no file. Secrets left empty here are filled by
// prepare_data_dir().
Settings settings_from_env(const EnvLookup& env);

// Creates the data folder (mode 0700), fills missing secrets from the key files in it or
// generates them (files mode 0600), and writes <data_dir>/web.env for the interface build.
void prepare_data_dir(Settings& settings);

// Command line + process environment + data folder. Throws SettingsError.
Settings load_settings(int argc, char** argv);

// The text of --help: every switch and variable with its default.
std::string help_text();

// File names inside the data folder.
namespace secret_files {
inline constexpr const char* publishable_key = "publishable-key";
inline constexpr const char* jwt_secret = "jwt-secret";
inline constexpr const char* vault_key = "vault-key";
inline constexpr const char* vault_old_keys = "vault-old-keys";
inline constexpr const char* web_env = "web.env";
}  // namespace secret_files

}  // namespace varnel::core
