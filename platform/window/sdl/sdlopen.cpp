// The display SDL's video opens for the program's windows: which one it is, as the user
// names it, and whether windows can show there; said in one line where none can.
#include "platform/kernel/kernel.h"
#include "platform/sdl/sdlstart.h"
#include "platform/window/sdl/sdlwindowstate.h"

#include <X11/Xlib.h>

#include <cstring>

namespace sdlwin {

namespace {

// The display a variable names, or "".
std::string Named(const char* variable) {
  const char* value = PlatGetEnv(variable);
  return value ? value : "";
}

// The colour depth of the display SDL opened, in bits: what SDL says of its desktop, or,
// where SDL knows no pixel format for it (a palette, or 10 bits a channel), the X
// screen's own depth; 0 when neither says.
int DisplayBits() {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.format != SDL_PIXELFORMAT_UNKNOWN &&
      !SDL_ISPIXELFORMAT_FOURCC(m.format))
    return SDL_BITSPERPIXEL(m.format);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const int bits = DefaultDepth(display, DefaultScreen(display));
  XCloseDisplay(display);
  return bits;
}

// SDL makes no renderer and no framebuffer for a window on a display of 8 bits with a
// palette (as Xvfb's at that depth): a window there shows nothing, and every try of a
// renderer re-creates it. A display of fewer than 15 bits is refused before any window is
// made. "" when windows can show on it.
std::string WhyWindowsCannotShow() {
  const int bits = DisplayBits();
  if (bits == 0 || bits >= 15) return "";
  return OpenedDisplay() + " has " + std::to_string(bits) +
         "-bit colour, which the game cannot show: it needs a display of 15, 16, 24 or 32 bits.";
}

// The displays the start tried, as the variables named them, and what each did: an X
// display that answered and refused the program is not one that does not answer, and
// what the Wayland library said of its display (no runtime folder) is why it was not
// reached.
std::string DisplaysTried() {
  const std::string x = Named("DISPLAY"), wayland = Named("WAYLAND_DISPLAY");
  const std::string refusal = PlatSdlXRefusal(), waylandSaid = PlatSdlWaylandSaid();
  const std::string xText = "the X display " + x + " (DISPLAY)";
  const std::string waylandText = "the Wayland display " + wayland + " (WAYLAND_DISPLAY)";
  const std::string xDid = refusal.empty() ? " does not answer" : " refused the program (" + refusal + ")";
  const std::string waylandDid = waylandSaid.empty() ? " does not answer" : " cannot be reached (" + waylandSaid + ")";
  if (!x.empty() && !wayland.empty()) {
    if (refusal.empty() && waylandSaid.empty()) return "neither " + xText + " nor " + waylandText + " answers";
    return xText + xDid + ", and " + waylandText + waylandDid;
  }
  if (!x.empty()) return xText + xDid;
  if (!wayland.empty()) return waylandText + waylandDid;
  return "neither DISPLAY nor WAYLAND_DISPLAY names one";
}

// The X display refused the program and its windows show on the Wayland display instead
// (an X desktop's user changed with su, whose Wayland display lets it in): said once, on
// the terminal, since a player looks for them on the X display.
void SayWhereXRefused() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string refusal = PlatSdlXRefusal();
  if (refusal.empty() || !driver || std::strcmp(driver, "wayland") != 0) return;
  PlatUserNotice(("The X display " + Named("DISPLAY") + " (DISPLAY) refused the program (" + refusal + "): " +
                  "its window shows on the Wayland display " + Named("WAYLAND_DISPLAY") +
                  " (WAYLAND_DISPLAY) instead.\n")
                     .c_str());
}

}  // namespace

// The display SDL opened, as the user names it.
std::string OpenedDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "wayland") == 0) {
    const std::string name = Named("WAYLAND_DISPLAY");
    return "The Wayland display " + (name.empty() ? std::string("wayland-0") : name);
  }
  return "The X display " + Named("DISPLAY");
}

bool InitVideo() {
  Sdl& g = G();
  bool started = false;
  {
    std::lock_guard<std::mutex> l(g.mu);
    if (!g.videoTried) {
      g.videoTried = true;
      WatchTheDisplay();
      g.videoOk = PlatSdlStart(PLAT_SDL_VIDEO) != 0;
      if (g.videoOk) {
        // The X events themselves, for a window of the program destroyed by another client.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        g.cannotShow = WhyWindowsCannotShow();
        SDL_ShowCursor(g.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
        if (g.screenSaver) SDL_EnableScreenSaver();
        else SDL_DisableScreenSaver();
        started = true;
      }
    }
    if (!started) return g.videoOk;
  }
  SayWhereXRefused();
  // Outside the maps' lock, which the watch takes under SDL's lock of its watches; before
  // the first window, and so before any renderer's watch.
  SDL_AddEventWatch(WatchResize, nullptr);
  return true;
}

// Windows can be made where a display opened that can show them. (A question needs only
// the display: it is not drawn through SDL's renderers.)
int WindowsCanShow() {
  if (!InitVideo()) return 0;
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  return g.cannotShow.empty() ? 1 : 0;
}

const char* NoDisplayReason() {
  static std::string reason;
  static std::once_flag once;
  std::call_once(once, [] {
    if (InitVideo()) {
      Sdl& g = G();
      std::lock_guard<std::mutex> l(g.mu);
      reason = g.cannotShow;
      return;
    }
    // SDL's own words ("x11 not available") only where there are none of the displays'.
    const bool said = *PlatSdlXRefusal() || *PlatSdlWaylandSaid();
    const std::string sdl = said ? "" : PlatSdlStartError(PLAT_SDL_VIDEO);
    reason = "No display could be opened: " + DisplaysTried() + (sdl.empty() ? "" : " (" + sdl + ")") +
             (*PlatSdlXRefusal() ? ". Run the game as the user of that desktop (or with XAUTHORITY naming its key), "
                                 : ". Run the game on an X or Wayland desktop, ") +
             "under a virtual X display (./play.sh --xvfb), or without a window (KR_PLATFORM=headless).";
  });
  return reason.c_str();
}

// Valid until the thread's next call.
const char* DisplayName() {
  thread_local std::string name;
  name = OpenedDisplay();
  return name.c_str();
}

}  // namespace sdlwin
