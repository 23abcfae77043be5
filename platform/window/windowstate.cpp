// The window layer's shared state and helpers, and its choice of back end.
#include "platform/window/windowstate.h"

#include "platform/backend/chooser.h"
#include "platform/window/window.h"

#include <algorithm>

namespace wincore {

namespace {

const PlatBackendOption<PlatWindowBackend> kBackends[] = {
    {.table = PlatSdlBackend, .platforms = PLAT_PLATFORM_SDL},
    {.table = PlatHeadlessBackend, .platforms = PLAT_PLATFORM_HEADLESS},
};

PlatBackendChoice<PlatWindowBackend> g_WindowBackend(kBackends, PLAT_BACKEND_FIXED);

}  // namespace

State& S() {
  static State* s = new State;
  return *s;
}

const PlatWindowBackend* Backend() { return g_WindowBackend.Get(); }

// The handle's low 16 bits are a 1-based slot index, and the whole handle must still match the
// slot's. So 0x00030002 finds slot 1 only while that slot holds 0x00030002, and a stale handle
// whose slot was reused gives null.
WindowRec* Find(State& s, PlatWnd handle) {
  if (handle == 0 || handle == PLAT_WND_THREAD) return nullptr;
  uint32_t index = handle & 0xFFFF;
  if (index == 0 || index > s.windows.size()) return nullptr;
  WindowRec& w = s.windows[index - 1];
  return (w.used && w.handle == handle) ? &w : nullptr;
}

// Each half keeps only its low 16 bits, so negative values pack too: low -1 and high 2 give
// 0x0002FFFF.
PlatLParam MakeLParam(int32_t low, int32_t high) {
  return PlatLParam(uint32_t(low & 0xFFFF) | (uint32_t(high & 0xFFFF) << 16));
}

// Visibility and minimisation are kept as flags outside w.style, so the style reported to callers
// has their bits added here.
uint32_t ComposedStyle(const WindowRec& w) {
  return w.style | (w.visible ? uint32_t(PLAT_WS_VISIBLE) : 0u) |
         (w.minimized ? uint32_t(PLAT_WS_MINIMIZE) : 0u);
}

// Shifts the client rectangle from the engine's screen coordinates to the display's by the back
// end's origin. With origin (1920, 0), a client left of 10 becomes 1930.
PlatNativeState NativeOf(const WindowRec& w) {
  const PlatPoint o = Backend()->screenOrigin();
  const PlatRect onDisplay{w.client.left + o.x, w.client.top + o.y, w.client.right + o.x, w.client.bottom + o.y};
  return {w.title, onDisplay, ComposedStyle(w), w.exStyle, w.shown, w.minimized, w.fullScreen, w.ime, w.classIcon};
}

PlatMsg MakeMsg(State& s, PlatWnd window, uint32_t message, PlatWParam wParam,
                PlatLParam lParam) {
  // The serial skips 0 when it wraps, so a queued message never carries serial 0.
  if (++s.serial == 0) s.serial = 1;
  return PlatMsg{window, message, wParam, lParam, PlatTimeMs(), s.cursorPos, s.serial};
}

// Input goes to the queue of the thread that owns the window, not the calling thread.
void PushInput(State& s, const WindowRec& w, uint32_t message, PlatWParam wParam,
               PlatLParam lParam) {
  s.queues[w.thread].input.push_back({MakeMsg(s, w.handle, message, wParam, lParam), 1, {}});
}

// Clips the rectangle to the client area; a null rectangle means the whole client area.
void InvalidateLocked(WindowRec& w, const PlatRect* rect) {
  PlatRect all{0, 0, Width(w.client), Height(w.client)};
  PlatRect r = rect ? *rect : all;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, all.right);
  r.bottom = std::min(r.bottom, all.bottom);
  // A rectangle that is empty after clipping leaves the pending update untouched.
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (!w.updatePending) {
    w.update = r;
    w.updatePending = true;
    return;
  }
  // The pending part grows to the bounding box of both: (0,0,10,10) plus (20,20,30,30) gives
  // (0,0,30,30).
  w.update.left = std::min(w.update.left, r.left);
  w.update.top = std::min(w.update.top, r.top);
  w.update.right = std::max(w.update.right, r.right);
  w.update.bottom = std::max(w.update.bottom, r.bottom);
}

// Returns 0 for a window that no longer exists.
PlatLResult CallProc(PlatWnd window, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  State& s = S();
  PlatWndProc proc;
  PlatMessageObserver observer;
  void* context;
  {
    Lock l(s.mu);
    WindowRec* w = Find(s, window);
    if (!w) return 0;
    proc = w->proc;
    observer = s.observer;
    context = s.observerContext;
  }
  // The observer and procedure run after the lock is released, so they may call functions that
  // take s.mu.
  if (observer) observer(window, message, wParam, lParam, context);
  return proc(window, message, wParam, lParam);
}

}  // namespace wincore

int PlatWindowSelectBackend(const char* name) {
  using namespace wincore;
  State& s = S();
  Lock l(s.mu);  // no window is made while the choice is made
  // A window belongs to the back end that made it: another takes over only once every
  // window is destroyed.
  const bool windows = std::any_of(s.windows.begin(), s.windows.end(),
                                   [](const WindowRec& w) { return w.used; });
  return g_WindowBackend.Select(name, windows);
}

const char* PlatWindowBackendName() { return wincore::g_WindowBackend.Name(); }

const char* PlatWindowUnavailableReason() {
  const PlatWindowBackend* backend = wincore::Backend();
  if (backend->available()) return nullptr;
  const char* reason = backend->unavailableReason ? backend->unavailableReason() : nullptr;
  // Without a reason from the back end, a generic line is still given, so a caller that is refused
  // never gets null.
  return reason ? reason : "No window can be made.";
}

const char* PlatWindowDisplayName() {
  const PlatWindowBackend* backend = wincore::Backend();
  const char* name = backend->displayName ? backend->displayName() : nullptr;
  return name ? name : "The display";
}
