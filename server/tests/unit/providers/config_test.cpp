#include "providers/config.hpp"

#include <gtest/gtest.h>

#include "providers/errors.hpp"

namespace varnel::providers {
namespace {

TEST(PostgresUrl, ReadsTheFormsTheWizardAccepts) {
  struct Case {
    std::string url;
    std::string host;
    std::uint16_t port;
    std::string user, password, database, sslmode;
  };
  const Case cases[] = {
      {"postgres://app:s3cret@db.example.com:6543/shop?sslmode=require", "db.example.com", 6543,
       "app", "s3cret", "shop", "require"},
      {"  postgresql://app@10.0.0.5/shop  ", "10.0.0.5", 5432, "app", "", "shop", "prefer"},
      {"postgres://u:p%40ss%2Fw0rd@host/db?sslmode=verify-full", "host", 5432, "u", "p@ss/w0rd",
       "db", "verify-full"},
      {"postgres://neondb_owner:npg_x@ep-cool-1.eu.aws.neon.tech/"
       "neondb?sslmode=require&channel_binding=require",
       "ep-cool-1.eu.aws.neon.tech", 5432, "neondb_owner", "npg_x", "neondb", "require"},
      {"postgres://u@[::1]:5433/db", "::1", 5433, "u", "", "db", "prefer"},
      {"host=db.local port=5999 user=a password=b dbname=c", "db.local", 5999, "a", "b", "c",
       "prefer"},
  };
  for (const auto& c : cases) {
    auto cfg = parse_postgres_url(c.url);
    ASSERT_EQ(cfg.hosts.size(), 1u) << c.url;
    EXPECT_EQ(cfg.hosts[0].name, c.host) << c.url;
    EXPECT_EQ(cfg.hosts[0].port, c.port) << c.url;
    EXPECT_EQ(cfg.user, c.user) << c.url;
    EXPECT_EQ(cfg.password, c.password) << c.url;
    EXPECT_EQ(cfg.database, c.database) << c.url;
    EXPECT_EQ(cfg.sslmode, c.sslmode) << c.url;
  }
  auto multi = parse_postgres_url("postgres://u@a:1,b:2/db?target_session_attrs=read-write");
  ASSERT_EQ(multi.hosts.size(), 2u);
  EXPECT_EQ(multi.hosts[1].name, "b");
  EXPECT_EQ(multi.hosts[1].port, 2);
  ASSERT_EQ(multi.extra.size(), 1u);
  EXPECT_EQ(multi.extra[0].first, "target_session_attrs");
}

TEST(PostgresUrl, RefusesWhatWouldReachThisMachineOrCannotBeRead) {
  const std::string refused[] = {
      "postgres://u:p@/db",                                      // no host: a local socket
      "postgres://u:p@%2Fvar%2Frun%2Fpostgresql/db",             // socket path
      "postgres://u:p@h/db?sslkey=/etc/ssl/private/server.key",  // reads our files
      "postgres://u:p@h/db?sslrootcert=/tmp/x",
      "postgres://u:p@h/db?passfile=/root/.pgpass",
      "postgres://u:p@h/db?service=prod",
      "postgres://u:p@h/db?sslmode=sometimes",
      "postgres://u:p@h:notaport/db",
      "postgres://u:p@h:70000/db",
      "postgres://u:p@h/db?unknown_option=1",
      "",
  };
  for (const auto& url : refused) {
    try {
      parse_postgres_url(url);
      ADD_FAILURE() << "accepted: " << url;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::invalid_request) << url;
      EXPECT_EQ(std::string(e.what()).find("p@"), std::string::npos) << e.what();
    }
  }
}

TEST(PostgresUrl, RecognisesOnlyThePostgresSchemes) {
  EXPECT_TRUE(is_postgres_connection_string("postgres://a@b/c"));
  EXPECT_TRUE(is_postgres_connection_string("  postgresql://a@b/c "));
  EXPECT_FALSE(is_postgres_connection_string("mysql://a@b/c"));
  EXPECT_FALSE(is_postgres_connection_string("Postgres://a@b/c"));
  EXPECT_FALSE(is_postgres_connection_string("host=a"));
}

TEST(MysqlConfig, ReadsWizardFieldsAndUrls) {
  auto fields = mysql_config_from_fields(
      boost::json::parse(
          R"({"mysql_host":" db.local ","mysql_port":"3307","mysql_user":"app","mysql_password":"pw","mysql_database":"shop"})")
          .as_object());
  EXPECT_EQ(fields.host, "db.local");
  EXPECT_EQ(fields.port, 3307);
  EXPECT_EQ(fields.user, "app");
  EXPECT_EQ(fields.password, "pw");
  EXPECT_EQ(fields.database, "shop");
  EXPECT_EQ(fields.tls, TlsMode::preferred);

  auto plain = mysql_config_from_fields(
      boost::json::parse(
          R"({"host":"h","port":null,"user":"u","password":"","database":"","ssl_mode":"REQUIRED"})")
          .as_object());
  EXPECT_EQ(plain.port, 3306);  // empty port → 3306
  EXPECT_EQ(plain.tls, TlsMode::required);
  EXPECT_EQ(mysql_config_from_fields(
                boost::json::parse(R"({"host":"h","port":3310,"user":"u"})").as_object())
                .port,
            3310);

  for (const char* bad :
       {R"({"user":"u"})", R"({"host":"h"})", R"({"host":"h","user":"u","port":"0"})",
        R"({"host":"h","user":"u","ssl_mode":"maybe"})"}) {
    EXPECT_THROW(mysql_config_from_fields(boost::json::parse(bad).as_object()), ProviderError)
        << bad;
  }

  auto url = parse_mysql_url("mysql://root:p%3Aw@127.0.0.1:53306/shop?ssl-mode=VERIFY_IDENTITY");
  EXPECT_EQ(url.host, "127.0.0.1");
  EXPECT_EQ(url.port, 53306);
  EXPECT_EQ(url.user, "root");
  EXPECT_EQ(url.password, "p:w");
  EXPECT_EQ(url.database, "shop");
  EXPECT_EQ(url.tls, TlsMode::verify_identity);
  EXPECT_EQ(parse_mysql_url("mysql://root@127.0.0.1:53306/").database, "");
  EXPECT_EQ(parse_mysql_url("mariadb://u@[::1]/d").host, "::1");
  EXPECT_THROW(parse_mysql_url("postgres://u@h/d"), ProviderError);
}

TEST(MongoDatabaseFromUri, TakesThePathBeforeTheQuery) {
  struct Case {
    std::string uri;
    std::optional<std::string> db;
  };
  const Case cases[] = {
      {"mongodb+srv://u:p@cluster0.abc.mongodb.net/shop?retryWrites=true&w=majority", "shop"},
      {"mongodb://u:p@localhost:27017/shop", "shop"},
      {"mongodb://h1:27017,h2:27017/inventory?replicaSet=rs0", "inventory"},
      {"mongodb://localhost:27017", std::nullopt},
      {"mongodb://localhost:27017/", std::nullopt},
      {"mongodb://localhost:27017/?tls=true", std::nullopt},
      {"mongodb://localhost:27017?x=/y", std::nullopt},
      {"mongodb://localhost/my%20db", "my db"},
      {"https://example.com/shop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mongo_database_from_uri(c.uri), c.db) << c.uri;
}

TEST(MongoConfig, ChosenDatabaseWinsOverThePathWhichWinsOverTheFallback) {
  auto cfg = parse_mongo_config("mongodb://u:p@127.0.0.1:27017/shop?tls=true", "");
  EXPECT_EQ(cfg.database, "shop");
  EXPECT_TRUE(cfg.tls);
  ASSERT_EQ(cfg.hosts.size(), 1u);
  EXPECT_EQ(cfg.hosts[0].first, "127.0.0.1");
  EXPECT_EQ(cfg.hosts[0].second, 27017);
  EXPECT_EQ(parse_mongo_config("mongodb://h/shop", "orders").database, "orders");
  EXPECT_EQ(parse_mongo_config("mongodb://h", "", "admin").database, "admin");
  auto srv = parse_mongo_config("mongodb+srv://u:p@cluster0.example.net/app", "");
  EXPECT_TRUE(srv.srv);
  EXPECT_TRUE(srv.tls);  // SRV implies TLS

  struct Bad {
    std::string uri, db, message_start;
  };
  const Bad bad[] = {
      {"", "", "MongoDB URI is required"},
      {"http://h/db", "", "MongoDB URI must start with"},
      {"mongodb://h", "", "Could not detect a database name"},
      {"mongodb://u:s3cretpw@h:notaport/db", "", "The MongoDB connection string is not valid"},
      {"mongodb://h/db", "bad.name", "\"bad.name\" is not a valid"},
  };
  for (const auto& b : bad) {
    try {
      parse_mongo_config(b.uri, b.db);
      ADD_FAILURE() << b.uri;
    } catch (const ProviderError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(b.message_start, 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cretpw"), std::string::npos) << e.what();
    }
  }
}

TEST(ServiceAccount, NeedsProjectEmailAndAPemKey) {
  const char* good =
      R"({"type":"service_account","project_id":"p1","client_email":"a@p1.iam.gserviceaccount.com",
    "private_key":"-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----\n","private_key_id":"k1"})";
  auto account = parse_service_account(boost::json::parse(good));
  EXPECT_EQ(account.project_id, "p1");
  EXPECT_EQ(account.private_key_id, "k1");
  EXPECT_EQ(parse_service_account(boost::json::value(boost::json::string(good))).client_email,
            "a@p1.iam.gserviceaccount.com");

  struct Bad {
    std::string json, message;
  };
  const Bad bad[] = {
      {"\"{not json\"", "Invalid JSON format"},
      {"[1,2]", "Invalid JSON format"},
      {R"({"project_id":"p","client_email":"e"})",
       "Missing required fields: project_id, client_email, or private_key"},
      {R"({"project_id":"p","client_email":"e","private_key":"MIIsecret"})",
       "The service account's private_key is not a PEM key."},
  };
  for (const auto& b : bad) {
    try {
      parse_service_account(boost::json::parse(b.json));
      ADD_FAILURE() << b.json;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.what(), b.message);
    }
  }
}

TEST(Credentials, PickTheSettingsByProviderKind) {
  auto pg = settings_from_credentials(
      "neon", boost::json::parse(R"({"connection_string":"postgres://u:p@h/d"})").as_object());
  EXPECT_EQ(engine_of(pg), Engine::postgres);
  EXPECT_EQ(engine_of(settings_from_credentials(
                "mysql", boost::json::parse(R"({"mysql_host":"h","mysql_user":"u"})").as_object())),
            Engine::mysql);
  EXPECT_EQ(
      engine_of(settings_from_credentials(
          "mongodb", boost::json::parse(R"({"mongodb_uri":"mongodb://h","mongodb_database":"app"})")
                         .as_object())),
      Engine::mongodb);
  auto fb = settings_from_credentials(
      "firebase",
      boost::json::parse(R"({"firebase_service_account":{"project_id":"p","client_email":"e",
        "private_key":"-----BEGIN PRIVATE KEY-----\nA\n-----END PRIVATE KEY-----"}})")
          .as_object());
  ASSERT_EQ(engine_of(fb), Engine::firebase);
  EXPECT_EQ(std::get<FirebaseConfig>(fb).database_id, "(default)");
  EXPECT_EQ(std::get<FirebaseConfig>(fb).project_id, "p");

  struct Bad {
    std::string kind, credentials;
    ErrorKind error;
  };
  const Bad bad[] = {
      {"custom_postgres", "{}", ErrorKind::invalid_request},
      {"neon", R"({"connection_string":"mysql://u@h/d"})", ErrorKind::invalid_request},
      // Reached over its HTTPS interface, which needs the service key.
      {"supabase", R"({"supabase_url":"https://x.supabase.co"})", ErrorKind::invalid_request},
      {"oracle", "{}", ErrorKind::invalid_request},
      {"firebase", "{}", ErrorKind::invalid_request},
  };
  for (const auto& b : bad) {
    try {
      settings_from_credentials(b.kind, boost::json::parse(b.credentials).as_object());
      ADD_FAILURE() << b.kind;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), b.error) << b.kind;
    }
  }
}

TEST(Fingerprint, ChangesWithAnyCredentialSoPoolsNeverMixThem) {
  auto a = parse_postgres_url("postgres://u:one@h/d");
  auto b = parse_postgres_url("postgres://u:two@h/d");
  EXPECT_EQ(fingerprint(a), fingerprint(parse_postgres_url("postgres://u:one@h/d")));
  EXPECT_NE(fingerprint(a), fingerprint(b));
  EXPECT_EQ(fingerprint(a).find("one"), std::string::npos);
  EXPECT_EQ(fingerprint(a).size(), 64u);
}

}  // namespace
}  // namespace varnel::providers
