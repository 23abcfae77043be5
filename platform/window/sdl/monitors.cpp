// The SDL window back end's monitors.
#include "platform/window/sdl/monitors.h"

#include "platform/sdl/sdlstart.h"

#include <SDL.h>

PlatPoint PlatSdlScreenOrigin() {
  SDL_Rect r{};
  if (!PlatSdlIsUp(PLAT_SDL_VIDEO) || SDL_GetDisplayBounds(0, &r) != 0) return {0, 0};
  return {r.x, r.y};
}
