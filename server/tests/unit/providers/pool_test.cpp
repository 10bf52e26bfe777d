/*
 * Exercises ConnectionPool's per-key reuse, health checks, per-key and total bounds, waiting and
 * idle sweeping with a fake connection type. Every test makes connections through a lambda, and in
 * most tests that lambda wraps Counter, so the number made shows whether a borrow reused an idle
 * connection or opened a new one. The health lambda reads FakeConn::healthy. Leases hand their
 * connection back when they go out of scope unless discard() was called, and the scoped blocks
 * rely on that.
 */
#include "providers/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnel::providers {
namespace {

// A connection whose id records the order it was made in, and whose healthy flag the check lambdas
// read.
struct FakeConn {
  int id;
  bool healthy = true;
};

// Numbers connections 1, 2, 3 and so on in creation order; made is atomic because the concurrent
// test calls make from eight threads at once.
struct Counter {
  std::atomic<int> made{0};
  std::unique_ptr<FakeConn> make() { return std::make_unique<FakeConn>(FakeConn{++made}); }
};

TEST(ConnectionPool, ReusesReturnedConnectionsPerKey) {
  ConnectionPool<FakeConn> pool;
  Counter counter;
  auto make = [&] { return counter.make(); };
  auto ok = [](FakeConn& c) { return c.healthy; };
  int first = 0;
  {
    // The lease's scope ends at the closing brace, so this connection is idle under key "a" before
    // the next borrow.
    auto lease = pool.borrow("a", make, ok);
    first = lease->id;
  }
  EXPECT_EQ(pool.borrow("a", make, ok)->id, first);
  EXPECT_NE(pool.borrow("b", make, ok)->id, first);  // another project never gets it
  // One connection was made for "a" and reused once, and one was made for "b"; a key never takes
  // another key's idle connection.
  EXPECT_EQ(counter.made, 2);
  auto stats = pool.stats();
  // open still counts idle connections the pool holds, not only leased ones.
  EXPECT_EQ(stats.open, 2u);
  EXPECT_EQ(stats.reused, 1u);
}

TEST(ConnectionPool, DiscardedAndUnhealthyConnectionsAreNotReused) {
  PoolLimits limits;
  limits.check_after = std::chrono::seconds(0);  // check on every borrow
  ConnectionPool<FakeConn> pool(limits);
  Counter counter;
  auto make = [&] { return counter.make(); };
  auto ok = [](FakeConn& c) { return c.healthy; };
  {
    auto lease = pool.borrow("a", make, ok);
    // discard drops the connection instead of handing it back, so the next borrow has to make id
    // 2.
    lease.discard();
  }
  EXPECT_EQ(pool.borrow("a", make, ok)->id, 2);
  {
    auto lease = pool.borrow("a", make, ok);
    // With check_after at zero the next borrow runs ok on this idle connection, drops it and makes
    // id 3.
    lease->healthy = false;  // breaks while idle
  }
  EXPECT_EQ(pool.borrow("a", make, ok)->id, 3);
  // Only id 3 is left, because dropped connections no longer count as open.
  EXPECT_EQ(pool.stats().open, 1u);
}

TEST(ConnectionPool, BoundsConnectionsPerKeyAndWaitsThenGivesUp) {
  PoolLimits limits;
  limits.per_key = 2;
  limits.wait = std::chrono::milliseconds(100);
  ConnectionPool<FakeConn> pool(limits);
  Counter counter;
  auto make = [&] { return counter.make(); };
  auto ok = [](FakeConn&) { return true; };
  // Both places for key "k" are now leased, so a third borrow waits up to 100 ms and then throws
  // busy.
  auto a = pool.borrow("k", make, ok);
  auto b = pool.borrow("k", make, ok);
  try {
    pool.borrow("k", make, ok);
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::busy);
  }
  // The lease moves into the thread and is reset after 20 ms, well inside the 100 ms wait, which
  // frees a connection for the blocked borrow.
  std::thread release([lease = std::move(a)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lease = {};
  });
  EXPECT_NO_THROW(pool.borrow("k", make, ok));  // waits for the one given back
  release.join();
  // Still two, because the waiting borrow got the returned connection rather than a new one.
  EXPECT_EQ(counter.made, 2);
}

TEST(ConnectionPool, FailedConnectFreesItsPlace) {
  PoolLimits limits;
  limits.per_key = 1;
  limits.wait = std::chrono::milliseconds(50);
  ConnectionPool<FakeConn> pool(limits);
  auto ok = [](FakeConn&) { return true; };
  // The factory throws, and the pool must give back the place it reserved; otherwise, with per_key
  // 1, the next borrow would wait 50 ms and fail as busy.
  EXPECT_THROW(
      pool.borrow(
          "k", []() -> std::unique_ptr<FakeConn> { throw ProviderError(ErrorKind::refused, "no"); },
          ok),
      ProviderError);
  EXPECT_NO_THROW(pool.borrow(
      "k", [] { return std::make_unique<FakeConn>(FakeConn{7}); }, ok));
}

TEST(ConnectionPool, ClosesIdleConnectionsAfterTheTimeoutAndEvictsForTheTotalCap) {
  PoolLimits limits;
  // A zero idle timeout means any idle connection is past it when sweep runs after the 5 ms sleep.
  limits.idle_timeout = std::chrono::seconds(0);
  ConnectionPool<FakeConn> pool(limits);
  Counter counter;
  auto make = [&] { return counter.make(); };
  auto ok = [](FakeConn&) { return true; };
  { auto lease = pool.borrow("a", make, ok); }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pool.sweep();
  EXPECT_EQ(pool.stats().open, 0u);

  PoolLimits small;
  // The cap of two counts connections across all keys, so a third key can only open after an idle
  // one for another key is closed.
  small.total = 2;
  ConnectionPool<FakeConn> capped(small);
  { auto x = capped.borrow("a", make, ok); }
  { auto y = capped.borrow("b", make, ok); }
  { auto z = capped.borrow("c", make, ok); }  // closes the oldest idle one
  EXPECT_EQ(capped.stats().open, 2u);
}

TEST(ConnectionPool, ConcurrentBorrowersNeverExceedTheBound) {
  PoolLimits limits;
  limits.per_key = 3;
  ConnectionPool<FakeConn> pool(limits);
  Counter counter;
  // inside counts threads that hold a lease right now, and most keeps the largest value inside has
  // reached.
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto lease = pool.borrow(
            "k", [&] { return counter.make(); }, [](FakeConn&) { return true; });
        int now = ++inside;
        int seen = most.load();
        // Raises most to now only when now is larger; a failed exchange reloads seen and the loop
        // compares again.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  // With per_key 3, no more than three leases overlap, and because connections are reused, at most
  // three are made over all 1600 borrows.
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(counter.made.load(), 3);
}

}  // namespace
}  // namespace varnel::providers
