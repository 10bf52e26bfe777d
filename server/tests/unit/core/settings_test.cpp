#include "core/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace varnel::core {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  TempDir() {
    path_ =
        fs::temp_directory_path() / ("varnel-settings-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Settings, DefaultsFollowHome) {
  const Settings s = settings_from_env(env_of({{"HOME", "/home/ada"}}));
  EXPECT_EQ(s.listen, "127.0.0.1:54321");
  EXPECT_EQ(s.listen_host, "127.0.0.1");
  EXPECT_EQ(s.listen_port, 54321);
  EXPECT_TRUE(s.loopback());
  EXPECT_EQ(s.data_dir, fs::path("/home/ada/.local/share/varnel-server"));
  EXPECT_EQ(s.public_url, "http://127.0.0.1:54321");
  EXPECT_THAT(s.allowed_origins,
              testing::ElementsAre("varnel://localhost", "http://localhost:8080"));
  EXPECT_EQ(s.log_level, "info");
  EXPECT_TRUE(s.database_url.empty());

  const Settings xdg =
      settings_from_env(env_of({{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/xdg"}}));
  EXPECT_EQ(xdg.data_dir, fs::path("/xdg/varnel-server"));
}

TEST(Settings, ListenAddressForms) {
  struct Case {
    std::string listen;
    std::string host;
    int port;  // -1: refused
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8000", "127.0.0.1", 8000, true},
      {"localhost:9", "127.0.0.1", 9, true},
      {"127.8.9.10:1", "127.8.9.10", 1, true},
      {"[::1]:54321", "::1", 54321, true},
      {"127.0.0.1:0", "127.0.0.1", 0, true},
      {"127.0.0.1", "", -1, false},
      {"127.0.0.1:65536", "", -1, false},
      {"127.0.0.1:http", "", -1, false},
      {"example.com:80", "", -1, false},
      {"[::1]54321", "", -1, false},
      {"::1:54321", "", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    auto env = env_of({{"HOME", "/h"}, {"VARNEL_LISTEN", c.listen}});
    if (c.port < 0) {
      EXPECT_THROW(settings_from_env(env), SettingsError);
      continue;
    }
    const Settings s = settings_from_env(env);
    EXPECT_EQ(s.listen_host, c.host);
    EXPECT_EQ(s.listen_port, c.port);
    EXPECT_EQ(s.loopback(), c.loopback);
  }
}

TEST(Settings, PlainHttpOnlyOnLoopback) {
  try {
    settings_from_env(env_of({{"HOME", "/h"}, {"VARNEL_LISTEN", "192.168.1.5:54321"}}));
    FAIL() << "a public address without TLS must be refused";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("VARNEL_TLS_CERT"));
  }
  const Settings s = settings_from_env(env_of({{"HOME", "/h"},
                                               {"VARNEL_LISTEN", "192.168.1.5:443"},
                                               {"VARNEL_TLS_CERT", "/c.pem"},
                                               {"VARNEL_TLS_KEY", "/k.pem"}}));
  EXPECT_TRUE(s.tls());
  EXPECT_EQ(s.public_url, "https://192.168.1.5:443");
  // Half a TLS pair is a mistake, not plain HTTP.
  EXPECT_THROW(settings_from_env(env_of({{"HOME", "/h"}, {"VARNEL_TLS_CERT", "/c.pem"}})),
               SettingsError);
  // All addresses: the public name must be given.
  EXPECT_THROW(settings_from_env(env_of({{"HOME", "/h"},
                                         {"VARNEL_LISTEN", "0.0.0.0:443"},
                                         {"VARNEL_TLS_CERT", "/c"},
                                         {"VARNEL_TLS_KEY", "/k"}})),
               SettingsError);
}

TEST(Settings, RefusesMalformedValues) {
  // Pairs, not a map: a map would keep one case per variable and drop the rest unseen.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"VARNEL_DATABASE_URL", "mysql://root@localhost/varnel"},
      {"VARNEL_JWT_SECRET", "too-short"},
      {"VARNEL_VAULT_KEY", "bm90IDMyIGJ5dGVz"},
      {"VARNEL_VAULT_OLD_KEYS", "AAAA"},
      {"VARNEL_PUBLISHABLE_KEY", "has space"},
      {"VARNEL_ALLOWED_ORIGINS", "*"},
      {"VARNEL_ALLOWED_ORIGINS", "varnel://localhost/path"},
      {"VARNEL_PUBLIC_URL", "ftp://example.com"},
      {"VARNEL_PUBLIC_URL", "https://example.com/api"},
      {"VARNEL_LOG_LEVEL", "loud"},
      {"VARNEL_WORKER_THREADS", "0"},
      {"VARNEL_TRUSTED_PROXIES", "10.0.0.0/8, proxy.internal"},
      {"VARNEL_REST_WRITES_PER_MINUTE", "0"},
      {"VARNEL_REST_READS_PER_MINUTE", "12x"},
      {"VARNEL_FIRESTORE_URL", "http://firestore.example.com/v1"},
      {"VARNEL_FIREBASE_TOKEN_URL", "oauth2.googleapis.com/token"},
      {"VARNEL_IDENTITY_TOOLKIT_URL", "ftp://127.0.0.1/v1"},
      {"VARNEL_HEALTH_INTERVAL_HOURS", "-1"},
      {"VARNEL_HEALTH_INTERVAL_HOURS", "6h"},
  };
  for (const auto& [name, value] : bad) {
    SCOPED_TRACE(name + "=" + value);
    try {
      settings_from_env(env_of({{"HOME", "/h"}, {name, value}}));
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(name));
    }
  }
}

TEST(Settings, ProjectTargetsOnThisMachineAndNetworkFollowTheListenAddress) {
  const std::map<std::string, std::string> public_listen = {{"HOME", "/h"},
                                                            {"VARNEL_LISTEN", "192.168.1.5:443"},
                                                            {"VARNEL_TLS_CERT", "/c.pem"},
                                                            {"VARNEL_TLS_KEY", "/k.pem"}};
  const std::map<std::string, std::string> loopback_listen = {{"HOME", "/h"}};
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> extra;
    bool loopback_targets, private_targets;
  };
  const Case cases[] = {
      {"desktop default", loopback_listen, {}, true, true},
      {"shared server default", public_listen, {}, false, false},
      {"desktop locked down",
       loopback_listen,
       {{"VARNEL_ALLOW_LOOPBACK_TARGETS", "false"}, {"VARNEL_ALLOW_PRIVATE_TARGETS", "0"}},
       false,
       false},
      {"shared server reaching its LAN",
       public_listen,
       {{"VARNEL_ALLOW_PRIVATE_TARGETS", "Yes"}},
       false,
       true},
      {"spelled on/off",
       public_listen,
       {{"VARNEL_ALLOW_LOOPBACK_TARGETS", " on "}, {"VARNEL_ALLOW_PRIVATE_TARGETS", "off"}},
       true,
       false},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    env.insert(c.extra.begin(), c.extra.end());
    const Settings s = settings_from_env(env_of(env));
    EXPECT_EQ(s.allow_loopback_targets, c.loopback_targets) << c.name;
    EXPECT_EQ(s.allow_private_targets, c.private_targets) << c.name;
  }
  for (const char* name : {"VARNEL_ALLOW_LOOPBACK_TARGETS", "VARNEL_ALLOW_PRIVATE_TARGETS"}) {
    for (const char* value : {"2", "maybe", "truee", "enabled", "y e s"}) {
      try {
        settings_from_env(env_of({{"HOME", "/h"}, {name, value}}));
        ADD_FAILURE() << name << "=" << value << " accepted";
      } catch (const SettingsError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(name));
      }
    }
  }
}

