// SDL back end of the window layer. A real SDL window stands behind each window once it
// is first shown; SDL's events become queued messages, drained only on the thread that
// made the first window, which owns SDL's event pump (platform/sdl/sdlstart.h).
#include "platform/window/sdl/sdlwindow.h"

#include "platform/kernel/kernel.h"
#include "platform/keys/keytable.h"
#include "platform/sdl/sdlstart.h"
#include "platform/text/text.h"
#include "platform/window/backend.h"
#include "platform/window/letterbox.h"
#include "platform/window/sdl/monitors.h"
#include "platform/window/sdl/xquestion.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Native {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  uint32_t id = 0;
  PlatNativeState applied;  // what SDL was last told
  // The window's size as SDL last reported it, which the window manager may have chosen
  // instead of the one asked for; 0 x 0 before any report.
  int shownW = 0, shownH = 0;
  bool focusFromPointer = false;  // it took the X focus from PointerRoot (below)
};

struct Sdl {
  std::mutex mu;  // guards the maps; SDL itself is called outside it
  bool videoTried = false, videoOk = false;
  std::string cannotShow;  // why no window can show on the display that opened, or ""
  std::map<PlatWnd, Native> windows;
  std::map<uint32_t, PlatWnd> byId;
  int cursorVisible = 1;
  int screenSaver = 1;
};

Sdl& G() {
  static Sdl* g = new Sdl;
  return *g;
}

// ---- the X display lost under the program ----
//
// Xlib's own handlers print a line and exit() on whichever thread met the loss: the exit
// handlers then meet the game's threads still running (a joinable thread aborts the
// process) and SDL's end, which talks to the dead display. Ours end the process as the
// window layer ends it for a lost display. They are Xlib's, so they cover every X
// connection of the process; installed before SDL opens its own, SDL's safety net (which
// puts back a changed screen mode) passes its errors on to them.

// The connection of the program's windows (SDL's), once the first is made, and the process
// that installed the handlers: a child forked from it (SDL shows its message box from one)
// leaves the loss to its parent, which owns the log and meets the same display.
std::atomic<Display*> g_WindowDisplay{nullptr};
pid_t g_Watcher = 0;

std::string DisplayName(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  return name && *name ? name : "(unnamed)";
}

int OnConnectionLost(Display* display) {
  if (getpid() != g_Watcher) _exit(1);
  PlatWindowDisplayLost(("The connection to the X display " + DisplayName(display) +
                         " was lost (its server ended, or dropped this program)")
                            .c_str());
}

// A refused request leaves the display and the program's windows as they were: a window
// manager that has just started may unmap a window between a request and its arrival
// (SDL takes the focus it offers for a window no longer viewable), and SDL makes requests
// of its own that nobody here sees made. So a refusal is said, once for each kind and
// request so that one repeated every frame does not fill the log, and passed over. (The
// program's window destroyed by another client ends the program, noticed by the window's
// DestroyNotify: Convert.) On the connection of the program's windows it goes into the
// log; elsewhere (a connection of another part of the program, which awaits its own
// answers, or a child) it is that part's to handle and goes to the debugger output.
struct Refusal {
  bool windows;
  int error, request, minor;
  auto operator<=>(const Refusal&) const = default;
};
std::mutex g_RefusedMu;
std::set<Refusal>& Refused() {
  static auto* seen = new std::set<Refusal>;  // outlives the exit handlers, which may meet one
  return *seen;
}

// "X_SetInputFocus" for a core request; "" for an extension's.
std::string RequestName(Display* display, int request) {
  if (request <= 0 || request >= 128) return "";
  char name[64] = "";
  XGetErrorDatabaseText(display, "XRequest", std::to_string(request).c_str(), "", name, sizeof name);
  return name;
}

int OnRequestRefused(Display* display, XErrorEvent* error) {
  const bool own = getpid() == g_Watcher;
  const Refusal refusal{own && display == g_WindowDisplay.load(), error->error_code, error->request_code,
                        error->minor_code};
  {
    std::lock_guard<std::mutex> l(g_RefusedMu);
    if (!Refused().insert(refusal).second) return 0;
  }
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  const std::string name = RequestName(display, error->request_code);
  const std::string what = "The X display " + DisplayName(display) + " refused a request " +
                           (refusal.windows ? "of the program's windows" : "on another connection") + " (" + text +
                           ", request " + std::to_string(error->request_code) + "." +
                           std::to_string(error->minor_code) + (name.empty() ? "" : " " + name) +
                           "): passed over";
  if (refusal.windows) PlatWindowDisplayRefused(what.c_str());
  else PlatDebugOutput((what + "\n").c_str());
  return 0;
}

