// DirectDraw-style surfaces on the headless display: fills and blits in every format,
// rectangles, locks, flips on the raster, loss and restore, video memory, the failure
// hook and the call log.
#include "ddrawfixture.h"

#include "platform/backend/fakejournal.h"
#include "platform/display/display.h"
#include "platform/display/headless/headlessdisplay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One pixel format under test, with two colours a and b used as fill and source values and a
// colour key that the keyed copies drop. For the Z16 case the key is 0 and every keyed step is
// skipped, because IsDepth holds for it.
struct FormatCase {
  const char* name;
  PlatDDPixelFormat format;
  // Raw pixel values in the format's own layout. The 24-bit case fills three bytes and the 8-bit
  // case one, so the tests that fill by value mask them to the format's width before comparing.
  uint32_t a, b, key;  // two colours and a key colour of the format
};

// Tests pick entries by position: [0] as 5:6:5, [1] as 5:5:5 and [2] as 32-bit. Reordering the
// table silently changes what BlitsBetweenFormatsAreRefused, RestoreKeepsTheMemoryAndPoisonsIt,
// the fill tests and others exercise.
const FormatCase kFormats[] = {
    {"5:6:5", PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F), 0xF800, 0x07E0, 0x001F},
    {"5:5:5", PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F), 0x7C00, 0x03E0, 0x001F},
    {"32-bit", PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF), 0x00FF0000, 0x0000FF00, 0x000000FF},
    {"24-bit", PlatDDRgbFormat(24, 0xFF0000, 0xFF00, 0xFF), 0x123456, 0xABCDEF, 0x00FF00},
    {"8-bit", PlatDDRgbFormat(8, 0, 0, 0), 0x10, 0x20, 0x30},
    {"Z16", PlatDDDepthFormat16(), 0x1234, 0xABCD, 0},
};

// The ZBUFFER flag in the pixel format, not the caps, decides the kind. It then selects ZBUFFER
// caps, DEPTHFILL and skipping the colour-key steps.
bool IsDepth(const FormatCase& c) { return c.format.flags & PLAT_DDPF_ZBUFFER; }

// A 1024 x 768 desktop of each format.
struct DesktopCase {
  const char* name;
  PlatDisplayMode desktop;
  // Bits a pixel value may hold on that desktop: 24 for 32-bit, 16 for 5:6:5, 15 for 5:5:5 and 8
  // for 8-bit. Patterns and fill colours are ANDed with it, so the values written and the values
  // read back stay within the bits compared.
  uint32_t mask;  // of a pixel's value
};
// Four 1024 x 768 desktops at 60 Hz. The tests that loop over them switch the headless desktop
// before making each primary, so the primary and plain surfaces take that format.
std::vector<DesktopCase> Desktops() {
  // Only the red and green masks of the 16-bit mode are replaced. The blue mask stays as
  // PlatDisplayModeOf gives it for 16 bits.
  PlatDisplayMode d555 = PlatDisplayModeOf(1024, 768, 16, 60);
  d555.redMask = 0x7C00;
  d555.greenMask = 0x03E0;
  return {{"32-bit", PlatDisplayModeOf(1024, 768, 32, 60), 0xFFFFFF},
          {"5:6:5", PlatDisplayModeOf(1024, 768, 16, 60), 0xFFFF},
          {"5:5:5", d555, 0x7FFF},
          {"8-bit", PlatDisplayModeOf(1024, 768, 8, 60), 0xFF}};
}

}  // namespace

// For each format, the expected grids are row-major over the 6 x 4 destination. One test walks
// fills, the wrong kind of fill, BltFast with and without a key, a keyed Blt, and nearest
// stretches; each step starts from the pixels the step before left.
TEST_F(DDrawTest, FillsAndBlitsAreBitExactInEveryFormat) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    // Depth formats take ZBUFFER caps and DEPTHFILL; colour formats take OFFSCREENPLAIN and
    // COLORFILL.
    const bool z = IsDepth(c);
    // Both surfaces are in system memory, so nothing here depends on the video-memory budget other
    // tests change.
    const uint32_t caps = (z ? PLAT_DDSCAPS_ZBUFFER : PLAT_DDSCAPS_OFFSCREENPLAIN) | PLAT_DDSCAPS_SYSTEMMEMORY;
    const uint32_t A = c.a, B = c.b, K = c.key;
    // The expected vectors below assume exactly these sizes: 6 x 4 for the destination and 2 x 2
    // for the source.
    PlatDDSurface dst = Make(caps, 6, 4, &c.format);
    PlatDDSurface src = Make(caps, 2, 2, &c.format);
    ASSERT_NE(dst, 0u);
    ASSERT_NE(src, 0u);

    // Fills: the whole surface, then a rectangle.
    PlatDDBltFx fx{sizeof fx, A, A};
    // The same fx serves both kinds because its fillColor and fillDepth always hold the same value
    // in this test.
    const uint32_t fill = z ? PLAT_DDBLT_DEPTHFILL : PLAT_DDBLT_COLORFILL;
    ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, fill | PLAT_DDBLT_WAIT, &fx), PLAT_DD_OK);
    // Both fields change together, so the next fill works whichever flag is in use.
    fx.fillColor = fx.fillDepth = B;
    // Right and bottom are exclusive. The box covers x 1..2 and y 1..2, which is the 2 x 2 block
    // of B in the expected grid.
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
    // The unkeyed copy writes B K / K B to the top-left, key values included. Row 1 then reads K,
    // B, B, A, A, A, as the grid below shows.
    ASSERT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, src, nullptr, PLAT_DDBLTFAST_NOCOLORKEY), PLAT_DD_OK);
    if (!z) {
      // Low and high are both K, so only a pixel exactly equal to K is transparent.
      const PlatDDColorKey key{K, K};
      ASSERT_EQ(PlatDDSurfaceSetColorKey(src, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
      // Placed at (4, 2), the source's B pixels land at (4, 2) and (5, 3). Its K pixels are
      // skipped, so (5, 2) and (4, 3) keep A, giving the last two rows of the grid below.
      ASSERT_EQ(PlatDDSurfaceBltFast(dst, 4, 2, src, nullptr, PLAT_DDBLTFAST_SRCCOLORKEY), PLAT_DD_OK);
      EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{B, K, A, A, A, A,  //
                                                    K, B, B, A, A, A,  //
                                                    A, B, B, A, B, A,  //
                                                    A, A, A, A, A, B}));
      // Keyed Blt leaves the keyed pixels of the destination.
      ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      // fx.fillColor is still B from the box fill, so the whole destination is B before the keyed
      // stretch. Pixel 1 must read B whether it took a source B or was left by the key.
      ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, src, nullptr, PLAT_DDBLT_KEYSRC, nullptr), PLAT_DD_OK);
      EXPECT_EQ(Pixels(dst)[1], B);
    }

    // Stretch by nearest: 2 x 2 onto 4 x 2 and onto 3 x 4.
    fx.fillColor = fx.fillDepth = A;
    // Refills everything with A, so the stretches start from a known background and the untouched
    // bottom-left 3 x 2 stays A.
    ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, fill, &fx), PLAT_DD_OK);
    // The tall rectangle covers columns 3..5 of all four rows and overlaps wide's column 3 on rows
    // 0..1. The tall blit runs second, so it wins there. In the grid, its three columns take
    // source columns 0, 0, 1 and its four rows take source rows 0, 0, 1, 1.
    const PlatRect wide{0, 0, 4, 2}, tall{3, 0, 6, 4};
    ASSERT_EQ(PlatDDSurfaceBlt(dst, &wide, src, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    // Example: the tall rectangle's row 2 reads K, K, B, which is source row 1 (K B) with column 0
    // repeated.
    ASSERT_EQ(PlatDDSurfaceBlt(dst, &tall, src, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{B, B, K, B, B, K,  //
                                                  K, K, B, B, B, K,  //
                                                  A, A, A, K, K, B,  //
                                                  A, A, A, K, K, B}));
    // Released inside the loop, so each format starts with fresh handles.
    PlatDDSurfaceRelease(dst);
    PlatDDSurfaceRelease(src);
  }
}

// 5:6:5 and 5:5:5 share a bit count and differ only in their masks. Both copy calls compare the
// whole format and refuse, leaving nothing converted.
TEST_F(DDrawTest, BlitsBetweenFormatsAreRefused) {
  // Taken by position: kFormats[0] is 5:6:5 and kFormats[1] is 5:5:5.
  const PlatDDPixelFormat f565 = kFormats[0].format, f555 = kFormats[1].format;
  PlatDDSurface a = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f565);
  PlatDDSurface b = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f555);
  EXPECT_EQ(PlatDDSurfaceBltFast(a, 0, 0, b, nullptr, 0), PLAT_DDERR_INVALIDPIXELFORMAT);
  EXPECT_EQ(PlatDDSurfaceBlt(a, nullptr, b, nullptr, 0, nullptr), PLAT_DDERR_INVALIDPIXELFORMAT);
}

