#include "store/connection_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace varnel::store {
namespace {

struct Conn {
  int id = 0;
};
using Pool = ConnectionPool<Conn>;

// Hands out connections numbered 1, 2, … and counts the calls.
struct Opener {
  int opened = 0;
  std::unique_ptr<Conn> operator()() { return std::make_unique<Conn>(Conn{++opened}); }
};
const auto keep = [](std::unique_ptr<Conn> idle) { return idle; };

TEST(ConnectionPool, ReusesIdleConnectionsAndOpensOnlyUpToTheLimit) {
  Pool pool(2, std::chrono::milliseconds(50), "all busy");
  Opener open;
  auto a = pool.checkout(std::ref(open), keep);
  auto b = pool.checkout(std::ref(open), keep);
  EXPECT_EQ(open.opened, 2);
  try {
    pool.checkout(std::ref(open), keep);
    FAIL() << "a third connection was handed out";
  } catch (const StoreUnavailable& e) {
    EXPECT_STREQ(e.what(), "all busy");
  }
  pool.give_back(std::move(b));
  EXPECT_EQ(pool.checkout(std::ref(open), keep)->id, 2);  // the idle one, not a new one
  EXPECT_EQ(open.opened, 2);
}

TEST(ConnectionPool, FailuresToOpenOrReviveFreeTheirPlace) {
  Pool pool(1, std::chrono::milliseconds(50), "all busy");
  Opener open;
  const auto fail_open = []() -> std::unique_ptr<Conn> { throw std::runtime_error("refused"); };
  EXPECT_THROW(pool.checkout(fail_open, keep), std::runtime_error);
  auto only = pool.checkout(std::ref(open), keep);  // the failed open left its place free
  pool.give_back(std::move(only));

  // An idle connection found dead and not replaceable is dropped, and its place freed.
  const auto fail_revive = [](std::unique_ptr<Conn>) -> std::unique_ptr<Conn> {
    throw std::runtime_error("gone");
  };
  EXPECT_THROW(pool.checkout(std::ref(open), fail_revive), std::runtime_error);
  auto fresh = pool.checkout(std::ref(open), keep);
  EXPECT_EQ(fresh->id, 2);

  // A connection forgotten by its user frees its place too.
  pool.forget(std::move(fresh));
  EXPECT_EQ(pool.checkout(std::ref(open), keep)->id, 3);
}

TEST(ConnectionPool, AReviveMayReplaceTheIdleConnection) {
  Pool pool(1, std::chrono::milliseconds(50), "all busy");
  pool.adopt(std::make_unique<Conn>(Conn{7}));
  const auto replace = [](std::unique_ptr<Conn>) { return std::make_unique<Conn>(Conn{8}); };
  Opener open;
  auto c = pool.checkout(std::ref(open), replace);
  EXPECT_EQ(c->id, 8);
  EXPECT_EQ(open.opened, 0);  // the adopted connection counts against the limit
  EXPECT_THROW(pool.checkout(std::ref(open), keep), StoreUnavailable);
}

TEST(ConnectionPool, AWaitingCallerGetsTheConnectionGivenBack) {
  Pool pool(1, std::chrono::seconds(60), "all busy");
  Opener open;
  auto held = pool.checkout(std::ref(open), keep);
  std::thread other([&] { pool.give_back(std::move(held)); });
  auto got = pool.checkout(std::ref(open), keep);  // waits until the other thread returns it
  other.join();
  EXPECT_EQ(got->id, 1);
  EXPECT_EQ(open.opened, 1);
}

}  // namespace
}  // namespace varnel::store
