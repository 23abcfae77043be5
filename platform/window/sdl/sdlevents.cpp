// SDL's events made the window layer's messages, on the thread that owns SDL's event
// pump: the window's own (exposure, moves, sizes, focus, close), the keys with the
// characters they type and the input method, the mouse. And the events the tests put
// into SDL's queue, as the display server would send them.
#include "platform/keys/keytable.h"
#include "platform/sdl/sdlstart.h"
#include "platform/text/text.h"
#include "platform/window/sdl/sdlwindow.h"
#include "platform/window/sdl/sdlwindowstate.h"

#include <cstring>

namespace sdlwin {

std::atomic<bool> g_Asking{false};

// The input method sees the keys only while SDL's text input is on: off, SDL asks it
// nothing (neither over the session bus nor through X's input method) and sends no text,
// and every key comes as a key. Text input is one switch for the whole program, which
// SDL turns on when its video starts; it follows the window that has the focus.
void ApplyIme(bool on) {
  if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

namespace {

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

void Convert(const SDL_Event& e) {
  switch (e.type) {
    case SDL_SYSWMEVENT:
      OnXEvent(e.syswm.msg);
      FollowWindowManagersFullScreen(e.syswm.msg);
      break;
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

}  // namespace

void Drain() {
  if (PlatSdlPump(Convert) && !g_Asking.load()) TakeFocusAtPointer();
}

}  // namespace sdlwin

using namespace sdlwin;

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