// The primary is the store in desktop coordinates; the clipper keeps a blit to the window's
// client rectangle, which here lies partly off the desktop.
TEST_F(DDrawTest, BlitToAWindowPartlyOffTheDesktopIsClippedToIt) {
  // The window starts 50 pixels left of the 1024 x 768 desktop and runs 82 rows below it (700 +
  // 150 = 850). Only desktop x 0..149 and y 700..767 of it are on the store.
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  const PlatDDPixelFormat f32 = kFormats[2].format;
  PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 200, 150, &f32);
  std::vector<uint32_t> pattern(200 * 150);
  // Each pixel encodes its own position, so a read-back shows which source pixel reached which
  // desktop pixel.
  for (uint32_t i = 0; i < pattern.size(); i++) pattern[i] = (i % 200) << 8 | (i / 200);  // x in green, y in blue
  SetPixels(back, pattern);
  // The destination is given in desktop coordinates and equals the window's client rectangle.
  const PlatRect onScreen{-50, 700, 150, 850};

  // Without a clipper, a destination rectangle that is partly off the primary is refused whole,
  // not trimmed.
  EXPECT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 0xFFFFFFFFu);  // nothing was written

  PlatDDClipper clipper = 0;
  // The clipper must be bound to the window and set on the primary before the blit. That binding
  // is what turns the refusal above into a clip.
  ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);
  // The upload count must rise, so the clipped blit has to reach the display and not just the
  // store.
  const uint32_t uploads = PlatDisplayUploadCount();
  ASSERT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
  EXPECT_GT(PlatDisplayUploadCount(), uploads);
  // Desktop (0, 700) is client pixel (50, 0), the first column left on the desktop. It holds 50 in
  // green and 0 in blue.
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 50u << 8 | 0);
  // Desktop (149, 767) is client pixel (199, 67): the client's right edge and the desktop's last
  // row.
  EXPECT_EQ(PlatDisplayReadRgb(149, 767), 199u << 8 | 67);
  EXPECT_EQ(PlatDisplayReadRgb(150, 700), 0xFFFFFFFFu);  // right of the client area
  EXPECT_EQ(PlatDisplayReadRgb(0, 699), 0xFFFFFFFFu);    // above it
  // Client pixel (60, 10) lies at desktop (10, 710), inside the clip. The headless window view
  // reports the same pattern value.
  EXPECT_EQ(PlatHeadlessClientPixel(window, 60, 10), 60u << 8 | 10);

  // A clipper clips, but a rectangle wider or taller than any surface can be is refused.
  PlatDDBltFx fx{sizeof fx, 0x123456, 0};
  // The first rectangle runs from INT32_MIN to INT32_MAX, a width that does not fit in int32. The
  // second is 2^31 rows tall. Both are refused even though a clipper is set.
  const PlatRect huge[] = {{INT32_MIN, 700, INT32_MAX, 850}, {-50, -(1 << 30), 150, 1 << 30}};
  for (const PlatRect& r : huge) {
    EXPECT_EQ(PlatDDSurfaceBlt(primary, &r, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(primary, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DDERR_INVALIDRECT);
  }
  // The refused blits and fills left the earlier clipped pixel as it was.
  EXPECT_EQ(PlatDisplayReadRgb(0, 700), 50u << 8 | 0);
}

// The same clipped blit on a desktop of each format: the pixels land exactly, and only
// within the window's client rectangle.
TEST_F(DDrawTest, ClippedBlitsAreBitExactOnEveryDesktopFormat) {
  // Each desktop format gets its own primary, back surface and clipper. These are made after the
  // desktop is switched and released at the end of each round.
  const std::vector<DesktopCase> cases = Desktops();
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The desktop changes before MakePrimary. The primary and the format-less back surface are
    // then made in this round's format.
    PlatDisplayHeadlessSetDesktop(c.desktop, 0);
    PlatDDSurface primary = MakePrimary();
    // No pixel format is given, so the surface takes the desktop's format and the copy needs no
    // conversion.
    PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 200, 150);  // the desktop's format
    // For x below 256, x × 0x10101 places x in each of three bytes. y × 0x3F varies the low bits
    // with the row, and the mask keeps the value within the desktop's pixel bits.
    auto pattern = [&](uint32_t x, uint32_t y) { return (x * 0x10101u + y * 0x3F) & c.mask; };
    std::vector<uint32_t> values(200 * 150);
    for (uint32_t i = 0; i < values.size(); i++) values[i] = pattern(i % 200, i / 200);
    SetPixels(back, values);
    // The background value 0x5A, masked, is what pixels outside the client rectangle must still
    // hold after the blit.
    PlatDDBltFx fx{sizeof fx, 0x5A & c.mask, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(primary, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    // A new clipper per desktop, bound to the same window, because the primary is new each round.
    PlatDDClipper clipper = 0;
    ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
    ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);
    // The same window rectangle as the test above, in desktop coordinates.
    const PlatRect onScreen{-50, 700, 150, 850};
    ASSERT_EQ(PlatDDSurfaceBlt(primary, &onScreen, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    // The store's pixels around the client area's corners on the desktop.
    auto at = [&](int32_t x, int32_t y) {
      PlatDDSurfaceDesc d{};
      const PlatRect one{x, y, x + 1, y + 1};
      uint32_t v = 0;
      // A failed one-pixel lock returns 0xFFFFFFFF. Every expected value is masked to at most 24
      // bits, so a failed lock can never match.
      if (PlatDDSurfaceLock(primary, &one, &d, PLAT_DDLOCK_WAIT) != PLAT_DD_OK) return 0xFFFFFFFFu;
      // Copies only bitCount / 8 bytes into v's first bytes. For the 32-bit desktop four bytes are
      // read, so the check also needs the top byte to be 0.
      std::memcpy(&v, d.surface, d.pixelFormat.bitCount / 8);
      PlatDDSurfaceUnlock(primary, nullptr);
      return v;
    };
    // Store (0, 700) holds client pixel (50, 0); the next three checks are the client area's other
    // on-desktop corners.
    EXPECT_EQ(at(0, 700), pattern(50, 0));
    EXPECT_EQ(at(149, 700), pattern(199, 0));
    EXPECT_EQ(at(0, 767), pattern(50, 67));
    EXPECT_EQ(at(149, 767), pattern(199, 67));
    // Just right of and just above the clipped area, the background fill must remain.
    EXPECT_EQ(at(150, 700), fx.fillColor);
    EXPECT_EQ(at(0, 699), fx.fillColor);
    // Released so the next desktop format starts with no primary left over.
    PlatDDSurfaceRelease(primary);
    PlatDDSurfaceRelease(back);
    PlatDDClipperRelease(clipper);
  }
}

// dst is 8 x 6 and src 4 x 4, both 5:6:5. Every bad rectangle must be refused by lock, fill, copy
// and BltFast alike, leaving dst unchanged. After that, one lock at a time is allowed.
TEST_F(DDrawTest, BadRectanglesAreRefusedWholeAndLocksAreSingle) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  PlatDDSurface dst = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 8, 6, &f16);
  PlatDDSurface src = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f16);
  PlatDDBltFx fx{sizeof fx, 0x1234, 0};
  // src is filled so that any copy that slipped through would change dst visibly.
  ASSERT_EQ(PlatDDSurfaceBlt(src, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  const std::vector<uint32_t> before = Pixels(dst);
  // In order: a negative left, a right past width 8, a bottom past height 6, an empty width (3 to
  // 3), and a left past the right (5 to 2).
  const PlatRect bad[] = {{-1, 0, 4, 4}, {0, 0, 9, 6}, {0, 0, 8, 7}, {3, 3, 3, 4}, {5, 0, 2, 4}};
  for (const PlatRect& r : bad) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    PlatDDSurfaceDesc d{};
    EXPECT_EQ(PlatDDSurfaceLock(dst, &r, &d, 0), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(dst, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(dst, &r, src, nullptr, 0, nullptr), PLAT_DDERR_INVALIDRECT);
    // Used as the source rectangle on the 4 x 4 src, every entry is also bad: off it, empty or
    // inverted.
    EXPECT_EQ(PlatDDSurfaceBlt(dst, nullptr, src, &r, 0, nullptr), PLAT_DDERR_INVALIDRECT);  // off the source
    EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, dst, &r, 0), PLAT_DDERR_INVALIDRECT);
  }
  // The 4 x 4 src placed at (-1, 0) or (0, -1) starts off dst. At (5, 0) it would end at x 9 > 8,
  // and at (0, 3) at y 7 > 6. At 0x7FFFFFFF, x + 4 would pass INT32_MAX.
  const int32_t at[][2] = {{-1, 0}, {0, -1}, {5, 0}, {0, 3}, {0x7FFFFFFF, 0}};
  for (const auto& p : at) EXPECT_EQ(PlatDDSurfaceBltFast(dst, p[0], p[1], src, nullptr, 0), PLAT_DDERR_INVALIDRECT);
  // None of the refused calls wrote anything: dst matches its snapshot from before the loop.
  EXPECT_EQ(Pixels(dst), before);

  PlatDDSurfaceDesc d{};
  // Columns 2..3 and rows 1..2 of dst.
  const PlatRect part{2, 1, 4, 3};
  // A rectangle lock's pointer addresses the rectangle's top-left, pixel (2, 1), and not the
  // surface's origin.
  ASSERT_EQ(PlatDDSurfaceLock(dst, &part, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
  PlatDDSurfaceDesc again{};
  // While a lock is held, a second lock and a copy into the surface are both refused as busy.
  EXPECT_EQ(PlatDDSurfaceLock(dst, nullptr, &again, PLAT_DDLOCK_WAIT), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, src, nullptr, 0), PLAT_DDERR_SURFACEBUSY);
  // Writes pixel (2, 1) through the rectangle's pointer. That is index 1 × 8 + 2 = 10 of the whole
  // surface.
  static_cast<uint16_t*>(d.surface)[0] = 0xBEEF;  // the rectangle's top-left
  EXPECT_EQ(PlatDDSurfaceUnlock(dst, nullptr), PLAT_DD_OK);
  // The unlock must match a lock: a second unlock answers NOTLOCKED and is not a no-op.
  EXPECT_EQ(PlatDDSurfaceUnlock(dst, nullptr), PLAT_DDERR_NOTLOCKED);
  // Confirms the rectangle's pointer was offset into the surface's own memory: row 1, column 2.
  EXPECT_EQ(Pixels(dst)[1 * 8 + 2], 0xBEEFu);
  // Handles are checked.
  EXPECT_EQ(PlatDDSurfaceLock(dst ^ 0x00800000u, nullptr, &d, 0), PLAT_DDERR_INVALIDOBJECT);
  // The DirectDraw object's handle is refused where a surface is expected.
  EXPECT_EQ(PlatDDSurfaceLock(dd, nullptr, &d, 0), PLAT_DDERR_INVALIDOBJECT);
  // An arbitrary handle value is refused as a copy's source.
  EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, 0x03FFFFFF, nullptr, 0), PLAT_DDERR_INVALIDOBJECT);
}

// Full screen at 640 x 480 x 16: a flipping chain whose front is the store.
class DDrawFullScreen : public DDrawTest {
 protected:
  // front is the primary with a flip chain; back is its attached back buffer. SetUp fills both for
  // every test of this fixture.
  PlatDDSurface front = 0, back = 0;
  // The order matters. The exclusive level must be held before SetDisplayMode, and the flipping
  // primary needs that level (see CooperativeLevelsAndTheirRefusals). The back buffer exists only
  // once the complex primary is made.
  void SetUp() override {
    DDrawTest::SetUp();
    PlatShowWindow(window, PLAT_SW_SHOW);
    ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
    ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 60), PLAT_DD_OK);
    front = MakePrimary(PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_COMPLEX | PLAT_DDSCAPS_3DDEVICE);
    // The attached-surface query hands out a reference. Tests release back at their end.
    ASSERT_EQ(PlatDDSurfaceGetAttachedSurface(front, PLAT_DDSCAPS_BACKBUFFER, &back), PLAT_DD_OK);
    // Drains the messages the mode change and showing the window queued, so a test's own PumpAll
    // sees only what the test causes.
    PumpAll();
  }
  // Fills the whole back buffer with a raw 16-bit value. 0xF800 reads back as red and 0x001F as
  // blue in this mode.
  void FillBack(uint32_t value) {
    PlatDDBltFx fx{sizeof fx, value, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(back, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  }
};

TEST_F(DDrawFullScreen, FlipShowsTheBackBufferAtTheNextBlankUnlessNoVSync) {
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.depth, 16);
  // The 640 x 480 x 16 mode set in SetUp is owned by this program and not by the desktop.
  EXPECT_EQ(PlatDisplayIsOwnerModeSet(), 1);

  // A manual clock at 0, so the flip's wait is exact and checkable.
  PlatClockSetManual(1, 0);
  PlatClockAdvanceNs(3000000);  // line 94 of 525
  FillBack(0xF800);
  // Taken just before the flip, to show the flip advanced the clock.
  const int64_t before = PlatPerfCounter();
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT), PLAT_DD_OK);
  const int64_t frame = 1000000000 / 60, blank = (480 * frame + 524) / 525;
  // Starting at 3 ms, a waiting flip advances the manual clock to the blank's start and no
  // further.
  EXPECT_EQ(PlatPerfCounter(), blank);
  EXPECT_GT(PlatPerfCounter(), before);
  // The back buffer's red is now on the display store, read at the centre.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFF0000u);

  FillBack(0x001F);
  const int64_t at = PlatPerfCounter();
  // With NOVSYNC the flip does not wait for the blank.
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT | PLAT_DDFLIP_NOVSYNC), PLAT_DD_OK);
  // The clock did not move.
  EXPECT_EQ(PlatPerfCounter(), at);
  EXPECT_EQ(PlatDisplayReadRgb(0, 0), 0x0000FFu);
  // The red frame went to the back buffer.
  EXPECT_EQ(Pixels(back)[0], 0xF800u);

  PlatDDSurfaceDesc d{};
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, 0), PLAT_DD_OK);
  // A lock held on the back buffer blocks the flip that would swap it.
  EXPECT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT), PLAT_DDERR_SURFACEBUSY);
  PlatDDSurfaceUnlock(back, nullptr);
  // Only the front of a chain can be flipped.
  EXPECT_EQ(PlatDDSurfaceFlip(back, 0, 0), PLAT_DDERR_NOTFLIPPABLE);
  // Drops the reference the attached-surface query in SetUp handed out.
  PlatDDSurfaceRelease(back);
}

// The scan line and blank status follow the manual clock within one frame. Each query advances the
// clock by 50 us, so polling for the blank ends at a countable query.
TEST_F(DDrawTest, ScanLineAndBlankAcrossOneFrame) {
  const PlatDisplayMode modes[] = {PlatDisplayModeOf(640, 480, 16, 60), PlatDisplayModeOf(640, 480, 16, 59)};
  // Installs two modes that differ only in refresh rate, so SetDisplayMode can choose 59 Hz.
  PlatDisplayHeadlessSetModes(modes, 2);
  for (int32_t rate : {60, 59}) {
    SCOPED_TRACE(rate);
    // Switches to each rate in turn; frame and blank are worked out from it.
    ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, uint32_t(rate)), PLAT_DD_OK);
    // At 59 Hz this is 16,949,152 ns; at 60 Hz, 16,666,666 ns.
    const int64_t frame = 1000000000LL / rate;
    const int64_t blank = (480 * frame + 524) / 525;
    struct Sample {
      int64_t at;
      uint32_t line;
      int inBlank;
    };
    // The samples fit line = at × 525 / frame rounded down. For example, frame / 2 gives 262 at
    // both rates, blank − 1 gives 479, and frame − 1 gives 524. At frame the line count wraps to
    // 0.
    const Sample samples[] = {{0, 0, 0},          {frame / 2, 262, 0}, {blank - 1, 479, 0},
                              {blank, 480, 1},    {frame - 1, 524, 1}, {frame, 0, 0},
                              {frame + blank, 480, 1}};
    for (const Sample& s : samples) {
      SCOPED_TRACE(s.at);
      // The clock is reset for each sample, so each query starts exactly at s.at despite the 50 us
      // each query costs.
      PlatClockSetManual(1, 0);
      PlatClockAdvanceNs(uint64_t(s.at));
      uint32_t line = 0;
      // During the blank the call answers VERTICALBLANKINPROGRESS but still writes the line.
      EXPECT_EQ(PlatDDrawGetScanLine(dd, &line), s.inBlank ? PLAT_DDERR_VERTICALBLANKINPROGRESS : PLAT_DD_OK);
      EXPECT_EQ(line, s.line);
      EXPECT_EQ(PlatPerfCounter(), s.at + 50000);  // each query costs 50 us
    }
    // A poll for the blank ends, on the manual clock, within one query of it.
    PlatClockSetManual(1, 0);
    // Capped at 1000 polls, so a status that never reports the blank fails instead of looping.
    int inBlank = 0, polls = 0;
    while (!inBlank && polls < 1000) {
      ASSERT_EQ(PlatDDrawGetVerticalBlankStatus(dd, &inBlank), PLAT_DD_OK);
      polls++;
    }
    // Each poll reads the status and then costs 50,000 ns, so poll n looks at (n − 1) × 50,000.
    // The first poll at or past blank is ceil(blank / 50,000) + 1. At 60 Hz that is 304 + 1 + 1 =
    // 306 polls, the last at 15,250,000 ns.
    EXPECT_EQ(polls, int(blank / 50000) + 1 + (blank % 50000 ? 1 : 0));
    // The polls leave the clock inside the blank, so BLOCKBEGIN waits for the next frame's blank
    // to begin.
    ASSERT_EQ(PlatDDrawWaitForVerticalBlank(dd, PLAT_DDWAITVB_BLOCKBEGIN), PLAT_DD_OK);
    // The wait lands exactly at frame + blank: 31,904,761 ns at 60 Hz.
    EXPECT_EQ(PlatPerfCounter(), frame + blank);
  }
}

