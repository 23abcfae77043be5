// The monitors of the display SDL opened, as the SDL window back end places its windows
// on them. SDL counts the primary monitor first.
#pragma once

#include "platform/window/window.h"

// The primary monitor's top-left corner on the display, where the screen's origin lies;
// (0, 0) while SDL's video is not up.
PlatPoint PlatSdlScreenOrigin();
