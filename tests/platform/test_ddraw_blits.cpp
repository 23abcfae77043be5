// DirectDraw-style fills and blits: bit-exact in every format, refused between formats,
// clipped to a window's client rectangle on the primary of every desktop format, fills of
// every kind of value, and the row loops against the general pixel-by-pixel copy.
#include "ddrawformatfixture.h"

#include "platform/display/display.h"
#include "platform/display/headless/headlessdisplay.h"

#include <cstdint>
#include <string>
#include <vector>

TEST_F(DDrawTest, FillsAndBlitsAreBitExactInEveryFormat) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    const bool z = IsDepth(c);
    const uint32_t caps = (z ? PLAT_DDSCAPS_ZBUFFER : PLAT_DDSCAPS_OFFSCREENPLAIN) | PLAT_DDSCAPS_SYSTEMMEMORY;
    const uint32_t A = c.a, B = c.b, K = c.key;
    PlatDDSurface dst = Make(caps, 6, 4, &c.format);
    PlatDDSurface src = Make(caps, 2, 2, &c.format);
    ASSERT_NE(dst, 0u);
    ASSERT_NE(src, 0u);

    // Fills: the whole surface, then a rectangle.
    PlatDDBltFx fx{sizeof fx, A, A};
    const uint32_t fill = z ? PLAT_DDBLT_DEPTHFILL : PLAT_DDBLT_COLORFILL;
    ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, fill | PLAT_DDBLT_WAIT, &fx), PLAT_DD_OK);
    fx.fillColor = fx.fillDepth = B;
    const PlatRect box{1, 1, 3, 3};
    ASSERT_EQ(PlatDDSurfaceBlt(dst, &box, 0, nullptr, fill, &fx), PLAT_DD_OK);
    EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{A, A, A, A, A, A,  //
                                                  A, B, B, A, A, A,  //
                                                  A, B, B, A, A, A,  //
                                                  A, A, A, A, A, A}));
    // The other kind of fill is refused.
    EXPECT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, z ? PLAT_DDBLT_COLORFILL : PLAT_DDBLT_DEPTHFILL, &fx),
              PLAT_DDERR_INVALIDPARAMS);

    // BltFast without and with the source key.
    SetPixels(src, {B, K, K, B});
    ASSERT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, src, nullptr, PLAT_DDBLTFAST_NOCOLORKEY), PLAT_DD_OK);
    if (!z) {
      const PlatDDColorKey key{K, K};
      ASSERT_EQ(PlatDDSurfaceSetColorKey(src, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
      ASSERT_EQ(PlatDDSurfaceBltFast(dst, 4, 2, src, nullptr, PLAT_DDBLTFAST_SRCCOLORKEY), PLAT_DD_OK);
      EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{B, K, A, A, A, A,  //
                                                    K, B, B, A, A, A,  //
                                                    A, B, B, A, B, A,  //
                                                    A, A, A, A, A, B}));
      // Keyed Blt leaves the keyed pixels of the destination.
      ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, src, nullptr, PLAT_DDBLT_KEYSRC, nullptr), PLAT_DD_OK);
      EXPECT_EQ(Pixels(dst)[1], B);
    }

    // Stretch by nearest: 2 x 2 onto 4 x 2 and onto 3 x 4.
    fx.fillColor = fx.fillDepth = A;
    ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, fill, &fx), PLAT_DD_OK);
    const PlatRect wide{0, 0, 4, 2}, tall{3, 0, 6, 4};
    ASSERT_EQ(PlatDDSurfaceBlt(dst, &wide, src, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceBlt(dst, &tall, src, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{B, B, K, B, B, K,  //
                                                  K, K, B, B, B, K,  //
                                                  A, A, A, K, K, B,  //
                                                  A, A, A, K, K, B}));
    PlatDDSurfaceRelease(dst);
    PlatDDSurfaceRelease(src);
  }
}

TEST_F(DDrawTest, BlitsBetweenFormatsAreRefused) {
  const PlatDDPixelFormat f565 = kFormats[0].format, f555 = kFormats[1].format;
  PlatDDSurface a = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f565);
  PlatDDSurface b = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f555);
  EXPECT_EQ(PlatDDSurfaceBltFast(a, 0, 0, b, nullptr, 0), PLAT_DDERR_INVALIDPIXELFORMAT);
  EXPECT_EQ(PlatDDSurfaceBlt(a, nullptr, b, nullptr, 0, nullptr), PLAT_DDERR_INVALIDPIXELFORMAT);
}