// A mode change loses the chain and video-memory surfaces. System-memory and managed textures are
// kept. WM_DISPLAYCHANGE is posted, and only the video surface restores, with poisoned memory.
TEST_F(DDrawFullScreen, AModeChangeLosesVideoSurfacesAndPrimariesAndPostsDisplayChange) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  // Three 16 x 16 surfaces, one per kind of memory, so loss can be compared across them.
  PlatDDSurface video = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 16, 16, &f16);
  PlatDDSurface system = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 16, 16, &f16);
  // The managed texture has to be made by hand because it needs caps2, which the Make helper is
  // not given.
  PlatDDSurfaceDesc managedDesc = Desc(PLAT_DDSCAPS_TEXTURE, 16, 16, &f16);
  managedDesc.caps2 = PLAT_DDSCAPS2_TEXTUREMANAGE;
  PlatDDSurface managed = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &managedDesc, &managed), PLAT_DD_OK);

  // A rate of 0 is accepted for 800 x 600 x 16.
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 800, 600, 16, 0), PLAT_DD_OK);
  std::vector<uint32_t> seen;
  // Only message ids are kept; the message must appear at least once among whatever was pumped.
  for (const PlatMsg& m : PumpAll()) seen.push_back(m.message);
  EXPECT_NE(std::find(seen.begin(), seen.end(), PLAT_WM_DISPLAYCHANGE), seen.end());
  // The front and back of the chain and the video-memory surface are lost.
  for (PlatDDSurface s : {front, back, video}) EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DDERR_SURFACELOST);
  // The system-memory surface and the managed texture survive the mode change.
  for (PlatDDSurface s : {system, managed}) EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DD_OK);
  PlatDDSurfaceDesc d{};
  // Lock, copying out, flip and device context each answer SURFACELOST while the surface is lost.
  EXPECT_EQ(PlatDDSurfaceLock(video, nullptr, &d, 0), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceBltFast(system, 0, 0, video, nullptr, 0), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceFlip(front, 0, 0), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceGetDC(video, &d), PLAT_DDERR_SURFACELOST);

  // The primary's mode has gone; the video surface comes back with its memory poisoned.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DDERR_WRONGMODE);
  // A video surface that is not tied to the mode restores in the new mode.
  EXPECT_EQ(PlatDDSurfaceRestore(video), PLAT_DD_OK);
  // The pixels are 2 bytes, so the first pixel shows the low 16 bits of the poison.
  EXPECT_EQ(Pixels(video)[0], PLAT_DD_POISON & 0xFFFF);
  // Releases the fixture's back reference.
  PlatDDSurfaceRelease(back);
}

// Deactivating the exclusive window restores the desktop mode without posting WM_DISPLAYCHANGE.
// Reactivating brings the program's mode back, after which the front restores along with its
// chain.
TEST_F(DDrawFullScreen, LeavingTheExclusiveWindowReturnsToTheDesktopSilently) {
  // Activates and pumps, then clears, so only what deactivation causes is recorded.
  PlatHeadlessActivate(window, 1);
  PumpAll();
  Clear();
  // Losing activation is enough. No RestoreDisplayMode call is made.
  PlatHeadlessActivate(window, 0);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);
  EXPECT_EQ(mode.depth, 32);
  // The program's primary is lost while the desktop owns the display.
  EXPECT_EQ(PlatDDSurfaceIsLost(front), PLAT_DDERR_SURFACELOST);
  // The primary cannot restore while the mode is the desktop's, not the one it was made for.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DDERR_WRONGMODE);
  PumpAll();
  // The return to the desktop posts no display-change message to the program.
  EXPECT_EQ(Messages({PLAT_WM_DISPLAYCHANGE}), std::vector<uint32_t>{});
  int32_t w = 0;
  // A null height pointer is accepted; only the width is asked for.
  PlatGetDesktopSize(&w, nullptr);
  EXPECT_EQ(w, 1024);

  // Back in the window, the program's mode returns and its surfaces can be restored.
  PlatHeadlessActivate(window, 1);
  // Activation alone sets the program's 640 mode again.
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 640);
  // Restoring the front restores its chain: the back is no longer lost and needs no Restore of its
  // own.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceIsLost(back), PLAT_DD_OK);
  // The back buffer comes back poisoned and does not keep its old pixels; the low 16 bits show for
  // a 16-bit pixel.
  EXPECT_EQ(Pixels(back)[0], PLAT_DD_POISON & 0xFFFF);
  PumpAll();
  EXPECT_EQ(Messages({PLAT_WM_DISPLAYCHANGE}), std::vector<uint32_t>{});
  PlatDDSurfaceRelease(back);
}

// The desktop's mode comes back in a store made anew while the program is in the
// background, but its window goes on showing the frame it showed last, also when shown
// again (an exposure) and when the desktop's store changes; back in the window, the
// program's mode starts from that frame until the restore.
TEST_F(DDrawFullScreen, ALeftWindowShowsItsLastFrameUntilItsProgramDrawsAgain) {
  // Activates and pumps first, so the red flip happens in the program's own mode.
  PlatHeadlessActivate(window, 1);
  PumpAll();
  // Makes the headless display keep the window's last frame while the program is away. It is
  // turned off again before the end.
  PlatDisplayHeadlessKeepShown(1);
  FillBack(0xF800);
  // NOVSYNC, so the manual clock plays no part in this test.
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_NOVSYNC), PLAT_DD_OK);
  // Red, and a blue corner the scaling keeps in its place.
  PlatDDBltFx fx{sizeof fx, 0x001F, 0};
  const PlatRect corner{600, 440, 640, 480};
  // The blue corner is drawn straight onto the front, after the flip, so the shown frame holds
  // both the flipped red and this fill.
  ASSERT_EQ(PlatDDSurfaceBlt(front, &corner, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  struct Spot {
    int32_t x, y;
    uint32_t rgb;
  };
  // Spot (599, 439) lies just outside the corner, so it stays red. (639, 479), the mode's last
  // pixel, is blue.
  const Spot frame[] = {{0, 0, 0xFF0000}, {320, 240, 0xFF0000}, {599, 439, 0xFF0000}, {639, 479, 0x0000FF}};
  auto expectShown = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Spot& s : frame) EXPECT_EQ(PlatDisplayHeadlessShownPixel(window, s.x, s.y), s.rgb) << s.x << ", " << s.y;
    // x 640 is past the 640-wide frame, so the shown view answers 0xFFFFFFFF there.
    EXPECT_EQ(PlatDisplayHeadlessShownPixel(window, 640, 0), 0xFFFFFFFFu);
  };
  expectShown("active");

  // The count must rise: deactivation makes the desktop's store anew and uploads it.
  const uint32_t uploads = PlatDisplayUploadCount();
  PlatHeadlessActivate(window, 0);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);
  // The new desktop store is white at a pixel the program had painted red.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFFFFFFFFu);  // the desktop's store, new
  EXPECT_GT(PlatDisplayUploadCount(), uploads);
  expectShown("left");
  PlatDisplayChanged();  // as an exposure while the program stands
  expectShown("shown again");
  // Even a fill of the desktop store in green must leave the window's kept frame red and blue.
  PlatDisplayFillRgb({0, 0, 1024, 768}, 0x00FF00);
  expectShown("after a fill of the desktop's store");
  PumpAll();
  expectShown("after the messages");

  PlatHeadlessActivate(window, 1);
  PlatDisplayGetMode(&mode);
  // Reactivation returns the 16-bit program mode without a SetDisplayMode call.
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.depth, 16);
  // Back in the program's mode, the store starts from the kept frame: red at the centre and blue
  // in the corner.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFF0000u);
  EXPECT_EQ(PlatDisplayReadRgb(639, 479), 0x0000FFu);
  expectShown("active again");
  // The program's restore then makes the surfaces its own again.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DD_OK);
  // Restore then poisons the front, replacing the kept frame in the surface's own memory.
  EXPECT_EQ(Pixels(front)[0], PLAT_DD_POISON & 0xFFFF);
  // Turned off so later tests see the default behaviour.
  PlatDisplayHeadlessKeepShown(0);
  PlatDDSurfaceRelease(back);
}

// Restoring a video surface keeps its address and fills it with the poison. Losing one surface
// leaves others alone, and LoseAll reaches every surface.
TEST_F(DDrawTest, RestoreKeepsTheMemoryAndPoisonsIt) {
  const PlatDDPixelFormat f32 = kFormats[2].format;
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurface other = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurfaceDesc d{};
  // The address is read from a lock and kept after the unlock, to be compared after the restore.
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  void* address = d.surface;
  PlatDDSurfaceUnlock(s, nullptr);
  // Marks only s lost; other stays usable.
  PlatDDrawFakeLoseSurface(s);
  EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceIsLost(other), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  // Restore reuses the same memory and does not reallocate it.
  EXPECT_EQ(d.surface, address);
  PlatDDSurfaceUnlock(s, nullptr);
  // With 4-byte pixels, each of the 8 pixels holds the whole poison value.
  EXPECT_EQ(Pixels(s), std::vector<uint32_t>(8, PLAT_DD_POISON));
  // Unlike LoseSurface, this reaches every surface, including one never touched.
  PlatDDrawFakeLoseAll();
  EXPECT_EQ(PlatDDSurfaceIsLost(other), PLAT_DDERR_SURFACELOST);
}

// A lock's pointer outlives a mode change and the object's release; the surface of a
// released object answers surface-lost to all but its release.
TEST_F(DDrawTest, LockedMemoryOutlivesModeChangesAndTheObject) {
  // Locks on a primary and a back surface are held through a mode change and the object's release.
  // The pointers must stay writable, and the orphaned surfaces then answer SURFACELOST to
  // everything but Release.
  PlatShowWindow(window, PLAT_SW_SHOW);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  // No format is given, so the surface takes the desktop's; it is 64 x 64 in system memory.
  PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 64, 64);
  PlatDDSurfaceDesc p{}, b{};
  // Both locks stay held to the end, and their pointers are written only after the object is gone.
  ASSERT_EQ(PlatDDSurfaceLock(primary, nullptr, &p, 0), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &b, 0), PLAT_DD_OK);
  PlatDDClipper clipper = 0;
  ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
  const PlatDDPixelFormat zf = PlatDDDepthFormat16();
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 64, 64, &zf);
  // Attached so that DeleteAttachedSurface can be tried after the release.
  ASSERT_EQ(PlatDDSurfaceAddAttachedSurface(back, depth), PLAT_DD_OK);
  // The mode changes while both locks are held.
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 320, 240, 8, 0), PLAT_DD_OK);
  // Releasing the object that holds the exclusive level gives the display back to the desktop.
  ASSERT_EQ(PlatDDrawRelease(dd), PLAT_DD_OK);
  PlatWnd bound = 0;  // a clipper is not tied to the object that made it
  EXPECT_EQ(PlatDDClipperGetHWnd(clipper, &bound), PLAT_DD_OK);
  EXPECT_EQ(bound, window);
  std::memset(p.surface, 0x5A, size_t(p.pitch) * p.height);  // still ours (ASan watches)
  std::memset(b.surface, 0x5A, size_t(b.pitch) * b.height);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);  // the exclusive object gave the display back
  // After the object's release, unlock, restore, IsLost and detach all answer SURFACELOST.
  EXPECT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRestore(back), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceIsLost(back), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceDeleteAttachedSurface(back, depth), PLAT_DDERR_SURFACELOST);
  // Release still works on each orphaned surface.
  EXPECT_EQ(PlatDDSurfaceRelease(back), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceRelease(depth), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceRelease(primary), PLAT_DD_OK);
  // The primary's first release freed it; a second release finds no object.
  EXPECT_EQ(PlatDDSurfaceRelease(primary), PLAT_DDERR_INVALIDOBJECT);
}

// Video memory is a byte budget. Surfaces asked for in video memory fail once it runs out.
// Surfaces with no memory caps fall back to system memory, and a release returns its bytes.
TEST_F(DDrawTest, VideoMemoryRunsOutWhereSystemMemoryDoesNot) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  // A 64 x 64 surface of 2-byte pixels takes 8,192 bytes, so the budget of 8,292 fits one with 100
  // to spare.
  PlatDDrawFakeSetVideoMemory(64 * 64 * 2 + 100);
  uint32_t total = 0, free = 0;
  ASSERT_EQ(PlatDDrawGetAvailableVidMem(dd, nullptr, &total, &free), PLAT_DD_OK);
  // Before any surface exists, all of the budget is free.
  EXPECT_EQ(free, 64u * 64 * 2 + 100);
  // Takes 8,192 bytes, leaving 100.
  PlatDDSurface first = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 64, 64, &f16);
  uint32_t caps = 0;
  PlatDDSurfaceGetCaps(first, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 64, 64, &f16);
  PlatDDSurface second = 0;
  // A second 8,192-byte surface asked for in video memory no longer fits and is refused rather
  // than moved.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DDERR_OUTOFVIDEOMEMORY);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
  // The same surface in system memory has no budget to fit.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(second, &caps);
  EXPECT_EQ(caps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  // Unasked, a surface that no longer fits goes to system memory; a release gives back.
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE;
  PlatDDSurface third = 0;
  // No memory caps are asked for. The surface would not fit in video memory, so it is made in
  // system memory.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &third), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(third, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  // Returns 8,192 bytes, so the video surface below fits again.
  PlatDDSurfaceRelease(first);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY;
  // Fits now that first's bytes are back.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  // The switch for the software device's tests.
  PlatDDrawFakeForceSystemMemory(1);
  d.width = d.height = 1;
  // A 1 x 1 surface takes 2 bytes and would fit the budget, but with the switch on it still lands
  // in system memory.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(second, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  // A budget cut below what is in use leaves nothing free.
  PlatDDrawFakeForceSystemMemory(0);
  // 16 bytes is below the 8,192 still in use.
  PlatDDrawFakeSetVideoMemory(16);
  ASSERT_EQ(PlatDDrawGetAvailableVidMem(dd, nullptr, &total, &free), PLAT_DD_OK);
  // Free reads 0 and not a negative or wrapped value.
  EXPECT_EQ(free, 0u);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY;
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DDERR_OUTOFVIDEOMEMORY);
}

