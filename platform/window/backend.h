// Between the window layer's common part (window.cpp, messages.cpp, desktop.cpp: windows,
// queues, messages) and its back ends (headless/, sdl/). Not for the engine.
#pragma once

#include "platform/window/window.h"

#include <string>

// What a back end shows for one window.
struct PlatNativeState {
  std::string title;  // Shift-JIS
  PlatRect client;    // client area on the display (screenOrigin below)
  uint32_t style, exStyle;
  int visible, minimized;
  int fullScreen;  // shown over the whole desktop, the client area scaled to fill it
  // The input method may take the window's keys (PlatEnableWindowIme); when it may not,
  // every key reaches the window as a key.
  int ime;
  int32_t icon = 0;  // its class's (PlatIconPicture)
};

// A back end. Every operation but drain runs on the caller's thread and must not call
// back into the common part; drain turns waiting OS events into queued input through the
// PlatUser* and PlatQueue* functions below.
struct PlatWindowBackend {
  const char* name;
  // 1 when windows can be made (the display could be opened); asked by each creation.
  int (*available)();
  // When available says 0: a line for the user on why, and what to do (null: none).
  const char* (*unavailableReason)();
  // The display the windows show on, as the user names it ("The X display :1").
  const char* (*displayName)();
  // Makes the real window match state (made at its first showing); owning thread.
  void (*sync)(PlatWnd window, const PlatNativeState& state);
  void (*destroy)(PlatWnd window);
  // Called at every peek; a back end drains only on the thread that owns its windows.
  void (*drain)();
  void (*setCursorVisible)(int visible);
  // Cursor on the display; 0 when the back end has no pointer of its own (the common
  // part then keeps the last position it saw).
  int (*getCursorPos)(PlatPoint* point);
  void (*setCursorPos)(int32_t x, int32_t y);
  // Where the screen's origin lies on the display: the top-left corner of the primary
  // monitor, the one whose size the desktop is. A display of several monitors may put
  // that corner anywhere, where the screen the engine sees starts at it; the common part
  // moves every position it gives or takes (a client area, the cursor, PlatUserMoved) by
  // this point, and a back end speaks the display's coordinates only.
  PlatPoint (*screenOrigin)();
  void (*allowScreenSaver)(int allow);
  void (*startScreenSaver)();
  // Asks the desktop to make the window the active one, as a program the user has just
  // started takes the focus: the window manager activates it, or where none runs the window
  // takes the keyboard itself. What the desktop does comes back through PlatUserActivate,
  // or never: nothing waits for it. The window's thread.
  void (*activate)(PlatWnd window);
  // The answer, or 0 when no box could be shown (nobody answered: the start-up question
  // keeps its default button, a question in play does nothing). A back end that can (the
  // SDL one's own X box) asks PlatStopPending while the box is open and
  // closes the box when it says 1; whatever the answer, a pending stop makes it No. Escape
  // and the window manager's close answer PlatMessageBoxNoAnswer. While the box is open it
  // calls PlatMessageBoxServe.
  int (*messageBox)(PlatWnd owner, const char* text, const char* caption, uint32_t type);
  // 1 when other processes on the machine see this back end's window classes (through
  // the class locks); the headless back end keeps its windows to the process.
  int sharesClassNames;
};

// The picture of an icon PlatLoadIcon gave (null for 0 or an unknown one); the program's
// own icon, the first of its resources (null where it has none).
struct PlatIconResource;
const PlatIconResource* PlatIconPicture(int32_t icon);
const PlatIconResource* PlatProgramIcon();

// The answer that does nothing, which a question closed without a choice gets (a stop,
// Escape, the window manager's close): No, Cancel, or the OK of a box with nothing else.
int PlatMessageBoxNoAnswer(uint32_t type);
// The box's default button: Yes or OK, or the second where PLAT_MB_DEFBUTTON2 says so.
int PlatMessageBoxDefaultAnswer(uint32_t type);

const PlatWindowBackend* PlatHeadlessBackend();
const PlatWindowBackend* PlatSdlBackend();

// Called by a back end's message box on the box's thread, at least ten times a second
// while it is open and once as it closes: serves the thread's windows (the program's hook,
// else PlatWindowServeModal).
void PlatMessageBoxServe();

// A back end that lost its display: says why, calls the hook (PlatWindowSetDisplayLostHook)
// and ends the process with status 1. A second thread that meets the loss meanwhile
// waits for the first to end it. Any thread.
[[noreturn]] void PlatWindowDisplayLost(const char* why);
// A back end whose display refused a request and goes on: what (an English sentence
// without a line feed) to the hook (PlatWindowSetDisplayRefusedHook), else to the debugger
// output. Any thread.
void PlatWindowDisplayRefused(const char* what);

// ---- user input, from any thread, into the queue of the window's thread ---------------

// A key press or release. vk may name a side (PLAT_VK_LSHIFT...): the message carries the
// plain code and the side goes into the scan code and extended bit of lParam.
// charsKnown 0: PlatTranslateMessage maps the key itself; 1: chars are what the key
// types (possibly nothing); 2: the characters follow through PlatQueueText.
void PlatQueueKey(PlatWnd window, uint32_t vk, int down, int charsKnown, const std::string& chars);
// Typed text (Shift-JIS): becomes the characters of the latest key press still waiting
// for its text, else WM_CHAR messages of its own.
void PlatQueueText(PlatWnd window, const std::string& sjis);
// A mouse message at client coordinates; WM_SETCURSOR goes ahead of it.
void PlatQueueMouse(PlatWnd window, uint32_t message, int32_t x, int32_t y, uint32_t keyFlags);
void PlatQueueInput(PlatWnd window, uint32_t message, PlatWParam wParam, PlatLParam lParam);
// The user activated (1) or left (0) the window.
void PlatUserActivate(PlatWnd window, int active);
// The client area moved on the display / changed size / was minimised or restored; each
// is reported (WM_MOVE, WM_SIZE) only when it differs from what the window has.
void PlatUserMoved(PlatWnd window, int32_t x, int32_t y);
void PlatUserResized(PlatWnd window, int32_t width, int32_t height);
void PlatUserMinimized(PlatWnd window, int minimized);
// The close box: WM_SYSCOMMAND SC_CLOSE.
void PlatUserClose(PlatWnd window);
// The user asked the program to stop where no window would see it (Escape typed into a
// window while a question is open): the windows close as on a stop signal.
void PlatUserStop();
// 1 from a stop signal, or PlatUserStop, until the windows' thread closes its windows.
int PlatStopPending();
// Part of the window must be painted again (null: all).
void PlatUserExposed(PlatWnd window, const PlatRect* rect);
// WM_DISPLAYCHANGE to every window: wParam depth, lParam width | height << 16.
void PlatUserDisplayChanged(int32_t width, int32_t height, int32_t depth);
