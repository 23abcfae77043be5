// How the X message box (xquestion.h) lays itself out on the monitor that holds it: its
// size from its text and buttons, its lines broken where the text is wider than that
// monitor lets it be, and its place, centred on the monitor and wholly on it where it
// fits. No X here: the caller measures the text in its font.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A rectangle of the display: its top-left corner and its size, in pixels.
struct PlatXArea {
  int x, y, width, height;
};

constexpr int kPlatXMargin = 12;  // around the text and the buttons, and between box and monitor edge
constexpr int kPlatXGap = 10;     // between the text and the buttons, and between buttons

struct PlatXLayout {
  std::vector<std::string> lines;  // as drawn, one below the other
  PlatXArea box;                   // on the display
};

// text: UTF-8, its lines broken at '\n'; width: a piece of text's width in the box's font;
// buttonRow: the buttons' width side by side, buttonHeight their height; monitor: where
// the box is to show. A line wider than the monitor leaves room for breaks where a reader
// expects them: after a space, or between two characters of Japanese text, though not
// before the punctuation that closes a phrase nor after one that opens it; a word that
// fits no line alone is cut where it must.
PlatXLayout PlatXLayOut(const char* text, const std::function<int(std::string_view)>& width, int lineHeight,
                        int buttonRow, int buttonHeight, const PlatXArea& monitor);
