/*
 * Implements the kernel services declared in kernel.h on top of the C++ standard library and Linux
 * calls, with one process-wide clock that either follows CLOCK_MONOTONIC or is moved by tests.
 * Every event wait, set, reset and manual clock move goes through g_WaitMutex and g_WaitCond, so a
 * wait blocked on the manual clock wakes when a test advances time as well as when an event is
 * set. Each blocked wait links a WaitRecord into g_Waits for as long as it waits, which is what
 * PlatWaitingThreadCount walks. The hook table set by PlatSetMachineHooks is consulted before the
 * machine for the performance counter, its frequency, cpuid, the time-stamp counter and memory
 * status.
 */
#include "platform/kernel/kernel.h"

#include "platform/text/text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

// All events share one mutex and one condition variable: waits must wake when the manual
// clock moves as well as when an event is set, and the engine has only a few threads.
std::mutex g_WaitMutex;
std::condition_variable g_WaitCond;

// One record per thread blocked in an event wait, linked while it waits (guarded by
// g_WaitMutex), so that the count of waiters can leave out those already released.
struct WaitRecord {
  // Points at the waiter's own array of event pointers; it stays valid only while the record is
  // linked.
  PlatEvent* const* events;
  int count;
  bool infinite;
  // Ignored when infinite is set.
  uint64_t deadlineNs;
  WaitRecord* next;
};
WaitRecord* g_Waits = nullptr;

struct ClockState {
  // Atomic so that NowNs and the waits can read the clock without taking g_WaitMutex; writers
  // still take the mutex so that waiters do not miss a change.
  std::atomic<int> manual{0};
  std::atomic<uint64_t> manualNs{0};
  // The rhythm of stops (guarded by g_WaitMutex): stops begin at stopsFromNs and every
  // stopsPeriodNs after it, before stopsUntilNs; none while stopsUntilNs is 0.
  uint64_t stopsFromNs = 0, stoppedNs = 0, stopsPeriodNs = 0, stopsUntilNs = 0;
};
ClockState g_Clock;

// A moment of the manual clock that falls within a stop of the rhythm is the stop's end:
// the program sees no time pass while it is stopped. Called under g_WaitMutex.
uint64_t AfterStops(uint64_t ns) {
  const ClockState& c = g_Clock;
  // stopsUntilNs is only non-zero when stopsPeriodNs is, so the modulo below never divides by
  // zero. Example: from 100, stopped 10, period 30: ns 135 gives into 5 and begun 130, inside the
  // stop, so 140 is returned; ns 115 gives into 15 and is returned unchanged.
  if (c.stopsUntilNs == 0 || ns < c.stopsFromNs) return ns;
  const uint64_t into = (ns - c.stopsFromNs) % c.stopsPeriodNs, begun = ns - into;
  return into < c.stoppedNs && begun < c.stopsUntilNs ? begun + c.stoppedNs : ns;
}

uint64_t RealMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t NowNs() {
  return g_Clock.manual.load() ? g_Clock.manualNs.load() : RealMonotonicNs();
}

std::atomic<const PlatMachineHooks*> g_MachineHooks{nullptr};

// The hook's answer when there is a hook for the call and it gives one.
template <typename... Args>
bool Hooked(int (*PlatMachineHooks::*entry)(Args...), std::type_identity_t<Args>... args) {
  const PlatMachineHooks* hooks = g_MachineHooks.load(std::memory_order_acquire);
  // False when no table is set, the entry is null, or the entry returns 0; the caller then asks
  // the machine.
  return hooks && hooks->*entry && (hooks->*entry)(args...) != 0;
}

}  // namespace

void PlatSetMachineHooks(const PlatMachineHooks* hooks) {
  g_MachineHooks.store(hooks, std::memory_order_release);
}

const PlatMachineHooks* PlatGetMachineHooks() {
  return g_MachineHooks.load(std::memory_order_acquire);
}

// ---- clocks -------------------------------------------------------------------------

uint32_t PlatTimeMs() { return uint32_t(NowNs() / 1000000ull); }

int64_t PlatPerfCounter() {
  int64_t answer;
  if (Hooked(&PlatMachineHooks::perfCounter, &answer)) return answer;
  // The top bit is masked off so the signed counter never turns negative.
  return int64_t(NowNs() & 0x7FFFFFFFFFFFFFFFull);
}

