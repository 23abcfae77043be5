// The locked entry functions against the engine lock.
#include "base/lockwaiter.h"
#include "engine/engine.h"
#include "engine/state/state.h"
#include "engine/system/system.h"
#include "engine_start.h"

#include <gtest/gtest.h>

// Every test starts with an empty order list, and an engine that a test starts is ended
// after it.
class LockedEntry : public EngineStart {
 protected:
  void SetUp() override {
    EngineStart::SetUp();
    g_Order.clear();
  }
};

TEST_F(LockedEntry, ThreadQueuedDuringEndIsServedAfterIt) {
  SetEngineInitialisedForTest(1);
  LockEngine();
  Waiter w;
  StartQueued(&w, 1, 0);
  EXPECT_EQ(EngineEnd(), 0);  // takes the lock again, releases it and ends the lock
  UnlockEngine();             // wakes the waiter, whose event must still exist
  PlatThreadJoin(w.thread);
  EXPECT_EQ(g_Order, (std::vector<int>{1}));
  EXPECT_EQ(PumpMessages(), 0);
}

namespace {
PlatEvent* g_Release;
void HoldUntilReleased(void*) {
  LockEngine();
  PlatEventWait(g_Release, PLAT_INFINITE);
  UnlockEngine();
}
}  // namespace

TEST_F(LockedEntry, WrappersSkipTheLockWhenThereIsNothingToDo) {
  g_Release = PlatEventCreate(1, 0);
  PlatThread* holder = PlatThreadStart(HoldUntilReleased, nullptr);
  PlatWaitForWaiters(1);
  // The lock is held elsewhere: these return at once only because they leave it alone.
  SetEngineInitialisedForTest(1);
  EXPECT_EQ(EngineInit(), 0);
  SetEngineInitialisedForTest(0);
  EXPECT_EQ(EngineEnd(), 0);
  PlatEventSet(g_Release);
  PlatThreadJoin(holder);
  PlatEventDestroy(g_Release);

  EXPECT_EQ(EngineInit(), 0);
  EXPECT_EQ(PumpMessages(), 0);
}
