#pragma once
// A FAKE MongoDB server for tests: speaks the wire protocol on 127.0.0.1 (a free port) so the
// real driver runs against it unchanged, and keeps databases in memory. MongoDB cannot run on
// this machine; with VARNEL_TEST_MONGODB_URI set the same tests run against a real server,
// which keeps this fake honest.
//
// It presents a standalone server (maxWireVersion 13) without sessions or a streaming monitor,
// answers the handshake whether sent as OP_QUERY (legacy isMaster) or OP_MSG (hello), and runs
// commands sent as OP_MSG (document sequences included) or OP_QUERY. It understands only what
// the MongoDB provider sends:
//   ping, buildInfo, hello/isMaster, listDatabases, listCollections, find, aggregate ($sample,
//   $match, $skip, $limit, $group with $sum), count, insert, update ($set), delete, create
//   (a validator is kept and listed, never enforced), drop, renameCollection, dbStats,
//   dropDatabase.
// Filters: equality (null also matches a missing field), $eq, $ne, $in, $exists, $regex with
// $options "i", $or, $and. Results come whole in firstBatch with cursor id 0. Errors carry the
// real codes (26 NamespaceNotFound, 48 NamespaceExists, 59 CommandNotFound, 11000 duplicate key,
// 18 AuthenticationFailed to every saslStart, so credentials in the URI fail like a wrong
// password); an option, operator or stage it does not know is refused with BadValue (2), so a
// provider that starts needing more fails loudly instead of passing against a fake.
//
// Set VARNEL_FAKE_MONGODB_TRACE=1 to print each message's opcode and command to stderr.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::fakes {

class FakeMongoServer {
 public:
  FakeMongoServer();
  ~FakeMongoServer();
  FakeMongoServer(const FakeMongoServer&) = delete;
  FakeMongoServer& operator=(const FakeMongoServer&) = delete;

  unsigned short port() const;
  // "mongodb://127.0.0.1:<port>/<database>" (the database part left out when empty).
  std::string uri(std::string_view database = {}) const;

  // Every command reply except the handshake's waits this long first (a stalled server).
  void set_reply_delay(std::chrono::milliseconds delay);
  // Every command reply except the handshake's is cut in half and the connection closed
  // (a server that goes away mid-request).
  void set_close_mid_reply(bool on);

  // The names of the commands received so far, handshake and monitoring left out.
  std::vector<std::string> commands() const;
  void clear_commands();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varnel::fakes
