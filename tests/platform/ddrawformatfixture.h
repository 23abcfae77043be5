// The pixel formats and desktops the DirectDraw-style tests run their cases in: each
// format with two of its colours and a key colour, and a 1024 x 768 desktop of each format.
#pragma once

#include "ddrawfixture.h"

#include "platform/display/display.h"

#include <cstdint>
#include <vector>

struct FormatCase {
  const char* name;
  PlatDDPixelFormat format;
  uint32_t a, b, key;  // two colours and a key colour of the format
};

const FormatCase kFormats[] = {
    {"5:6:5", PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F), 0xF800, 0x07E0, 0x001F},
    {"5:5:5", PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F), 0x7C00, 0x03E0, 0x001F},
    {"32-bit", PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF), 0x00FF0000, 0x0000FF00, 0x000000FF},
    {"24-bit", PlatDDRgbFormat(24, 0xFF0000, 0xFF00, 0xFF), 0x123456, 0xABCDEF, 0x00FF00},
    {"8-bit", PlatDDRgbFormat(8, 0, 0, 0), 0x10, 0x20, 0x30},
    {"Z16", PlatDDDepthFormat16(), 0x1234, 0xABCD, 0},
};

inline bool IsDepth(const FormatCase& c) { return c.format.flags & PLAT_DDPF_ZBUFFER; }

// A 1024 x 768 desktop of each format.
struct DesktopCase {
  const char* name;
  PlatDisplayMode desktop;
  uint32_t mask;  // of a pixel's value
};
inline std::vector<DesktopCase> Desktops() {
  PlatDisplayMode d555 = PlatDisplayModeOf(1024, 768, 16, 60);
  d555.redMask = 0x7C00;
  d555.greenMask = 0x03E0;
  return {{"32-bit", PlatDisplayModeOf(1024, 768, 32, 60), 0xFFFFFF},
          {"5:6:5", PlatDisplayModeOf(1024, 768, 16, 60), 0xFFFF},
          {"5:5:5", d555, 0x7FFF},
          {"8-bit", PlatDisplayModeOf(1024, 768, 8, 60), 0xFF}};
}
