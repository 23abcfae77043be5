// The headless window back end: no screen, no user. Tests play the user through these
// calls (any thread may make them) and through the keyboard of
// platform/input/headless/headlesskeys.h; what would reach the window arrives as queued
// input on the window's thread, exactly as the SDL back end delivers it.
#pragma once

#include "platform/window/window.h"

#include <string>
#include <vector>

// A mouse message at client coordinates (WM_SETCURSOR goes ahead of it).
void PlatHeadlessMouse(PlatWnd window, uint32_t message, int32_t x, int32_t y,
                       uint32_t keyFlags = 0);
// The user switches to (1) or away from (0) the window.
void PlatHeadlessActivate(PlatWnd window, int active);
// The user clicks the close box.
void PlatHeadlessClose(PlatWnd window);
// The answer the next message boxes get (0: the default button; -1: no box can be shown,
// as on a desktop where the back end has none).
void PlatHeadlessSetMessageBoxAnswer(int answer);
// The user while the next message boxes are open (null: they are answered at once): each
// box serves its thread's windows as a box's loop does (PlatMessageBoxServe), then calls
// step, over and over until step returns nonzero or a stop is pending; then the box
// closes with the answer set.
void PlatHeadlessSetMessageBoxStep(int (*step)(void* context), void* context);
// The last message box asked: its type, or -1 when none was; text and caption if wanted.
int PlatHeadlessLastMessageBox(std::string* text, std::string* caption);
// How often the screen saver was started.
int PlatHeadlessScreenSaverStarts();
// The windows the window layer asked the desktop to activate, in order, since the last
// call (which forgets them).
std::vector<PlatWnd> PlatHeadlessTakeActivationsAsked();
// Where the screen's origin lies on the display the windows stand on: (0, 0) until a test
// puts it elsewhere (a primary monitor to the right of another).
void PlatHeadlessSetScreenOrigin(int32_t x, int32_t y);
// The client area on that display where the window was last put; 0 when it never was.
int PlatHeadlessClientOnDisplay(PlatWnd window, PlatRect* client);
// A pointer on that display, for a test that moves it as the user does (PlatSetCursorPos
// moves it too); null takes it away: the window layer then keeps the last position it
// saw, as it does without one.
void PlatHeadlessSetPointer(const PlatPoint* onDisplay);
// Where the pointer is on the display; 0 while there is none.
int PlatHeadlessPointer(PlatPoint* onDisplay);
