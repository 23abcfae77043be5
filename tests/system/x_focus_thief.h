// A window manager of the test's own on $DISPLAY, as one that has just started and gives the
// focus away as it adopts a window: it takes every window it finds mapped at its start, and
// every one mapped later, into a frame of its own and gives the focus to a window of its
// own, which keeps it until an application asks for a window's activation as the desktop
// conventions say (_NET_ACTIVE_WINDOW). It runs on a thread and an X connection of its
// own; Xlib's header stays in its file.
#pragma once

struct FocusThief;

// Null when the display could not be opened.
FocusThief* StartFocusThief();
// The windows it adopted, and the activations it was asked for (and made).
int FocusThiefAdopted(FocusThief* thief);
int FocusThiefActivations(FocusThief* thief);
// The X focus as it last looked (a few milliseconds ago at most).
unsigned long FocusThiefSeesFocus(FocusThief* thief);
// Takes the focus to its own window once more, as the user does who goes to another.
void FocusThiefTakesTheFocus(FocusThief* thief);
// Puts WM_STATE on the windows it adopted once more, as a window manager does that shows
// them again after minimizing them.
void FocusThiefShowsAgain(FocusThief* thief);
// Gives the windows back to the root window, as a window manager that ends does, and ends.
void StopFocusThief(FocusThief* thief);
