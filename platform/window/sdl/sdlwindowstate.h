// Between the files of the SDL window back end:
//   sdlwindow.cpp    the windows themselves, the cursor and the back end's table
//   sdlopen.cpp      the display SDL opens: which one it is, and whether windows can show
//   sdlevents.cpp    SDL's events made the window layer's messages: the window's own, the
//                    keys and the input method, the mouse; and the events tests push
//   sdlpicture.cpp   the picture in the window: its renderer, its scaling into a window of
//                    another size, and where the mouse points on it
//   sdlx11.cpp       the X protocol beneath SDL: refused requests and a lost display, the
//                    window manager, the focus where it follows the pointer and the focus
//                    the program asks for
//   sdlquestion.cpp  the questions
//   sdldesktop.cpp   what the desktop shows of the windows: the program's name and icon,
//                    and a full screen the window manager makes
//   sdlmonitors.cpp  the monitors: where the screen's origin lies, and which monitor a
//                    question belongs on
// The state they share and the helpers more than one of them uses. One mutex guards the
// maps; SDL itself is never called under it.
#pragma once

#include "platform/window/backend.h"
#include "platform/window/sdl/questionlayout.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XDisplay Display;  // Xlib's

namespace sdlwin {

struct Native {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  uint32_t id = 0;
  PlatNativeState applied;  // what SDL was last told
  // The window's size as SDL last reported it, which the window manager may have chosen
  // instead of the one asked for; 0 x 0 before any report.
  int shownW = 0, shownH = 0;
  bool focusFromPointer = false;  // it took the X focus from PointerRoot (sdlx11.cpp)
  // The program asked the desktop to activate it, and it has not had the focus under a
  // window manager since; the X window a window manager last adopted (sdlx11.cpp).
  bool focusAsked = false;
  unsigned long adoptedXWindow = 0;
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

Sdl& G();
Native* FindNative(PlatWnd window);
PlatWnd ById(uint32_t id);
bool VideoReady();

inline bool Captioned(uint32_t style) { return (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION; }
inline int32_t W(const PlatRect& r) { return std::max(r.right - r.left, 1); }
inline int32_t H(const PlatRect& r) { return std::max(r.bottom - r.top, 1); }

// sdlwindow.cpp: the program's cursor on an X window SDL has made (again).
void CursorOnNewXWindow();

// sdlopen.cpp: SDL's video, started once, on the first need.
bool InitVideo();
int WindowsCanShow();
const char* NoDisplayReason();
const char* DisplayName();
// "The X display :1", "The Wayland display wayland-0": the display SDL opened.
std::string OpenedDisplay();

// sdlevents.cpp
void ApplyIme(bool on);
void Drain();
// A question box of ours is open (on the pump's thread): the box has the keyboard, and
// none of the program's windows takes it from PointerRoot meanwhile.
extern std::atomic<bool> g_Asking;

// sdlpicture.cpp
int WatchResize(void*, SDL_Event* e);
bool ShowsScaled(const Native& n);
void ApplyScaling(const Native& n);
int GetCursorPos(PlatPoint* point);
SDL_Renderer* RendererOf(Native* n);

// sdlx11.cpp
void WatchTheDisplay();
// The X display and window under an SDL window; false where the window is not on X.
bool XWindowOf(SDL_Window* window, Display** display, unsigned long* xwindow);
// The window's X connection is the one the program's windows are on (its refusals go to
// the log).
void NoteWindowsDisplay(SDL_Window* window);
void PlaceWithoutWindowManager(SDL_Window* window, bool fullScreen, const PlatRect& client);
void TakeFocusAtPointer();
void GiveFocusToPointer(Native* n);
// The back end's activate: asks the desktop for the window's focus.
void AskForFocus(PlatWnd window);
// The X windows of the program's windows.
std::vector<unsigned long> OwnXWindows();
void OnXEvent(const SDL_SysWMmsg* msg);

// sdldesktop.cpp: what the desktop shows of the program's windows.
// The name the program's windows go by (their X class).
std::string ProgramClass();
void ShowIcon(SDL_Window* window, int32_t icon);
void FollowWindowManagersFullScreen(const SDL_SysWMmsg* msg);

// sdlquestion.cpp
int MessageBox(PlatWnd owner, const char* text, const char* caption, uint32_t type);

// sdlmonitors.cpp
// The primary monitor's top-left corner on the display, where the screen's origin lies;
// (0, 0) while SDL's video is not up.
PlatPoint ScreenOrigin();
// The area of the monitor that holds the SDL window, or of the primary for null, less
// what the desktop keeps for its panels; a width of 0 when SDL knows of no monitor.
PlatXArea MonitorOf(SDL_Window* window);
// The SDL window of the program's window that shows, or null while none does.
SDL_Window* ShownWindow();

}  // namespace sdlwin
