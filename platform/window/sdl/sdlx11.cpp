// The X protocol beneath SDL's windows: the display lost under the program and the
// requests it refuses, whether a window manager runs and placing the window where none
// does, the keyboard where the focus follows the pointer, the focus the program asks for,
// and the program's windows destroyed by another client.
#include "platform/kernel/kernel.h"
#include "platform/window/sdl/sdlwindowstate.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <set>

namespace sdlwin {

// ---- the X display lost under the program ----
//
// Xlib's own handlers print a line and exit() on whichever thread met the loss: the exit
// handlers then meet the game's threads still running (a joinable thread aborts the
// process) and SDL's end, which talks to the dead display. Ours end the process as the
// window layer ends it for a lost display. They are Xlib's, so they cover every X
// connection of the process; installed before SDL opens its own, SDL's safety net (which
// puts back a changed screen mode) passes its errors on to them.

namespace {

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

}  // namespace

bool XWindowOf(SDL_Window* window, Display** display, ::Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

void WatchTheDisplay() {
  g_Watcher = getpid();
  XSetIOErrorHandler(OnConnectionLost);
  XSetErrorHandler(OnRequestRefused);
}

void NoteWindowsDisplay(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (XWindowOf(window, &display, &xwindow)) g_WindowDisplay.store(display);
}

// ---- the window manager ----

namespace {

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

}  // namespace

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

namespace {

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

// The program's windows as they stand, taken under the lock so that the X calls on them
// are made without it.
std::vector<std::pair<PlatWnd, SDL_Window*>> WindowsNow() {
  std::vector<std::pair<PlatWnd, SDL_Window*>> windows;
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  for (const auto& [handle, native] : g.windows) windows.emplace_back(handle, native.window);
  return windows;
}

}  // namespace

// Owning thread, at each drain.
void TakeFocusAtPointer() {
  static uint32_t lastLook = 0;
  const uint32_t now = SDL_GetTicks();
  if (SDL_GetKeyboardFocus() || now - lastLook < kPointerFocusLookMs) return;
  lastLook = now;
  const std::vector<std::pair<PlatWnd, SDL_Window*>> windows = WindowsNow();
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

// ---- the focus the program asks for ----
//
// A program the user has just started takes the focus: where the program brings its window
// to the front, the desktop is asked for it. A window manager that follows the desktop
// conventions is asked to activate the window, as an application asks; where none does,
// the window takes the keyboard itself once it shows. A window manager that adopts the
// window later (one that has just started, reparenting the windows it finds) may give the
// focus to a window of its own, or to another it adopts at the same time, and never give
// it back: the window asks again at each adoption, until it has had the focus under a
// window manager. So does a window that has the focus when SDL makes its X window anew
// (for its picture): the window manager adopts the new one as any new window. A window
// manager that shows the window again (after minimizing it with a question of the
// program's) adopts nothing: the focus stays where the window manager and the program's
// questions put it.

namespace {

void AskWindowManager(Display* display, ::Window xwindow) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xwindow;
  e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // the request comes from an application
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
}

bool Viewable(Display* display, ::Window xwindow) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, xwindow, &attributes) && attributes.map_state == IsViewable;
}

// adopted: a window manager has just adopted the window, whether or not it says yet that
// it follows the desktop conventions.
void Ask(Display* display, ::Window xwindow, bool adopted) {
  if (adopted || HasWindowManager(display)) {
    AskWindowManager(display, xwindow);
  } else if (Viewable(display, xwindow)) {
    XRaiseWindow(display, xwindow);
    SetFocus(display, xwindow);
  }
}

// The program's window whose X window that is, or null.
Native* NativeOfXWindow(::Window xwindow) {
  const std::vector<std::pair<PlatWnd, SDL_Window*>> windows = WindowsNow();
  for (const auto& [handle, window] : windows) {
    Display* display = nullptr;
    ::Window own = 0;
    if (XWindowOf(window, &display, &own) && own == xwindow) return FindNative(handle);
  }
  return nullptr;
}

// A window manager adopts a window: it puts WM_STATE on it, as the conventions between
// clients say, whether it reparents it into a frame or not (SDL passes on no reparenting of
// a window that is mapped). One that starts later does so again; it changes it as it
// minimizes the window and shows it again.
void AskAgainWhenAdopted(const XPropertyEvent& event) {
  if (event.state != PropertyNewValue || event.atom != XInternAtom(event.display, "WM_STATE", False)) return;
  Native* n = NativeOfXWindow(event.window);
  if (!n) return;
  const bool anew = n->adoptedXWindow != event.window;
  n->adoptedXWindow = event.window;
  if (n->focusAsked || (anew && SDL_GetKeyboardFocus() == n->window)) Ask(event.display, event.window, true);
}

// The X focus came to the window: asked for, or given. SDL's own word on it may not come
// (SDL may count the window focused already), so the server's is read. A focus that came
// where no window manager runs is the window's own: one that starts later may still take
// it away as it adopts the window.
void FocusCame(const XFocusChangeEvent& event) {
  if (event.mode != NotifyNormal || event.detail == NotifyPointer) return;
  Native* n = NativeOfXWindow(event.window);
  if (n && n->focusAsked && HasWindowManager(event.display)) n->focusAsked = false;
}

}  // namespace

void AskForFocus(PlatWnd window) {
  Native* n = FindNative(window);
  if (!n) return;
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!XWindowOf(n->window, &display, &xwindow)) {
    SDL_RaiseWindow(n->window);
    return;
  }
  // A window that has the focus under a window manager already has what it asks for (and
  // no focus will come to say so).
  n->focusAsked = !(HasWindowManager(display) && FocusOf(display) == xwindow);
  Ask(display, xwindow, false);
}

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

// The X events of the program's windows: a window adopted by a window manager or given the
// focus (above), and a window another client destroyed (as `xdotool windowclose` does where
// no window manager runs), which leaves nothing to show the game in. The program's own
// destroys take the window out of the maps first, and a window whose X window SDL re-creates
// (for a renderer) has its new one by the time the old one's notice is read.
void OnXEvent(const SDL_SysWMmsg* msg) {
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
  const int type = msg->msg.x11.event.type;
  if (type == PropertyNotify) AskAgainWhenAdopted(msg->msg.x11.event.xproperty);
  if (type == FocusIn) FocusCame(msg->msg.x11.event.xfocus);
  if (type != DestroyNotify) return;
  const XDestroyWindowEvent& gone = msg->msg.x11.event.xdestroywindow;
  for (unsigned long own : OwnXWindows())
    if (own == gone.window)
      PlatWindowDisplayLost(("The X display " + DisplayName(gone.display) +
                             " lost the program's window (another program destroyed it)")
                                .c_str());
}

}  // namespace sdlwin