// The primary is the store in desktop coordinates; the clipper keeps a blit to the window's
// client rectangle, which here lies partly off the desktop.
TEST_F(DDrawTest, BlitToAWindowPartlyOffTheDesktopIsClippedToIt) {
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  const PlatDDPixelFormat f32 = kFormats[2].format;
  PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 200, 150, &f32);
  std::vector<uint32_t> pattern(200 * 150);
  for (uint32_t i = 0; i < pattern.size(); i++) pattern[i] = (i % 200) << 8 | (i / 200);  // x in green, y in blue
  SetPixels(back, pattern);
  const PlatRect onScreen{-50, 700, 150, 850};

  EXPECT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 0xFFFFFFFFu);  // nothing was written

  PlatDDClipper clipper = 0;
  ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);
  const uint32_t uploads = PlatDisplayUploadCount();
  ASSERT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
  EXPECT_GT(PlatDisplayUploadCount(), uploads);
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 50u << 8 | 0);
  EXPECT_EQ(PlatDisplayReadRgb(149, 767), 199u << 8 | 67);
  EXPECT_EQ(PlatDisplayReadRgb(150, 700), 0xFFFFFFFFu);  // right of the client area
  EXPECT_EQ(PlatDisplayReadRgb(0, 699), 0xFFFFFFFFu);    // above it
  EXPECT_EQ(PlatHeadlessClientPixel(window, 60, 10), 60u << 8 | 10);

  // A clipper clips, but a rectangle wider or taller than any surface can be is refused.
  PlatDDBltFx fx{sizeof fx, 0x123456, 0};
  const PlatRect huge[] = {{INT32_MIN, 700, INT32_MAX, 850}, {-50, -(1 << 30), 150, 1 << 30}};
  for (const PlatRect& r : huge) {
    EXPECT_EQ(PlatDDSurfaceBlt(primary, &r, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(primary, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DDERR_INVALIDRECT);
  }
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 50u << 8 | 0);
}

// The same clipped blit on a desktop of each format: the pixels land exactly, and only
// within the window's client rectangle.
TEST_F(DDrawTest, ClippedBlitsAreBitExactOnEveryDesktopFormat) {
  const std::vector<DesktopCase> cases = Desktops();
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDisplayHeadlessSetDesktop(c.desktop, 0);
    PlatDDSurface primary = MakePrimary();
    PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 200, 150);  // the desktop's format
    auto pattern = [&](uint32_t x, uint32_t y) { return (x * 0x10101u + y * 0x3F) & c.mask; };
    std::vector<uint32_t> values(200 * 150);
    for (uint32_t i = 0; i < values.size(); i++) values[i] = pattern(i % 200, i / 200);
    SetPixels(back, values);
    PlatDDBltFx fx{sizeof fx, 0x5A & c.mask, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(primary, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    PlatDDClipper clipper = 0;
    ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
    ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);
    const PlatRect onScreen{-50, 700, 150, 850};
    ASSERT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    // The store's pixels around the client area's corners on the desktop.
    auto at = [&](int32_t x, int32_t y) {
      PlatDDSurfaceDesc d{};
      const PlatRect one{x, y, x + 1, y + 1};
      uint32_t v = 0;
      if (PlatDDSurfaceLock(primary, &one, &d, PLAT_DDLOCK_WAIT) != PLAT_DD_OK) return 0xFFFFFFFFu;
      std::memcpy(&v, d.surface, d.pixelFormat.bitCount / 8);
      PlatDDSurfaceUnlock(primary, nullptr);
      return v;
    };
    EXPECT_EQ(at(0, 700), pattern(50, 0));
    EXPECT_EQ(at(149, 700), pattern(199, 0));
    EXPECT_EQ(at(0, 767), pattern(50, 67));
    EXPECT_EQ(at(149, 767), pattern(199, 67));
    EXPECT_EQ(at(150, 700), fx.fillColor);
    EXPECT_EQ(at(0, 699), fx.fillColor);
    PlatDDSurfaceRelease(primary);
    PlatDDSurfaceRelease(back);
    PlatDDClipperRelease(clipper);
  }
}

// Fills of a rectangle in every format, with values of one byte repeated (memset) and
// values that are not (stored row by row, 16-bit rows from an odd or an even pixel): every
// pixel of the rectangle takes the value, and every pixel around it stays as it was.
TEST_F(DDrawTest, FillsOfEveryValueKindCoverTheirRectangleOnly) {
  for (const FormatCase& c : kFormats) {
    const bool z = IsDepth(c);
    const uint32_t bytes = c.format.bitCount / 8;
    const uint32_t valueMask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    for (const uint32_t value : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au, c.a, c.b, 0x12345678u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
      const uint32_t caps = (z ? PLAT_DDSCAPS_ZBUFFER : PLAT_DDSCAPS_OFFSCREENPLAIN) | PLAT_DDSCAPS_SYSTEMMEMORY;
      PlatDDSurface dst = Make(caps, 37, 9, &c.format);
      ASSERT_NE(dst, 0u);
      std::vector<uint32_t> before(37 * 9);
      for (size_t i = 0; i < before.size(); i++) before[i] = uint32_t(i * 2654435761u) & valueMask;
      SetPixels(dst, before);
      PlatDDBltFx fx{sizeof fx, value, value};
      for (const PlatRect& box : {PlatRect{3, 2, 36, 8}, PlatRect{2, 0, 37, 9}, PlatRect{1, 3, 2, 4}}) {
        SetPixels(dst, before);
        ASSERT_EQ(PlatDDSurfaceBlt(dst, &box, 0, nullptr, z ? PLAT_DDBLT_DEPTHFILL : PLAT_DDBLT_COLORFILL, &fx),
                  PLAT_DD_OK);
        std::vector<uint32_t> want = before;
        for (int32_t y = box.top; y < box.bottom; y++)
          for (int32_t x = box.left; x < box.right; x++) want[size_t(y * 37 + x)] = value & valueMask;
        EXPECT_EQ(Pixels(dst), want) << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
      }
      PlatDDSurfaceRelease(dst);
    }
  }
}