void WatchTheDisplay() {
  g_Watcher = getpid();
  XSetIOErrorHandler(OnConnectionLost);
  XSetErrorHandler(OnRequestRefused);
}

// The display a variable names, or "".
std::string Named(const char* variable) {
  const char* value = PlatGetEnv(variable);
  return value ? value : "";
}

// The display SDL opened, as the user names it.
std::string OpenedDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "wayland") == 0) {
    const std::string name = Named("WAYLAND_DISPLAY");
    return "The Wayland display " + (name.empty() ? std::string("wayland-0") : name);
  }
  return "The X display " + Named("DISPLAY");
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

PlatWnd ById(uint32_t id);

std::atomic<PlatSdlFramebufferHook> g_FramebufferHook{nullptr};

// SDL makes a window's framebuffer again as it hears of a new size, in its renderer's
// watch of the event, which runs before the event is queued for the drain: whoever keeps
// pixels in the old framebuffer hears of it first, from this watch, added before any
// renderer's.
int WatchResize(void*, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_SIZE_CHANGED) return 1;
  const PlatSdlFramebufferHook hook = g_FramebufferHook.load(std::memory_order_acquire);
  if (const PlatWnd window = hook ? ById(e->window.windowID) : 0) hook(window);
  return 1;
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

// The displays the start tried, as the variables named them.
std::string DisplaysTried() {
  const std::string x = Named("DISPLAY"), wayland = Named("WAYLAND_DISPLAY");
  const std::string xText = "the X display " + x + " (DISPLAY)";
  const std::string waylandText = "the Wayland display " + wayland + " (WAYLAND_DISPLAY)";
  if (!x.empty() && !wayland.empty()) return "neither " + xText + " nor " + waylandText + " answers";
  if (!x.empty()) return xText + " does not answer";
  if (!wayland.empty()) return waylandText + " does not answer";
  return "neither DISPLAY nor WAYLAND_DISPLAY names one";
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
    reason = "No display could be opened: " + DisplaysTried() + " (" + PlatSdlStartError(PLAT_SDL_VIDEO) +
             "). Run the game on an X or Wayland desktop, under a virtual X display "
             "(./play.sh --xvfb), or without a window (KR_PLATFORM=headless).";
  });
  return reason.c_str();
}

// Valid until the thread's next call.
const char* DisplayName() {
  thread_local std::string name;
  name = OpenedDisplay();
  return name.c_str();
}

Native* FindNative(PlatWnd window) {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  auto it = g.windows.find(window);
  return it == g.windows.end() ? nullptr : &it->second;
}

PlatWnd ById(uint32_t id) {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  auto it = g.byId.find(id);
  return it == g.byId.end() ? 0 : it->second;
}

bool Captioned(uint32_t style) { return (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION; }
int32_t W(const PlatRect& r) { return std::max(r.right - r.left, 1); }
int32_t H(const PlatRect& r) { return std::max(r.bottom - r.top, 1); }

// Whether the window shows its client area scaled rather than pixel for pixel: full
// screen, or a window the window manager gave another size (a tiling one, or one that
// fills the screen with every window, whatever its size hints say). The engine keeps the
// geometry it gave the window either way.
bool ShowsScaled(const Native& n) {
  return n.applied.fullScreen ||
         (n.shownW > 0 && n.shownH > 0 && (n.shownW != W(n.applied.client) || n.shownH != H(n.applied.client)));
}

// The renderer's logical size follows: SDL then scales the picture into the window, its
// aspect kept and centred, and gives the mouse's events in client coordinates.
void ApplyScaling(const Native& n) {
  if (!n.renderer) return;
  const bool scaled = ShowsScaled(n);
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(n.renderer, &w, &h);
  const int wantW = scaled ? W(n.applied.client) : 0, wantH = scaled ? H(n.applied.client) : 0;
  if (w != wantW || h != wantH) SDL_RenderSetLogicalSize(n.renderer, wantW, wantH);
}

// Whether a window manager that follows the desktop conventions runs on the display: it
// is what makes a window full screen when asked. Without one (a bare X server, Xvfb) the
// request is a property nobody reads.
bool HasWindowManager(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
}

// The X display and window under an SDL window; false where the window is not on X.
bool XWindowOf(SDL_Window* window, Display** display, ::Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// Where no window manager honours the full-screen request, the window is placed over the
// whole display (or back on its windowed rectangle) by hand. SDL already counts a
// full-screen window as the display's size, so only the X window itself is moved.
void PlaceWithoutWindowManager(SDL_Window* window, bool fullScreen, const PlatRect& client) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!XWindowOf(window, &display, &xwindow) || HasWindowManager(display)) return;
  SDL_Rect r{client.left, client.top, W(client), H(client)};
  if (fullScreen && SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &r) != 0) return;
  XMoveResizeWindow(display, xwindow, r.x, r.y, unsigned(r.w), unsigned(r.h));
  if (fullScreen) XRaiseWindow(display, xwindow);
  XFlush(display);
}