int64_t PlatPerfFrequency() {
  int64_t answer;
  if (Hooked(&PlatMachineHooks::perfFrequency, &answer)) return answer;
  // NowNs counts in nanoseconds, hence a rate of 1e9 per second.
  return 1000000000;
}

void PlatClockSetManual(int on, uint32_t startMs) {
  {
    std::lock_guard<std::mutex> lock(g_WaitMutex);
    // Set even when turning the clock off, and the stop rhythm is dropped either way.
    g_Clock.manualNs = uint64_t(startMs) * 1000000ull;
    g_Clock.manual = on ? 1 : 0;
    g_Clock.stopsUntilNs = 0;
  }
  // Wakes every waiter so that each re-reads its deadline against whichever clock is now running.
  g_WaitCond.notify_all();
}

int PlatClockIsManual() { return g_Clock.manual.load(); }

void PlatClockAdvanceNs(uint64_t ns) {
  {
    std::lock_guard<std::mutex> lock(g_WaitMutex);
    // The moved clock is pushed past any stop it lands in, so an advance never ends inside a stop.
    g_Clock.manualNs = AfterStops(g_Clock.manualNs + ns);
  }
  g_WaitCond.notify_all();
}

void PlatClockSetManualStops(uint64_t afterNs, uint64_t stoppedNs, uint64_t runningNs, uint64_t forNs) {
  std::lock_guard<std::mutex> lock(g_WaitMutex);
  ClockState& c = g_Clock;
  const uint64_t now = c.manualNs.load();
  c.stopsFromNs = now + afterNs;
  c.stoppedNs = stoppedNs;
  c.stopsPeriodNs = stoppedNs + runningNs;
  // A zero forNs or a zero period leaves stopsUntilNs at 0, which turns the rhythm off and keeps
  // AfterStops from dividing by zero.
  c.stopsUntilNs = forNs && c.stopsPeriodNs ? now + forNs : 0;
}

void PlatClockAdvance(uint32_t ms) { PlatClockAdvanceNs(uint64_t(ms) * 1000000ull); }

