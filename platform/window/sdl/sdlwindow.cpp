// SDL back end of the window layer. A real SDL window stands behind each window once it
// is first shown; SDL's events become queued messages, drained only on the thread that
// made the first window, which owns SDL's event pump (platform/sdl/sdlstart.h). The
// back end's other files are listed in sdlwindowstate.h.
#include "platform/window/sdl/sdlwindow.h"

#include "platform/sdl/sdlstart.h"
#include "platform/text/text.h"
#include "platform/window/sdl/sdlwindowstate.h"

namespace sdlwin {

Sdl& G() {
  static Sdl* g = new Sdl;
  return *g;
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

bool VideoReady() {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  return g.videoOk;
}

// SDL puts the cursor on its X windows when the program shows or hides it, and when the
// pointer goes into another of its windows; an X window made since (a new window, or the
// one SDL makes again in its place for a renderer of another kind, as the first try of
// OpenGL does) has the display's default cursor until then, over a full screen too, where
// the pointer never leaves it. Each gets the program's cursor as it comes.
void CursorOnNewXWindow() {
  if (VideoReady()) SDL_SetCursor(nullptr);
}

namespace {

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
    NoteWindowsDisplay(sw);
    ShowIcon(sw, state.icon);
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
  if (made) CursorOnNewXWindow();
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
    .screenOrigin = ScreenOrigin,
    .allowScreenSaver = AllowScreenSaver,
    .startScreenSaver = StartScreenSaver,
    .activate = AskForFocus,
    .messageBox = MessageBox,
    .sharesClassNames = 1,
};

}  // namespace

}  // namespace sdlwin

using namespace sdlwin;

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