// ---- the keyboard where the focus follows the pointer ----
//
// With the X focus at PointerRoot the server sends the keys to the window under the
// pointer but tells that window nothing of a focus: SDL counts it unfocused and drops its
// keys, and the program stands as it does in the background. A bare X server starts so;
// twm, whose focus follows the pointer, puts the focus there when the pointer leaves a
// window and leaves it there when the pointer comes back, and puts it there when the
// window it focused goes away (a question box that opened under the pointer, also after
// the box gave the focus back). So, a few times a second while none of the program's
// windows has the keyboard, the one under the pointer takes the focus from PointerRoot
// itself, and gives it back when the pointer leaves it: the keys go where they went, and
// the program knows it has them.

constexpr uint32_t kPointerFocusLookMs = 200;

::Window FocusOf(Display* display) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// Whether the pointer is in the X window or a window inside it, with no other top-level
// window over it there.
bool PointerIn(Display* display, ::Window xwindow) {
  ::Window at = DefaultRootWindow(display);
  for (int depth = 0; depth < 16 && at != None; depth++) {
    if (at == xwindow) return true;
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, at, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    at = child;
  }
  return false;
}

void SetFocus(Display* display, ::Window to) {
  XSetInputFocus(display, to, RevertToPointerRoot, CurrentTime);
  XFlush(display);
}

// Owning thread, at each drain.
void TakeFocusAtPointer() {
  static uint32_t lastLook = 0;
  const uint32_t now = SDL_GetTicks();
  if (SDL_GetKeyboardFocus() || now - lastLook < kPointerFocusLookMs) return;
  lastLook = now;
  std::vector<std::pair<PlatWnd, SDL_Window*>> windows;
  {
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    for (const auto& [handle, native] : g.windows) windows.emplace_back(handle, native.window);
  }
  for (const auto& [handle, window] : windows) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!XWindowOf(window, &display, &xwindow)) continue;
    if (FocusOf(display) != PointerRoot) return;
    if (!PointerIn(display, xwindow)) continue;
    SetFocus(display, xwindow);
    if (Native* n = FindNative(handle)) n->focusFromPointer = true;
    return;
  }
}

// The pointer left the window: a focus it took from PointerRoot goes back there.
void GiveFocusToPointer(Native* n) {
  if (!n || !n->focusFromPointer) return;
  n->focusFromPointer = false;
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (XWindowOf(n->window, &display, &xwindow) && FocusOf(display) == xwindow && !PointerIn(display, xwindow))
    SetFocus(display, PointerRoot);
}