// The row loops of the blits (keyed rows as a select, stretches with their columns worked
// out once and repeated rows copied) give what the general pixel-by-pixel copy gives: in
// each colour format, BltFast with and without a key range (one that is empty among them),
// and Blt stretched up, down and clipped by the destination, keyed and not, on random
// pixels whose values often fall in the key range.
TEST_F(DDrawTest, RowLoopsMatchTheGeneralCopy) {
  struct Op {
    const char* name;
    bool fast;
    PlatRect dstRect, srcRect;
    int32_t x, y;  // BltFast's place
    bool keyed;
    uint32_t low, high;  // key range, as offsets from the format's key colour
  };
  const Op ops[] = {
      {"BltFast", true, {}, {3, 2, 40, 30}, 5, 7, false, 0, 0},
      {"BltFast keyed", true, {}, {0, 0, 48, 36}, 2, 1, true, 0, 0},
      {"BltFast keyed range", true, {}, {1, 1, 47, 35}, 0, 3, true, 0, 3},
      {"BltFast empty range", true, {}, {0, 0, 48, 36}, 1, 1, true, 3, 0},
      {"Blt 2x", false, {0, 0, 96, 72}, {0, 0, 48, 36}, 0, 0, false, 0, 0},
      {"Blt 2x on the surface", false, {2, 3, 62, 53}, {5, 1, 35, 26}, 0, 0, false, 0, 0},
      {"Blt 2x keyed", false, {0, 0, 96, 72}, {0, 0, 48, 36}, 0, 0, true, 0, 1},
      {"Blt 3:2 down", false, {5, 4, 37, 28}, {0, 0, 48, 36}, 0, 0, false, 0, 0},
      {"Blt 5:3 clipped", false, {-20, -10, 60, 50}, {2, 3, 46, 39}, 0, 0, false, 0, 0},
  };
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 7; };
  for (const FormatCase& c : kFormats) {
    if (IsDepth(c)) continue;
    const uint32_t bytes = c.format.bitCount / 8;
    const uint32_t valueMask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(c.name) + ": " + op.name);
      std::vector<uint32_t> srcPixels(48 * 40), dstPixels(64 * 56);
      for (uint32_t& v : srcPixels) v = next() % 4 ? (c.key + next() % 6) & valueMask : next() & valueMask;
      for (uint32_t& v : dstPixels) v = next() & valueMask;
      std::vector<uint32_t> results[2];
      for (int general = 0; general < 2; general++) {
        PlatDDrawFakeGeneralCopies(general);
        const uint32_t caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
        PlatDDSurface src = Make(caps, 48, 40, &c.format), dst = Make(caps, 64, 56, &c.format);
        ASSERT_NE(src, 0u);
        ASSERT_NE(dst, 0u);
        SetPixels(src, srcPixels);
        SetPixels(dst, dstPixels);
        const PlatDDColorKey key{(c.key + op.low) & valueMask, (c.key + op.high) & valueMask};
        ASSERT_EQ(PlatDDSurfaceSetColorKey(src, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
        if (op.fast) {
          ASSERT_EQ(PlatDDSurfaceBltFast(dst, op.x, op.y, src, &op.srcRect,
                                         op.keyed ? PLAT_DDBLTFAST_SRCCOLORKEY : PLAT_DDBLTFAST_NOCOLORKEY),
                    PLAT_DD_OK);
        } else {
          const uint32_t flags = op.keyed ? uint32_t(PLAT_DDBLT_KEYSRC) : 0u;
          // A destination rectangle off the surface may be refused; then the part on it.
          int32_t r = PlatDDSurfaceBlt(dst, &op.dstRect, src, &op.srcRect, flags, nullptr);
          if (r != PLAT_DD_OK) {
            const PlatRect on{0, 0, 60, 50};
            r = PlatDDSurfaceBlt(dst, &on, src, &op.srcRect, flags, nullptr);
          }
          ASSERT_EQ(r, PLAT_DD_OK);
        }
        results[general] = Pixels(dst);
        PlatDDSurfaceRelease(src);
        PlatDDSurfaceRelease(dst);
      }
      PlatDDrawFakeGeneralCopies(0);
      EXPECT_TRUE(results[0] == results[1]);
      EXPECT_NE(results[0], dstPixels);
    }
  }
}
