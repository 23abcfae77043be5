// The monitors of the display SDL opened, which SDL counts the primary first of: where the
// screen's origin lies, and which monitor a question belongs on.
#include "platform/sdl/sdlstart.h"
#include "platform/window/sdl/sdlwindowstate.h"

namespace sdlwin {

PlatPoint ScreenOrigin() {
  SDL_Rect r{};
  if (!PlatSdlIsUp(PLAT_SDL_VIDEO) || SDL_GetDisplayBounds(0, &r) != 0) return {0, 0};
  return {r.x, r.y};
}

PlatXArea MonitorOf(SDL_Window* window) {
  if (!PlatSdlIsUp(PLAT_SDL_VIDEO)) return {0, 0, 0, 0};
  const int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  SDL_Rect r{};
  if (index < 0 || (SDL_GetDisplayUsableBounds(index, &r) != 0 && SDL_GetDisplayBounds(index, &r) != 0))
    return {0, 0, 0, 0};
  return {r.x, r.y, r.w, r.h};
}

SDL_Window* ShownWindow() {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.mu);
  for (const auto& [handle, native] : g.windows)
    if (native.applied.visible && !native.applied.minimized) return native.window;
  return nullptr;
}

}  // namespace sdlwin