// The input method sees the keys only while SDL's text input is on: off, SDL asks it
// nothing (neither over the session bus nor through X's input method) and sends no text,
// and every key comes as a key. Text input is one switch for the whole program, which
// SDL turns on when its video starts; it follows the window that has the focus.
void ApplyIme(bool on) {
  if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

void Sync(PlatWnd window, const PlatNativeState& state) {
  Native* n = FindNative(window);
  const bool made = !n;
  if (!n) {
    if (!state.visible || !InitVideo()) return;
    std::string title = PlatSjisToUtf8(state.title.c_str());
    uint32_t flags = SDL_WINDOW_HIDDEN | (Captioned(state.style) ? 0 : SDL_WINDOW_BORDERLESS) |
                     (state.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Full screen starts over the whole display, so that it covers it also where no
    // window manager makes it so.
    SDL_Rect at{state.client.left, state.client.top, W(state.client), H(state.client)};
    if (state.fullScreen) SDL_GetDisplayBounds(0, &at);
    SDL_Window* sw = SDL_CreateWindow(title.c_str(), at.x, at.y, at.w, at.h, flags);
    if (!sw) return;
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (XWindowOf(sw, &display, &xwindow)) g_WindowDisplay.store(display);
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    Native& fresh = g.windows[window];
    fresh.window = sw;
    fresh.id = SDL_GetWindowID(sw);
    fresh.applied = state;
    fresh.applied.visible = 0;
    fresh.applied.minimized = 0;
    g.byId[fresh.id] = window;
    PlatSdlClaimPump();
    n = &fresh;
  }
  PlatNativeState& a = n->applied;
  if (state.title != a.title) SDL_SetWindowTitle(n->window, PlatSjisToUtf8(state.title.c_str()).c_str());
  if (Captioned(state.style) != Captioned(a.style))
    SDL_SetWindowBordered(n->window, Captioned(state.style) ? SDL_TRUE : SDL_FALSE);
  if ((state.exStyle ^ a.exStyle) & PLAT_WS_EX_TOPMOST)
    SDL_SetWindowAlwaysOnTop(n->window, (state.exStyle & PLAT_WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  if (state.fullScreen != a.fullScreen) {
    SDL_Rect at{state.client.left, state.client.top, W(state.client), H(state.client)};
    if (state.fullScreen) {
      SDL_GetDisplayBounds(0, &at);
      SDL_SetWindowPosition(n->window, at.x, at.y);
      SDL_SetWindowSize(n->window, at.w, at.h);
    }
    SDL_SetWindowFullscreen(n->window, state.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!state.fullScreen) {
      SDL_SetWindowPosition(n->window, at.x, at.y);
      SDL_SetWindowSize(n->window, at.w, at.h);
    }
    if (a.visible) PlaceWithoutWindowManager(n->window, state.fullScreen, state.client);
  }
  if (state.client.left != a.client.left || state.client.top != a.client.top)
    SDL_SetWindowPosition(n->window, state.client.left, state.client.top);
  if (W(state.client) != W(a.client) || H(state.client) != H(a.client))
    SDL_SetWindowSize(n->window, W(state.client), H(state.client));
  if (!state.visible) {
    if (a.visible) SDL_HideWindow(n->window);
  } else {
    if (!a.visible) {
      SDL_ShowWindow(n->window);
      if (state.fullScreen) PlaceWithoutWindowManager(n->window, true, state.client);
    }
    if (state.minimized && !a.minimized) SDL_MinimizeWindow(n->window);
    if (!state.minimized && a.minimized) SDL_RestoreWindow(n->window);
  }
  if (made || state.ime != a.ime) ApplyIme(state.ime != 0);
  a = state;
  // Full screen shows the client area scaled; windowed, pixel for pixel, unless the window
  // manager keeps the window at another size (SDL says the size it has, which may not be
  // the one just asked for).
  if (!state.fullScreen) SDL_GetWindowSize(n->window, &n->shownW, &n->shownH);
  ApplyScaling(*n);
}

void Destroy(PlatWnd window) {
  Native n;
  {
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    auto it = g.windows.find(window);
    if (it == g.windows.end()) return;
    n = it->second;
    g.byId.erase(n.id);
    g.windows.erase(it);
  }
  if (n.renderer) SDL_DestroyRenderer(n.renderer);
  SDL_DestroyWindow(n.window);
}

uint32_t MouseFlags(uint32_t buttons) {
  uint32_t flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= PLAT_MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) flags |= PLAT_MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) flags |= PLAT_MK_MBUTTON;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) flags |= PLAT_MK_SHIFT;
  if (mod & KMOD_CTRL) flags |= PLAT_MK_CONTROL;
  return flags;
}

void OnWindowEvent(const SDL_WindowEvent& e) {
  PlatWnd w = ById(e.windowID);
  if (!w) return;
  Native* n = FindNative(w);
  // A full-screen window covers the desktop while the engine keeps its own geometry.
  const bool fullScreen = n && n->applied.fullScreen;
  switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: PlatUserExposed(w, nullptr); break;
    case SDL_WINDOWEVENT_MOVED:
      if (fullScreen) break;
      if (n) {
        int32_t width = n->applied.client.right - n->applied.client.left;
        int32_t height = n->applied.client.bottom - n->applied.client.top;
        n->applied.client = {e.data1, e.data2, e.data1 + width, e.data2 + height};
      }
      PlatUserMoved(w, e.data1, e.data2);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The window is not resizable, and the program sizes it itself: another size is the
      // window manager's, which the window is shown scaled to while the engine keeps its
      // client area (told of it, the engine would ask for its own size back, which such a
      // window manager refuses again).
      if (fullScreen || !n) break;
      n->shownW = e.data1;
      n->shownH = e.data2;
      ApplyScaling(*n);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (n) n->applied.minimized = 1;
      PlatUserMinimized(w, 1);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (n) n->applied.minimized = 0;
      PlatUserMinimized(w, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (n) ApplyIme(n->applied.ime != 0);
      PlatUserActivate(w, 1);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (n) n->focusFromPointer = false;
      PlatUserActivate(w, 0);
      break;
    case SDL_WINDOWEVENT_LEAVE: GiveFocusToPointer(n); break;
    case SDL_WINDOWEVENT_CLOSE: PlatUserClose(w); break;
    default: break;
  }
}

void OnKey(const SDL_KeyboardEvent& e) {
  PlatWnd w = ById(e.windowID);
  const PlatKeyRow* key = PlatKeyBySdl(int(e.keysym.scancode));
  const uint32_t vk = key ? key->vk : 0;
  if (!w || !vk) return;
  const bool down = e.type == SDL_KEYDOWN;
  int known = 1;
  std::string chars;
  if (down) {
    static const uint8_t kNone[256] = {};
    int plain = PlatDefaultKeyChar(vk, kNone);
    if ((e.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') {
      chars = char(vk - 'A' + 1);
    } else if (plain >= 0 && plain < 32) {
      chars = char(plain);  // Enter, Back Space, Tab, Escape type no text in SDL
    } else if (plain >= 32 && SDL_IsTextInputActive()) {
      known = 2;  // the text comes as SDL_TEXTINPUT, in the layout of the user's keyboard
    } else if (plain >= 32) {
      // Text input is off: SDL types nothing, and the key's character is the letter the
      // layout puts on it, else what the key table says.
      const SDL_Keycode sym = e.keysym.sym;
      const bool upper = ((e.keysym.mod & KMOD_SHIFT) != 0) != ((e.keysym.mod & KMOD_CAPS) != 0);
      if (sym >= 'a' && sym <= 'z') chars = char(upper ? sym - 'a' + 'A' : sym);
      else known = 0;
    }
  }
  PlatQueueKey(w, vk, down, known, chars);
}

std::vector<unsigned long> OwnXWindows();

// Another client destroyed a window of the program (as `xdotool windowclose` does where
// no window manager runs): nothing is left to show the game in. The program's own destroys
// take the window out of the maps first, and a window whose X window SDL re-creates (for a
// renderer) has its new one by the time the old one's notice is read.
void OnXEvent(const SDL_SysWMmsg* msg) {
  if (!msg || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != DestroyNotify) return;
  const XDestroyWindowEvent& gone = msg->msg.x11.event.xdestroywindow;
  for (unsigned long own : OwnXWindows())
    if (own == gone.window)
      PlatWindowDisplayLost(("The X display " + DisplayName(gone.display) +
                             " lost the program's window (another program destroyed it)")
                                .c_str());
}

void Convert(const SDL_Event& e) {
  switch (e.type) {
    case SDL_SYSWMEVENT: OnXEvent(e.syswm.msg); break;
    case SDL_WINDOWEVENT: OnWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: OnKey(e.key); break;
    case SDL_TEXTINPUT: {
      PlatWnd w = ById(e.text.windowID);
      std::string sjis;
      PlatUtf8ToSjis(e.text.text, std::strlen(e.text.text), &sjis);
      if (w) PlatQueueText(w, sjis);
      break;
    }
    case SDL_MOUSEMOTION: {
      PlatWnd w = ById(e.motion.windowID);
      if (w) PlatQueueMouse(w, PLAT_WM_MOUSEMOVE, e.motion.x, e.motion.y, MouseFlags(e.motion.state));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PlatWnd w = ById(e.button.windowID);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t message = 0;
      if (e.button.button == SDL_BUTTON_LEFT) message = down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) message = down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP;
      if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? PLAT_WM_MBUTTONDOWN : PLAT_WM_MBUTTONUP;
      if (w && message)
        PlatQueueMouse(w, message, e.button.x, e.button.y, MouseFlags(SDL_GetMouseState(nullptr, nullptr)));
      break;
    }
    default: break;
  }
}

// A question box of ours is open (on the pump's thread): the box has the keyboard, and
// none of the program's windows takes it from PointerRoot meanwhile.
std::atomic<bool> g_Asking{false};

void Drain() {
  if (PlatSdlPump(Convert) && !g_Asking.load()) TakeFocusAtPointer();
}

void SetCursorVisible(int visible) {
  Sdl& g = G();
  bool ok;
  {
    std::lock_guard<std::mutex> l(g.mu);
    g.cursorVisible = visible;
    ok = g.videoOk;
  }
  if (ok) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool VideoReady() {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  return g.videoOk;
}

// Over a window that shows its client area scaled, the cursor is where it points on the
// client area, as the engine placed that on the desktop: the engine's screen coordinates
// are those of its own geometry, not of the window the window manager made.
int GetCursorPos(PlatPoint* point) {
  if (!VideoReady()) return 0;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  *point = {x, y};
  std::vector<Native> windows;
  {
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    for (const auto& [handle, native] : g.windows)
      if (ShowsScaled(native)) windows.push_back(native);
  }
  for (const Native& n : windows) {
    int left = 0, top = 0, width = 0, height = 0;
    SDL_GetWindowPosition(n.window, &left, &top);
    SDL_GetWindowSize(n.window, &width, &height);
    if (x < left || y < top || x >= left + width || y >= top + height) continue;
    const PlatRect& client = n.applied.client;
    const PlatPoint on = PlatPointOnPicture(width, height, W(client), H(client), {x - left, y - top});
    *point = {client.left + on.x, client.top + on.y};
    break;
  }
  return 1;
}

void SetCursorPos(int32_t x, int32_t y) {
  if (VideoReady()) SDL_WarpMouseGlobal(x, y);
}

void AllowScreenSaver(int allow) {
  Sdl& g = G();
  bool ok;
  {
    std::lock_guard<std::mutex> l(g.mu);
    g.screenSaver = allow;
    ok = g.videoOk;
  }
  if (!ok) return;
  if (allow) SDL_EnableScreenSaver();
  else SDL_DisableScreenSaver();
}

void StartScreenSaver() {}

// SDL's X11 message box draws with X core fonts in the locale the environment names; in
// the C locale, or one the system lacks, the font set has no kana or kanji and the
// question shows blank. Such an environment is lent a UTF-8 locale while the box shows
// (on X only: nothing else draws with core fonts).
class Utf8LocaleForMessageBox {
 public:
  Utf8LocaleForMessageBox() {
    // Before video is up SDL puts the box straight on the X display, if one is named.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* display = std::getenv("DISPLAY");
    if (driver ? std::strcmp(driver, "x11") != 0 : !display || !*display) return;
    if (Utf8(LC_CTYPE_MASK, "") || !Utf8(LC_CTYPE_MASK, "C.UTF-8")) return;
    const char* old = std::getenv("LC_ALL");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    lent_ = setenv("LC_ALL", "C.UTF-8", 1) == 0;
  }
  ~Utf8LocaleForMessageBox() {
    if (!lent_) return;
    if (hadOld_) setenv("LC_ALL", old_.c_str(), 1);
    else unsetenv("LC_ALL");
  }
  Utf8LocaleForMessageBox(const Utf8LocaleForMessageBox&) = delete;
  Utf8LocaleForMessageBox& operator=(const Utf8LocaleForMessageBox&) = delete;

 private:
  static bool Utf8(int mask, const char* name) {
    locale_t l = newlocale(mask, name, locale_t(0));
    if (!l) return false;
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0;
    freelocale(l);
    return utf8;
  }
  bool lent_ = false, hadOld_ = false;
  std::string old_;
};

// The X windows of the program's windows.
std::vector<unsigned long> OwnXWindows() {
  std::vector<SDL_Window*> windows;
  {
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    for (const auto& [handle, native] : g.windows) windows.push_back(native.window);
  }
  std::vector<unsigned long> own;
  for (SDL_Window* window : windows) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (XWindowOf(window, &display, &xwindow)) own.push_back(xwindow);
  }
  return own;
}

// The SDL window of the program's window that shows, or null while none does.
SDL_Window* ShownWindow() {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  for (const auto& [handle, native] : g.windows)
    if (native.applied.visible && !native.applied.minimized) return native.window;
  return nullptr;
}

// An open question does not hold up a stop: a stop signal, or Escape typed into one of
// the program's windows, which SDL hears of only when its events are pumped (they then
// wait in its queue for the window's next drain).
int WatchEscape(void* seen, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE && ById(e->key.windowID))
    static_cast<std::atomic<int>*>(seen)->store(1);
  return 1;
}

