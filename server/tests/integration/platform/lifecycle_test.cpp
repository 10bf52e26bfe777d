// Start-up, secrets, transport rules, store outages and shutdown of the real program.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/error_ref.hpp"
#include "support/server_process.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::HttpClient;
using test_support::ServerProcess;

// Runs the binary to completion with extra environment; returns (exit code, output).
std::pair<int, std::string> run_binary(const std::string& args, const std::string& env = "") {
  // The extra assignments go through env, so they are space-separated and cannot hold spaces.
  // stderr is merged into the captured output, and WEXITSTATUS reduces pclose's wait status to the
  // exit code.
  const std::string command = "env " + env + " " + VARNEL_SERVER_BINARY + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = ::pclose(pipe);
  return {WEXITSTATUS(status), output};
}

// Opens a loopback TCP connection and returns -1 when connect fails. The 10 s receive timeout
// keeps read_until_closed from waiting forever on a server that never answers or closes.
int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

void send_all(int fd, const std::string& data) {
  // One send must take the whole request. MSG_NOSIGNAL turns a write to a closed socket into an
  // error return instead of a SIGPIPE that would end the test process.
  ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
}

// Reads until the peer closes (0), an error occurs, or the receive timeout expires (-1), so the
// result is everything the server sent before that point.
std::string read_until_closed(int fd) {
  std::string out;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// A fresh random path under the system temp folder. It is not created here, which lets tests check
// whether the program itself created it.
std::string temp_dir_name() {
  return (fs::temp_directory_path() / ("varnel-life-" + std::to_string(std::random_device{}())))
      .string();
}

TEST(Lifecycle, HelpListsTheSettings) {
  const auto [code, output] = run_binary("--help");
  EXPECT_EQ(code, 0);
  // Each setting named here must appear in the help text. An unknown flag exits with 2, and the
  // message names the flag.
  for (const char* name : {"VARNEL_LISTEN", "VARNEL_DATA_DIR", "VARNEL_DATABASE_URL",
                           "VARNEL_PUBLISHABLE_KEY", "VARNEL_JWT_SECRET", "VARNEL_VAULT_KEY",
                           "VARNEL_ALLOWED_ORIGINS", "VARNEL_SMTP_URL", "VARNEL_AI_URL"}) {
    EXPECT_THAT(output, testing::HasSubstr(name));
  }
  const auto [bad_code, bad_output] = run_binary("--frobnicate");
  EXPECT_EQ(bad_code, 2);
  EXPECT_THAT(bad_output, testing::HasSubstr("--frobnicate"));
}

TEST(Lifecycle, RefusesPlainHttpOffLoopback) {
  const std::string dir = temp_dir_name();
  // Listening on all interfaces without a certificate is refused at start-up with exit code 2, and
  // the message names the certificate setting.
  const auto [code, output] =
      run_binary("", "VARNEL_DATA_DIR=" + dir + " VARNEL_LISTEN=0.0.0.0:54399");
  EXPECT_EQ(code, 2);
  EXPECT_THAT(output, testing::HasSubstr("VARNEL_TLS_CERT"));
  EXPECT_FALSE(fs::exists(dir));  // nothing was created
}

TEST(Lifecycle, SecretsAreGeneratedOnceAndReused) {
  std::string key;
  fs::path data_dir;
  std::string web_env;
  {
    ServerProcess first;
    data_dir = first.data_dir();
    key = first.publishable_key();
    struct stat st {};
    ASSERT_EQ(::stat(data_dir.c_str(), &st), 0);
    // The data folder is owner-only (0700) and each secret file owner read-write only (0600); only
    // the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* file : {"publishable-key", "jwt-secret", "vault-key", "web.env"}) {
      ASSERT_EQ(::stat((data_dir / file).c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    std::ifstream in(data_dir / "web.env");
    web_env.assign(std::istreambuf_iterator<char>(in), {});
    // web.env carries the server's own base URL and publishable key, each in single quotes.
    EXPECT_THAT(web_env, testing::HasSubstr("VITE_BACKEND_URL='" + first.base_url() + "'"));
    EXPECT_THAT(web_env, testing::HasSubstr("VITE_PUBLISHABLE_KEY='" + key + "'"));
    // A second server cannot share the data folder while the first runs.
    const auto [code, output] =
        run_binary("", "VARNEL_DATA_DIR=" + data_dir.string() + " VARNEL_LISTEN=127.0.0.1:1");
    // The refusal is exit code 1 with a message naming another varnel-server, even though a
    // different listen address was given.
    EXPECT_EQ(code, 1);
    EXPECT_THAT(output, testing::HasSubstr("another varnel-server"));
    // Nothing secret goes to the log.
    const std::string log = first.log();
    std::ifstream jwt(data_dir / "jwt-secret");
    std::string jwt_secret;
    jwt >> jwt_secret;
    // The JWT secret read from its file must not appear anywhere in the server log.
    EXPECT_THAT(log, testing::Not(testing::HasSubstr(jwt_secret)));
    ASSERT_EQ(first.stop(), 0);
  }
}

TEST(Lifecycle, VaultKeyRotationReplacesTheKeyFile) {
  const fs::path dir = temp_dir_name();
  const std::string env = "VARNEL_DATA_DIR=" + dir.string();
  auto read_key = [&] {
    std::ifstream in(dir / "vault-key");
    std::string key;
    in >> key;
    return key;
  };
  // Rotation on an empty data folder succeeds and leaves a 44-character key file.
  const auto [first_code, first_output] = run_binary("--rotate-vault-key", env);
  ASSERT_EQ(first_code, 0) << first_output;
  const std::string before = read_key();
  ASSERT_EQ(before.size(), 44u);

  // A second rotation must write a different key, leave no vault-old-keys folder and print neither
  // the old nor the new key.
  const auto [code, output] = run_binary("--rotate-vault-key", env);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(read_key(), before);
  EXPECT_FALSE(fs::exists(dir / "vault-old-keys"));
  EXPECT_THAT(output, testing::Not(testing::HasSubstr(before)));
  EXPECT_THAT(output, testing::Not(testing::HasSubstr(read_key())));
  fs::remove_all(dir);
}

// Rotation is refused with exit code 1 while a server holds the data folder, the same refusal a
// second server gets.
TEST(Lifecycle, VaultKeyRotationWaitsForTheServerToStop) {
  ServerProcess server;
  const auto [code, output] =
      run_binary("--rotate-vault-key", "VARNEL_DATA_DIR=" + server.data_dir().string());
  EXPECT_EQ(code, 1);
  EXPECT_THAT(output, testing::HasSubstr("another varnel-server"));
}

TEST(Lifecycle, SigtermWithIdleConnectionsExitsCleanly) {
  ServerProcess server;
  HttpClient idle;
  // The client keeps this connection open after the answer, so the stop below happens with an idle
  // keep-alive connection.
  ASSERT_EQ(idle.request("GET", server.base_url() + "/health").status, 200);  // stays open
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "idle connections held up the stop";
  EXPECT_THAT(server.log(), testing::HasSubstr("server: stopped"));
}

TEST(Lifecycle, SigtermLetsTheRequestInProgressFinish) {
  ServerProcess server;
  const int fd = connect_to(server.port());
  ASSERT_GE(fd, 0);
  const std::string body = R"({"x":1})";
  // Headers plus only the first 3 of the body's 7 bytes, so the request is still incomplete when
  // SIGTERM arrives.
  send_all(fd, "POST /functions/v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" +
                   std::to_string(server.port()) + "\r\napikey: " + server.publishable_key() +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 3));
  std::this_thread::sleep_for(300ms);
  ::kill(server.pid(), SIGTERM);
  std::this_thread::sleep_for(300ms);
  // Still running 300 ms after SIGTERM because a request is only half received.
  EXPECT_TRUE(server.running());
  // The remaining 4 bytes complete the body; the server must answer before exiting.
  send_all(fd, body.substr(3));
  const std::string answer = read_until_closed(fd);
  ::close(fd);
  // A complete answer (401: no session) and the connection closed after it.
  EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 401"));
  EXPECT_THAT(answer, testing::HasSubstr("Connection: close"));
  // The apikey was accepted, so the 401 is the missing-session answer rather than the key check's.
  EXPECT_THAT(answer, testing::HasSubstr("Your session appears to be expired"));
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(Lifecycle, MalformedRequestsGet400AndTheServerCarriesOn) {
  ServerProcess server;
  // A request line that is not HTTP, a path with an invalid percent escape, and an absolute URL
  // naming another host; each must get 400 and the connection closed.
  for (const std::string& request :
       {std::string("GARBAGE\r\n\r\n"), std::string("GET /health%zz HTTP/1.1\r\nHost: x\r\n\r\n"),
        std::string("GET http://elsewhere/health HTTP/1.1\r\nHost: x\r\n\r\n")}) {
    const int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    send_all(fd, request);
    EXPECT_THAT(read_until_closed(fd), testing::StartsWith("HTTP/1.1 400")) << request;
    ::close(fd);
  }
  // A new connection afterwards still gets a normal answer.
  EXPECT_EQ(HttpClient().request("GET", server.base_url() + "/health").status, 200);
}

TEST(Lifecycle, ServesHttpsWhenGivenACertificate) {
  const fs::path dir = temp_dir_name();
  fs::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                         key + " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  {
    ServerProcess server({{"VARNEL_TLS_CERT", cert}, {"VARNEL_TLS_KEY", key}});
    EXPECT_THAT(server.base_url(), testing::StartsWith("https://"));
    HttpClient client;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(client.request("GET", server.base_url() + "/health").status, 200);
    // Three requests on one connection show that keep-alive also holds over TLS.
    EXPECT_EQ(client.connects(), 1);
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/health";
    // Plain HTTP to the TLS port must not get a 200.
    EXPECT_NE(HttpClient().request("GET", plain, {}, {}, 5).status, 200);
    EXPECT_EQ(server.stop(), 0);
  }
  fs::remove_all(dir);
}

// PostgreSQL going away while the server runs: 503 with a reference, then recovery.
TEST(Lifecycle, StoreOutageAnswers503AndRecovers) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  ServerProcess server(test_support::Dialect::postgres);
  const auto session = server.sign_up("outage@example.com");
  HttpClient client;
  ASSERT_EQ(client.request("GET", server.base_url() + "/health").status, 200);

  // Each call opens its own connection with the admin URL, so it works while the server's database
  // refuses connections. It reports whether the statement ended with a command or tuples status.
  auto admin = [](const std::string& sql) {
    PGconn* conn = PQconnectdb(test_support::TestDatabase::admin_url()->c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    PQfinish(conn);
    return ok;
  };
  const std::string target = server.database_name();
  // Refusing new connections first and then terminating the existing backends drops the server's
  // open connections and keeps it from reconnecting until connections are allowed again.
  ASSERT_TRUE(admin("ALTER DATABASE " + target + " ALLOW_CONNECTIONS false"));
  ASSERT_TRUE(admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                    target + "'"));

  const auto health = client.request("GET", server.base_url() + "/health");
  EXPECT_EQ(health.status, 503);
  // Answers with status 503 carry an error reference in the body, on the health route and for a
  // function call alike.
  EXPECT_THAT(health.body, testing::HasSubstr("ERR-"));
  const auto ping = client.request("POST", server.base_url() + "/functions/v1/ping",
                                   server.headers(session.access_token), "{}");
  EXPECT_EQ(ping.status, 503) << ping.body;
  EXPECT_THAT(ping.body, testing::HasSubstr("error_ref"));

  ASSERT_TRUE(admin("ALTER DATABASE " + target + " ALLOW_CONNECTIONS true"));
  long status = 0;
  // Polls up to 100 times, 100 ms apart, about ten seconds in all, for the server to reach the
  // store again.
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = client
                 .request("POST", server.base_url() + "/functions/v1/ping",
                          server.headers(session.access_token), "{}")
                 .status;
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200) << "the server did not recover when the store came back";
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace varnel