TEST(Settings, OriginsAndHostsAreNormalised) {
  const Settings s = settings_from_env(
      env_of({{"HOME", "/h"},
              {"VARNEL_ALLOWED_ORIGINS", " Varnel://LocalHost/ , https://App.example:8443"},
              {"VARNEL_PUBLIC_URL", "https://API.example.com/"}}));
  EXPECT_THAT(s.allowed_origins,
              testing::ElementsAre("varnel://localhost", "https://app.example:8443"));
  EXPECT_EQ(s.public_url, "https://API.example.com");
  EXPECT_THAT(s.allowed_hosts(),
              testing::UnorderedElementsAre("127.0.0.1:54321", "localhost:54321", "[::1]:54321",
                                            "api.example.com", "api.example.com:443"));
}

TEST(SecretFiles, FirstStartGeneratesPrivateFilesAndLaterStartsReuseThem) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  auto env = env_of(
      {{"HOME", "/h"}, {"VARNEL_DATA_DIR", dir.string()}, {"VARNEL_LISTEN", "127.0.0.1:4321"}});

  Settings first = settings_from_env(env);
  prepare_data_dir(first);
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const char* file : {secret_files::publishable_key, secret_files::jwt_secret,
                           secret_files::vault_key, secret_files::web_env}) {
    EXPECT_EQ(mode_of(dir / file), 0600u) << file;
  }
  EXPECT_GE(first.jwt_secret.size(), 32u);
  EXPECT_FALSE(first.publishable_key.empty());
  EXPECT_EQ(first.vault_key.size(), 44u);  // base64 of 32 bytes
  EXPECT_TRUE(first.vault_key_from_file);
  EXPECT_EQ(read(dir / secret_files::web_env),
            "VITE_BACKEND_URL='http://127.0.0.1:4321'\nVITE_PUBLISHABLE_KEY='" +
                first.publishable_key + "'\n");

  Settings second = settings_from_env(env);
  prepare_data_dir(second);
  EXPECT_EQ(second.publishable_key, first.publishable_key);
  EXPECT_EQ(second.jwt_secret, first.jwt_secret);
  EXPECT_EQ(second.vault_key, first.vault_key);

  // A different data folder never shares them.
  Settings other = settings_from_env(
      env_of({{"HOME", "/h"}, {"VARNEL_DATA_DIR", (tmp.path() / "other").string()}}));
  prepare_data_dir(other);
  EXPECT_NE(other.jwt_secret, first.jwt_secret);
  EXPECT_NE(other.vault_key, first.vault_key);
}

