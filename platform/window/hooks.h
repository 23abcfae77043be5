// What the families above the window layer hear from it. Each installs its hook when it
// starts; until then nobody listens, and the window layer calls nothing above it. Not for
// the engine.
#pragma once

#include "platform/window/window.h"

// The user activated (1) or left (0) the window. Called without the window layer's lock,
// so the hook may call back in; the display takes it (full screen leaves and returns).
typedef void (*PlatWindowActivationHook)(PlatWnd window, int active);
// null: nobody listens.
void PlatWindowSetActivationHook(PlatWindowActivationHook hook);

// The back end is about to change or destroy a window's native form (its size, full screen,
// renderer), which may take the pixels it shows with it. Called without the window layer's
// lock; the display takes it to bring its store up to date from what the window shows.
typedef void (*PlatWindowNativeHook)(PlatWnd window);
// null: nobody listens.
void PlatWindowSetNativeHook(PlatWindowNativeHook hook);

// A window must show its picture again (it was exposed) while its thread cannot draw, as a
// message box holds it. Called on the window's thread without the window layer's lock; the
// display takes it to show the window what it presented last.
typedef void (*PlatWindowRepaintHook)(PlatWnd window);
// null: nobody listens.
void PlatWindowSetRepaintHook(PlatWindowRepaintHook hook);
