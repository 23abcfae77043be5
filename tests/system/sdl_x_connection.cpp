// SDL's X connection under a window, for the tests that make a request on it. Xlib's
// header stays in this file: its macros (None, Status, Bool...) would meet the tests' names.
#include "sdl_x_connection.h"

#include <SDL2/SDL_syswm.h>

void* SdlXDisplayOf(void* sdlWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  return info.info.x11.display;
}

unsigned long SdlXWindowOf(void* sdlWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return 0;
  return info.info.x11.window;
}