// The box's thread goes on serving the program's windows meanwhile: the music's notices,
// timers, a repaint of an exposed window.
int StopWhileAsking(void* escapeSeen) {
  if (PlatSdlOwnsPump()) SDL_PumpEvents();
  PlatMessageBoxServe();
  if (static_cast<std::atomic<int>*>(escapeSeen)->exchange(0)) PlatUserStop();
  return PlatStopPending();
}

// SDL's own box on X takes no keyboard focus where no window manager gives it, answers
// no key but Return (and that only with the pointer over it), and holds up a stop until
// it is answered: on X the question is our own box, SDL's only where ours cannot show.
int AskOnX(const std::string& title, const std::string& body, uint32_t type, const PlatXButton* buttons, int count,
           int highlighted) {
  const uint32_t kind = type & 0xF;
  PlatXQuestion q{};
  q.title = title.c_str();
  q.text = body.c_str();
  std::copy(buttons, buttons + count, q.buttons);
  q.count = count;
  q.highlighted = highlighted;
  if (kind == PLAT_MB_YESNO) {
    q.yes = PLAT_IDYES;
    q.no = PLAT_IDNO;
  }
  q.escape = PlatMessageBoxNoAnswer(type);
  // On the monitor of the program's window; the start-up question, before any, on the
  // primary, where the window will show.
  q.monitor = PlatSdlMonitorOf(ShownWindow());
  const std::vector<unsigned long> own = OwnXWindows();
  q.ownWindows = own.data();
  q.ownCount = int(own.size());
  std::atomic<int> escapeSeen{0};
  q.stop = StopWhileAsking;
  q.context = &escapeSeen;
  SDL_AddEventWatch(WatchEscape, &escapeSeen);
  g_Asking.store(true);
  const int answer = PlatXAsk(q);
  // What came for the program's windows while the box was open is served as the box's
  // (a close just before the answer is dropped with the others), Escape still a stop.
  if (answer >= 0) StopWhileAsking(&escapeSeen);
  g_Asking.store(false);
  SDL_DelEventWatch(WatchEscape, &escapeSeen);
  return answer;
}

