// The engine's message pump on the headless back end, with the network up, for the
// benchmarks that time pump calls; and the clocks they time them on: the wall clock, the
// calling thread's processor clock (which leaves out the time the thread waited for a
// processor on a loaded machine), and the count of times the scheduler took the processor
// from the thread (a call over 10 ms on the wall clock that was never preempted waited
// for something else: a lock, the disk, the kernel).
#pragma once

#include "engine/state/sysdata.h"
#include "engine/system/http.h"
#include "engine/system/network.h"
#include "engine/system/system.h"
#include "engine/system/wndproc.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>

// Seconds since a reading of the performance counter (<chrono> does not build with the
// Shift-JIS literals).
inline double Since(int64_t start) { return double(PlatPerfCounter() - start) / double(PlatPerfFrequency()); }

// The page faults the calling thread has taken.
inline long PageFaults() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return r.ru_minflt + r.ru_majflt;
}

// The times the scheduler has taken the processor from the calling thread.
inline long Preemptions() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return r.ru_nivcsw;
}

inline double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest of a kind of call, on each clock.
struct LongestCall {
  double wallMs = 0;
  double cpuMs = 0;
  double unpreemptedMs = 0;  // the longest wall time of a call the scheduler left alone
  long calls = 0;

  template <class Call>
  auto Time(Call call) {
    const long preemptions = Preemptions();
    const double cpu = ThreadMs();
    const int64_t start = PlatPerfCounter();
    auto result = call();
    const double wall = Since(start) * 1e3;
    cpuMs = std::max(cpuMs, ThreadMs() - cpu);
    wallMs = std::max(wallMs, wall);
    if (Preemptions() == preemptions) unpreemptedMs = std::max(unpreemptedMs, wall);
    calls++;
    return result;
  }
};

// A main window for the pump and the network, once.
inline bool EnginePumpUp() {
  static bool up = false;
  if (up) return true;
  PlatWindowSelectBackend("headless");
  PlatWndClass wc{0, MainWindowProc, PLAT_CURSOR_ARROW, "D123987X"};
  PlatRegisterClass(&wc);
  const PlatWnd window = PlatCreateWindow(0x300, "D123987X", "Kestr", 0x80CA0000, 0, 0, 650, 510);
  g_System.settings.windowed = 1;
  g_System.mainWindow = window;
  g_System.mainThreadId = PlatThreadId();
  g_System.windowActive = 1;
  if (InitNetwork() != 0) return false;
  ClearHttpTable();
  up = true;
  return true;
}
