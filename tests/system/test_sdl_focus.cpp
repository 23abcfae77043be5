// The focus a window manager takes from the program's window as it adopts it, on a real X
// display in a child under Xvfb, with a window manager of the test's own that gives the
// focus to a window of its own at every adoption (x_focus_thief.h).
#include "engine/state/sysdata.h"
#include "platform/kernel/kernel.h"
#include "platform/window/sdl/sdlwindow.h"

#include "sdl_engine_window.h"
#include "sdl_x_connection.h"
#include "x_focus_thief.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Serves the window's messages for about that many milliseconds of real time (the window
// stands on the manual clock, and the X server and the window manager answer in theirs).
void ServeFor(int ms) {
  for (int waited = 0; waited < ms; waited += 5) {
    PlatMsg m;
    while (PlatPeekMessage(&m, 0, 0, 0, PLAT_PM_REMOVE)) {
      PlatTranslateMessage(&m);
      PlatDispatchMessage(&m);
    }
    usleep(5000);
  }
}

// Serves the window until it has the X focus and is active to the engine, 10 s at most.
bool HasTheFocus(PlatWnd window, FocusThief* thief) {
  const unsigned long own = SdlXWindowOf(PlatSdlWindow(window));
  for (int i = 0; i < 200; i++) {
    if (FocusThiefSeesFocus(thief) == own && PlatGetActiveWindow() == window && g_System.windowActive == 1)
      return true;
    ServeFor(50);
  }
  return false;
}

// The window brought to the front as the start brings it (where no window manager runs
// yet, it takes the focus itself), then adopted by a window manager that starts after it;
// or shown while that window manager runs already, which takes the focus at the window's
// map, and then brought to the front. Either way the window has the focus in the end,
// asked of the window manager; once it has had it, it asks for it no more.
void TheWindowGetsTheFocusTheWindowManagerTook(bool managerFirst) {
  SCOPED_TRACE(managerFirst ? "the window manager runs first" : "the window manager starts after the window");
  FocusThief* thief = managerFirst ? StartFocusThief() : nullptr;
  if (managerFirst) {
    ASSERT_NE(thief, nullptr);
  }
  const PlatWnd window = OpenSdlEngineWindow();
  ASSERT_NE(window, 0u);
  PlatBringWindowToTop(window);
  ServeFor(300);
  if (!managerFirst) {
    thief = StartFocusThief();
    ASSERT_NE(thief, nullptr);
  }
  EXPECT_GE(FocusThiefAdopted(thief), 1);  // SDL may make the X window again for its picture
  EXPECT_TRUE(HasTheFocus(window, thief)) << "the focus stayed on " << FocusThiefSeesFocus(thief);
  EXPECT_GE(FocusThiefActivations(thief), 1);

  // The window has had the focus under the window manager: brought to the front once more
  // (as the start does), it asks for it no more when the window manager shows it again
  // (after minimizing it), nor after the user took the focus to another window.
  ServeFor(500);
  PlatBringWindowToTop(window);
  ServeFor(500);
  const int asked = FocusThiefActivations(thief);
  FocusThiefShowsAgain(thief);
  ServeFor(500);
  EXPECT_EQ(FocusThiefActivations(thief), asked);
  FocusThiefTakesTheFocus(thief);
  ServeFor(1000);
  EXPECT_EQ(FocusThiefActivations(thief), asked);
  EXPECT_NE(FocusThiefSeesFocus(thief), SdlXWindowOf(PlatSdlWindow(window)));

  StopFocusThief(thief);
  CloseSdlEngineWindow(window);
}

// Each in a process of its own: SDL asks once, as its video starts, whether a window manager
// runs, and takes the focus itself at every showing where none did.
TEST(SdlFocus, AWindowTheWindowManagerTookTheFocusFromAtAdoptionGetsItUnderXvfb) {
  const char* which = std::getenv("KR_TEST_FOCUS_CASE");
  if (InTestChild()) {
    ASSERT_NE(which, nullptr);
    TheWindowGetsTheFocusTheWindowManagerTook(std::string(which) == "manager-first");
    return;
  }
  for (const char* managerFirst : {"manager-after", "manager-first"}) {
    SCOPED_TRACE(managerFirst);
    const ChildRun run = RunTestOnVirtualDisplay(
        "SdlFocus.AWindowTheWindowManagerTookTheFocusFromAtAdoptionGetsItUnderXvfb", "",
        std::string("KR_TEST_FOCUS_CASE=") + managerFirst);
    if (!run.available) GTEST_SKIP() << "no Xvfb";
    if (!run.ran) GTEST_SKIP() << "no X server could start:\n" << run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;
  }
}

}  // namespace
