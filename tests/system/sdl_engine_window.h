// The engine's main window on the SDL back end, for tests run here with the dummy driver
// and again in a child on a virtual X display of its own (support/childrun.h).
#pragma once

#include "engine/base/strutil.h"
#include "engine/state/sysdata.h"
#include "engine/system/wndproc.h"
#include "platform/headlessuser.h"
#include "platform/kernel/kernel.h"
#include "platform/window/sdl/sdlwindow.h"
#include "support/childrun.h"
#include "support/scopedenv.h"

#include <cstdlib>
#include <string>

// The main window as the window start leaves it (class "D123987X", windowed, active, this
// thread the main thread), shown on SDL, with the manual clock at 1000 ms; 0 on failure.
inline PlatWnd OpenSdlEngineWindow() {
  if (PlatWindowSelectBackend("sdl") != 0) return 0;
  PlatSetClassLockDirectory(nullptr);  // a program running beside the tests keeps its class
  PlatClockSetManual(1, 1000);
  g_System = SystemData{};
  g_System.settings.windowed = 1;
  StrCopy(g_System.settings.className, "D123987X");
  PlatWndClass wc{PLAT_CS_HREDRAW | PLAT_CS_VREDRAW, MainWindowProc, PLAT_CURSOR_ARROW, "D123987X"};
  if (!PlatRegisterClass(&wc)) return 0;
  PlatWnd window = PlatCreateWindow(0x300, "D123987X", "Kestr", 0x80CA0000, 100, 100, 650, 510);
  if (!window) return 0;
  g_System.mainWindow = window;
  g_System.mainThreadId = PlatThreadId();
  g_System.windowActive = 1;
  PlatShowWindow(window, PLAT_SW_SHOW);
  return PlatSdlWindow(window) ? window : 0;
}

// Gives back what OpenSdlEngineWindow (or a test) made: the window if it still exists,
// the class, the class locks' directory, this thread's key state, the manual clock, and
// the quit message the window's end left in this thread's queue. The key state is the
// thread's, not the window's: a key the test left held, or pressed and let go with no
// read since, would read as held in the next test's window. It is let go on the headless
// back end, which the window back end stays.
inline void CloseSdlEngineWindow(PlatWnd window) {
  if (PlatIsWindow(window)) PlatDestroyWindow(window);
  PlatUnregisterClass("D123987X");
  PlatSetClassLockDirectory(nullptr);
  if (PlatWindowSelectBackend("headless") == 0) ResetHeadlessUser();
  PlatClockSetManual(0);
  PlatMsg m;
  while (PlatPeekMessage(&m, 0, 0, 0, PLAT_PM_REMOVE)) {
  }
}
