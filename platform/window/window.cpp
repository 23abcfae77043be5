// The window layer's classes, windows and their geometry, and activation: the part every
// back end shares (windowstate.h), which only asks the back end to show what it keeps.
#include "platform/window/window.h"

#include "platform/kernel/kernel.h"
#include "platform/window/backend.h"
#include "platform/window/classlock.h"
#include "platform/window/hooks.h"
#include "platform/window/windowstate.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace wincore;

namespace {

// The directory of class locks, or empty when classes stay private to the process.
std::string LockDirectoryLocked(State& s) {
  // Callers hold s.mu. A directory that was set wins even when it is empty (a null argument),
  // which keeps classes private. Otherwise only a back end that shares class names gets the
  // default directory.
  if (s.lockDirectorySet) return s.lockDirectory;
  return Backend()->sharesClassNames ? PlatClassLockDefaultDirectory() : std::string();
}

// Builds the key that class names are compared by. Only ASCII a–z is upper-cased, so "MyClass" and
// "MYCLASS" give the same key. A byte in 0x81–0x9F or 0xE0–0xFC is copied together with the byte
// after it, so 0x82 0x61 stays 0x82 0x61 and is not 0x82 0x41. A lead byte at the end of the
// string has no partner and is copied alone.
std::string ClassKey(const char* name) {
  std::string key;
  for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
    // Leave both bytes of a double-byte character alone.
    if (((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && p[1]) {
      key += char(p[0]);
      key += char(p[1]);
      // This step and the loop's own increment together skip the second byte that was just copied.
      p++;
      continue;
    }
    // Subtracting 32 maps 'a' (0x61) to 'A' (0x41). Every other byte passes through unchanged.
    key += char((*p >= 'a' && *p <= 'z') ? *p - 32 : *p);
  }
  return key;
}

// Exact match, so callers pass a key from ClassKey. Callers hold s.mu.
ClassRec* FindClass(State& s, const std::string& key) {
  for (ClassRec& c : s.classes)
    if (c.key == key) return &c;
  return nullptr;
}

// Only the widest border style counts: a thick frame gives 4, a dialog frame 3, a plain border 1.
// For a thick frame with a caption, a client edge and a menu: left 6, top 4+20+2+20 = 46, right 6,
// bottom 6.
PlatRect FrameInsets(uint32_t style, uint32_t exStyle, int hasMenu) {
  int32_t b = 0;
  if (style & PLAT_WS_THICKFRAME) b = 4;
  else if (style & PLAT_WS_DLGFRAME) b = 3;
  else if (style & PLAT_WS_BORDER) b = 1;
  PlatRect f{b, b, b, b};
  // Every bit of the caption mask must be present, not just one of them.
  if ((style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION) f.top += 20;
  if (exStyle & PLAT_WS_EX_CLIENTEDGE) {
    f.left += 2;
    f.top += 2;
    f.right += 2;
    f.bottom += 2;
  }
  if (hasMenu) f.top += 20;
  return f;
}

// Grows the client rectangle by the frame, always as if there were no menu. Example: client
// {100,120,740,600} with a plain border gives {99,119,741,601}.
PlatRect WindowRectOf(const WindowRec& w) {
  PlatRect f = FrameInsets(w.style, w.exStyle, 0);
  return {w.client.left - f.left, w.client.top - f.top, w.client.right + f.right,
          w.client.bottom + f.bottom};
}

// The hook is stored with release and loaded with acquire. A hook installed on one thread is
// therefore seen by another thread together with whatever it set up before the store.
std::atomic<PlatWindowNativeHook> g_NativeHook{nullptr};

// Runs just before each back end sync or destroy of a window, with s.mu not held.
void NativeChanging(PlatWnd window) {
  if (const PlatWindowNativeHook hook = g_NativeHook.load(std::memory_order_acquire)) hook(window);
}

// Copies the window's state and the back end pointer under the lock, then releases it, so the hook
// and the back end never run while s.mu is held. A window that is already gone is not synced.
void SyncNative(PlatWnd window) {
  State& s = S();
  PlatNativeState state;
  const PlatWindowBackend* b;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return;
    state = NativeOf(*w);
    b = Backend();
  }
  NativeChanging(window);
  b->sync(window, state);
}

// Gives 1 for a minimized window and 0 otherwise or for an unknown handle; it becomes bit 16 of
// WM_ACTIVATE's wParam.
int IconicFlag(PlatWnd window) {
  return WithWindow(window, 0, [](WindowRec& w) { return w.minimized ? 1 : 0; });
}

// The messages of an activation change from `from` to `to` (either may be 0).
void SendActivation(PlatWnd from, PlatWnd to) {
  // The window losing activation hears first; the other window is passed as lParam. ACTIVATEAPP
  // goes out only when activation moves between no window and some window. From 0 to w, w gets
  // ACTIVATEAPP(1) and then ACTIVATE(WA_ACTIVE, 0). A minimized window losing activation gets
  // WA_INACTIVE | 0x10000.
  if (from) {
    PlatSendMessage(from, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | (IconicFlag(from) << 16), to);
    if (!to) PlatSendMessage(from, PLAT_WM_ACTIVATEAPP, 0, 0);
  }
  if (to) {
    if (!from) PlatSendMessage(to, PLAT_WM_ACTIVATEAPP, 1, 0);
    PlatSendMessage(to, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE | (IconicFlag(to) << 16), from);
  }
}

}  // namespace

void PlatWindowSetNativeHook(PlatWindowNativeHook hook) { g_NativeHook.store(hook, std::memory_order_release); }

// ---- a lost display ---------------------------------------------------------------------

namespace {
std::atomic<PlatDisplayLostHook> g_DisplayLostHook{nullptr};
// 0 until the first PlatWindowDisplayLost call sets it to 1.
std::atomic<int> g_DisplayLost{0};
std::atomic<PlatDisplayRefusedHook> g_DisplayRefusedHook{nullptr};
}  // namespace

void PlatWindowSetDisplayLostHook(PlatDisplayLostHook hook) { g_DisplayLostHook.store(hook); }

void PlatWindowSetDisplayRefusedHook(PlatDisplayRefusedHook hook) { g_DisplayRefusedHook.store(hook); }

// Without a hook, the message goes to debug output followed by a newline.
void PlatWindowDisplayRefused(const char* what) {
  if (PlatDisplayRefusedHook hook = g_DisplayRefusedHook.load()) hook(what);
  else PlatDebugOutput((std::string(what) + "\n").c_str());
}

void PlatWindowDisplayLost(const char* why) {
  // Only the first caller goes on. Any later caller, on any thread, waits forever in pause(), so
  // the notice, the hook and the exit happen once.
  if (g_DisplayLost.exchange(1))
    for (;;) pause();
  // The user notice comes before the hook, so it is shown even if the hook never returns.
  PlatUserNotice((std::string(why) + ": the game ends.\n").c_str());
  if (PlatDisplayLostHook hook = g_DisplayLostHook.load()) hook(why);
  PlatExitProcess(1);
}

// ---- class locks ------------------------------------------------------------------------

void PlatSetClassLockDirectory(const char* directory) {
  State& s = S();
  Lock l(s.mu);
  // The flag marks the directory as chosen even when it is empty. Only classes whose first window
  // is created afterwards take locks under it, because locks are taken when a class's window count
  // goes from 0 to 1.
  s.lockDirectorySet = true;
  s.lockDirectory = directory ? directory : "";
}

// ---- classes ----------------------------------------------------------------------------

int PlatRegisterClass(const PlatWndClass* wc) {
  // Fails on a missing procedure or name, and on a name whose key is already registered. Because
  // keys fold case, "Main" fails when "MAIN" exists.
  if (!wc || !wc->proc || !wc->className || !wc->className[0]) return 0;
  State& s = S();
  Lock l(s.mu);
  std::string key = ClassKey(wc->className);
  if (FindClass(s, key)) return 0;
  s.classes.push_back({key, wc->style, wc->proc, wc->cursor, 0});
  s.classes.back().icon = wc->icon;
  return 1;
}

int PlatUnregisterClass(const char* className) {
  if (!className) return 0;
  State& s = S();
  Lock l(s.mu);
  std::string key = ClassKey(className);
  for (size_t i = 0; i < s.classes.size(); i++) {
    if (s.classes[i].key != key) continue;
    // A class cannot be removed while any of its windows lives; its lock files stay held as long
    // as such a window does.
    if (s.classes[i].windows > 0) return 0;
    s.classes.erase(s.classes.begin() + long(i));
    return 1;
  }
  return 0;
}

// Returns the first live window in slot order that is not being destroyed. A null class or a null
// title matches any value.
PlatWnd PlatFindWindow(const char* className, const char* title) {
  State& s = S();
  Lock l(s.mu);
  std::string key = className ? ClassKey(className) : std::string();
  for (const WindowRec& w : s.windows) {
    if (!w.used || w.destroying) continue;
    if (className && w.classKey != key) continue;
    if (title && w.title != title) continue;
    return w.handle;
  }
  // Lock files are consulted only for a search by class alone. A lock held by another process
  // gives PLAT_WND_OTHER_PROCESS rather than a handle.
  if (!className || title) return 0;
  const std::string directory = LockDirectoryLocked(s);
  if (directory.empty()) return 0;
  for (const std::string& path : PlatClassLockPaths(directory, key))
    if (PlatClassLockHeldElsewhere(path)) return PLAT_WND_OTHER_PROCESS;
  return 0;
}

// Gives the icon copied from the class when the window was created, or 0 for an unknown handle.
int32_t PlatGetClassIcon(PlatWnd window) {
  return WithWindow(window, int32_t(0), [](WindowRec& w) { return w.classIcon; });
}

// ---- windows ----------------------------------------------------------------------------

PlatWnd PlatCreateWindow(uint32_t exStyle, const char* className, const char* title,
                         uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!className) return 0;
  State& s = S();
  if (!Backend()->available()) return 0;  // no display to show it on
  PlatWnd handle;
  {
    Lock l(s.mu);
    ClassRec* c = FindClass(s, ClassKey(className));
    if (!c) return 0;
    // Reuses the first free slot; only when none is free is a slot added.
    size_t index = 0;
    while (index < s.windows.size() && s.windows[index].used) index++;
    // The low 16 bits of the handle hold index+1, so index 0xFFFE (giving 0xFFFF) is the last one
    // that fits.
    if (index >= 0xFFFF) return 0;
    if (index == s.windows.size()) s.windows.emplace_back();
    WindowRec& w = s.windows[index];
    // The generation is read before the record is reset. It counts within 15 bits and skips 0, so
    // the handle is never 0 and never has its top bit set. Example: slot 2 at generation 3 gives
    // handle (3<<16)|3 = 0x00030003.
    uint16_t generation = uint16_t((w.generation + 1) & 0x7FFF);
    if (generation == 0) generation = 1;
    w = WindowRec{};
    w.used = true;
    w.generation = generation;
    w.handle = (uint32_t(generation) << 16) | uint32_t(index + 1);
    w.thread = PlatThreadId();
    w.classKey = c->key;
    w.proc = c->proc;
    w.classStyle = c->style;
    w.classCursor = c->cursor;
    w.classIcon = c->icon;
    w.title = title ? title : "";
    // Visibility and minimization are kept in their own fields and added back by ComposedStyle. A
    // new window starts hidden until WM_CREATE has succeeded.
    w.style = style & ~(PLAT_WS_VISIBLE | PLAT_WS_MINIMIZE);
    w.exStyle = exStyle;
    PlatRect f = FrameInsets(w.style, exStyle, 0);
    // x, y, width and height describe the outer rectangle. With a plain border, (10,20,200,100)
    // gives client {11,21,209,119}. A negative size counts as 0, and the clamps below never let
    // the client turn inside out.
    w.client = {x + f.left, y + f.top, x + std::max(width, 0) - f.right,
                y + std::max(height, 0) - f.bottom};
    w.client.right = std::max(w.client.right, w.client.left);
    w.client.bottom = std::max(w.client.bottom, w.client.top);
    InvalidateLocked(w, nullptr);
    // The test uses the count before the increment, so only the class's first window takes the
    // lock files. A hold that fails with a negative descriptor is simply skipped.
    if (c->windows++ == 0) {
      const std::string directory = LockDirectoryLocked(s);
      if (!directory.empty())
        for (const std::string& path : PlatClassLockPaths(directory, c->key))
          if (const int fd = PlatClassLockHold(path); fd >= 0) c->lockFds.push_back(fd);
    }
    handle = w.handle;
  }
  // WM_CREATE runs without the lock. A result of -1 destroys the half-made window and fails the
  // creation.
  if (CallProc(handle, PLAT_WM_CREATE, 0, 0) == -1) {
    PlatDestroyWindow(handle);
    return 0;
  }
  CatchStopSignals();
  // Uses the caller's style, since w.style has had PLAT_WS_VISIBLE removed.
  if (style & PLAT_WS_VISIBLE) {
    {
      Lock l(s.mu);
      if (WindowRec* w = Find(s, handle)) w->visible = w->shown = true;
    }
    SyncNative(handle);
  }
  return handle;
}