TEST(SecretFiles, EnvironmentWinsAndIsNotWrittenToDisk) {
  TempDir tmp;
  const std::string vault_key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  Settings s = settings_from_env(env_of({{"HOME", "/h"},
                                         {"VARNEL_DATA_DIR", tmp.path().string()},
                                         {"VARNEL_JWT_SECRET", std::string(40, 'j')},
                                         {"VARNEL_VAULT_KEY", vault_key},
                                         {"VARNEL_PUBLISHABLE_KEY", "pk_from_env"}}));
  prepare_data_dir(s);
  EXPECT_EQ(s.jwt_secret, std::string(40, 'j'));
  EXPECT_EQ(s.vault_key, vault_key);
  EXPECT_FALSE(s.vault_key_from_file);
  EXPECT_FALSE(fs::exists(tmp.path() / secret_files::jwt_secret));
  EXPECT_FALSE(fs::exists(tmp.path() / secret_files::vault_key));
  EXPECT_THAT(read(tmp.path() / secret_files::web_env), testing::HasSubstr("'pk_from_env'"));
}

TEST(SecretFiles, LooseFilesAreTightenedAndBadContentRefused) {
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  { std::ofstream(tmp.path() / secret_files::jwt_secret) << std::string(48, 's') << "\n"; }
  fs::permissions(tmp.path() / secret_files::jwt_secret, fs::perms(0644));
  Settings s =
      settings_from_env(env_of({{"HOME", "/h"}, {"VARNEL_DATA_DIR", tmp.path().string()}}));
  prepare_data_dir(s);
  EXPECT_EQ(s.jwt_secret, std::string(48, 's'));
  EXPECT_EQ(mode_of(tmp.path() / secret_files::jwt_secret), 0600u);
  EXPECT_EQ(mode_of(tmp.path()), 0700u);

  { std::ofstream(tmp.path() / secret_files::vault_key, std::ios::trunc) << "not-a-key\n"; }
  Settings broken =
      settings_from_env(env_of({{"HOME", "/h"}, {"VARNEL_DATA_DIR", tmp.path().string()}}));
  EXPECT_THROW(prepare_data_dir(broken), SettingsError);
}

TEST(SecretFiles, SharedPostgresDeploymentDoesNotInventSecrets) {
  TempDir tmp;
  Settings s = settings_from_env(env_of({{"HOME", "/h"},
                                         {"VARNEL_DATA_DIR", tmp.path().string()},
                                         {"VARNEL_LISTEN", "10.0.0.5:443"},
                                         {"VARNEL_TLS_CERT", "/c"},
                                         {"VARNEL_TLS_KEY", "/k"},
                                         {"VARNEL_DATABASE_URL", "postgres://db/varnel"}}));
  try {
    prepare_data_dir(s);
    FAIL() << "secrets were invented for a shared store";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("VARNEL_PUBLISHABLE_KEY"));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / secret_files::publishable_key));
}