// The failure hook fails a named call a set number of times with a given code. The log records
// every call by name, failed ones included.
TEST_F(DDrawTest, TheFailureHookAndTheCallLog) {
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4);
  // Logging starts here, so the Make call above is not in the log.
  PlatDDrawFakeLogCalls(1);
  // The next two Lock calls fail with SURFACEBUSY; the third is unaffected.
  PlatDDrawFakeFailNext("Lock", 2, PLAT_DDERR_SURFACEBUSY);
  PlatDDSurfaceDesc d{};
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DDERR_SURFACEBUSY);
  // After two failures the hook is spent and Lock succeeds.
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
  // Arms a single failure of CreateSurface.
  PlatDDrawFakeFailNext("CreateSurface", 1, PLAT_DDERR_OUTOFMEMORY);
  PlatDDSurfaceDesc desc = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4);
  PlatDDSurface t = 0;
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &desc, &t), PLAT_DDERR_OUTOFMEMORY);
  // A failed create leaves the output handle at 0.
  EXPECT_EQ(t, 0u);
  // The log has the bare call names, including the two locks the hook failed and the failed
  // create.
  EXPECT_EQ(PlatDDrawFakeCalls(),
            (std::vector<std::string>{"Lock", "Lock", "Lock", "Unlock", "CreateSurface"}));
}

// Exclusive level is held by one object and one window at a time. A window belongs to the first
// object that used it. The exclusive level governs flipping primaries, and its release frees the
// display for another object.
TEST_F(DDrawTest, CooperativeLevelsAndTheirRefusals) {
  PlatWnd other = Create(0, 0, 100, 100);
  PlatDDraw second = 0;
  ASSERT_EQ(PlatDDrawCreate(&second), PLAT_DD_OK);
  const uint32_t exclusive = PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE;
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, window, 0x3), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, exclusive), PLAT_DD_OK);
  // The display records the window as the exclusive owner.
  EXPECT_EQ(PlatDisplayExclusiveOwner(), window);
  // Asking again for the same level and window succeeds.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, window, exclusive), PLAT_DD_OK);
  // One object cannot move its level to another window.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, other, exclusive), PLAT_DDERR_HWNDALREADYSET);
  // A second object cannot take exclusive mode while the first holds it.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, other, exclusive), PLAT_DDERR_EXCLUSIVEMODEALREADYSET);
  // A window already in use by the first object is refused to the second, even at normal level.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, window, PLAT_DDSCL_NORMAL), PLAT_DDERR_HWNDSUBCLASSED);
  // One primary per object; flipping needs the exclusive level.
  MakePrimary();
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_PRIMARYSURFACE);
  PlatDDSurface s = 0;
  // One primary per object.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DDERR_PRIMARYSURFACEALREADYEXISTS);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(second, other, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  d.caps |= PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_COMPLEX;
  d.flags |= PLAT_DDSD_BACKBUFFERCOUNT;
  d.backBufferCount = 1;
  // At normal level the second object cannot make a flipping primary.
  EXPECT_EQ(PlatDDrawCreateSurface(second, &d, &s), PLAT_DDERR_NOEXCLUSIVEMODE);
  // Dropping to normal level clears the display's exclusive owner.
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  EXPECT_EQ(PlatDisplayExclusiveOwner(), 0u);
  // Once the first object has let go, the second can take exclusive mode on its own window.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, other, exclusive), PLAT_DD_OK);
  PlatDDrawRelease(second);
}

// Mode setting accepts only listed depths and rates, and the list can be replaced. The identifier
// and overlay caps are fixed values of the headless driver, and overlays exist only for a format
// the fake is given.
TEST_F(DDrawTest, ModesIdentifierCapsAndTheOverlayProbe) {
  // 24 bits per pixel is not among the default modes.
  EXPECT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 24, 0), PLAT_DDERR_UNSUPPORTEDMODE);
  // 75 Hz is not among the default rates.
  EXPECT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 75), PLAT_DDERR_UNSUPPORTEDMODE);
  // Replaces the mode list with one 640 x 480 mode with 5:5:5 masks at 60 Hz.
  const PlatDisplayMode only555 = {640, 480, 16, 0x7C00, 0x03E0, 0x001F, 60};
  PlatDisplayHeadlessSetModes(&only555, 1);
  // A rate of 0 accepts the listed mode's rate.
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 0), PLAT_DD_OK);
  PlatDDSurfaceDesc mode{};
  ASSERT_EQ(PlatDDrawGetDisplayMode(dd, &mode), PLAT_DD_OK);
  EXPECT_EQ(mode.width, 640u);
  // 640 pixels of 2 bytes each make a 1,280-byte pitch.
  EXPECT_EQ(mode.pitch, 1280);
  EXPECT_EQ(mode.pixelFormat.flags, uint32_t(PLAT_DDPF_RGB));
  EXPECT_EQ(mode.pixelFormat.gMask, 0x03E0u);
  // Restoring returns to the 32-bit desktop mode.
  ASSERT_EQ(PlatDDrawRestoreDisplayMode(dd), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawGetDisplayMode(dd, &mode), PLAT_DD_OK);
  EXPECT_EQ(mode.pixelFormat.bitCount, 32u);

  PlatDDDeviceIdentifier id;
  ASSERT_EQ(PlatDDrawGetDeviceIdentifier(dd, &id), PLAT_DD_OK);
  // The headless driver's name; its version is 0.
  EXPECT_STREQ(id.driver, "headless");
  EXPECT_EQ(id.driverVersion, 0u);

  PlatDDraw first = 0;
  // The first-generation view is used for the caps, which carry the overlay fields checked here.
  ASSERT_EQ(PlatDDrawQueryFirstGeneration(dd, &first), PLAT_DD_OK);
  PlatDDCaps caps;
  ASSERT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DD_OK);
  // The caps structure's size field as the first generation fills it in.
  EXPECT_EQ(caps.size, 380u);
  EXPECT_EQ(caps.minOverlayStretch, 1000u);
  EXPECT_EQ(caps.maxOverlayStretch, 2000u);
  const PlatDDPixelFormat yuy2{32, PLAT_DDPF_FOURCC, 0x32595559, 0, 0, 0, 0, 0};
  PlatDDSurfaceDesc overlay = Desc(PLAT_DDSCAPS_OVERLAY | PLAT_DDSCAPS_VIDEOMEMORY, 16, 16, &yuy2);
  PlatDDSurface s = 0;
  // No overlay surface can be made until the fake is given an overlay format.
  EXPECT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DDERR_NOOVERLAYHW);
  // With an overlay format set, the reported minimum overlay stretch drops below 1000.
  PlatDDrawFakeSetOverlayFormat(&yuy2);
  ASSERT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DD_OK);
  // The stretch limits change with the overlay format.
  EXPECT_LT(caps.minOverlayStretch, 1000u);
  ASSERT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DD_OK);
  uint32_t surfaceCaps = 0;
  PlatDDSurfaceGetCaps(s, &surfaceCaps);
  EXPECT_NE(surfaceCaps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  const PlatDDPixelFormat rgb555 = kFormats[1].format;
  overlay.pixelFormat = rgb555;
  // Only the format given to the fake is accepted for overlays; 5:5:5 RGB is refused.
  EXPECT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DDERR_NOOVERLAYHW);
  EXPECT_EQ(PlatDDrawRelease(first), PLAT_DD_OK);
  // After its release, the first-generation handle is refused.
  EXPECT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DDERR_INVALIDOBJECT);
}

// A palette set on an 8-bit primary is the display's palette. Changing an entry changes the
// displayed colour of every pixel with that index without redrawing.
TEST_F(DDrawTest, APaletteOnThePrimaryIsTheDisplays) {
  PlatShowWindow(window, PLAT_SW_SHOW);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
  // The exclusive level is needed for the 320 x 200 x 8 mode.
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 320, 200, 8, 0), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  PlatDDPaletteEntry entries[256] = {};
  // Only index 7 has a colour; every other entry is black.
  entries[7] = {0x12, 0x34, 0x56, 0};
  PlatDDPalette palette = 0;
  ASSERT_EQ(PlatDDrawCreatePalette(dd, PLAT_DDPCAPS_8BIT, entries, &palette), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetPalette(primary, palette), PLAT_DD_OK);
  // Fills the whole primary with index 7.
  PlatDDBltFx fx{sizeof fx, 7, 0};
  ASSERT_EQ(PlatDDSurfaceBlt(primary, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  // The bottom-right pixel shows entry 7's colour.
  EXPECT_EQ(PlatDisplayReadRgb(319, 199), 0x123456u);
  const PlatDDPaletteEntry changed{0xAB, 0xCD, 0xEF, 0};
  // One entry changed at index 7. Pixel (0, 0), also index 7, shows the new colour with no new
  // fill.
  ASSERT_EQ(PlatDDPaletteSetEntries(palette, 0, 7, 1, &changed), PLAT_DD_OK);
  EXPECT_EQ(PlatDisplayReadRgb(0, 0), 0xABCDEFu);
  PlatDDPaletteEntry back[2];
  // Reads entries 6 and 7, so back[1] is entry 7.
  ASSERT_EQ(PlatDDPaletteGetEntries(palette, 0, 6, 2, back), PLAT_DD_OK);
  EXPECT_EQ(back[1].red, 0xAB);
  // Start 255 with count 2 would run past the 256 entries.
  EXPECT_EQ(PlatDDPaletteSetEntries(palette, 0, 255, 2, entries), PLAT_DDERR_INVALIDPARAMS);
}

// A Z buffer attaches once, and only if it matches the target's size. The attachment holds its own
// reference: after the creator's release, detaching frees the buffer.
TEST_F(DDrawTest, AttachedZBuffersAndTheirEnumeration) {
  PlatDDSurface target = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE, 32, 16);
  const PlatDDPixelFormat z = PlatDDDepthFormat16();
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 32, 16, &z);
  // 8 x 8 does not match the 32 x 16 target.
  PlatDDSurface small = Make(PLAT_DDSCAPS_ZBUFFER, 8, 8, &z);
  // A size mismatch is refused with INVALIDPARAMS.
  EXPECT_EQ(PlatDDSurfaceAddAttachedSurface(target, small), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceAddAttachedSurface(target, depth), PLAT_DD_OK);
  // Attaching the same Z buffer twice is refused.
  EXPECT_EQ(PlatDDSurfaceAddAttachedSurface(target, depth), PLAT_DDERR_ALREADYATTACHED);
  PlatDDSurface found = 0;
  ASSERT_EQ(PlatDDSurfaceGetAttachedSurface(target, PLAT_DDSCAPS_ZBUFFER, &found), PLAT_DD_OK);
  EXPECT_EQ(found, depth);
  // The query handed out a reference, which is given back here.
  PlatDDSurfaceRelease(found);
  std::vector<PlatDDSurface> listed;
  // The callback keeps each handle, releases the reference each callback receives, and returns 1.
  auto collect = [](PlatDDSurface s, const PlatDDSurfaceDesc*, void* context) {
    static_cast<std::vector<PlatDDSurface>*>(context)->push_back(s);
    PlatDDSurfaceRelease(s);
    return 1;
  };
  // Enumerates into the listed vector through the context pointer.
  ASSERT_EQ(PlatDDSurfaceEnumAttachedSurfaces(target, &listed, collect), PLAT_DD_OK);
  EXPECT_EQ(listed, std::vector<PlatDDSurface>{depth});
  // The attachment holds a reference: the creator's release leaves the Z buffer attached.
  ASSERT_EQ(PlatDDSurfaceRelease(depth), PLAT_DD_OK);
  // The Z buffer is still a valid object, and not lost.
  EXPECT_EQ(PlatDDSurfaceIsLost(depth), PLAT_DD_OK);
  // Detaching drops the attachment's reference, the last one.
  ASSERT_EQ(PlatDDSurfaceDeleteAttachedSurface(target, depth), PLAT_DD_OK);
  // Detaching freed the Z buffer, so its handle is now unknown.
  EXPECT_EQ(PlatDDSurfaceIsLost(depth), PLAT_DDERR_INVALIDOBJECT);
  // Once detached, no Z buffer is found on the target.
  EXPECT_EQ(PlatDDSurfaceGetAttachedSurface(target, PLAT_DDSCAPS_ZBUFFER, &found), PLAT_DDERR_NOTFOUND);
}

// The display store can be written as a PNG file. A directory that does not exist makes the write
// fail with -1.
TEST_F(DDrawTest, TheStoreDumpsAsPng) {
  const PlatRect r{0, 0, 4, 4};
  // Paints a small area of the store before the dump.
  PlatDisplayFillRgb(r, 0x102030);
  // The process id keeps concurrent runs from sharing a file name.
  const std::string path = std::string(P_tmpdir) + "/kr_store_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(PlatDisplayWritePng(path.c_str()), 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
  std::fclose(f);
  // The file is removed before the signature is checked, so a failing check leaves nothing behind.
  std::remove(path.c_str());
  // The eight-byte PNG file signature.
  EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
  // An unwritable path answers -1, with no crash.
  EXPECT_EQ(PlatDisplayWritePng("/nonexistent-dir/x.png"), -1);
}