// Only the owning thread may destroy a window, and only once: a second call during destruction
// returns 0. The order is: deactivation messages, native hide, WM_DESTROY, WM_NCDESTROY, queue
// purge and slot release, native destroy, then waking any senders still waiting.
int PlatDestroyWindow(PlatWnd window) {
  State& s = S();
  const uint32_t me = PlatThreadId();
  bool wasActive;
  int minimized;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w || w->thread != me || w->destroying) return 0;
    w->destroying = true;
    // Activation passes to no window. The window gets ACTIVATE and ACTIVATEAPP directly through
    // CallProc, and no other window hears of the change.
    wasActive = s.active == window;
    if (wasActive) s.active = 0;
    if (s.foreground == window) s.foreground = 0;
    minimized = w->minimized;
  }
  if (wasActive) {
    CallProc(window, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | (minimized << 16), 0);
    CallProc(window, PLAT_WM_ACTIVATEAPP, 0, 0);
  }
  {
    Lock l(s.mu);
    if (WindowRec* w = Find(s, window)) w->visible = w->shown = false;
  }
  SyncNative(window);
  CallProc(window, PLAT_WM_DESTROY, 0, 0);
  CallProc(window, PLAT_WM_NCDESTROY, 0, 0);

  // Only the calling thread's queue is purged of this window's posted, input and sent messages.
  std::vector<SentRec*> unanswered;
  const PlatWindowBackend* b;
  {
    Lock l(s.mu);
    b = Backend();
    WindowRec* w = Find(s, window);
    ThreadQueue& q = s.queues[me];
    auto mine = [window](const Entry& e) { return e.msg.window == window; };
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), mine), q.posted.end());
    q.input.erase(std::remove_if(q.input.begin(), q.input.end(), mine), q.input.end());
    // Senders still waiting on this window are collected here. They are woken after the lock is
    // released and the native window is gone.
    for (auto it = q.sent.begin(); it != q.sent.end();) {
      if ((*it)->window == window) {
        unanswered.push_back(*it);
        it = q.sent.erase(it);
      } else {
        ++it;
      }
    }
    if (w) {
      if (ClassRec* c = FindClass(s, w->classKey)) {
        if (--c->windows == 0) {
          for (const int fd : c->lockFds) PlatClassLockRelease(fd);
          c->lockFds.clear();
        }
      }
      // The generation survives the reset, so the slot's next window gets a new handle.
      uint16_t generation = w->generation;
      *w = WindowRec{};
      w->generation = generation;
    }
  }
  NativeChanging(window);
  b->destroy(window);
  for (SentRec* rec : unanswered) PlatEventSet(rec->done);  // result stays 0
  return 1;
}