TEST(Settings, TrustedProxiesAndTableLimits) {
  const Settings defaults = settings_from_env(env_of({{"HOME", "/h"}}));
  EXPECT_TRUE(defaults.trusted_proxies.empty());
  EXPECT_GT(defaults.rest_writes_per_minute, defaults.rest_anonymous_writes_per_minute);

  const Settings s = settings_from_env(env_of({{"HOME", "/h"},
                                               {"VARNEL_TRUSTED_PROXIES", "127.0.0.1, fd00::/8"},
                                               {"VARNEL_REST_READS_PER_MINUTE", "50"},
                                               {"VARNEL_REST_ANON_WRITES_PER_MINUTE", "2"}}));
  ASSERT_EQ(s.trusted_proxies.size(), 2u);
  EXPECT_TRUE(contains_address(s.trusted_proxies, *parse_ip_address("fd00::7")));
  EXPECT_EQ(s.rest_reads_per_minute, 50);
  EXPECT_EQ(s.rest_anonymous_writes_per_minute, 2);
}

TEST(Settings, FirebaseEndpointsAreHttpsOrOnThisMachine) {
  const Settings defaults = settings_from_env(env_of({{"HOME", "/h"}}));
  EXPECT_EQ(defaults.firestore_url, "https://firestore.googleapis.com/v1");
  const Settings local =
      settings_from_env(env_of({{"HOME", "/h"},
                                {"VARNEL_FIREBASE_TOKEN_URL", "http://127.0.0.1:4100/token"},
                                {"VARNEL_FIRESTORE_URL", "http://localhost:4100/v1/"},
                                {"VARNEL_IDENTITY_TOOLKIT_URL", "https://id.example.com/v1"}}));
  EXPECT_EQ(local.firebase_token_url, "http://127.0.0.1:4100/token");
  EXPECT_EQ(local.firestore_url, "http://localhost:4100/v1");  // paths are appended to it
  EXPECT_EQ(local.identity_toolkit_url, "https://id.example.com/v1");
}

TEST(Settings, HealthIntervalAndAdministrators) {
  const Settings defaults = settings_from_env(env_of({{"HOME", "/h"}}));
  EXPECT_EQ(defaults.health_interval_hours, 6);
  EXPECT_TRUE(defaults.admin_emails.empty());
  const Settings set =
      settings_from_env(env_of({{"HOME", "/h"},
                                {"VARNEL_HEALTH_INTERVAL_HOURS", "0"},
                                {"VARNEL_ADMIN_EMAIL", " Ops@Example.com, second@example.com ,"}}));
  EXPECT_EQ(set.health_interval_hours, 0) << "0 switches the scheduled checks off";
  EXPECT_EQ(set.admin_emails, (std::vector<std::string>{"ops@example.com", "second@example.com"}));
  EXPECT_EQ(set.admin_email, "ops@example.com") << "the first receives the notices";
}

TEST(Settings, HelpNamesEveryVariable) {
  const std::string help = help_text();
  for (const char* name : {"VARNEL_LISTEN",
                           "VARNEL_DATA_DIR",
                           "VARNEL_DATABASE_URL",
                           "VARNEL_PUBLISHABLE_KEY",
                           "VARNEL_JWT_SECRET",
                           "VARNEL_VAULT_KEY",
                           "VARNEL_VAULT_OLD_KEYS",
                           "VARNEL_ALLOWED_ORIGINS",
                           "VARNEL_SMTP_URL",
                           "VARNEL_SMTP_FROM",
                           "VARNEL_AI_URL",
                           "VARNEL_PUBLIC_URL",
                           "VARNEL_TLS_CERT",
                           "VARNEL_TLS_KEY",
                           "VARNEL_LOG_LEVEL",
                           "VARNEL_WORKER_THREADS",
                           "VARNEL_ALLOW_LOOPBACK_TARGETS",
                           "VARNEL_ALLOW_PRIVATE_TARGETS",
                           "VARNEL_TRUSTED_PROXIES",
                           "VARNEL_REST_READS_PER_MINUTE",
                           "VARNEL_REST_WRITES_PER_MINUTE",
                           "VARNEL_REST_ANON_WRITES_PER_MINUTE",
                           "VARNEL_FIREBASE_TOKEN_URL",
                           "VARNEL_FIRESTORE_URL",
                           "VARNEL_IDENTITY_TOOLKIT_URL",
                           "VARNEL_ADMIN_EMAIL",
                           "VARNEL_HEALTH_INTERVAL_HOURS",
                           "--rotate-vault-key"}) {
    EXPECT_THAT(help, testing::HasSubstr(name));
  }
}

}  // namespace
}  // namespace varnel::core