int MessageBox(PlatWnd owner, const char* text, const char* caption, uint32_t type) {
  // Without a display nobody can see the question, and SDL would hand it to a helper
  // program whose complaints only bury the line the start prints next: no display.
  if (!InitVideo()) return 0;
  std::string body = PlatSjisToUtf8(text), title = PlatSjisToUtf8(caption);
  const bool second = (type & 0xF00) == PLAT_MB_DEFBUTTON2;
  PlatXButton choices[2];
  int count = 0;
  switch (type & 0xF) {
    case PLAT_MB_YESNO:
      choices[count++] = {PLAT_IDYES, "はい"};
      choices[count++] = {PLAT_IDNO, "いいえ"};
      break;
    case PLAT_MB_OKCANCEL:
      choices[count++] = {PLAT_IDOK, "OK"};
      choices[count++] = {PLAT_IDCANCEL, "キャンセル"};
      break;
    default: choices[count++] = {PLAT_IDOK, "OK"}; break;
  }
  const int highlighted = second && count == 2 ? 1 : 0;
  const int nothing = PlatMessageBoxNoAnswer(type);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {
    const int answer = AskOnX(title, body, type, choices, count, highlighted);
    if (answer >= 0) return answer;
  }
  SDL_MessageBoxButtonData buttons[2];
  for (int i = 0; i < count; i++)
    buttons[i] = {(i == highlighted ? uint32_t(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u) |
                      (choices[i].id == nothing ? uint32_t(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) : 0u),
                  choices[i].id, choices[i].label};
  Native* n = FindNative(owner);
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = n ? n->window : nullptr;
  data.title = title.c_str();
  data.message = body.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  Utf8LocaleForMessageBox locale;
  // SDL shows the box from a child process on X, which now and then fails before anything
  // is drawn (seen on a loaded machine); one more try, and the reason on stderr, beat
  // taking the default answer without the user ever seeing the question.
  for (int attempt = 0; attempt < 2; attempt++) {
    // A box closed without a button (the window manager's close) chose nothing.
    if (SDL_ShowMessageBox(&data, &pressed) == 0) return pressed < 0 ? nothing : pressed;
    std::fprintf(stderr, "The question \"%s\" could not be shown: %s\n", title.c_str(),
                 SDL_GetError());
  }
  return 0;
}

// True when the renderer draws through OpenGL that the processor rasterises (Mesa's
// llvmpipe, softpipe or swrast, as on a virtual display or a machine without a graphics
// driver). Its context is current on this thread right after it was made.
bool DrawsThroughSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  typedef const unsigned char* (*GetString)(unsigned int);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(text, soft)) return true;
  return false;
}