int PlatIsWindow(PlatWnd window) {
  return WithWindow(window, 0, [](WindowRec&) { return 1; });
}

uint32_t PlatGetWindowThreadId(PlatWnd window) {
  return WithWindow(window, 0u, [](WindowRec& w) { return w.thread; });
}

// Returns whether the window was visible before the call. The lock is released before any messages
// go out.
int PlatShowWindow(PlatWnd window, int command) {
  State& s = S();
  int previous;
  bool activate = false, deactivate = false, sized = false;
  PlatWParam sizeKind = 0;
  PlatLParam sizeValue = 0;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    previous = w->visible ? 1 : 0;
    switch (command) {
      case PLAT_SW_HIDE:
        w->visible = false;
        deactivate = s.active == window;
        break;
      // WM_SIZE is sent only when the window becomes minimized. SW_MINIMIZE deactivates the window
      // if it was active, SW_SHOWMINIMIZED activates it, and SW_SHOWMINNOACTIVE does neither.
      case PLAT_SW_SHOWMINIMIZED:
      case PLAT_SW_MINIMIZE:
      case PLAT_SW_SHOWMINNOACTIVE:
        w->visible = true;
        if (!w->minimized) {
          w->minimized = true;
          sized = true;
          sizeKind = PLAT_SIZE_MINIMIZED;
        }
        deactivate = command == PLAT_SW_MINIMIZE && s.active == window;
        activate = command == PLAT_SW_SHOWMINIMIZED;
        break;
      // Any other command shows and restores the window. A restore reports the client size in
      // WM_SIZE. A window that was hidden or minimized is invalidated whole. Activation follows
      // except for SW_SHOWNOACTIVATE and SW_SHOWNA.
      default: {
        bool wasMinimized = w->minimized;
        w->visible = true;
        w->minimized = false;
        if (wasMinimized) {
          sized = true;
          sizeKind = PLAT_SIZE_RESTORED;
          sizeValue = MakeLParam(Width(w->client), Height(w->client));
        }
        if (!previous || wasMinimized) InvalidateLocked(*w, nullptr);
        activate = command != PLAT_SW_SHOWNOACTIVATE && command != PLAT_SW_SHOWNA;
        break;
      }
    }
    w->shown = w->visible;
  }
  // The native window is synced first; after that come deactivation, WM_SIZE and activation, in
  // that order.
  SyncNative(window);
  if (deactivate) PlatSetActiveWindow(0);
  if (sized) PlatSendMessage(window, PLAT_WM_SIZE, sizeKind, sizeValue);
  if (activate) PlatSetActiveWindow(window);
  return previous;
}

