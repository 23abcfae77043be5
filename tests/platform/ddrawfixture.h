// A DirectDraw-style object on the headless display (a 1024 x 768 x 32 desktop at 60 Hz,
// the default modes), beside the headless test window, on the manual clock; and helpers
// that make surfaces and read and write their pixels.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/fake/ddrawfake.h"
#include "platform/ddraw/surfacememory.h"
#include "platform/display/headless/headlessdisplay.h"
#include "windowfixture.h"

#include <cstring>
#include <vector>

// Each test gets a fresh fake and the default desktop before its DirectDraw-style object `dd` is
// made. The display is put back again on the way out, so a mode one test set cannot reach the
// next.
class DDrawTest : public HeadlessWindow {
 protected:
  PlatDDraw dd = 0;

  void SetUp() override {
    HeadlessWindow::SetUp();
    // The reset comes before `PlatDDrawCreate`, so the object is made on the default 1024 x 768 x
    // 32 desktop and not on whatever mode or fake state an earlier test left.
    ResetDisplay();
    ASSERT_EQ(PlatDDrawCreate(&dd), PLAT_DD_OK);
  }
  void TearDown() override {
    ResetDisplay();
    HeadlessWindow::TearDown();
  }
  // Clears the DirectDraw fake, goes back to the default mode list (none given), stops keeping the
  // display shown, and sets the desktop to 1024 x 768 x 32 at 60 Hz.
  static void ResetDisplay() {
    PlatDDrawFakeReset();
    PlatDisplayHeadlessSetModes(nullptr, 0);
    PlatDisplayHeadlessKeepShown(0);
    PlatDisplayHeadlessSetDesktop(PlatDisplayModeOf(1024, 768, 32, 60), 0);
  }

  static PlatDDSurfaceDesc Desc(uint32_t caps, uint32_t width = 0, uint32_t height = 0,
                                const PlatDDPixelFormat* format = nullptr) {
    PlatDDSurfaceDesc d{};
    d.size = sizeof d;
    // The size flags are set only for a nonzero width. With width 0 the surface takes its size
    // from elsewhere, as a primary does, and a height given alone is ignored.
    d.flags = PLAT_DDSD_CAPS | (width ? PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT : 0u);
    d.caps = caps;
    d.width = width;
    d.height = height;
    if (format) {
      d.flags |= PLAT_DDSD_PIXELFORMAT;
      d.pixelFormat = *format;
    }
    return d;
  }
  // A failed create is a non-fatal expectation and returns surface 0, so the test carries on and
  // fails at its next check.
  PlatDDSurface Make(uint32_t caps, uint32_t width, uint32_t height, const PlatDDPixelFormat* format = nullptr) {
    PlatDDSurfaceDesc d = Desc(caps, width, height, format);
    PlatDDSurface s = 0;
    EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DD_OK);
    return s;
  }
  PlatDDSurface MakePrimary(uint32_t extraCaps = 0) {
    PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_PRIMARYSURFACE | extraCaps);
    // A flipping primary asks for exactly one back buffer.
    if (extraCaps & PLAT_DDSCAPS_FLIP) {
      d.flags |= PLAT_DDSD_BACKBUFFERCOUNT;
      d.backBufferCount = 1;
    }
    PlatDDSurface s = 0;
    EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DD_OK);
    return s;
  }

  // Every pixel value of a surface, row by row (through a lock).
  static std::vector<uint32_t> Pixels(PlatDDSurface s) {
    PlatDDSurfaceDesc d{};
    d.size = sizeof d;
    std::vector<uint32_t> out;
    // A lock that fails gives an empty list, so comparisons against it fail instead of reading
    // through a bad pointer.
    if (PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT) != PLAT_DD_OK) return out;
    // Each pixel takes its first `bitCount / 8` bytes. A 24-bit pixel at x = 2 starts 6 bytes into
    // its row, and rows step by `pitch`, which may be more than width times bytes.
    const uint32_t bytes = d.pixelFormat.bitCount / 8;
    for (uint32_t y = 0; y < d.height; y++)
      for (uint32_t x = 0; x < d.width; x++) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(d.surface) + y * uint32_t(d.pitch) + x * bytes, bytes);
        out.push_back(v);
      }
    PlatDDSurfaceUnlock(s, nullptr);
    return out;
  }
  static void SetPixels(PlatDDSurface s, const std::vector<uint32_t>& values) {
    PlatDDSurfaceDesc d{};
    d.size = sizeof d;
    ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
    const uint32_t bytes = d.pixelFormat.bitCount / 8;
    // `values` must hold exactly `width * height` entries, in row order as `Pixels` returns them.
    ASSERT_EQ(values.size(), size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; y++)
      for (uint32_t x = 0; x < d.width; x++)
        std::memcpy(static_cast<uint8_t*>(d.surface) + y * uint32_t(d.pitch) + x * bytes, &values[y * d.width + x],
                    bytes);
    ASSERT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
  }
};
