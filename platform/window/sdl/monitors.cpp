// The SDL window back end's monitors.
#include "platform/window/sdl/monitors.h"

#include "platform/sdl/sdlstart.h"

#include <SDL.h>

PlatPoint PlatSdlScreenOrigin() {
  SDL_Rect r{};
  // Display 0 is taken as the primary; with SDL's video down or the query failing the origin is
  // (0, 0).
  if (!PlatSdlIsUp(PLAT_SDL_VIDEO) || SDL_GetDisplayBounds(0, &r) != 0) return {0, 0};
  return {r.x, r.y};
}

PlatXArea PlatSdlMonitorOf(void* window) {
  if (!PlatSdlIsUp(PLAT_SDL_VIDEO)) return {0, 0, 0, 0};
  const int index = window ? SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(window)) : 0;
  SDL_Rect r{};
  // Usable bounds first, full bounds when those fail; a negative index or both failing give the
  // zero area.
  if (index < 0 || (SDL_GetDisplayUsableBounds(index, &r) != 0 && SDL_GetDisplayBounds(index, &r) != 0))
    return {0, 0, 0, 0};
  return {r.x, r.y, r.w, r.h};
}