// SDL's software renderer over the window's own framebuffer (shared memory with the X
// server), not over a texture of yet another renderer, which SDL would otherwise put
// under it; where the user set SDL's choice, or the video driver has no framebuffer of
// its own, SDL's.
SDL_Renderer* SoftwareRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = nullptr;
  if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
  }
  return renderer ? renderer : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// The window's renderer: SDL's first choice, unless the user named none and that choice
// is OpenGL rasterised by the processor. A frame shown there costs a texture upload and a
// textured draw in that rasteriser, several times what SDL's software renderer spends
// putting the same pixels in the window's framebuffer.
// A window no renderer can be made for shows nothing, ever; and each try re-creates its X
// window, whose new exposure asks for a paint, whose upload tries again: the program
// would spin there unseen. It ends instead, saying why.
SDL_Renderer* RendererOf(Native* n) {
  if (!n || !n->window) return nullptr;
  if (!n->renderer) {
    n->renderer = SDL_CreateRenderer(n->window, -1, 0);
    if (n->renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && DrawsThroughSoftwareGl(n->renderer)) {
      SDL_DestroyRenderer(n->renderer);
      n->renderer = nullptr;
    }
    if (!n->renderer) n->renderer = SoftwareRenderer(n->window);
    if (!n->renderer)
      PlatWindowDisplayLost((OpenedDisplay() + " cannot show the program's window (" + SDL_GetError() + ")").c_str());
    ApplyScaling(*n);
  }
  return n->renderer;
}

