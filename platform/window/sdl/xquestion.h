// The message box the SDL back end shows on an X display: a window of its own, on a
// connection of its own, that takes the keyboard focus also where no window manager gives
// it. Return takes the highlighted button, Tab and the arrow keys move between the
// buttons, "y" and "n" answer a Yes/No question, Escape and the window manager's close
// give the answer that does nothing, and the mouse presses the buttons. Its size is fixed.
// It shows on the monitor it is given, wholly on it (questionlayout.h).
#pragma once

#include "platform/window/sdl/questionlayout.h"

#include <cstdint>

// One button; the label is UTF-8.
struct PlatXButton {
  int id;
  const char* label;
};

struct PlatXQuestion {
  const char* title;  // UTF-8
  const char* text;   // UTF-8, lines broken at '\n'
  PlatXButton buttons[2];
  int count;
  int highlighted;  // the button Return takes until another is chosen
  int yes, no;      // the ids "y" and "n" answer; 0 where the box asks no Yes/No question
  int escape;       // the id Escape and the window's close box answer; 0: neither does anything
  // Where the box belongs: the monitor that holds the program's window, else the primary;
  // a width of 0 takes the whole X screen.
  PlatXArea monitor;
  // The program's own X windows: the one that had the keyboard focus gets it back when
  // the box closes (without a window manager nobody else would give it).
  const unsigned long* ownWindows;
  int ownCount;
  // What the desktop shows for the box, as for the program's windows: their X class
  // (null: none), and the program's icon, iconWidth x iconHeight pixels 0xAARRGGBB, rows
  // top-down (null: none).
  const char* className;
  const uint32_t* icon;
  int iconWidth, iconHeight;
  // Asked between the box's events, at least ten times a second; 1 closes the box
  // unanswered.
  int (*stop)(void* context);
  void* context;
};

// Shows the box until a button is chosen: its id. 0 when stop closed the box, -1 when no
// box could be shown (no X display, no font).
int PlatXAsk(const PlatXQuestion& question);