void PlatSleep(uint32_t ms) {
  if (g_Clock.manual.load()) {
    // Sleeping on the manual clock moves it for every thread, waking any wait whose deadline it
    // reaches; ms 0 only yields.
    if (ms != 0) PlatClockAdvance(ms);
    std::this_thread::yield();
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- threads ------------------------------------------------------------------------

namespace {
std::atomic<uint32_t> g_NextThreadId{1};
thread_local uint32_t t_ThreadId = 0;
}  // namespace

uint32_t PlatThreadId() {
  // The id is taken from the shared counter on the thread's first call and cached in its
  // thread-local slot.
  if (t_ThreadId == 0) {
    uint32_t id = g_NextThreadId.fetch_add(1);
    if (id == 0 || id == 0xFFFFFFFFu) id = g_NextThreadId.fetch_add(2);
    t_ThreadId = id;
  }
  return t_ThreadId;
}

struct PlatThread {
  std::thread thread;
  std::atomic<uint32_t> id{0};
  PlatThreadFunc fn;
  void* arg;
};

PlatThread* PlatThreadStart(PlatThreadFunc fn, void* arg) {
  if (!fn) return nullptr;
  PlatThread* t = new (std::nothrow) PlatThread;
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  try {
    // The lambda stores the thread's id itself, so PlatThreadGetId reads 0 until the new thread
    // has started running.
    t->thread = std::thread([t] {
      t->id = PlatThreadId();
      t->fn(t->arg);
    });
  } catch (...) {
    // std::thread throws when the thread cannot be created; the record is freed and null returned.
    delete t;
    return nullptr;
  }
  return t;
}

void PlatThreadJoin(PlatThread* thread) {
  if (!thread) return;
  if (thread->thread.joinable()) thread->thread.join();
  // The handle is freed here, so it must not be used after the join.
  delete thread;
}

uint32_t PlatThreadGetId(PlatThread* thread) { return thread ? thread->id.load() : 0; }

// ---- events -------------------------------------------------------------------------

struct PlatEvent {
  int manualReset;
  int signaled;
};

PlatEvent* PlatEventCreate(int manualReset, int initialState) {
  PlatEvent* e = new (std::nothrow) PlatEvent;
  if (!e) return nullptr;
  e->manualReset = manualReset ? 1 : 0;
  e->signaled = initialState ? 1 : 0;
  return e;
}

void PlatEventDestroy(PlatEvent* event) {
  if (!event) return;
  // Taking the wait mutex means the event is not deleted while another thread holds that mutex to
  // read or change its state.
  std::lock_guard<std::mutex> lock(g_WaitMutex);
  delete event;
}

void PlatEventSet(PlatEvent* event) {
  if (!event) return;
  {
    std::lock_guard<std::mutex> lock(g_WaitMutex);
    event->signaled = 1;
  }
  // All waiters share one condition variable, so each of them wakes and rechecks its own events.
  g_WaitCond.notify_all();
}

void PlatEventReset(PlatEvent* event) {
  if (!event) return;
  std::lock_guard<std::mutex> lock(g_WaitMutex);
  event->signaled = 0;
}

int PlatEventWait(PlatEvent* event, uint32_t timeoutMs) {
  return PlatEventWaitAny(&event, 1, timeoutMs);
}

namespace {

int WaitAny(PlatEvent* const* events, int count, bool poll, bool infinite, uint64_t deadlineNs);

}  // namespace

int PlatEventWaitAny(PlatEvent* const* events, int count, uint32_t timeoutMs) {
  // 0 becomes a poll and PLAT_INFINITE an unlimited wait; either way the deadline argument is
  // unused.
  if (timeoutMs == 0 || timeoutMs == PLAT_INFINITE) return WaitAny(events, count, timeoutMs == 0, timeoutMs != 0, 0);
  // The deadline is kept on whichever clock is running when the wait starts; a test that
  // switches clocks in the middle of a wait re-evaluates on the next wake-up.
  return WaitAny(events, count, false, false, NowNs() + uint64_t(timeoutMs) * 1000000ull);
}

int PlatEventWaitUntil(PlatEvent* event, int64_t deadlineNs) {
  // A negative deadline is clamped to 0, which has always passed: the events are checked once and
  // the call then returns PLAT_WAIT_TIMEOUT.
  return WaitAny(&event, 1, false, false, deadlineNs < 0 ? 0 : uint64_t(deadlineNs));
}

namespace {

int WaitAny(PlatEvent* const* events, int count, bool poll, bool infinite, uint64_t deadlineNs) {
  if (!events || count <= 0) return PLAT_WAIT_FAILED;
  for (int i = 0; i < count; i++)
    if (!events[i]) return PLAT_WAIT_FAILED;

  std::unique_lock<std::mutex> lock(g_WaitMutex);
  // Scans from index 0, so the lowest signalled event wins; only an auto-reset event is cleared by
  // being taken.
  auto takeSignaled = [&]() -> int {
    for (int i = 0; i < count; i++) {
      if (events[i]->signaled) {
        if (!events[i]->manualReset) events[i]->signaled = 0;
        return i;
      }
    }
    return -1;
  };

  int index = takeSignaled();
  if (index >= 0) return index;
  // Checked before registering, so a wait that can end at once never appears in the count of
  // waiters.
  if (poll || (!infinite && NowNs() >= deadlineNs)) return PLAT_WAIT_TIMEOUT;

  struct Registered {
    WaitRecord record;
    Registered(PlatEvent* const* events, int count, bool infinite, uint64_t deadlineNs)
        : record{events, count, infinite, deadlineNs, g_Waits} {
      g_Waits = &record;
    }
    // Unlinks the record on every return from the loop below, including each timeout.
    ~Registered() {
      for (WaitRecord** p = &g_Waits; *p; p = &(*p)->next) {
        if (*p == &record) {
          *p = record.next;
          break;
        }
      }
    }
  } registered(events, count, infinite, deadlineNs);
  for (;;) {
    if (infinite) {
      g_WaitCond.wait(lock);
    } else if (g_Clock.manual.load()) {
      if (g_Clock.manualNs.load() >= deadlineNs) return PLAT_WAIT_TIMEOUT;
      g_WaitCond.wait(lock);
    } else {
      uint64_t now = RealMonotonicNs();
      if (now >= deadlineNs) return PLAT_WAIT_TIMEOUT;
      // Spurious or early wake-ups fall through to the checks below and loop again.
      g_WaitCond.wait_for(lock, std::chrono::nanoseconds(deadlineNs - now));
    }
    index = takeSignaled();
    if (index >= 0) return index;
    if (!infinite && NowNs() >= deadlineNs) return PLAT_WAIT_TIMEOUT;
  }
}

}  // namespace

int PlatWaitingThreadCount() {
  std::lock_guard<std::mutex> lock(g_WaitMutex);
  const uint64_t now = NowNs();
  int n = 0;
  for (const WaitRecord* w = g_Waits; w; w = w->next) {
    // A waiter whose deadline has passed counts as released even before it wakes.
    if (!w->infinite && now >= w->deadlineNs) continue;
    bool released = false;
    for (int i = 0; i < w->count && !released; i++) released = w->events[i]->signaled != 0;
    if (!released) n++;
  }
  return n;
}

void PlatWaitForWaiters(int count) {
  while (PlatWaitingThreadCount() < count) std::this_thread::yield();
}

// ---- mutexes ------------------------------------------------------------------------

struct PlatMutex {
  int recursive;
  // Both kinds are constructed; recursive alone picks which one every lock, try-lock and unlock
  // uses.
  std::mutex plain;
  std::recursive_mutex rec;
};

PlatMutex* PlatMutexCreate(int recursive) {
  PlatMutex* m = new (std::nothrow) PlatMutex;
  if (m) m->recursive = recursive ? 1 : 0;
  return m;
}

void PlatMutexDestroy(PlatMutex* mutex) { delete mutex; }

void PlatMutexLock(PlatMutex* mutex) {
  // A null mutex is ignored by lock, try-lock and unlock alike.
  if (!mutex) return;
  if (mutex->recursive)
    mutex->rec.lock();
  else
    mutex->plain.lock();
}

int PlatMutexTryLock(PlatMutex* mutex) {
  if (!mutex) return 0;
  return (mutex->recursive ? mutex->rec.try_lock() : mutex->plain.try_lock()) ? 1 : 0;
}

void PlatMutexUnlock(PlatMutex* mutex) {
  if (!mutex) return;
  if (mutex->recursive)
    mutex->rec.unlock();
  else
    mutex->plain.unlock();
}

// ---- heap ---------------------------------------------------------------------------

namespace {
std::atomic<PlatAllocFailHook> g_AllocFailHook{nullptr};
}

void* PlatHeapAlloc(size_t size) {
  PlatAllocFailHook hook = g_AllocFailHook.load();
  // The test hook is asked before any memory is taken; a refusal looks like an ordinary allocation
  // failure.
  if (hook && hook(size)) return nullptr;
  // A zero-size request still gets a real block of one byte.
  return std::malloc(size ? size : 1);
}

bool PlatHeapFreeMapped(void* block);  // mappedheap.cpp

void PlatHeapFree(void* block) {
  // Resizable blocks are recognised and freed by the mapped heap first; anything it does not own
  // goes to the C heap.
  if (!PlatHeapFreeMapped(block)) std::free(block);
}

// Lets the mapped heap apply the same test refusal to its own allocations.
int PlatHeapRefused(size_t size) {
  PlatAllocFailHook hook = g_AllocFailHook.load();
  return hook && hook(size);
}

void PlatSetAllocFailHook(PlatAllocFailHook hook) { g_AllocFailHook = hook; }

// ---- debugger output ----------------------------------------------------------------

namespace {
std::mutex g_DebugMutex;
PlatDebugSink g_DebugSink = nullptr;
void* g_DebugContext = nullptr;

// On the original platform the debugger output is seen only under a debugger: ours reaches
// the terminal only when a tracer is attached or the user asks (KR_DEBUG_OUTPUT=1). Log.txt
// has every line either way. Asked again each time, as a debugger may attach at any moment.
bool DebugOutputWatched() {
  const char* asked = PlatGetEnv("KR_DEBUG_OUTPUT");
  if (asked && std::strcmp(asked, "1") == 0) return true;
  // The TracerPid line of the process status is non-zero while a tracer is attached.
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
  std::fclose(status);
  return tracer != 0;
}

// A path in the text (a folder named in a notice) shows as the host spells it, the letters
// Shift-JIS lacks included.
void WriteStderr(const char* sjisText) {
  std::string utf8;
  // Converted by length, not stopping early, so the whole string is written to stderr.
  PlatSjisPathToUtf8(sjisText, std::char_traits<char>::length(sjisText), &utf8);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}
}  // namespace

void PlatSetDebugSink(PlatDebugSink sink, void* context) {
  std::lock_guard<std::mutex> lock(g_DebugMutex);
  g_DebugSink = sink;
  g_DebugContext = context;
}

void PlatDebugOutput(const char* sjisText) {
  if (!sjisText) return;
  PlatDebugSink sink;
  void* context;
  {
    // The sink is copied under the lock and called outside it, so a sink may call PlatSetDebugSink
    // without deadlocking.
    std::lock_guard<std::mutex> lock(g_DebugMutex);
    sink = g_DebugSink;
    context = g_DebugContext;
  }
  if (sink) {
    sink(sjisText, context);
    return;
  }
  if (DebugOutputWatched()) WriteStderr(sjisText);
}

void PlatUserNotice(const char* sjisText) {
  if (sjisText) WriteStderr(sjisText);
}

// ---- machine facts ------------------------------------------------------------------

void PlatGetMemoryStatus(PlatMemoryStatus* status) {
  if (!status) return;
  *status = PlatMemoryStatus{};
  if (Hooked(&PlatMachineHooks::memoryStatus, status)) return;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    status->totalPhys = uint64_t(si.totalram) * unit;
    // Buffer memory is counted as available along with free memory.
    status->availPhys = uint64_t(si.freeram + si.bufferram) * unit;
    status->totalPageFile = uint64_t(si.totalswap) * unit + status->totalPhys;
    status->availPageFile = uint64_t(si.freeswap) * unit + status->availPhys;
    if (status->totalPhys)
      status->loadPercent =
          uint32_t(100 - (status->availPhys * 100) / status->totalPhys);
  }
  // A process's address space: what the user half of a 64-bit space offers.
  status->totalVirtual = 0x7FFFFFFEFFFFull;
  status->availVirtual = status->totalVirtual;
  struct rlimit rl;
  // A limit on the address space replaces the default for both total and available.
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    status->totalVirtual = rl.rlim_cur;
    status->availVirtual = rl.rlim_cur;
  }
}