int PlatIsWindowVisible(PlatWnd window) {
  return WithWindow(window, 0, [](WindowRec& w) { return w.visible ? 1 : 0; });
}

int PlatIsIconic(PlatWnd window) { return IconicFlag(window); }

int PlatUpdateWindow(PlatWnd window) {
  State& s = S();
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    // A known window with nothing to paint, hidden or minimized, still returns 1, but gets no
    // WM_PAINT.
    if (!w->updatePending || !w->visible || w->minimized) return 1;
  }
  PlatSendMessage(window, PLAT_WM_PAINT, 0, 0);
  return 1;
}

// Works on the outer rectangle and converts it to the client rectangle with the window's frame.
int PlatSetWindowPos(PlatWnd window, PlatWnd insertAfter, int32_t x, int32_t y, int32_t cx,
                     int32_t cy, uint32_t flags) {
  State& s = S();
  bool moved, sized, minimized, activate;
  PlatRect client;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    PlatRect f = FrameInsets(w->style, w->exStyle, 0);
    PlatRect r = WindowRectOf(*w);
    if (!(flags & PLAT_SWP_NOMOVE)) {
      // A move keeps the current outer size. With a 1-pixel border and a 200x100 outer rectangle,
      // x=50, y=60 gives {50,60,250,160}.
      r = {x, y, x + Width(r), y + Height(r)};
    }
    if (!(flags & PLAT_SWP_NOSIZE)) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    // Z order only sets or clears the topmost flag; other insertAfter values change nothing.
    if (!(flags & PLAT_SWP_NOZORDER)) {
      if (insertAfter == PLAT_HWND_TOPMOST) w->exStyle |= PLAT_WS_EX_TOPMOST;
      if (insertAfter == PLAT_HWND_NOTOPMOST) w->exStyle &= ~PLAT_WS_EX_TOPMOST;
    }
    client = {r.left + f.left, r.top + f.top, r.right - f.right, r.bottom - f.bottom};
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    moved = client.left != w->client.left || client.top != w->client.top;
    sized = Width(client) != Width(w->client) || Height(client) != Height(w->client);
    w->client = client;
    if (sized && !(flags & PLAT_SWP_NOREDRAW)) InvalidateLocked(*w, nullptr);
    if (flags & PLAT_SWP_SHOWWINDOW) w->visible = w->shown = true;
    if (flags & PLAT_SWP_HIDEWINDOW) w->visible = w->shown = false;
    minimized = w->minimized;
    // Activation needs both NOACTIVATE and NOZORDER to be clear, and the window must be visible
    // and not minimized.
    activate = !(flags & (PLAT_SWP_NOACTIVATE | PLAT_SWP_NOZORDER)) && w->visible && !minimized;
  }
  SyncNative(window);
  if (moved) PlatSendMessage(window, PLAT_WM_MOVE, 0, MakeLParam(client.left, client.top));
  if (sized && !minimized)
    PlatSendMessage(window, PLAT_WM_SIZE, PLAT_SIZE_RESTORED,
                    MakeLParam(Width(client), Height(client)));
  if (activate) PlatSetActiveWindow(window);
  return 1;
}

