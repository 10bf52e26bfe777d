// varnel-protocol-fakes <fixture.json>: the FAKE MongoDB, Firestore (with its token and Identity
// Toolkit endpoints) and Supabase services of the tests, on loopback ports, seeded from the
// fixture, for browser tests and benchmarks that drive a real varnel-server. Prints one JSON line
// with the addresses and credentials once everything answers; runs until its standard input
// closes or it receives SIGTERM/SIGINT. Test-only: never part of the server.
#include <mongoc/mongoc.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "../fake_firestore_server.hpp"
#include "../fake_mongodb_server.hpp"
#include "../fake_supabase_platform.hpp"
#include "fixture_seeding.hpp"
#include "../rsa_key_pair.hpp"

namespace {
namespace json = boost::json;
using namespace varnel::fakes;

json::object read_fixture(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  boost::system::error_code ec;
  json::value fixture = json::parse(text.str(), ec);
  if (ec) throw std::runtime_error(path + ": not JSON (" + ec.message() + ")");
  if (!fixture.is_object()) throw std::runtime_error(path + ": expected a JSON object");
  return fixture.get_object();
}

json::object part_of(const json::object& fixture, std::string_view key) {
  const json::value* v = fixture.if_contains(key);
  if (v == nullptr) return {};
  if (!v->is_object()) throw std::runtime_error(std::string(key) + " must be an object");
  return v->get_object();
}

// Fresh secrets every run, so nothing a test learns outlives it.
std::string random_token(std::string_view prefix) {
  unsigned char bytes[20];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  std::string out(prefix);
  constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Waits for the end of standard input or a stop signal (blocked in every thread beforehand).
void wait_for_stop(const sigset_t& stop_signals) {
  const int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signals < 0) throw std::runtime_error("signalfd failed");
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
  }
  close(signals);
}

int run(const std::string& fixture_path, const sigset_t& stop_signals) {
  const json::object fixture = read_fixture(fixture_path);
  const json::object mongodb_part = part_of(fixture, "mongodb");
  const json::object firebase_part = part_of(fixture, "firebase");
  const json::object supabase_part = part_of(fixture, "supabase");

  FakeMongoServer mongodb;
  seed_mongodb(mongodb.uri(), mongodb_part);

  std::string project_id = "varnel-e2e";
  if (const auto* id = firebase_part.if_contains("project_id"); id != nullptr && id->is_string())
    project_id = std::string(id->get_string());
  const RsaKeyPair key = generate_rsa_key_pair();
  const std::string client_email = "varnel-fakes@" + project_id + ".iam.gserviceaccount.com";
  FakeFirestoreServer firestore(project_id, client_email, key.public_pem);
  seed_firestore(firestore, firebase_part);

  const std::string service_role_key = random_token("fake-service-role-");
  const std::string anon_key = random_token("fake-anon-");
  const std::string management_token = random_token("sbp_fake_");
  // The provider takes a project's reference from the first label of its host: "127".
  FakeSupabasePlatform supabase(service_role_key, management_token, "127");
  seed_supabase(supabase, supabase_part);

  const std::string firestore_base = firestore.base_url();
  const json::object ready{
      {"mongodb", {{"uri", mongodb.uri()}}},
      {"firebase",
       {{"project_id", project_id},
        {"service_account",
         {{"type", "service_account"},
          {"project_id", project_id},
          {"private_key_id", random_token("")},
          {"private_key", key.private_pem},
          {"client_email", client_email},
          {"client_id", "100000000000000000001"},
          {"token_uri", firestore_base + "/token"}}},
        {"token_url", firestore_base + "/token"},
        {"firestore_url", firestore_base + "/v1"},
        {"identity_toolkit_url", firestore_base + "/identity/v1"}}},
      {"supabase",
       {{"url", supabase.base_url()},
        {"management_url", supabase.base_url()},
        {"anon_key", anon_key},
        {"service_role_key", service_role_key},
        {"management_token", management_token}}}};
  std::cout << json::serialize(ready) << std::endl;
  if (!std::cout) return 1;  // nobody reads the addresses: serving would be pointless
  wait_for_stop(stop_signals);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: varnel-protocol-fakes <fixture.json>\n";
    return 2;
  }
  // Stop signals are read through a descriptor; blocked before any fake starts its threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  mongoc_init();
  int status = 0;
  try {
    status = run(argv[1], stop_signals);
  } catch (const std::exception& e) {
    std::cerr << "varnel-protocol-fakes: " << e.what() << "\n";
    status = 1;
  }
  mongoc_cleanup();
  return status;
}
