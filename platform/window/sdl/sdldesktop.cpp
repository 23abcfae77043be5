// What the desktop shows of the program's windows: the name task bars and window
// switchers call them by and the icon they show (the program's own, from its resources),
// and a full screen the window manager makes of a window whose size is fixed.
#include "platform/kernel/kernel.h"
#include "platform/kernel/resources.h"
#include "platform/window/sdl/sdlwindowstate.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <set>

namespace sdlwin {

namespace {

// The program's file name, as SDL names its windows when nothing else does.
std::string ExecutableName() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string full(path, size_t(n));
  return full.substr(full.rfind('/') + 1);
}

}  // namespace

// As SDL names the windows it makes (platform/sdl/sdlstart.cpp names the program for it).
std::string ProgramClass() {
  if (const char* named = PlatGetEnv("SDL_VIDEO_X11_WMCLASS")) return named;
  if (const char* name = PlatProgramName()) return name;
  return ExecutableName();
}

// SDL keeps a copy, which it gives a window it makes again.
void ShowIcon(SDL_Window* window, int32_t icon) {
  const PlatIconResource* picture = PlatIconPicture(icon);
  if (!picture) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture->argb), picture->width, picture->height, 32,
                                         picture->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// ---- a full screen the window manager makes ----
//
// SDL fixes the size of a window that is not resizable by its size hints (its least and
// most sizes both its own), and a window manager that obeys them (openbox) makes such a
// window full screen at that size, in a corner. While the window manager holds the window
// full screen (its state says so), the hints say no most size, and the window covers the
// screen, its picture scaled (sdlpicture.cpp); once it is out, the most size is its least
// again, as before. Outside a full screen the window offers the user no size of his own.
// (SDL's own full screen drops both hints itself first, and puts them back itself.)

namespace {

// The X windows whose most size is lent to a full screen; the drain's thread only.
std::set<::Window>& Lent() {
  static auto* lent = new std::set<::Window>;
  return *lent;
}

bool FullScreenState(Display* display, ::Window xwindow) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, xwindow, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; i++) found = atoms[i] == full;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

void FollowWindowManagersFullScreen(const SDL_SysWMmsg* msg) {
  if (!msg || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != PropertyNotify) return;
  const XPropertyEvent& e = msg->msg.x11.event.xproperty;
  if (e.atom != XInternAtom(e.display, "_NET_WM_STATE", False)) return;
  const std::vector<unsigned long> own = OwnXWindows();
  if (std::find(own.begin(), own.end(), e.window) == own.end()) return;
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(e.display, e.window, &hints, &supplied)) return;
  if (FullScreenState(e.display, e.window)) {
    if (!(hints.flags & PMaxSize)) return;
    hints.flags &= ~PMaxSize;
    Lent().insert(e.window);
  } else {
    if (!Lent().erase(e.window) || (hints.flags & PMaxSize) || !(hints.flags & PMinSize)) return;
    hints.flags |= PMaxSize;
    hints.max_width = hints.min_width;
    hints.max_height = hints.min_height;
  }
  XSetWMNormalHints(e.display, e.window, &hints);
  XFlush(e.display);
}

}  // namespace sdlwin