// Never changes z order or activation. With repaint 0 a resize does not invalidate the window.
int PlatMoveWindow(PlatWnd window, int32_t x, int32_t y, int32_t width, int32_t height,
                   int repaint) {
  return PlatSetWindowPos(window, 0, x, y, width, height,
                          PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE |
                              (repaint ? 0u : uint32_t(PLAT_SWP_NOREDRAW)));
}

// Any index other than style or extended style gives 0.
uint32_t PlatGetWindowLong(PlatWnd window, int index) {
  return WithWindow(window, 0u, [index](WindowRec& w) {
    return index == PLAT_GWL_STYLE ? ComposedStyle(w) : index == PLAT_GWL_EXSTYLE ? w.exStyle : 0u;
  });
}

uint32_t PlatSetWindowLong(PlatWnd window, int index, uint32_t value) {
  State& s = S();
  uint32_t previous;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    // Only the style changes; the client rectangle stays as it is, so the outer rectangle follows
    // the new frame. The visible bit sets w->visible.
    if (index == PLAT_GWL_STYLE) {
      previous = ComposedStyle(*w);
      w->style = value & ~(PLAT_WS_VISIBLE | PLAT_WS_MINIMIZE);
      w->visible = (value & PLAT_WS_VISIBLE) != 0;
      if (w->visible) w->shown = true;
    } else if (index == PLAT_GWL_EXSTYLE) {
      previous = w->exStyle;
      w->exStyle = value;
    } else {
      // An unknown index returns 0 without a sync, the same value an unknown window gives.
      return 0;
    }
  }
  SyncNative(window);
  return previous;
}

