/*
 * Checks the engine lock's order and counting: waiters get it in the order they queued, a thread
 * that releases and retakes it goes behind the waiter it woke, nested takes free it only when the
 * last is undone, and releases without a take are ignored.
 */
#include "base/lockwaiter.h"
#include "engine/base/lock.h"
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>

// Every test starts with an empty order list.
class EngineLock : public ::testing::Test {
 protected:
  void SetUp() override { g_Order.clear(); }
};

TEST_F(EngineLock, WaitersAreServedInArrivalOrder) {
  LockEngine();
  Waiter w[3];
  // Each start returns only once i + 1 threads wait, so the arrival order is 1, 2, 3.
  for (int i = 0; i < 3; i++) StartQueued(&w[i], i + 1, i);
  UnlockEngine();
  for (Waiter& x : w) PlatThreadJoin(x.thread);
  EXPECT_EQ(g_Order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EngineLock, ReleaserThatRelocksWaitsBehindTheWokenWaiter) {
  LockEngine();
  Waiter w;
  StartQueued(&w, 1, 0);
  UnlockEngine();
  LockEngine();
  g_Order.push_back(0);
  UnlockEngine();
  PlatThreadJoin(w.thread);
  EXPECT_EQ(g_Order, (std::vector<int>{1, 0}));
}

TEST_F(EngineLock, RecursiveTakesFreeAtDepthZero) {
  LockEngine();
  LockEngine();
  Waiter w;
  StartQueued(&w, 1, 0);
  UnlockEngine();
  // The first release leaves a depth of one, so the waiter still waits.
  EXPECT_EQ(PlatWaitingThreadCount(), 1);
  EXPECT_TRUE(g_Order.empty());
  UnlockEngine();
  PlatThreadJoin(w.thread);
  EXPECT_EQ(g_Order, (std::vector<int>{1}));
}

TEST_F(EngineLock, UnpairedUnlockIsIgnored) {
  UnlockEngine();
  UnlockEngine();
  LockEngine();
  UnlockEngine();
  // Had the stray releases counted, the lock would still be held here and this would
  // never finish.
  Waiter w{1, nullptr};
  w.thread = PlatThreadStart(TakeAndRecord, &w);
  PlatThreadJoin(w.thread);
  EXPECT_EQ(g_Order, (std::vector<int>{1}));
}