// Older generation handles are views of one object. Each view holds its own reference, and the
// surface is freed only when the last reference goes. The journal shows each release by its
// generation.
TEST_F(DDrawTest, OlderGenerationsAreViewsOfTheSameObjects) {
  // The object's fourth generation makes surfaces of the object and goes with it.
  PlatDDraw fourth = 0;
  // The fourth-generation view is a distinct handle on the same object.
  ASSERT_EQ(PlatDDrawQueryFourthGeneration(dd, &fourth), PLAT_DD_OK);
  // The view's handle differs from the object's.
  EXPECT_NE(fourth, dd);
  const PlatDDPixelFormat rgb = kFormats[2].format;
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 4, 2, &rgb);
  PlatDDSurface s = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(fourth, &d, &s), PLAT_DD_OK);

  // A surface's fourth and seventh generations: the same pixels, released on their own.
  PlatDDSurface s4 = 0, s7 = 0;
  // Generation 5 is not offered.
  EXPECT_EQ(PlatDDSurfaceQueryGeneration(s, 5, &s4), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceQueryGeneration(s, 4, &s4), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceQueryGeneration(s4, 7, &s7), PLAT_DD_OK);
  // Three handles, all distinct.
  EXPECT_TRUE(s4 != s && s7 != s && s4 != s7);
  // Writing through the seventh-generation view is seen through the original handle: the same
  // pixels.
  SetPixels(s7, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Journals the calls from here to the final release, for the list checked below.
  PlatFakeJournal(1);
  // Releasing the original handle leaves the views working.
  ASSERT_EQ(PlatDDSurfaceRelease(s), PLAT_DD_OK);
  // Pixels on s4 goes through Lock and Unlock, which the journal records without a generation
  // suffix.
  EXPECT_EQ(Pixels(s4).size(), 8u) << "the views keep the surface";
  ASSERT_EQ(PlatDDSurfaceRelease(s4), PLAT_DD_OK);
  PlatDDrawFakeLoseSurface(s7);
  EXPECT_EQ(PlatDDSurfaceIsLost(s7), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRestore(s7), PLAT_DD_OK);
  // The last view's release is the last reference.
  ASSERT_EQ(PlatDDSurfaceRelease(s7), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceIsLost(s7), PLAT_DDERR_INVALIDOBJECT);
  // The original handle was freed with it, so releasing it again finds no object.
  EXPECT_EQ(PlatDDSurfaceRelease(s), PLAT_DDERR_INVALIDOBJECT) << "the last reference freed it";
  ASSERT_EQ(PlatDDrawRelease(fourth), PLAT_DD_OK);
  // Read before the journal is turned off.
  const std::vector<std::string> releases = PlatFakeJournalEntries();
  PlatFakeJournal(0);
  // The fake lose call is not journaled; Restore, IsLost and each release are. Lock and Unlock
  // from the Pixels read through s4 appear with no suffix.
  EXPECT_EQ(releases, (std::vector<std::string>{"ddraw.SurfaceRelease", "ddraw.Lock", "ddraw.Unlock",
                                                "ddraw.SurfaceRelease4", "ddraw.IsLost", "ddraw.Restore",
                                                "ddraw.SurfaceRelease7", "ddraw.IsLost", "ddraw.SurfaceRelease",
                                                "ddraw.Release4"}));
  // Views of a released object answer as the object does.
  ASSERT_EQ(PlatDDrawQueryFourthGeneration(dd, &fourth), PLAT_DD_OK);
  // Releases the object while the fourth-generation view is still held.
  ASSERT_EQ(PlatDDrawRelease(dd), PLAT_DD_OK);
  // The view answers as its released object does.
  EXPECT_EQ(PlatDDrawCreateSurface(fourth, &d, &s), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatDDrawRelease(fourth), PLAT_DDERR_INVALIDOBJECT);
  // The object behind dd was released above, so the handle is cleared.
  dd = 0;
}

// 24-bit surfaces can be made only in system memory. Their rows are padded to a multiple of 4
// bytes.
TEST_F(DDrawTest, TwentyFourBitSurfacesLiveInSystemMemoryOnly) {
  const PlatDDPixelFormat rgb24 = PlatDDRgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 5, 3, &rgb24);
  PlatDDSurface s = 0;
  // A request for video memory with this format is refused outright.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DDERR_INVALIDPIXELFORMAT);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DD_OK);
  PlatDDSurfaceDesc got{};
  got.size = sizeof got;
  ASSERT_EQ(PlatDDSurfaceGetDesc(s, &got), PLAT_DD_OK);
  // 5 pixels × 3 bytes = 15, padded to 16.
  EXPECT_EQ(got.pitch, 16) << "3 x 5 bytes, rounded up to 4";
  PlatDDSurfaceRelease(s);
}

// Overlays are placed on the primary only, from a source within the overlay surface. SHOW and HIDE
// are exclusive. Each accepted placement is recorded, and the overlay caps appear only while an
// overlay format is set.
TEST_F(DDrawTest, OverlaysArePlacedOnThePrimaryAndEachPlacementIsKept) {
  const PlatDDPixelFormat uyvy{32, PLAT_DDPF_FOURCC, 0x59565955, 0, 0, 0, 0, 0};
  PlatDDrawFakeSetOverlayFormat(&uyvy);
  // The caps reported below take alignBoundarySrc = 1 and alignSizeDest = 4 from these four
  // values.
  PlatDDrawFakeSetOverlayAlignment(PLAT_DDCAPS_ALIGNSIZEDEST | PLAT_DDCAPS_ALIGNBOUNDARYSRC, 1, 2, 3, 4);
  PlatDDCaps caps{};
  ASSERT_EQ(PlatDDrawGetCaps(dd, &caps, nullptr), PLAT_DD_OK);
  // The reported caps carry exactly the two alignment flags passed in.
  EXPECT_EQ(caps.caps, uint32_t(PLAT_DDCAPS_ALIGNSIZEDEST | PLAT_DDCAPS_ALIGNBOUNDARYSRC));
  EXPECT_EQ(caps.alignBoundarySrc, 1u);
  // The size alignment for the destination is the fourth value given.
  EXPECT_EQ(caps.alignSizeDest, 4u);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  const PlatDDSurface primary = MakePrimary();
  const PlatDDSurface overlay = Make(PLAT_DDSCAPS_OVERLAY | PLAT_DDSCAPS_VIDEOMEMORY, 32, 16, &uyvy);
  const PlatDDSurface plain = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 32, 16);
  // dest is 64 x 32, twice the 32 x 16 source. outside is one pixel wider than the overlay
  // surface.
  const PlatRect source{0, 0, 32, 16}, dest{100, 50, 164, 82}, outside{0, 0, 33, 16};
  // A plain surface cannot be placed as an overlay.
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(plain, &source, primary, &dest, PLAT_DDOVER_SHOW),
            PLAT_DDERR_NOTAOVERLAYSURFACE);
  // The destination must be the primary.
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, plain, &dest, PLAT_DDOVER_SHOW), PLAT_DDERR_INVALIDPARAMS);
  // A source rectangle past the overlay surface is refused.
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &outside, primary, &dest, PLAT_DDOVER_SHOW), PLAT_DDERR_INVALIDRECT);
  // Showing and hiding at once is refused.
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, primary, &dest, PLAT_DDOVER_SHOW | PLAT_DDOVER_HIDE),
            PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, primary, &dest, PLAT_DDOVER_SHOW), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceUpdateOverlay(overlay, nullptr, primary, nullptr, PLAT_DDOVER_HIDE), PLAT_DD_OK);
  // The refused calls are not recorded; only the show and the hide are.
  const std::vector<PlatDDFakeOverlayCall> calls = PlatDDrawFakeOverlayCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].surface, overlay);
  EXPECT_EQ(calls[0].destination.right, 164);
  EXPECT_EQ(calls[1].flags, uint32_t(PLAT_DDOVER_HIDE));
  // A hide with null rectangles is recorded with a zeroed source.
  EXPECT_EQ(calls[1].source.right, 0);
  // Clearing the overlay format removes the overlay caps.
  PlatDDrawFakeSetOverlayFormat(nullptr);
  ASSERT_EQ(PlatDDrawGetCaps(dd, &caps, nullptr), PLAT_DD_OK);
  // The alignment flags go with the overlay format.
  EXPECT_EQ(caps.caps, 0u) << "no overlay, no overlay limits";
}