int PlatSetWindowFullScreen(PlatWnd window, int on) {
  State& s = S();
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    w->fullScreen = on != 0;
  }
  SyncNative(window);
  return 1;
}

int PlatIsWindowFullScreen(PlatWnd window) {
  return WithWindow(window, 0, [](WindowRec& w) { return w.fullScreen ? 1 : 0; });
}

// ---- rectangles -------------------------------------------------------------------------

int PlatGetClientRect(PlatWnd window, PlatRect* rect) {
  // A minimized window reports an empty rectangle.
  if (!rect) return 0;
  return WithWindow(window, 0, [rect](WindowRec& w) {
    *rect = w.minimized ? PlatRect{0, 0, 0, 0} : PlatRect{0, 0, Width(w.client), Height(w.client)};
    return 1;
  });
}

int PlatGetWindowRect(PlatWnd window, PlatRect* rect) {
  if (!rect) return 0;
  return WithWindow(window, 0, [rect](WindowRec& w) {
    *rect = WindowRectOf(w);
    return 1;
  });
}

// sign 1 client to screen, -1 back.
namespace {
// Example: with client.left 100, a client x of 5 becomes screen x 105, and -1 turns 105 back into
// 5.
int ShiftPoint(PlatWnd window, PlatPoint* point, int32_t sign) {
  if (!point) return 0;
  return WithWindow(window, 0, [point, sign](WindowRec& w) {
    point->x += sign * w.client.left;
    point->y += sign * w.client.top;
    return 1;
  });
}

}  // namespace