const PlatWindowBackend kSdl = {
    .name = "sdl",
    .available = WindowsCanShow,
    .unavailableReason = NoDisplayReason,
    .displayName = DisplayName,
    .sync = Sync,
    .destroy = Destroy,
    .drain = Drain,
    .setCursorVisible = SetCursorVisible,
    .getCursorPos = GetCursorPos,
    .setCursorPos = SetCursorPos,
    .screenOrigin = PlatSdlScreenOrigin,
    .allowScreenSaver = AllowScreenSaver,
    .startScreenSaver = StartScreenSaver,
    .messageBox = MessageBox,
    .sharesClassNames = 1,
};

}  // namespace

const PlatWindowBackend* PlatSdlBackend() { return &kSdl; }

void* PlatSdlWindow(PlatWnd window) {
  Native* n = FindNative(window);
  return n ? n->window : nullptr;
}

void* PlatSdlRenderer(PlatWnd window) { return RendererOf(FindNative(window)); }

int PlatSdlIsShown(PlatWnd window) {
  Native* n = FindNative(window);
  return (n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_SHOWN)) ? 1 : 0;
}

int PlatSdlIsFullScreen(PlatWnd window) {
  Native* n = FindNative(window);
  return (n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                   SDL_WINDOW_FULLSCREEN_DESKTOP)
             ? 1
             : 0;
}

namespace {

// An event of the window put on SDL's queue (which takes events from any thread), as the
// display server's would come: fill gives its kind and fields, the window's SDL id given.
// 0 when the window is none of SDL's or the queue refused the event.
template <class Fill>
int PushFor(PlatWnd window, Fill fill) {
  const Native* n = FindNative(window);
  if (!n) return 0;
  SDL_Event e{};
  fill(e, n->id);
  e.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int PushWindowEvent(PlatWnd window, SDL_WindowEventID event) {
  return PushFor(window, [&](SDL_Event& e, uint32_t id) {
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = Uint8(event);
  });
}

}  // namespace

int PlatSdlPushKey(PlatWnd window, uint32_t vk, int down) {
  const PlatKeyRow* key = PlatKeyByVk(vk);
  const int hid = key ? key->sdl : 0;
  if (!hid) return 0;
  return PushFor(window, [&](SDL_Event& e, uint32_t id) {
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(hid);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(hid));
  });
}

int PlatSdlPushText(PlatWnd window, const char* utf8) {
  if (!utf8) return 0;
  return PushFor(window, [&](SDL_Event& e, uint32_t id) {
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  });
}

int PlatSdlPushClose(PlatWnd window) { return PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE); }

int PlatSdlPushFocus(PlatWnd window, int gained) {
  return PushWindowEvent(window, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

int PlatSdlPushMouseMove(PlatWnd window, int32_t x, int32_t y) {
  return PushFor(window, [&](SDL_Event& e, uint32_t id) {
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
  });
}

int PlatSdlResizeAsWindowManager(PlatWnd window, int32_t width, int32_t height) {
  Native* n = FindNative(window);
  if (!n) return 0;
  SDL_SetWindowSize(n->window, width, height);
  int w = 0, h = 0;
  SDL_GetWindowSize(n->window, &w, &h);
  return w == width && h == height ? 1 : 0;
}

void PlatSdlSetFramebufferHook(PlatSdlFramebufferHook hook) { g_FramebufferHook.store(hook, std::memory_order_release); }