// Fills of a rectangle in every format, with values of one byte repeated (memset) and
// values that are not (stored row by row, 16-bit rows from an odd or an even pixel): every
// pixel of the rectangle takes the value, and every pixel around it stays as it was.
TEST_F(DDrawTest, FillsOfEveryValueKindCoverTheirRectangleOnly) {
  // For each format and fill value, a surface full of scattered values is filled in three
  // rectangles in turn. Each fill must set its rectangle to the value masked to the pixel width
  // and leave every other pixel as it was.
  for (const FormatCase& c : kFormats) {
    const bool z = IsDepth(c);
    const uint32_t bytes = c.format.bitCount / 8;
    // Built as a branch because 1u << 32 is undefined. This gives 0xFF, 0xFFFF and 0xFFFFFF for 1,
    // 2 and 3 bytes.
    const uint32_t valueMask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    // 0 and 0xFFFFFFFF are single bytes repeated, and so is 0x5A5A5A5A. The colours a and b and
    // 0x12345678 are not, except where masking makes them so.
    for (const uint32_t value : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au, c.a, c.b, 0x12345678u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
      const uint32_t caps = (z ? PLAT_DDSCAPS_ZBUFFER : PLAT_DDSCAPS_OFFSCREENPLAIN) | PLAT_DDSCAPS_SYSTEMMEMORY;
      // The width of 37 is odd, so 16-bit rows begin on both odd and even pixel addresses.
      PlatDDSurface dst = Make(caps, 37, 9, &c.format);
      ASSERT_NE(dst, 0u);
      std::vector<uint32_t> before(37 * 9);
      // Distinct-looking values masked to the pixel width, so a fill that overran its rectangle
      // would show.
      for (size_t i = 0; i < before.size(); i++) before[i] = uint32_t(i * 2654435761u) & valueMask;
      SetPixels(dst, before);
      PlatDDBltFx fx{sizeof fx, value, value};
      // An inner box with an odd start, a box reaching the right and bottom edges, and a single
      // pixel at (1, 3).
      for (const PlatRect& box : {PlatRect{3, 2, 36, 8}, PlatRect{2, 0, 37, 9}, PlatRect{1, 3, 2, 4}}) {
        // Reset before each box, so each box is checked alone.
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

// Whole fills of a Z buffer, which the surface may put off or leave out, against every
// other road to its memory between two of them: a lock, a device context, the device's
// memory, copies into it, a partial fill and a restore after loss each change it, and the
// whole fill after gives the value everywhere.
TEST_F(DDrawTest, RepeatedWholeDepthFillsSeeEveryWriteBetween) {
  // The same whole depth fill is repeated with different writes between. A whole fill must land
  // even when it repeats the last one, if anything changed the memory in between.
  const PlatDDPixelFormat format = PlatDDDepthFormat16();
  const uint32_t caps = PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY;
  // static so that captureless lambdas, which must convert to plain function pointers, can take
  // kNear's address.
  static constexpr uint32_t kFar = 0xFFFF, kNear = 0x1234;
  PlatDDSurface z = Make(caps, 5, 3, &format), other = Make(caps, 5, 3, &format);
  ASSERT_NE(z, 0u);
  ASSERT_NE(other, 0u);
  PlatDDBltFx nearFx{sizeof nearFx, kNear, kNear};
  // other holds kNear everywhere and serves as the source of the copies into z.
  ASSERT_EQ(PlatDDSurfaceBlt(other, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &nearFx), PLAT_DD_OK);
  using Through = void (*)(const PlatDDSurfaceDesc&);
  // Writes kNear over the first pixel of whatever memory the description points at.
  const Through writeThrough = [](const PlatDDSurfaceDesc& d) { std::memcpy(d.surface, &kNear, 2); };
  // Each write reaches z's memory by a different road.
  struct Touch {
    const char* name;
    void (*write)(PlatDDSurface z, PlatDDSurface other, Through through);
  };
  // Each entry changes at least one pixel of z to kNear or to the poison; the whole fill after
  // must erase it.
  const Touch touches[] = {
      {"lock", [](PlatDDSurface s, PlatDDSurface, Through through) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
         through(d);
         PlatDDSurfaceUnlock(s, nullptr);
       }},
      {"device context", [](PlatDDSurface s, PlatDDSurface, Through through) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         through(d);
         PlatDDSurfaceReleaseDC(s);
       }},
      {"device memory", [](PlatDDSurface s, PlatDDSurface, Through) {
         PlatDDSurfaceMemory m{};
         ASSERT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
         // Pixel (1, 1): one row down and 2 bytes in.
         std::memcpy(m.bits + m.pitch + 2, &kNear, 2);
       }},
      {"BltFast", [](PlatDDSurface s, PlatDDSurface from, Through) {
         const PlatRect one{0, 0, 1, 1};
         // Copies one pixel to (4, 2), z's last pixel.
         ASSERT_EQ(PlatDDSurfaceBltFast(s, 4, 2, from, &one, 0), PLAT_DD_OK);
       }},
      {"Blt", [](PlatDDSurface s, PlatDDSurface from, Through) {
         // Pixels (1, 1) and (2, 1) of other onto the same place in z.
         const PlatRect one{1, 1, 3, 2};
         ASSERT_EQ(PlatDDSurfaceBlt(s, &one, from, &one, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
       }},
      {"partial fill", [](PlatDDSurface s, PlatDDSurface, Through) {
         // Columns 0..1 of all three rows.
         const PlatRect part{0, 0, 2, 3};
         PlatDDBltFx fx{sizeof fx, kNear, kNear};
         ASSERT_EQ(PlatDDSurfaceBlt(s, &part, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
       }},
      {"restore", [](PlatDDSurface s, PlatDDSurface, Through) {
         // The restore poisons z's memory, which the next whole fill must cover.
         PlatDDrawFakeLoseSurface(s);
         ASSERT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
       }},
  };
  // fillColor and fillDepth are both kFar; DEPTHFILL reads fillDepth.
  PlatDDBltFx farFx{sizeof farFx, kFar, kFar};
  for (const Touch& t : touches) {
    SCOPED_TRACE(t.name);
    // Two identical whole fills in a row, so the state before the write is a repeated fill.
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    // The write between, by this entry's road.
    t.write(z, other, writeThrough);
    // The same value again. It must not be skipped as equal to the fill before.
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    // All 15 pixels of the 5 x 3 buffer must read kFar.
    EXPECT_EQ(Pixels(z), std::vector<uint32_t>(15, kFar));
  }
  // Another value fills whole too.
  ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &nearFx), PLAT_DD_OK);
  // A different value also fills all 15 pixels.
  EXPECT_EQ(Pixels(z), std::vector<uint32_t>(15, kNear));
  PlatDDSurfaceRelease(other);
  PlatDDSurfaceRelease(z);
}

// The row loops of the blits (keyed rows as a select, stretches with their columns worked
// out once and repeated rows copied) give what the general pixel-by-pixel copy gives: in
// each colour format, BltFast with and without a key range (one that is empty among them),
// and Blt stretched up, down and clipped by the destination, keyed and not, on random
// pixels whose values often fall in the key range.
TEST_F(DDrawTest, RowLoopsMatchTheGeneralCopy) {
  // One copy to run through both paths: either BltFast at (x, y) from srcRect, or Blt from srcRect
  // to dstRect, with or without the source key.
  struct Op {
    const char* name;
    bool fast;
    PlatRect dstRect, srcRect;
    // Used only when fast is set.
    int32_t x, y;  // BltFast's place
    bool keyed;
    // The key range is [key + low, key + high], masked. With low 3 and high 0 it is empty, since
    // low exceeds high.
    uint32_t low, high;  // key range, as offsets from the format's key colour
  };
  // The surfaces are 48 x 40 and 64 x 56. "Blt 2x" doubles the 48 x 36 source onto 96 x 72, which
  // runs off the destination.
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
  // A fixed seed, so both runs of each case see the same pixels and any failure repeats.
  uint32_t seed = 7;
  // A linear congruential step; the low 7 bits of the state are dropped.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 7; };
  for (const FormatCase& c : kFormats) {
    if (IsDepth(c)) continue;
    const uint32_t bytes = c.format.bitCount / 8;
    const uint32_t valueMask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(c.name) + ": " + op.name);
      std::vector<uint32_t> srcPixels(48 * 40), dstPixels(64 * 56);
      // Three pixels in four fall within key .. key + 5, so each key range catches many pixels.
      // The rest are random.
      for (uint32_t& v : srcPixels) v = next() % 4 ? (c.key + next() % 6) & valueMask : next() & valueMask;
      // Random destination values, so skipped pixels show.
      for (uint32_t& v : dstPixels) v = next() & valueMask;
      std::vector<uint32_t> results[2];
      // Run 0 takes the row loops; run 1 takes the general pixel-by-pixel copy. Both start from
      // the same pixels.
      for (int general = 0; general < 2; general++) {
        // Switches the fake between the two paths.
        PlatDDrawFakeGeneralCopies(general);
        const uint32_t caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
        PlatDDSurface src = Make(caps, 48, 40, &c.format), dst = Make(caps, 64, 56, &c.format);
        ASSERT_NE(src, 0u);
        ASSERT_NE(dst, 0u);
        SetPixels(src, srcPixels);
        SetPixels(dst, dstPixels);
        // The key is set even for unkeyed copies, which must then ignore it.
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
          // The fallback rectangle {0, 0, 60, 50} keeps the same source, so both runs still
          // compare one stretch.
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
      // Compared with ==, so a failure reports only the outcome and not the 3,584 values of each
      // vector.
      EXPECT_TRUE(results[0] == results[1]);
      // The copy must have changed the destination, so the equality above is not that of two
      // untouched surfaces.
      EXPECT_NE(results[0], dstPixels);
    }
  }
}

// The content version moves with every call that may change a surface's pixels, stays
// through those that only read them or their description, and is 0 while the surface
// cannot be read as it stands.
TEST_F(DDrawTest, TheContentVersionMovesWithEveryChangeOfThePixels) {
  // Each action runs on a fresh pair of 4 x 2 video surfaces and is judged only by whether s's
  // content version moved. other's version must stay, even when other is the copy's source.
  const PlatDDPixelFormat f32 = kFormats[2].format;
  // changes says whether the version must differ after act.
  struct Case {
    const char* name;
    bool changes;
    std::function<void(PlatDDSurface s, PlatDDSurface other)> act;
  };
  // The first two pixels of row 0.
  const PlatRect r{0, 0, 2, 1};
  const Case cases[] = {
      {"a colour fill", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         // Zero-initialised first, so only size and fillColor are set.
         PlatDDBltFx fx{};
         fx.size = sizeof fx;
         fx.fillColor = 7;
         EXPECT_EQ(PlatDDSurfaceBlt(s, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
       }},
      {"a copy into it", true,
       [&](PlatDDSurface s, PlatDDSurface other) { EXPECT_EQ(PlatDDSurfaceBlt(s, &r, other, &r, 0, nullptr), PLAT_DD_OK); }},
      {"a fast copy into it", true,
       [&](PlatDDSurface s, PlatDDSurface other) { EXPECT_EQ(PlatDDSurfaceBltFast(s, 1, 1, other, &r, 0), PLAT_DD_OK); }},
      {"a lock given back", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         // A writable lock counts as a change on unlock even though nothing was written.
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
       }},
      {"a read-only lock given back", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         // A read-only lock leaves the version as it was.
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_READONLY), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
       }},
      {"a device context given back", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         // Handing out a device context counts as a change once it is given back.
         ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceReleaseDC(s), PLAT_DD_OK);
       }},
      {"the device's memory", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceMemory m{};
         // Handing the memory to the device counts as a change by itself.
         EXPECT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
       }},
      {"the device's draw", true, [&](PlatDDSurface s, PlatDDSurface) { PlatDDSurfaceDrawn(s); }},
      {"a loss and a restore", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDrawFakeLoseSurface(s);
         EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
       }},
      {"a copy out of it", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         // A copy out of s into a separate surface does not move s's version.
         PlatDDSurface to = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
         EXPECT_EQ(PlatDDSurfaceBltFast(to, 0, 0, s, &r, 0), PLAT_DD_OK);
         PlatDDSurfaceRelease(to);
       }},
      {"its description and colour key", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDesc(s, &d), PLAT_DD_OK);
         const PlatDDColorKey key{1, 1};
         // Setting the key changes no pixels.
         EXPECT_EQ(PlatDDSurfaceSetColorKey(s, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
       }},
      {"a refused copy into it", false,
       [&](PlatDDSurface s, PlatDDSurface other) {
         // A 3-pixel-wide rectangle from x 3 reaches past other's width of 4 and is refused. A
         // refused copy does not move the version.
         const PlatRect outside{3, 1, 6, 2};
         EXPECT_NE(PlatDDSurfaceBltFast(s, 3, 1, other, &outside, 0), PLAT_DD_OK);
       }},
  };
  // Fresh surfaces each round, so no case sees another's version.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
    PlatDDSurface other = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
    // A fresh surface already has a nonzero version, distinct from every other surface's.
    const uint64_t before = PlatDDSurfaceContentVersion(s), otherBefore = PlatDDSurfaceContentVersion(other);
    EXPECT_NE(before, 0u);
    // Versions are unique per surface and not only per change.
    EXPECT_NE(before, otherBefore) << "no two surfaces share a version";
    // Changes to s never move other's version, even when other is the copy's source.
    c.act(s, other);
    const uint64_t after = PlatDDSurfaceContentVersion(s);
    EXPECT_NE(after, 0u);
    EXPECT_EQ(after != before, c.changes);
    // other's version stays put.
    EXPECT_EQ(PlatDDSurfaceContentVersion(other), otherBefore) << "the other surface is as it was";
    PlatDDSurfaceRelease(other);
    PlatDDSurfaceRelease(s);
  }

  // 0 while locked, with its device context out, lost, released, and for the primary.
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  // A write lock is held, so the contents cannot be known.
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceUnlock(s, nullptr);
  ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceReleaseDC(s);
  // Once the context is back, the version is nonzero again.
  EXPECT_NE(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDrawFakeLoseSurface(s);
  // Lost surfaces read 0 until restored.
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceRelease(s);
  // A released handle reads 0.
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  // The primary's version is always 0, even right after it is made.
  EXPECT_EQ(PlatDDSurfaceContentVersion(MakePrimary()), 0u);
}

// A Z buffer filled whole takes the value when its memory is first used, and each way in
// to its memory sees the fill, as though it had been written at once; a fill of part of it
// after a whole one keeps both, and a restore's poison replaces a fill still waiting.
TEST_F(DDrawTest, AWholeDepthFillIsSeenByEveryUseOfTheMemory) {
  // A whole depth fill over stale 0x0101 memory must be seen, as if written at once, by every way
  // of reading the memory. A part fill or copy after it lands on the fill, and a restore's poison
  // replaces the waiting fill.
  const PlatDDPixelFormat z = PlatDDDepthFormat16();
  struct Case {
    const char* name;
    // The pixels as the use sees them.
    std::function<std::vector<uint32_t>(PlatDDSurface depth)> use;
    std::vector<uint32_t> want;
  };
  // 6 x 4 = 24 pixels.
  const std::vector<uint32_t> filled(24, 0x5A5A);
  // The poison's bytes over 2-byte pixels in rows of 12 bytes.
  std::vector<uint32_t> poisoned;
  // Rows of 12 bytes are a multiple of 4, so the 32-bit poison lies the same way in every row.
  // Even pixels take its low half and odd pixels its high half.
  for (int32_t i = 0; i < 24; i++) poisoned.push_back(i % 2 ? PLAT_DD_POISON >> 16 : PLAT_DD_POISON & 0xFFFF);
  // Reads 6 x 4 two-byte pixels through the given pitch, as device context and device memory must
  // be read.
  const auto read16 = [](const uint8_t* bits, int32_t pitch) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 4; y++)
      for (int32_t x = 0; x < 6; x++) {
        uint16_t v;
        std::memcpy(&v, bits + y * pitch + x * 2, 2);
        out.push_back(v);
      }
    return out;
  };
  const Case cases[] = {
      {"a lock", [](PlatDDSurface depth) { return Pixels(depth); }, filled},
      {"a device context",
       [&](PlatDDSurface depth) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDC(depth, &d), PLAT_DD_OK);
         const std::vector<uint32_t> out = read16(static_cast<const uint8_t*>(d.surface), d.pitch);
         PlatDDSurfaceReleaseDC(depth);
         return out;
       },
       filled},
      {"the device's memory",
       [&](PlatDDSurface depth) {
         PlatDDSurfaceMemory m{};
         EXPECT_EQ(PlatDDSurfaceGetMemory(depth, &m), PLAT_DD_OK);
         return read16(m.bits, m.pitch);
       },
       filled},
      {"a copy out of it",
       [&](PlatDDSurface depth) {
         PlatDDSurface to = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 6, 4, &z);
         EXPECT_EQ(PlatDDSurfaceBltFast(to, 0, 0, depth, nullptr, 0), PLAT_DD_OK);
         const std::vector<uint32_t> out = Pixels(to);
         PlatDDSurfaceRelease(to);
         return out;
       },
       filled},
      {"a second whole fill", [&](PlatDDSurface depth) {
         // DEPTHFILL takes fillDepth; fillColor is 0.
         PlatDDBltFx fx{sizeof fx, 0, 0x1234};
         EXPECT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
         return Pixels(depth);
       },
       std::vector<uint32_t>(24, 0x1234)},
      {"a restore",
       [](PlatDDSurface depth) {
         PlatDDrawFakeLoseSurface(depth);
         EXPECT_EQ(PlatDDSurfaceRestore(depth), PLAT_DD_OK);
         return Pixels(depth);
       },
       poisoned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 6, 4, &z);
    // Stale memory that differs from the fill, so a fill that was never written shows.
    SetPixels(depth, std::vector<uint32_t>(24, 0x0101));
    // The whole fill that each case then reads through its own road.
    PlatDDBltFx fx{sizeof fx, 0, 0x5A5A};
    ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
    // Each road must see the pixels listed for it.
    EXPECT_EQ(c.use(depth), c.want);
    PlatDDSurfaceRelease(depth);
  }

  // A fill of part after a whole one: the part takes its value, the rest the whole one's.
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 6, 4, &z);
  // Two fills: whole 0xBEEF, then part 0x0F0F.
  PlatDDBltFx whole{sizeof whole, 0, 0xBEEF}, part{sizeof part, 0, 0x0F0F};
  ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &whole), PLAT_DD_OK);
  const PlatRect box{1, 1, 4, 3};
  // Columns 1..3 of rows 1..2.
  ASSERT_EQ(PlatDDSurfaceBlt(depth, &box, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &part), PLAT_DD_OK);
  std::vector<uint32_t> want(24, 0xBEEF);
  for (int32_t y = box.top; y < box.bottom; y++)
    for (int32_t x = box.left; x < box.right; x++) want[size_t(y * 6 + x)] = 0x0F0F;
  EXPECT_EQ(Pixels(depth), want);
  // A copy into it lands on the whole fill.
  PlatDDSurface from = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 2, 1, &z);
  SetPixels(from, {0x0A0A, 0x0B0B});
  // A fresh whole fill, so the copy lands on a waiting fill.
  ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &whole), PLAT_DD_OK);
  // Two pixels at (4, 3): indices 3 × 6 + 4 = 22 and 23.
  ASSERT_EQ(PlatDDSurfaceBltFast(depth, 4, 3, from, nullptr, 0), PLAT_DD_OK);
  want.assign(24, 0xBEEF);
  // The rest keeps the whole fill's 0xBEEF.
  want[22] = 0x0A0A;
  want[23] = 0x0B0B;
  EXPECT_EQ(Pixels(depth), want);
}

