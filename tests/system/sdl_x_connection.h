// SDL's X connection under an SDL window (PlatSdlWindow), as Xlib's Display*; null where
// the window is not on X.
#pragma once

void* SdlXDisplayOf(void* sdlWindow);