void PlatCpuid(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  if (Hooked(&PlatMachineHooks::cpuid, leaf, regs)) return;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The leaf's top bit chooses between the basic and the extended range; a leaf above that range's
  // maximum leaves all four registers zero.
  if (unsigned(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) return;
  // Sub-leaf 0 is always asked for.
  __cpuid_count(leaf, 0, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
#else
  (void)leaf;
#endif
}

uint64_t PlatReadTsc() {
  uint64_t answer;
  if (Hooked(&PlatMachineHooks::readTsc, &answer)) return answer;
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return 0;
#endif
}

void PlatGetLocalTime(PlatDateTime* out) {
  if (!out) return;
  time_t seconds;
  int ms;
  if (g_Clock.manual.load()) {
    // A fixed local date (2026-01-01 00:00:00) moved on by the manual time.
    uint64_t ns = g_Clock.manualNs.load();
    struct tm base = {};
    base.tm_year = 2026 - 1900;
    base.tm_mon = 0;
    base.tm_mday = 1;
    base.tm_isdst = -1;
    // mktime reads the base as local time; whole manual seconds are added to it. Example: manualNs
    // 1,500,000,000 adds one second, and 500 goes to milliseconds below.
    seconds = mktime(&base) + time_t(ns / 1000000000ull);
    ms = int((ns / 1000000ull) % 1000);
  } else {
    timeval tv;
    gettimeofday(&tv, nullptr);
    seconds = tv.tv_sec;
    ms = int(tv.tv_usec / 1000);
  }
  // The milliseconds are filled in after the conversion, which sets them to 0.
  PlatSecondsToLocalTime(int64_t(seconds), out);
  out->milliseconds = ms;
}

void PlatSecondsToLocalTime(int64_t seconds, PlatDateTime* out) {
  if (!out) return;
  time_t t = time_t(seconds);
  struct tm lt = {};
  localtime_r(&t, &lt);
  out->year = lt.tm_year + 1900;
  // struct tm counts months from 0 and years from 1900; both are shifted to calendar numbers.
  out->month = lt.tm_mon + 1;
  out->day = lt.tm_mday;
  out->hour = lt.tm_hour;
  out->minute = lt.tm_min;
  out->second = lt.tm_sec;
  out->milliseconds = 0;
  out->dayOfWeek = lt.tm_wday;
}

const char* PlatGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

namespace {
std::atomic<void (*)()> g_ExitHook{nullptr};
}

void PlatSetExitHook(void (*hook)()) { g_ExitHook = hook; }

void PlatExitProcess(int exitCode) {
  // The hook runs before the flush, while the process is still whole.
  if (void (*hook)() = g_ExitHook.load()) hook();
  std::fflush(nullptr);
  // _exit skips atexit handlers and destructors, which is why the streams are flushed by hand
  // first.
  _exit(exitCode & 0xFF);
}
