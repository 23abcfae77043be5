// The monitors of the display SDL opened, as the SDL window back end places its windows
// and questions on them. SDL counts the primary monitor first.
#pragma once

#include "platform/window/sdl/questionlayout.h"
#include "platform/window/window.h"

// The primary monitor's top-left corner on the display, where the screen's origin lies;
// (0, 0) while SDL's video is not up.
PlatPoint PlatSdlScreenOrigin();
// The area of the monitor that holds the SDL window (an SDL_Window*), or of the primary
// for null, less what the desktop keeps for its panels; a width of 0 when SDL knows of no
// monitor.
PlatXArea PlatSdlMonitorOf(void* window);