int PlatClientToScreen(PlatWnd window, PlatPoint* point) { return ShiftPoint(window, point, 1); }
int PlatScreenToClient(PlatWnd window, PlatPoint* point) { return ShiftPoint(window, point, -1); }

// Grows a client rectangle to its outer one. A thick frame with a full caption and no menu turns
// {0,0,640,480} into {-4,-24,644,484}.
int PlatAdjustWindowRectEx(PlatRect* rect, uint32_t style, int hasMenu, uint32_t exStyle) {
  if (!rect) return 0;
  PlatRect f = FrameInsets(style, exStyle, hasMenu);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return 1;
}

// ---- activation -------------------------------------------------------------------------

PlatWnd PlatSetActiveWindow(PlatWnd window) {
  State& s = S();
  PlatWnd previous;
  {
    Lock l(s.mu);
    // An unknown nonzero handle fails with 0. Activating the window that is already active sends
    // nothing.
    if (window && !Find(s, window)) return 0;
    previous = s.active;
    if (previous == window) return previous;
    s.active = window;
    // The foreground follows activation. Clearing activation clears the foreground only when it
    // was the window that lost activation.
    if (window) s.foreground = window;
    else if (s.foreground == previous) s.foreground = 0;
  }
  // The activation messages go out after the lock is released.
  SendActivation(previous, window);
  return previous;
}

PlatWnd PlatGetActiveWindow() {
  State& s = S();
  Lock l(s.mu);
  return s.active;
}

int PlatSetForegroundWindow(PlatWnd window) {
  // The record is changed first, then the back end is asked to move the desktop's focus.
  if (!PlatIsWindow(window)) return 0;
  PlatSetActiveWindow(window);
  // The record alone leaves the desktop's focus where it was, with another window that a
  // window manager gave it to, or took it to as it adopted this one: the desktop is asked.
  Backend()->activate(window);
  return 1;
}

PlatWnd PlatGetForegroundWindow() {
  State& s = S();
  Lock l(s.mu);
  return s.foreground;
}

// Does exactly what PlatSetForegroundWindow does.
int PlatBringWindowToTop(PlatWnd window) { return PlatSetForegroundWindow(window); }