// A whole colour fill of a surface off the screen is kept pending by blocks; every use of
// its memory sees it written, in each format (rows and columns of cut blocks included).
TEST_F(DDrawTest, AWholeColourFillIsSeenByEveryUseOfTheMemory) {
  // 40 x 20 pixels, in blocks of 16 as the other tests' counts imply: 3 columns (the last 8 wide)
  // by 2 rows (the last 4 tall).
  constexpr int32_t kW = 40, kH = 20;
  // kValue is the whole fill; kOther is the second surface's fill and the part fill's value.
  constexpr uint32_t kValue = 0x00C3A5E1u, kOther = 0x005A0F3Cu;
  // Columns 5..26 and rows 3..16, crossing block sides.
  const PlatRect part{5, 3, 27, 17};
  struct Case {
    const char* name;
    // The pixels as the use sees them, and those it should see, of the fill's value.
    std::function<std::vector<uint32_t>(PlatDDSurface s)> use;
    std::function<std::vector<uint32_t>(uint32_t filled)> want;
  };
  // Set by the loop before the cases run. The lambdas hold them by reference, so they see the
  // current round's format.
  const PlatDDPixelFormat* format = nullptr;
  uint32_t bytes = 0;
  // Reads kW x kH pixels of bytes each through the given pitch, into the low bytes of each value.
  const auto read = [&](const uint8_t* bits, int32_t pitch) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        uint32_t v = 0;
        std::memcpy(&v, bits + y * pitch + x * int32_t(bytes), bytes);
        out.push_back(v);
      }
    return out;
  };
  // The fill value everywhere.
  const auto whole = [](uint32_t filled) { return std::vector<uint32_t>(size_t(kW) * kH, filled); };
  // A surface of the format filled whole with the other value, for copies out of it.
  const auto other = [&] {
    PlatDDSurface to = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, kW, kH, format);
    PlatDDBltFx fx{sizeof fx, kOther, 0};
    EXPECT_EQ(PlatDDSurfaceBlt(to, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    return to;
  };
  // Makes a kOther surface, runs the copy from s into it, and returns its pixels.
  const auto through = [&](PlatDDSurface s, auto copy) {
    PlatDDSurface to = other();
    copy(to, s);
    const std::vector<uint32_t> out = Pixels(to);
    PlatDDSurfaceRelease(to);
    return out;
  };
  const Case cases[] = {
      {"a lock", [](PlatDDSurface s) { return Pixels(s); }, whole},
      {"a device context",
       [&](PlatDDSurface s) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         const std::vector<uint32_t> out = read(static_cast<const uint8_t*>(d.surface), d.pitch);
         PlatDDSurfaceReleaseDC(s);
         return out;
       },
       whole},
      {"the memory as a texture",
       [&](PlatDDSurface s) {
         PlatDDSurfaceMemory m{};
         EXPECT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
         // The memory handed as a texture has no pending map: the fill is settled before it is
         // handed out.
         EXPECT_EQ(m.pending, nullptr);
         return read(m.bits, m.pitch);
       },
       whole},
      {"the memory as a target, settled by the device",
       [&](PlatDDSurface s) {
         PlatDDSurfaceMemory m{};
         // The memory handed as a target keeps the fill pending and passes its map to the caller.
         EXPECT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
         // All 3 × 2 blocks are still pending right after the whole fill.
         EXPECT_TRUE(m.pending && m.pending->count == 3 * 2);
         // Settles the whole surface, as the device would, before reading.
         if (m.pending) PlatDDSettleBlocks(*m.pending, m.bits, m.pitch, {0, 0, kW, kH});
         return Pixels(s);
       },
       whole},
      {"a stretched copy out of it",
       [&](PlatDDSurface s) {
         return through(s, [](PlatDDSurface to, PlatDDSurface from) {
           // The top-left quarter, stretched over all of to; every pixel must be the fill.
           const PlatRect half{0, 0, kW / 2, kH / 2};
           EXPECT_EQ(PlatDDSurfaceBlt(to, nullptr, from, &half, 0, nullptr), PLAT_DD_OK);
         });
       },
       whole},
      {"a copy of part out of it",
       [&](PlatDDSurface s) {
         return through(s, [&](PlatDDSurface to, PlatDDSurface from) {
           EXPECT_EQ(PlatDDSurfaceBltFast(to, part.left, part.top, from, &part, 0), PLAT_DD_OK);
         });
       },
       [&](uint32_t filled) {
         // kOther masked to 16 bits for 5:6:5 and whole for 32-bit; part of it is then overwritten
         // with the fill.
         std::vector<uint32_t> want = whole(kOther & (bytes == 2 ? 0xFFFFu : ~0u));
         for (int32_t y = part.top; y < part.bottom; y++)
           for (int32_t x = part.left; x < part.right; x++) want[size_t(y * kW + x)] = filled;
         return want;
       }},
      {"a fill of part",
       [&](PlatDDSurface s) {
         PlatDDBltFx fx{sizeof fx, kOther, 0};
         EXPECT_EQ(PlatDDSurfaceBlt(s, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
         return Pixels(s);
       },
       [&](uint32_t filled) {
         std::vector<uint32_t> want = whole(filled);
         for (int32_t y = part.top; y < part.bottom; y++)
           for (int32_t x = part.left; x < part.right; x++)
             want[size_t(y * kW + x)] = kOther & (bytes == 2 ? 0xFFFFu : ~0u);
         return want;
       }},
      {"a keyed copy into part of it",
       [&](PlatDDSurface s) {
         PlatDDSurface from = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 3, 1, format);
         // Middle pixel 0 is the key, so it is dropped.
         SetPixels(from, {7, 0, 9});
         const PlatDDColorKey key{0, 0};
         EXPECT_EQ(PlatDDSurfaceSetColorKey(from, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
         // Placed at the last three pixels. Index kW × kH − 3 takes 7 and the last takes 9; the
         // one between keeps the fill.
         EXPECT_EQ(PlatDDSurfaceBltFast(s, kW - 3, kH - 1, from, nullptr, PLAT_DDBLTFAST_SRCCOLORKEY), PLAT_DD_OK);
         PlatDDSurfaceRelease(from);
         return Pixels(s);
       },
       [&](uint32_t filled) {
         std::vector<uint32_t> want = whole(filled);
         // Index 797 takes 7; index 798 keeps the fill; index 799 takes 9.
         want[size_t(kW * kH - 3)] = 7;
         want[size_t(kW * kH - 1)] = 9;
         return want;
       }},
      {"a restore",
       [](PlatDDSurface s) {
         PlatDDrawFakeLoseSurface(s);
         EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
         return Pixels(s);
       },
       [&](uint32_t) {
         std::vector<uint32_t> poisoned;
         for (int32_t i = 0; i < kW * kH; i++)
           poisoned.push_back(bytes == 2 ? (i % 2 ? PLAT_DD_POISON >> 16 : PLAT_DD_POISON & 0xFFFF) : PLAT_DD_POISON);
         return poisoned;
       }},
  };
  // kFormats[0] (5:6:5) and kFormats[2] (32-bit).
  for (const int f : {0, 2}) {
    format = &kFormats[f].format;
    bytes = format->bitCount / 8;
    // The fill's value within the pixel width: 0xA5E1 for 5:6:5.
    const uint32_t filled = kValue & (bytes == 2 ? 0xFFFFu : ~0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kFormats[f].name << ", " << c.name);
      PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, kW, kH, format);
      // 0x0101 fits both widths and differs from the fill, so stale memory would show.
      SetPixels(s, whole(0x0101));
      // The version before the fill.
      const uint64_t version = PlatDDSurfaceContentVersion(s);
      PlatDDBltFx fx{sizeof fx, kValue, 0};
      ASSERT_EQ(PlatDDSurfaceBlt(s, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      // Even a pending fill moves the version.
      EXPECT_NE(PlatDDSurfaceContentVersion(s), version);
      // Each case runs on a fresh surface.
      EXPECT_EQ(c.use(s), c.want(filled));
      PlatDDSurfaceRelease(s);
    }
  }
}

// A plain copy out of a surface whose whole fill is still pending on some blocks (others
// drawn over) gives the pixels of the copy out of the same surface settled first (the
// general copy settles its source first), onto the screen and into other surfaces, from
// rectangles on and off block sides, across more than 64 columns of blocks and cut by the
// window; the source's blocks stay pending as they were and read back as the fill.
TEST_F(DDrawTest, APlainCopyOutOfAPendingFillGivesWhatTheSettledSourceWould) {
  // 1090 / 16 rounds up to 69 columns and 150 / 16 to 10 rows, so the last column and row of
  // blocks are cut.
  constexpr int32_t kW = 1090, kH = 150;  // 69 x 10 blocks, the last column and row cut
  const std::vector<DesktopCase> desktops = Desktops();
  struct Copy {
    const char* name;
    // Onto the primary (clipped by the window when clipped is set) or into a plain 1100 x 160
    // surface.
    bool primary;  // onto the screen, else into a surface of 1100 x 160
    bool clipped;  // the primary cut by a window partly off the desktop
    bool fast;
    // For BltFast, to's left and top give the place and its right and bottom are unused.
    PlatRect to, from;
  };
  // Row one's copy of 1090 x 150 at (4, 6) fits 1100 x 160. Row two's is 1000 x 111 at both ends,
  // so no stretch.
  const Copy copies[] = {
      {"the whole source into a surface", false, false, false, {4, 6, 4 + kW, 6 + kH}, {0, 0, kW, kH}},
      {"part onto the screen off block sides", true, false, false, {21, 203, 1021, 314}, {70, 9, 1070, 120}},
      {"onto the screen cut by the window", true, true, false, {-50, 700, 150, 850}, {880, 0, 1080, 150}},
      {"BltFast of part into a surface", false, false, true, {5, 3, 0, 0}, {3, 1, kW - 1, kH - 1}},
  };
  // Drawn over the fill before the copy: patches on a block, across blocks, across the
  // 64th column of blocks and on the cut corner block, and a fill of part.
  const PlatRect patches[] = {{16, 16, 32, 32}, {40, 5, 70, 25}, {1010, 60, 1030, 100}, {1080, 140, kW, kH}};
  // A part fill in a different value, drawn over the pending fill.
  const PlatRect part{500, 100, 600, 120};
  // The same window, partly off the desktop, as in the clipper tests.
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  // The pending blocks' bits and count, through the device's view of the surface.
  const auto pendingOf = [](PlatDDSurface s) {
    PlatDDSurfaceMemory m{};
    EXPECT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
    // An empty map when nothing is pending.
    std::vector<uint64_t> bits = m.pending ? m.pending->bits : std::vector<uint64_t>{};
    // The count is appended after the bits.
    bits.push_back(m.pending ? uint64_t(m.pending->count) : 0);
    return bits;
  };
  for (const auto& d : desktops) {
    PlatDisplayHeadlessSetDesktop(d.desktop, 0);
    for (const Copy& c : copies) {
      SCOPED_TRACE(testing::Message() << d.name << ", " << c.name);
      std::vector<uint32_t> copied[2], source[2];
      // Run 0 uses the row loops; run 1 the general copy, which settles its source first.
      for (int general = 0; general < 2; general++) {
        // Selects the copy path for this run.
        PlatDDrawFakeGeneralCopies(general);
        // The desktop's format, like dst, so no conversion comes in.
        PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, kW, kH);
        PlatDDSurface patch = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 30, 40);
        PlatDDSurface dst = c.primary ? MakePrimary() : Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 1100, 160);
        ASSERT_TRUE(back && patch && dst);
        // Stale memory under the fill, which the copy must never show.
        std::vector<uint32_t> values(size_t(kW) * kH);
        // Stale values that differ from the fill; they must never reach the destination.
        for (size_t i = 0; i < values.size(); i++) values[i] = uint32_t(i * 0x10101u + 7) & d.mask;
        SetPixels(back, values);
        values.assign(30 * 40, 0);
        for (size_t i = 0; i < values.size(); i++) values[i] = uint32_t(i * 0x3F1Du + 0x80) & d.mask;
        SetPixels(patch, values);
        // The destination's background fill, 0x5A masked.
        PlatDDBltFx fx{sizeof fx, 0x5A & d.mask, 0};
        ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        fx.fillColor = 0xC3A5E1 & d.mask;
        // The whole fill that leaves every block of back pending.
        ASSERT_EQ(PlatDDSurfaceBlt(back, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        for (const PlatRect& r : patches) {
          const PlatRect of{0, 0, r.right - r.left, r.bottom - r.top};
          // Copies a patch-sized piece of patch to each spot. Each piece fits 30 x 40.
          ASSERT_EQ(PlatDDSurfaceBltFast(back, r.left, r.top, patch, &of, 0), PLAT_DD_OK);
        }
        fx.fillColor = 0x2B & d.mask;
        // The part fill settles or covers the blocks it meets.
        ASSERT_EQ(PlatDDSurfaceBlt(back, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        PlatDDClipper clipper = 0;
        if (c.clipped) {
          ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
          ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
          ASSERT_EQ(PlatDDSurfaceSetClipper(dst, clipper), PLAT_DD_OK);
        }
        // The pending state before the copy.
        const std::vector<uint64_t> pending = pendingOf(back);
        // Some blocks are still pending.
        ASSERT_GT(pending.back(), 0u);
        // Not all 690 are still pending: the patches took some.
        ASSERT_LT(pending.back(), 69u * 10u);
        if (c.fast) {
          ASSERT_EQ(PlatDDSurfaceBltFast(dst, c.to.left, c.to.top, back, &c.from, 0), PLAT_DD_OK);
        } else {
          ASSERT_EQ(PlatDDSurfaceBlt(dst, &c.to, back, &c.from, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
        }
        // Only the row-loop run must leave the source's pending map as it was; the general copy
        // settles its source first.
        if (!general) {
          EXPECT_EQ(pendingOf(back), pending);
        }
        copied[general] = Pixels(dst);
        // Read as it stands; pending blocks must read as the fill in both runs.
        source[general] = Pixels(back);
        if (clipper) PlatDDClipperRelease(clipper);
        PlatDDSurfaceRelease(dst);
        PlatDDSurfaceRelease(patch);
        PlatDDSurfaceRelease(back);
      }
      PlatDDrawFakeGeneralCopies(0);
      // Both paths put the same pixels on the destination.
      EXPECT_TRUE(copied[0] == copied[1]);
      // The source reads back the same either way.
      EXPECT_TRUE(source[0] == source[1]);
      // The fill's value reached the destination, so the copy took some pending blocks.
      EXPECT_NE(std::count(copied[0].begin(), copied[0].end(), 0xC3A5E1 & d.mask), 0);
    }
  }
}

// The block map of a pending fill against a model of a flag a block, on random rectangles
// (on block sides, on the surface's, anywhere, partly or wholly off it, cells of a few
// blocks about the ends of the words of a row of bits) over surfaces of more than 64
// columns of blocks whose sides are no whole number of blocks: each of the settle, the cell
// copy's take and an opaque draw's cover leaves the flags, the count, the pixels written and
// the blocks handed back as the model does.
TEST_F(DDrawTest, ThePendingBlocksGoAsAFlagABlockWould) {
  // A flag-per-block model runs beside the real pending map over 400 random steps per size. Each
  // step settles, takes or covers a rectangle, and the map's bits, count and pixels, plus the
  // blocks a cover hands back, must match the model.
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  const PlatDDPixelFormat format = kFormats[0].format;
  constexpr uint16_t kStale = 0x5A5A;
  // 1125 x 57 (71 x 4 blocks, both sides cut), 2080 x 40 (130 x 3, the last row cut) and 77 x 16
  // (5 x 1).
  for (const auto& size : {std::pair{16 * 70 + 5, 16 * 3 + 9}, std::pair{16 * 130, 40}, std::pair{77, 16}}) {
    const int32_t width = size.first, height = size.second;
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    // Blocks round up, so a cut block at the right or bottom counts.
    const int32_t columns = (width + k - 1) / k, rows = (height + k - 1) / k;
    // 3DDEVICE, so the surface hands out its target memory with a pending map.
    PlatDDSurface s =
        Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE | PLAT_DDSCAPS_SYSTEMMEMORY, width, height, &format);
    // Seeded by size, so each size repeats.
    std::mt19937 random(uint32_t(width * 31 + height));
    auto pick = [&random](int32_t n) { return int32_t(random() % uint32_t(n)); };
    // A side: on a block's, on the surface's, or anywhere near it.
    auto side = [&](int32_t length) {
      switch (pick(4)) {
        // A block side, up to one block past the surface's end.
        case 0: return pick(length / k + 2) * k;
        // The surface's own side: 0 or length.
        case 1: return pick(2) ? 0 : length;
        // Any value from 20 before the surface to 20 past it.
        default: return pick(length + 40) - 20;
      }
    };
    // One flag per block, row-major over columns × rows.
    std::vector<uint8_t> pending;  // the model: a flag a block
    std::vector<uint16_t> pixels;  // and the memory
    uint16_t value = 0;
    PlatDDSurfaceMemory m{};
    // A whole fill of a new value over stale memory: every block pending, nothing written.
    auto fill = [&] {
      // Stale memory under the fill. Pending blocks must not be written until settled.
      SetPixels(s, std::vector<uint32_t>(size_t(width) * height, kStale));
      // The low 16 bits of a random number.
      value = uint16_t(random());
      PlatDDBltFx fx{sizeof fx, value, 0};
      ASSERT_EQ(PlatDDSurfaceBlt(s, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      // m is refreshed after each fill, because the step code below reads m.pending.
      ASSERT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
      // Every block is pending right after a whole fill.
      ASSERT_TRUE(m.pending && m.pending->count == columns * rows);
      // The model: all blocks pending, memory still stale.
      pending.assign(size_t(columns) * size_t(rows), 1);
      pixels.assign(size_t(width) * height, kStale);
    };
    auto block = [&](int32_t c, int32_t row) {
      // The block at column c and row row, cut at the surface's right and bottom.
      return PlatRect{c * k, row * k, std::min((c + 1) * k, width), std::min((row + 1) * k, height)};
    };
    // What settling one block does to the modelled memory.
    auto write = [&](int32_t c, int32_t row) {
      const PlatRect b = block(c, row);
      for (int32_t y = b.top; y < b.bottom; y++)
        for (int32_t x = b.left; x < b.right; x++) pixels[size_t(y) * width + size_t(x)] = value;
    };
    // Checks the bits (c / 64 within the row's words, c % 64 the bit), the count, and every pixel.
    auto check = [&] {
      int32_t count = 0;
      for (int32_t row = 0; row < rows; row++)
        for (int32_t c = 0; c < columns; c++) {
          const bool want = pending[size_t(row) * size_t(columns) + size_t(c)] != 0;
          count += want;
          // An empty bit vector means none are pending.
          const bool got = !m.pending->bits.empty() &&
                           (m.pending->bits[size_t(row) * size_t(m.pending->words) + size_t(c / 64)] >> (c % 64) & 1);
          ASSERT_EQ(got, want) << "block " << c << ", " << row;
        }
      // The count must equal the flags set.
      ASSERT_EQ(m.pending->count, count);
      for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
          uint16_t got;
          std::memcpy(&got, m.bits + size_t(y) * size_t(m.pitch) + size_t(x) * 2, 2);
          ASSERT_EQ(got, pixels[size_t(y) * width + size_t(x)]) << "pixel " << x << ", " << y;
        }
    };
    // Starts from a fresh whole fill.
    ASSERT_NO_FATAL_FAILURE(fill());
    for (int step = 0; step < 400; step++) {
      // About one step in 16 starts over with a new fill.
      if (pick(16) == 0) {
        ASSERT_NO_FATAL_FAILURE(fill());
      }
      // Four sides picked on their own.
      int32_t l = side(width), t = side(height), r = side(width), b = side(height);
      // Orders the sides, so left ≤ right and top ≤ bottom.
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      // r becomes l, l + 1 or l + 2: an empty or one- or two-pixel-wide rectangle.
      if (pick(8) == 0) r = l + pick(3);  // narrow or empty
      // 0 settles, 1 takes, 2 covers.
      const int what = pick(3);
      // Often a cell of a few blocks each way, about the ends of the words of a row of bits
      // as often as not: settled, it leaves a hole among the blocks pending; taken, it finds
      // them all pending more often than a large rectangle does. Else mostly on block sides
      // for a cell's copy, which takes its blocks only then.
      if (what < 2 && pick(2)) {
        // A multiple of 64 columns: the end of a word of bits.
        const int32_t end = 64 * pick(columns / 64 + 1);  // of a word
        // As often as not, a column within 2 of a word's end, clamped into the columns; otherwise
        // any column.
        l = (pick(2) ? std::clamp(end - 2 + pick(5), 0, columns - 1) : pick(columns)) * k;
        t = pick(rows) * k;
        // 1 to 3 blocks each way, cut at the surface's sides.
        r = std::min(l + (1 + pick(3)) * k, width), b = std::min(t + (1 + pick(3)) * k, height);
      } else if (what == 1 && pick(4)) {
        // Snaps to block sides. Left and top round down; right and bottom go to the next side
        // above, so r = 32 becomes 48.
        l = l / k * k, t = t / k * k, r = std::min(r / k * k + k, width), b = std::min(b / k * k + k, height);
      }
      // The rectangle as the calls get it, which may run off the surface.
      const PlatRect rect{l, t, r, b};
      SCOPED_TRACE(testing::Message() << "step " << step << ": " << l << "," << t << " to " << r << "," << b);
      // The blocks rect meets and those lying wholly inside it, cut at the surface's sides.
      std::vector<std::pair<int32_t, int32_t>> met, inside;
      for (int32_t row = 0; row < rows; row++)
        for (int32_t c = 0; c < columns; c++) {
          const PlatRect bl = block(c, row);
          // A block is met when the overlap is positive both ways; touching edges do not count.
          if (std::max(bl.left, l) < std::min(bl.right, r) && std::max(bl.top, t) < std::min(bl.bottom, b))
            met.push_back({c, row});
          // Wholly inside, with the block's cut sides used.
          if (bl.left >= l && bl.right <= r && bl.top >= t && bl.bottom <= b) inside.push_back({c, row});
        }
      // The model's flag for a block.
      auto flag = [&](std::pair<int32_t, int32_t> at) -> uint8_t& {
        return pending[size_t(at.second) * size_t(columns) + size_t(at.first)];
      };
      // Settling writes a pending block's pixels and clears its flag; blocks not pending are
      // skipped.
      auto settle = [&](const std::vector<std::pair<int32_t, int32_t>>& blocks) {
        for (auto at : blocks)
          if (flag(at)) flag(at) = 0, write(at.first, at.second);
      };
      // Settle writes every pending block the rectangle meets.
      if (what == 0) {
        // The call under test.
        PlatDDSettleBlocks(*m.pending, m.bits, m.pitch, rect);
        settle(met);
      } else if (what == 1) {
        // The take holds only for a nonempty rectangle on the surface whose every met block lies
        // wholly inside it.
        bool all = !met.empty() && l >= 0 && t >= 0 && r <= width && b <= height && met.size() == inside.size();
        for (auto at : met) all = all && flag(at);
        // A map with no pending blocks never takes.
        if (m.pending->count == 0) all = false;
        // The take succeeds exactly when the model says it should.
        EXPECT_EQ(PlatDDTakeBlocks(*m.pending, m.bits, m.pitch, rect), all);
        if (all) {
          // Taken blocks are cleared without writing memory.
          for (auto at : met) flag(at) = 0;
        } else {
          // A failed take settles the met blocks, as the model's settle does.
          settle(met);
        }
      } else {
        std::vector<PlatRect> dropped;
        // Covers the rectangle and reports the blocks it dropped.
        PlatDDCoverBlocks(*m.pending, m.bits, m.pitch, rect, &dropped);
        // The blocks handed back: runs along a block row, in order, each as long as it can be.
        std::vector<uint8_t> handed(pending.size(), 0);
        for (size_t i = 0; i < dropped.size(); i++) {
          const PlatRect& d = dropped[i];
          // Each run starts on a block side, is nonempty, and is one block row tall (cut at the
          // surface's bottom). Only its right side may be cut.
          ASSERT_TRUE(d.left % k == 0 && d.top % k == 0 && d.left < d.right && d.bottom == std::min(d.top + k, height));
          if (i > 0) {
            const PlatRect& e = dropped[i - 1];
            // Runs go in row order, left to right, with a gap between runs on the same row, so
            // neighbouring blocks must have been merged.
            ASSERT_TRUE(e.top < d.top || (e.top == d.top && e.right < d.left)) << "run " << i;
          }
          // Marks each block a run spans.
          for (int32_t c = d.left / k; c * k < d.right; c++)
            handed[size_t(d.top / k) * size_t(columns) + size_t(c)] = 1;
        }
        // The expected hand-back: the blocks wholly inside that were pending.
        std::vector<uint8_t> want(pending.size(), 0);
        // Their flags are cleared without writing, since the draw covers them.
        for (auto at : inside)
          if (flag(at)) flag(at) = 0, want[size_t(at.second) * size_t(columns) + size_t(at.first)] = 1;
        // Exactly the pending blocks inside, no more.
        EXPECT_EQ(handed, want);
        // Met blocks only partly covered are settled; the inside ones were cleared just before.
        settle(met);
      }
      // Checks after every step, so a mismatch shows at the step that caused it.
      ASSERT_NO_FATAL_FAILURE(check());
    }
    PlatDDSurfaceRelease(s);
  }
}
