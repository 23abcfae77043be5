/*
 * Tests the kernel layer: a manual clock that moves only when advanced or slept, including
 * wrap-around and a rhythm of stops; timed and deadline waits on events across threads; event,
 * thread, mutex and allocation basics; debug output to a sink or the terminal; and machine facts.
 * The ManualClock fixture starts the clock at 1000 ms and puts the real clock back after each
 * test. Tests that wait on another thread call PlatWaitForWaiters before moving the clock, so the
 * clock moves only after the wait has begun.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ManualClock : ::testing::Test {
  void SetUp() override { PlatClockSetManual(1, 1000); }
  void TearDown() override { PlatClockSetManual(0); }
};

// result starts at -100, a value no wait returns, so the main thread can see that the wait has not
// ended. It is atomic because the waiting thread writes it while the main thread reads it.
struct Waiter {
  PlatEvent* event;
  uint32_t timeout;
  std::atomic<int> result{-100};
};

void WaitThread(void* arg) {
  Waiter* w = static_cast<Waiter*>(arg);
  w->result = PlatEventWait(w->event, w->timeout);
}


}  // namespace

// With the clock set to 1000 ms the counter reads 1000000000 at a frequency of 1000000000, so one
// count is a nanosecond.
TEST_F(ManualClock, TimeMovesOnlyWhenMoved) {
  EXPECT_EQ(PlatTimeMs(), 1000u);
  EXPECT_EQ(PlatPerfCounter(), 1000000000);
  EXPECT_EQ(PlatPerfFrequency(), 1000000000);
  PlatClockAdvance(5);
  EXPECT_EQ(PlatTimeMs(), 1005u);
  PlatSleep(100);  // advances instead of waiting
  EXPECT_EQ(PlatTimeMs(), 1105u);
  PlatSleep(0);
  EXPECT_EQ(PlatTimeMs(), 1105u);
}

TEST_F(ManualClock, MillisecondClockWraps) {
  // 0xFFFFFFFE plus 3 passes 2^32 by 1, so the 32-bit millisecond reading wraps to 1.
  PlatClockSetManual(1, 0xFFFFFFFEu);
  PlatClockAdvance(3);
  EXPECT_EQ(PlatTimeMs(), 1u);
}

// A program stopped in a rhythm sees no time within a stop: what would come to it there
// comes at the stop's end, and what passes whole stops is not moved.
TEST_F(ManualClock, StopsInARhythmHideTheirTime) {
  // From 1010 ms: stopped 20 ms, running 5 ms, until 1060 ms (stops at 1010 and 1035).
  PlatClockSetManualStops(10000000, 20000000, 5000000, 60000000);
  struct Step {
    uint32_t sleep, at;
  };
  // Trace: 1000+9 is 1009, before the first stop. 1009+22 is 1031, past the 1010–1030 stop and
  // inside the run to 1035. 1034+2 would be 1036, inside the 1035–1055 stop, so it arrives at
  // 1055. After 1060 no stop begins, so 1056+8 is 1064.
  for (const Step& s : {Step{9, 1009}, Step{22, 1031}, Step{3, 1034}, Step{2, 1055}, Step{1, 1056},
                        Step{8, 1064}, Step{1, 1065}}) {
    PlatSleep(s.sleep);
    EXPECT_EQ(PlatTimeMs(), s.at) << "after a sleep of " << s.sleep;
  }
  // A new rhythm starting now at 1065 ms is stopped at once until 1085, so a 1 ns step inside it
  // comes at 1085000000.
  PlatClockSetManualStops(0, 20000000, 5000000, 100000000);  // from now
  PlatClockAdvanceNs(1);
  EXPECT_EQ(PlatPerfCounter(), 1085000000);
  // All zeros turn the stops off, and time moves plainly again: 1085 plus 1 is 1086.
  PlatClockSetManualStops(0, 0, 0, 0);
  PlatClockAdvance(1);
  EXPECT_EQ(PlatTimeMs(), 1086u);
}

TEST_F(ManualClock, TimedWaitEndsWhenTheClockPassesTheDeadline) {
  PlatEvent* e = PlatEventCreate(1, 0);
  Waiter w{e, 100};
  PlatThread* t = PlatThreadStart(WaitThread, &w);
  // Moving the clock before the thread is waiting would let the deadline pass first.
  PlatWaitForWaiters(1);
  PlatClockAdvance(99);
  // The zero sleeps give the waiting thread time to run, so a wait that ended early at 99 ms would
  // show here.
  for (int i = 0; i < 100; i++) PlatSleep(0);
  EXPECT_EQ(w.result.load(), -100);  // still waiting at 99 ms
  EXPECT_EQ(PlatWaitingThreadCount(), 1);
  PlatClockAdvance(1);
  PlatThreadJoin(t);
  EXPECT_EQ(w.result.load(), PLAT_WAIT_TIMEOUT);
  PlatEventDestroy(e);
}

// A deadline on the clock holds however late the wait begins: a thread that starts to
// wait after the clock passed it does not wait again from there.
TEST_F(ManualClock, AWaitUntilADeadlineEndsWhenTheClockReachesIt) {
  PlatEvent* e = PlatEventCreate(1, 0);
  // 2500000 counts is 2.5 ms. After the 3 ms advance the deadline is already past, so the wait
  // returns at once.
  const int64_t deadline = PlatPerfCounter() + 2500000;  // 2.5 ms on
  PlatClockAdvance(3);
  EXPECT_EQ(PlatEventWaitUntil(e, deadline), PLAT_WAIT_TIMEOUT);
  struct Until {
    PlatEvent* e;
    int64_t deadline;
    std::atomic<int> result{-100};
  } u{e, PlatPerfCounter() + 1500000};
  PlatThread* t = PlatThreadStart(
      [](void* arg) {
        Until* w = static_cast<Until*>(arg);
        w->result = PlatEventWaitUntil(w->e, w->deadline);
      },
      &u);
  PlatWaitForWaiters(1);
  // 1 ms of the thread's 1.5 ms has passed. The next 500000 ns reaches the deadline exactly and
  // ends the wait.
  PlatClockAdvance(1);
  for (int i = 0; i < 100; i++) PlatSleep(0);
  EXPECT_EQ(u.result.load(), -100);
  PlatClockAdvanceNs(500000);
  PlatThreadJoin(t);
  EXPECT_EQ(u.result.load(), PLAT_WAIT_TIMEOUT);
  // The event was made manual-reset and unsignalled. Once set, it is reported signalled even
  // though the deadline has passed.
  PlatEventSet(e);
  EXPECT_EQ(PlatEventWaitUntil(e, deadline), PLAT_WAIT_SIGNALED);
  PlatEventDestroy(e);
}

TEST_F(ManualClock, TimedWaitEndsWhenSignalled) {
  PlatEvent* e = PlatEventCreate(0, 0);
  Waiter w{e, 100};
  PlatThread* t = PlatThreadStart(WaitThread, &w);
  PlatWaitForWaiters(1);
  PlatEventSet(e);
  PlatThreadJoin(t);
  EXPECT_EQ(w.result.load(), PLAT_WAIT_SIGNALED);
  // Auto reset: the wait consumed the signal.
  EXPECT_EQ(PlatEventWait(e, 0), PLAT_WAIT_TIMEOUT);
  PlatEventDestroy(e);
}

TEST(Kernel, EventsPollAndReset) {
  // The first argument selects manual reset and the second the starting state, so this event
  // begins set and stays set.
  PlatEvent* manual = PlatEventCreate(1, 1);
  EXPECT_EQ(PlatEventWait(manual, 0), PLAT_WAIT_SIGNALED);
  EXPECT_EQ(PlatEventWait(manual, 0), PLAT_WAIT_SIGNALED);  // stays set
  PlatEventReset(manual);
  EXPECT_EQ(PlatEventWait(manual, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(PlatEventWait(nullptr, 0), PLAT_WAIT_FAILED);

  PlatEvent* two[2] = {PlatEventCreate(1, 0), PlatEventCreate(1, 1)};
  // Only two[1] starts set, so it is reported. Once both are set, the lower index 0 wins.
  EXPECT_EQ(PlatEventWaitAny(two, 2, 0), 1);
  PlatEventSet(two[0]);
  EXPECT_EQ(PlatEventWaitAny(two, 2, 0), 0);
  for (PlatEvent* e : two) PlatEventDestroy(e);
  PlatEventDestroy(manual);
}

TEST(Kernel, ThreadIdsAreDistinctAndNonZero) {
  uint32_t mine = PlatThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(PlatThreadId(), mine);
  struct Arg {
    uint32_t id;
  } arg{0};
  PlatThread* t = PlatThreadStart([](void* a) { static_cast<Arg*>(a)->id = PlatThreadId(); }, &arg);
  PlatThreadJoin(t);
  EXPECT_NE(arg.id, 0u);
  EXPECT_NE(arg.id, mine);
}

TEST(Kernel, RecursiveMutexReenters) {
  PlatMutex* m = PlatMutexCreate(1);
  PlatMutexLock(m);
  // The owning thread may lock again, and each lock needs its own unlock.
  EXPECT_EQ(PlatMutexTryLock(m), 1);
  PlatMutexUnlock(m);
  PlatMutexUnlock(m);
  PlatMutexDestroy(m);
}

TEST(Kernel, AllocFailHookRefusesRequests) {
  // The hook refuses only requests of exactly 12345 bytes; other sizes are allocated.
  PlatSetAllocFailHook([](size_t size) { return size == 12345 ? 1 : 0; });
  EXPECT_EQ(PlatHeapAlloc(12345), nullptr);
  void* p = PlatHeapAlloc(16);
  EXPECT_NE(p, nullptr);
  PlatHeapFree(p);
  PlatSetAllocFailHook(nullptr);
}

TEST(Kernel, DebugOutputGoesToTheSink) {
  std::string got;
  PlatSetDebugSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &got);
  PlatDebugOutput("abc\x83\x8D");
  PlatSetDebugSink(nullptr, nullptr);
  // The sink receives the bytes exactly as given.
  EXPECT_EQ(got, "abc\x83\x8D");
}

// The terminal shows the debugger output only when asked, or while a debugger listens.
TEST(Kernel, DebugOutputReachesStderrOnlyWhenWatched) {
  std::ifstream status("/proc/self/status");
  std::string line;
  bool traced = false;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) traced = std::stol(line.substr(10)) != 0;
  struct Case {
    const char* asked;
    bool shown;
  } cases[] = {{"1", true}, {"0", traced}, {nullptr, traced}};
  for (const Case& c : cases) {
    if (c.asked) setenv("KR_DEBUG_OUTPUT", c.asked, 1);
    else unsetenv("KR_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    PlatDebugOutput("abc\x83\x8D\n");
    const std::string got = testing::internal::GetCapturedStderr();
    // The terminal copy is converted, so its bytes differ from those the sink received.
    EXPECT_EQ(got, c.shown ? "abc\xe3\x83\xad\n" : "") << (c.asked ? c.asked : "unset");
  }
  unsetenv("KR_DEBUG_OUTPUT");
}

TEST(Kernel, MachineFacts) {
  PlatMemoryStatus m;
  PlatGetMemoryStatus(&m);
  EXPECT_GT(m.totalPhys, 0u);
  EXPECT_LE(m.availPhys, m.totalPhys);
  uint32_t regs[4];
  PlatCpuid(0, regs);
#if defined(__x86_64__)
  EXPECT_GT(regs[0], 0u);  // highest standard leaf
#endif
  PlatDateTime dt;
  // The real clock is put back before the checks, so a failing check cannot leave it manual. 61500
  // ms is 60000 + 1000 + 500, giving minute 1, second 1 and 500 ms.
  PlatClockSetManual(1, 61500);
  PlatGetLocalTime(&dt);
  PlatClockSetManual(0);
  EXPECT_EQ(dt.year, 2026);
  EXPECT_EQ(dt.month, 1);
  EXPECT_EQ(dt.day, 1);
  EXPECT_EQ(dt.minute, 1);
  EXPECT_EQ(dt.second, 1);
  EXPECT_EQ(dt.milliseconds, 500);
}
