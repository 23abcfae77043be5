// SDL's X connection under an SDL window (PlatSdlWindow), as Xlib's Display*, and its X
// window; null and 0 where the window is not on X.
#pragma once

void* SdlXDisplayOf(void* sdlWindow);
unsigned long SdlXWindowOf(void* sdlWindow);
