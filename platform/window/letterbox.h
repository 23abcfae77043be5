// A picture shown scaled in an area of another size, its aspect kept and centred between
// black bars: a full-screen window, or one the window manager gave another size than the
// one asked for, shows its client area so. The arithmetic is SDL's for a renderer's
// logical size (its letterbox), so that what the display draws, where SDL's mouse events
// land and where the cursor is read all agree.
#pragma once

#include "platform/window/window.h"

#include <cmath>
#include <cstdint>

// Where the picture lies in the area: the area's whole width or height, the other side
// the picture's scaled by the same factor, rounded down and centred. Empty when either
// size is.
inline PlatRect PlatLetterbox(int32_t areaW, int32_t areaH, int32_t pictureW, int32_t pictureH) {
  if (areaW <= 0 || areaH <= 0 || pictureW <= 0 || pictureH <= 0) return {0, 0, 0, 0};
  const float want = float(pictureW) / float(pictureH), real = float(areaW) / float(areaH);
  if (std::fabs(want - real) < 0.0001f) return {0, 0, areaW, areaH};
  if (want > real) {
    const int32_t fill = int32_t(std::floor(float(pictureH) * (float(areaW) / float(pictureW))));
    const int32_t top = (areaH - fill) / 2;
    return {0, top, areaW, top + fill};
  }
  const int32_t fill = int32_t(std::floor(float(pictureW) * (float(areaH) / float(pictureH))));
  const int32_t left = (areaW - fill) / 2;
  return {left, 0, left + fill, areaH};
}

// A point of the area on the picture: the picture pixel shown there, or, on the bars, a
// point off the picture (negative, or past its size).
inline PlatPoint PlatPointOnPicture(int32_t areaW, int32_t areaH, int32_t pictureW, int32_t pictureH, PlatPoint at) {
  const PlatRect shown = PlatLetterbox(areaW, areaH, pictureW, pictureH);
  if (shown.right <= shown.left || shown.bottom <= shown.top) return at;
  // One factor for both directions: that of the side the picture fills.
  const bool acrossWidth = shown.right - shown.left == areaW;
  const int64_t to = acrossWidth ? pictureW : pictureH;
  const int64_t from = acrossWidth ? shown.right - shown.left : shown.bottom - shown.top;
  const auto back = [&](int32_t offset) {
    const int64_t scaled = int64_t(offset) * to;
    return int32_t(scaled >= 0 ? scaled / from : -((-scaled + from - 1) / from));
  };
  return {back(at.x - shown.left), back(at.y - shown.top)};
}
