// The display and its surfaces on SDL, each case in a child process of its own (the back
// end is chosen once per process): under the dummy video driver the upload reaches the
// window; under Xvfb the X screen, read back from its frame-buffer file, shows
// exactly what was blitted, in a window and scaled in full screen, and what a window's
// device context drew.
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surfacememory.h"
#include "platform/display/backend.h"
#include "platform/display/display.h"
#include "platform/gdi/fake/gdifake.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/window/sdl/sdlwindow.h"
#include "platform/window/window.h"
#include "support/childrun.h"
#include "support/xwd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

PlatLResult Proc(PlatWnd w, uint32_t m, PlatWParam wp, PlatLParam lp) { return PlatDefWindowProc(w, m, wp, lp); }

PlatWnd OpenWindow(int32_t x, int32_t y, int32_t w, int32_t h, bool fullScreen) {
  if (PlatWindowSelectBackend("sdl") != 0) return 0;
  PlatSetClassLockDirectory(nullptr);
  // Once per process: a case may open several windows one after another.
  static const bool registered = [] {
    PlatWndClass wc{0, Proc, PLAT_CURSOR_ARROW, "DisplayTest"};
    return PlatRegisterClass(&wc) != 0;
  }();
  if (!registered) return 0;
  PlatWnd window = PlatCreateWindow(0, "DisplayTest", "display", PLAT_WS_POPUP, x, y, w, h);
  if (!window) return 0;
  if (fullScreen) PlatSetWindowFullScreen(window, 1);
  PlatShowWindow(window, PLAT_SW_SHOW);
  return window;
}

void Pump() {
  PlatMsg m;
  while (PlatPeekMessage(&m, 0, 0, 0, PLAT_PM_REMOVE)) PlatDispatchMessage(&m);
}

// Draws until the screen shows what it should (the window may be mapped late), reading
// the screen from the frame-buffer file when there is one; true when it matched.
template <typename Draw, typename Check>
bool DrawUntilShown(Draw draw, Check check) {
  const char* dir = std::getenv("KR_FBDIR");
  for (int attempt = 0; attempt < 60; attempt++) {
    draw();
    Pump();
    if (!dir) return true;
    usleep(50000);
    XwdImage screen;
    if (ReadXwd(std::string(dir) + "/Xvfb_screen0", &screen) && check(screen)) return true;
  }
  return false;
}

uint32_t Pattern(int32_t x, int32_t y) { return uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t((x + y) & 0xFF); }

// The screen shows the pattern at the test window's client area, (100, 80) to (300, 230).
bool PatternAtTheClientArea(const XwdImage& screen) {
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++)
      if (screen.At(100 + x, 80 + y) != Pattern(x, y)) return false;
  return true;
}

// A window at (100, 80) of 200 x 150: a pattern blitted onto the primary at its client
// rectangle reaches the window and, on a real screen, the same pixels of the screen; then
// another blitted onto its top rows shows there, above the rows of the first.
void PatternInAWindow() {
  const PlatWnd window = OpenWindow(100, 80, 200, 150, false);
  ASSERT_NE(window, 0u);
  PlatDDraw dd = 0;
  ASSERT_EQ(PlatDDrawCreate(&dd), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  PlatDisplayMode desktop;
  PlatDisplayGetDesktopMode(&desktop);
  ASSERT_EQ(desktop.depth, 32);
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS;
  d.caps = PLAT_DDSCAPS_PRIMARYSURFACE;
  PlatDDSurface primary = 0, back = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &primary), PLAT_DD_OK);
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT;
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN;
  d.width = 200;
  d.height = 150;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &back), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = Pattern(x, y);
  ASSERT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DD_OK);
  PlatDDClipper clipper = 0;
  ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);

  const uint32_t uploads = PlatDisplayUploadCount();
  const PlatRect client{100, 80, 300, 230};
  const bool shown = DrawUntilShown(
      [&] { ASSERT_EQ(PlatDDSurfaceBlt(primary, &client, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK); },
      PatternAtTheClientArea);
  EXPECT_TRUE(shown);
  EXPECT_GT(PlatDisplayUploadCount(), uploads);
  EXPECT_EQ(PlatDisplayReadRgb(100 + 13, 80 + 17), Pattern(13, 17));

  // A blit onto the top rows only: they show the new picture, the rows below the old one.
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = ~Pattern(x, y) & 0xFFFFFF;
  ASSERT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DD_OK);
  const PlatRect top{100, 80, 300, 140}, topOfBack{0, 0, 200, 60};
  const bool partly = DrawUntilShown(
      [&] { ASSERT_EQ(PlatDDSurfaceBlt(primary, &top, back, &topOfBack, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK); },
      [](const XwdImage& screen) {
        for (int32_t y = 0; y < 150; y++)
          for (int32_t x = 0; x < 200; x++)
            if (screen.At(100 + x, 80 + y) != (y < 60 ? ~Pattern(x, y) & 0xFFFFFF : Pattern(x, y))) return false;
        return true;
      });
  EXPECT_TRUE(partly);
  PlatDDrawRelease(dd);
  PlatDestroyWindow(window);
}

// Full screen at 640 x 480 x 16: blocks of colour on the primary fill the screen scaled by
// nearest, at its whole height and centred between black bars above and below where the
// screen is relatively taller (1280 x 1024: 1280 x 960 from row 32); each block's centre
// is compared within what 5:6:5 loses.
void BlocksInFullScreen() {
  const PlatWnd window = OpenWindow(0, 0, 640, 480, true);
  ASSERT_NE(window, 0u);
  PlatDDraw dd = 0;
  ASSERT_EQ(PlatDDrawCreate(&dd), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 60), PLAT_DD_OK);
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS;
  d.caps = PLAT_DDSCAPS_PRIMARYSURFACE;
  PlatDDSurface primary = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &primary), PLAT_DD_OK);
  auto block = [](int bx, int by) { return uint32_t((bx * 4 + 3) << 11 | (by * 10 + 5) << 5 | ((bx + by) * 2 + 1)); };
  const bool shown = DrawUntilShown(
      [&] {
        for (int by = 0; by < 6; by++)
          for (int bx = 0; bx < 8; bx++) {
            const PlatRect r{bx * 80, by * 80, bx * 80 + 80, by * 80 + 80};
            PlatDDBltFx fx{sizeof fx, block(bx, by), 0};
            ASSERT_EQ(PlatDDSurfaceBlt(primary, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
          }
      },
      [&](const XwdImage& screen) {
        const bool tall = screen.width == 1280 && screen.height == 1024;
        if (!tall && (screen.width != 1024 || screen.height != 768)) return false;
        const int top = tall ? 32 : 0, height = tall ? 960 : 768;
        for (int y : {0, top - 1, top + height, screen.height - 1})
          for (int x = 0; tall && x < screen.width; x++)
            if (screen.At(x, y) != 0) return false;
        for (int by = 0; by < 6; by++)
          for (int bx = 0; bx < 8; bx++) {
            const uint32_t got = screen.At((bx * 80 + 40) * screen.width / 640, top + (by * 80 + 40) * height / 480);
            const uint32_t v = block(bx, by);
            const int want[3] = {int(v >> 11) << 3, int((v >> 5) & 63) << 2, int(v & 31) << 3};
            const int have[3] = {int(got >> 16), int((got >> 8) & 0xFF), int(got & 0xFF)};
            for (int c = 0; c < 3; c++)
              if (have[c] < want[c] || have[c] > want[c] + (c == 1 ? 3 : 7)) return false;
          }
        return true;
      });
  EXPECT_TRUE(shown);
  PlatDDrawRelease(dd);
  PlatDestroyWindow(window);
}

void ExpectChildPassed(const ChildRun& run) {
  EXPECT_TRUE(run.ran) << run.log;
  EXPECT_EQ(run.status, 0) << run.log;
}

}  // namespace

TEST(DisplaySdl, ABlitOntoThePrimaryReachesTheWindowUnderTheDummyDriver) {
  if (InTestChild()) return PatternInAWindow();
  ExpectChildPassed(RunTestInChild("DisplaySdl.ABlitOntoThePrimaryReachesTheWindowUnderTheDummyDriver", "",
                                   "KR_PLATFORM=sdl SDL_VIDEODRIVER=dummy"));
}

namespace {

// Runs the test in a child under Xvfb (on a screen of the size and depth given), which
// keeps its screen in a file the child reads, and expects it to pass; skipped without an X
// server.
void ExpectPassedUnderXvfb(const std::string& test, const std::string& env = "",
                           const std::string& screen = "1024x768x24") {
  char dir[] = "/tmp/kr_fb_XXXXXX";
  if (!mkdtemp(dir)) GTEST_SKIP() << "no folder for the screen";
  const ChildRun run = RunTestOnVirtualDisplay(test, std::string("-fbdir ") + dir,
                                               std::string("KR_PLATFORM=sdl KR_FBDIR=") + dir + " " + env, screen);
  std::remove((std::string(dir) + "/Xvfb_screen0").c_str());
  rmdir(dir);
  if (!run.available || !run.ran) GTEST_SKIP() << "no X server could start";
  ExpectChildPassed(run);
}

}  // namespace

TEST(DisplaySdl, TheXScreenShowsThePatternInTheWindowsClientArea) {
  if (InTestChild()) return PatternInAWindow();
  ExpectPassedUnderXvfb("DisplaySdl.TheXScreenShowsThePatternInTheWindowsClientArea");
}

// SDL's software renderer takes the store into the window's framebuffer without its
// texture: the screen shows the same pixels.
TEST(DisplaySdl, TheSoftwareRenderersFramebufferShowsTheSamePixels) {
  if (InTestChild()) return PatternInAWindow();
  ExpectPassedUnderXvfb("DisplaySdl.TheSoftwareRenderersFramebufferShowsTheSamePixels", "SDL_RENDER_DRIVER=software");
}

// SDL's OpenGL renderer (the first choice, which the window layer keeps only where the
// graphics driver rasterises) takes the store through a streaming texture: asked for by
// name, it shows the same pixels, in a window and between the bars of a full screen. A
// run that names a renderer of its own (the ThreadSanitizer one) keeps it.
std::string OpenGlUnlessNamed() { return std::getenv("SDL_RENDER_DRIVER") ? "" : "SDL_RENDER_DRIVER=opengl"; }

TEST(DisplaySdl, TheOpenGlRenderersTextureShowsTheSamePixels) {
  if (InTestChild()) return PatternInAWindow();
  ExpectPassedUnderXvfb("DisplaySdl.TheOpenGlRenderersTextureShowsTheSamePixels", OpenGlUnlessNamed());
}

TEST(DisplaySdl, TheOpenGlRenderersTextureShowsAFullScreenBetweenBlackBars) {
  if (InTestChild()) return BlocksInFullScreen();
  ExpectPassedUnderXvfb("DisplaySdl.TheOpenGlRenderersTextureShowsAFullScreenBetweenBlackBars", OpenGlUnlessNamed(),
                        "1280x1024x24");
}

TEST(DisplaySdl, AFullScreenStoreFillsTheXScreenScaled) {
  if (InTestChild()) return BlocksInFullScreen();
  ExpectPassedUnderXvfb("DisplaySdl.AFullScreenStoreFillsTheXScreenScaled");
}

TEST(DisplaySdl, AFullScreenStoreOnARelativelyTallerScreenShowsBetweenBlackBars) {
  if (InTestChild()) return BlocksInFullScreen();
  ExpectPassedUnderXvfb("DisplaySdl.AFullScreenStoreOnARelativelyTallerScreenShowsBetweenBlackBars", "",
                        "1280x1024x24");
}

namespace {

// The same window: a bottom-up 24-bit DIB drawn on its device context shows at the client
// area, exactly.
void DibOnTheWindowDC() {
  const PlatWnd window = OpenWindow(100, 80, 200, 150, false);
  ASSERT_NE(window, 0u);
  const PlatDC dc = PlatGdiGetDC(window);
  ASSERT_NE(dc, 0u);
  PlatBitmapInfo info{};
  info.header = {40, 200, 150, 1, 24, PLAT_BI_RGB, 0, 0, 0, 0, 0};
  const size_t stride = 600;
  std::vector<uint8_t> bits(stride * 150);
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++) {
      uint8_t* p = bits.data() + size_t(149 - y) * stride + size_t(x) * 3;
      const uint32_t v = Pattern(x, y);
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
    }
  const bool shown = DrawUntilShown(
      [&] {
        ASSERT_EQ(PlatGdiSetDIBitsToDevice(dc, 0, 0, 200, 150, 0, 0, 0, 150, bits.data(), bits.size(), &info, 0), 150);
      },
      PatternAtTheClientArea);
  EXPECT_TRUE(shown);
  EXPECT_EQ(PlatDisplayReadRgb(100 + 13, 80 + 17), Pattern(13, 17));
  PlatGdiReleaseDC(window, dc);
  PlatDestroyWindow(window);
}

}  // namespace

TEST(DisplaySdl, ADibOnTheWindowsDeviceContextShowsOnTheXScreen) {
  if (InTestChild()) return DibOnTheWindowDC();
  ExpectPassedUnderXvfb("DisplaySdl.ADibOnTheWindowsDeviceContextShowsOnTheXScreen");
}

namespace {

// A present that covers the window's whole client area goes into the window alone, and the
// store owes those pixels until something needs them: whatever reads or partly writes the
// primary afterwards must find the presented picture, however the surface it came from
// changed since. Each case presents picture A onto the client area (100, 80) to
// (300, 230), makes sure the store did not take it at once (else the case would prove
// nothing), draws the next frame B into the back surface, then does its step and reads
// the client rectangle as the store holds it; every pixel must be what the case expects.
struct Presented {
  PlatWnd window = 0;
  PlatDDraw dd = 0;
  PlatDDSurface primary = 0, back = 0;
};

uint32_t PictureA(int32_t x, int32_t y) { return Pattern(x, y); }
uint32_t PictureB(int32_t x, int32_t y) { return ~Pattern(x, y) & 0xFFFFFF; }

constexpr PlatRect kClient{100, 80, 300, 230};

void DrawBack(PlatDDSurface back, uint32_t (*picture)(int32_t, int32_t)) {
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = picture(x, y);
  ASSERT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DD_OK);
}

// Rows of a 200 x 150 rectangle read through a locked surface.
std::vector<uint32_t> ReadLocked(PlatDDSurface surface, int32_t left, int32_t top) {
  std::vector<uint32_t> out;
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  if (PlatDDSurfaceLock(surface, nullptr, &d, PLAT_DDLOCK_WAIT | PLAT_DDLOCK_READONLY) != PLAT_DD_OK) return out;
  for (int32_t y = 0; y < 150; y++)
    for (int32_t x = 0; x < 200; x++)
      out.push_back(
          reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(d.surface) + (top + y) * d.pitch)[left + x] &
          0xFFFFFF);
  PlatDDSurfaceUnlock(surface, nullptr);
  return out;
}

std::vector<uint32_t> ReadStore(const PlatRect& r = kClient) {
  std::vector<uint32_t> out(size_t(r.right - r.left) * size_t(r.bottom - r.top));
  if (PlatDisplayReadRect(r, out.data()) != 0) out.clear();
  return out;
}

// The store's own memory at screen pixel (x, y), unsettled, without its byte of alpha: a
// present that went straight into the window has not written it.
uint32_t StoreAsIs(int32_t x, int32_t y) {
  PlatDisplayStoreInfo info;
  PlatDisplayGetStoreInfo(&info);
  uint32_t raw;
  std::memcpy(&raw, PlatDisplayStoreMemoryAsIs()->bytes.data() + size_t(y) * size_t(info.pitch) + size_t(x) * 4, 4);
  return raw & 0xFFFFFF;
}

void PresentA(Presented* p) {
  p->window = OpenWindow(100, 80, 200, 150, false);
  ASSERT_NE(p->window, 0u);
  ASSERT_EQ(PlatDDrawCreate(&p->dd), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(p->dd, p->window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS;
  d.caps = PLAT_DDSCAPS_PRIMARYSURFACE;
  ASSERT_EQ(PlatDDrawCreateSurface(p->dd, &d, &p->primary), PLAT_DD_OK);
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT;
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN;
  d.width = 200;
  d.height = 150;
  ASSERT_EQ(PlatDDrawCreateSurface(p->dd, &d, &p->back), PLAT_DD_OK);
  PlatDDClipper clipper = 0;
  ASSERT_EQ(PlatDDrawCreateClipper(p->dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, p->window), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetClipper(p->primary, clipper), PLAT_DD_OK);
  Pump();
  // Black where an earlier case left its picture.
  PlatDisplayFillRgb(kClient, 0);
  DrawBack(p->back, PictureA);
  const uint32_t uploads = PlatDisplayUploadCount();
  ASSERT_EQ(PlatDDSurfaceBlt(p->primary, &kClient, p->back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
  ASSERT_GT(PlatDisplayUploadCount(), uploads);
  ASSERT_NE(StoreAsIs(100 + 13, 80 + 17), PictureA(13, 17)) << "the present went through the store";
  DrawBack(p->back, PictureB);
}

struct LazyCase {
  const char* name;
  // Does the case's step and reads the client rectangle (or where it was).
  std::function<std::vector<uint32_t>(Presented&)> read;
  std::function<uint32_t(int32_t x, int32_t y)> expect;
};

std::vector<uint32_t> GdiCopyOfTheWindow(PlatWnd window) {
  std::vector<uint32_t> out;
  const PlatDC dc = PlatGdiGetDC(window);
  const PlatDC memory = PlatGdiCreateCompatibleDC(dc);
  PlatBitmapInfo info{};
  info.header = {40, 200, -150, 1, 32, PLAT_BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const PlatGdiObj section = PlatGdiCreateDIBSection(memory, &info, PLAT_DIB_RGB_COLORS, &bits);
  const PlatGdiObj old = PlatGdiSelectObject(memory, section);
  if (bits && PlatGdiBitBlt(memory, 0, 0, 200, 150, dc, 0, 0, PLAT_SRCCOPY))
    for (size_t i = 0; i < 200 * 150; i++) out.push_back(static_cast<const uint32_t*>(bits)[i] & 0xFFFFFF);
  PlatGdiSelectObject(memory, old);
  PlatGdiDeleteObject(section);
  PlatGdiDeleteDC(memory);
  PlatGdiReleaseDC(window, dc);
  return out;
}

const LazyCase kLazyCases[] = {
    {"read as rgb", [](Presented&) { return ReadStore(); }, PictureA},
    {"pixel by pixel",
     [](Presented&) {
       std::vector<uint32_t> out;
       for (int32_t y = kClient.top; y < kClient.bottom; y++)
         for (int32_t x = kClient.left; x < kClient.right; x++) out.push_back(PlatDisplayReadRgb(x, y));
       return out;
     },
     PictureA},
    {"the primary locked", [](Presented& p) { return ReadLocked(p.primary, kClient.left, kClient.top); }, PictureA},
    {"blitted from the primary",
     [](Presented& p) {
       PlatDDSurfaceDesc d{};
       d.size = sizeof d;
       d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT;
       d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN;
       d.width = 200;
       d.height = 150;
       PlatDDSurface copy = 0;
       if (PlatDDrawCreateSurface(p.dd, &d, &copy) != PLAT_DD_OK) return std::vector<uint32_t>{};
       if (PlatDDSurfaceBlt(copy, nullptr, p.primary, &kClient, PLAT_DDBLT_WAIT, nullptr) != PLAT_DD_OK)
         return std::vector<uint32_t>{};
       return ReadLocked(copy, 0, 0);
     },
     PictureA},
    {"copied from the window's device context", [](Presented& p) { return GdiCopyOfTheWindow(p.window); }, PictureA},
    {"the window moved away",
     [](Presented& p) {
       PlatMoveWindow(p.window, 400, 300, 200, 150, 1);
       Pump();
       return ReadStore();
     },
     PictureA},
    {"the window made larger",
     [](Presented& p) {
       PlatMoveWindow(p.window, 100, 80, 320, 240, 1);
       Pump();
       return ReadStore();
     },
     PictureA},
    // SDL makes the framebuffer again as it hears of the new size, before the window layer
    // does: what the window held is taken back from the old one first.
    {"the window sized by the window manager",
     [](Presented& p) {
       PlatSdlResizeAsWindowManager(p.window, 400, 300);
       Pump();
       return ReadStore();
     },
     PictureA},
    {"the window destroyed",
     [](Presented& p) {
       PlatDestroyWindow(p.window);
       p.window = 0;
       return ReadStore();
     },
     PictureA},
    {"the top rows blitted again",
     [](Presented& p) {
       const PlatRect top{100, 80, 300, 140}, topOfBack{0, 0, 200, 60};
       PlatDDSurfaceBlt(p.primary, &top, p.back, &topOfBack, PLAT_DDBLT_WAIT, nullptr);
       return ReadStore();
     },
     [](int32_t x, int32_t y) { return y < 60 ? PictureB(x, y) : PictureA(x, y); }},
    {"a part filled",
     [](Presented& p) {
       const PlatRect part{150, 100, 170, 130};
       PlatDDBltFx fx{sizeof fx, 0x123456, 0};
       PlatDDSurfaceBlt(p.primary, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx);
       return ReadStore();
     },
     [](int32_t x, int32_t y) { return x >= 50 && x < 70 && y >= 20 && y < 50 ? 0x123456u : PictureA(x, y); }},
    {"the whole area blitted keyed",
     [](Presented& p) {
       const PlatDDColorKey key{0, 0x7FFFFF};
       PlatDDSurfaceSetColorKey(p.back, PLAT_DDCKEY_SRCBLT, &key);
       PlatDDSurfaceBlt(p.primary, &kClient, p.back, nullptr, PLAT_DDBLT_WAIT | PLAT_DDBLT_KEYSRC, nullptr);
       return ReadStore();
     },
     [](int32_t x, int32_t y) { return PictureB(x, y) <= 0x7FFFFF ? PictureA(x, y) : PictureB(x, y); }},
    {"the next frame presented whole",
     [](Presented& p) {
       PlatDDSurfaceBlt(p.primary, &kClient, p.back, nullptr, PLAT_DDBLT_WAIT, nullptr);
       DrawBack(p.back, PictureA);
       return ReadStore();
     },
     PictureB},
    {"a dib drawn on part of the window",
     [](Presented& p) {
       const PlatDC dc = PlatGdiGetDC(p.window);
       PlatBitmapInfo info{};
       info.header = {40, 10, -10, 1, 32, PLAT_BI_RGB, 0, 0, 0, 0, 0};
       const std::vector<uint32_t> bits(100, 0x00ABCDEF);
       PlatGdiSetDIBitsToDevice(dc, 5, 5, 10, 10, 0, 0, 0, 10, bits.data(), bits.size() * 4, &info, 0);
       PlatGdiReleaseDC(p.window, dc);
       return ReadStore();
     },
     [](int32_t x, int32_t y) { return x >= 5 && x < 15 && y >= 5 && y < 15 ? 0xABCDEFu : PictureA(x, y); }},
};

void LazyStoreCases() {
  for (const LazyCase& c : kLazyCases) {
    SCOPED_TRACE(c.name);
    Presented p;
    PresentA(&p);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<uint32_t> got = c.read(p);
    ASSERT_EQ(got.size(), size_t(200 * 150));
    int wrong = 0;
    for (int32_t y = 0; y < 150; y++)
      for (int32_t x = 0; x < 200; x++)
        if (got[size_t(y) * 200 + size_t(x)] != c.expect(x, y) && wrong++ < 3)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << got[size_t(y) * 200 + size_t(x)] << " for "
                        << c.expect(x, y);
    EXPECT_EQ(wrong, 0);
    PlatDDrawRelease(p.dd);
    if (p.window) PlatDestroyWindow(p.window);
    Pump();
  }
}

}  // namespace

TEST(DisplaySdl, WhatAWindowAloneWasGivenIsWhatThePrimaryGivesBack) {
  if (InTestChild()) return LazyStoreCases();
  ExpectChildPassed(RunTestInChild("DisplaySdl.WhatAWindowAloneWasGivenIsWhatThePrimaryGivesBack", "",
                                   "KR_PLATFORM=sdl SDL_VIDEODRIVER=dummy"));
}

namespace {

// The back surface filled whole and drawn over in part, its other blocks still pending,
// presented onto the whole client area goes into the window alone: the window, and the
// store when it takes the rows back, show the fill where the blocks were pending and the
// drawing elsewhere; the back's blocks stay pending and read back as the fill. A window
// small enough for the rows to go through the cache and one large enough to go around it.
void PendingBackInTheWindow() {
  for (const auto& size : {std::pair{200, 150}, std::pair{900, 600}}) {
    const int32_t w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const PlatRect client{100, 80, 100 + w, 80 + h};
    const PlatWnd window = OpenWindow(100, 80, w, h, false);
    ASSERT_NE(window, 0u);
    PlatDDraw dd = 0;
    ASSERT_EQ(PlatDDrawCreate(&dd), PLAT_DD_OK);
    ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
    PlatDDSurfaceDesc d{};
    d.size = sizeof d;
    d.flags = PLAT_DDSD_CAPS;
    d.caps = PLAT_DDSCAPS_PRIMARYSURFACE;
    PlatDDSurface primary = 0, back = 0;
    ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &primary), PLAT_DD_OK);
    d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT;
    d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN;
    d.width = uint32_t(w);
    d.height = uint32_t(h);
    ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &back), PLAT_DD_OK);
    PlatDDClipper clipper = 0;
    ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
    ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceSetClipper(primary, clipper), PLAT_DD_OK);
    Pump();
    PlatDisplayFillRgb(client, 0);
    // Stale memory under the fill, which the present must never show.
    ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = Pattern(x, y);
    ASSERT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DD_OK);
    constexpr uint32_t kFill = 0x123456;
    const struct {
      PlatRect rect;
      uint32_t colour;
    } drawn[] = {{{10, 20, 50, 45}, 0xABCDEF}, {{w - 50, h - 50, w, h}, 0x00FF00}};
    PlatDDBltFx fx{sizeof fx, kFill, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(back, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    for (const auto& part : drawn) {
      fx.fillColor = part.colour;
      ASSERT_EQ(PlatDDSurfaceBlt(back, &part.rect, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    }
    const auto pending = [&] {
      PlatDDSurfaceMemory m{};
      EXPECT_EQ(PlatDDSurfaceGetTargetMemory(back, &m), PLAT_DD_OK);
      return m.pending ? std::pair{m.pending->count, m.pending->bits} : std::pair{0, std::vector<uint64_t>{}};
    };
    const auto before = pending();
    ASSERT_GT(before.first, 0);
    const uint32_t uploads = PlatDisplayUploadCount();
    ASSERT_EQ(PlatDDSurfaceBlt(primary, &client, back, nullptr, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
    ASSERT_GT(PlatDisplayUploadCount(), uploads);
    ASSERT_NE(StoreAsIs(100 + 100, 80 + 100), kFill) << "the present went through the store";
    EXPECT_EQ(pending(), before);
    std::vector<uint32_t> want(size_t(w) * size_t(h), kFill);
    for (const auto& part : drawn)
      for (int32_t y = part.rect.top; y < part.rect.bottom; y++)
        for (int32_t x = part.rect.left; x < part.rect.right; x++)
          want[size_t(y) * size_t(w) + size_t(x)] = part.colour;
    EXPECT_TRUE(ReadStore(client) == want);
    std::vector<uint32_t> read;
    ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, PLAT_DDLOCK_WAIT | PLAT_DDLOCK_READONLY), PLAT_DD_OK);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        read.push_back(reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] & 0xFFFFFF);
    PlatDDSurfaceUnlock(back, nullptr);
    EXPECT_TRUE(read == want);
    PlatDDrawRelease(dd);
    PlatDestroyWindow(window);
    Pump();
  }
}

}  // namespace

TEST(DisplaySdl, APendingBackPresentedIntoTheWindowShowsItsFillThere) {
  if (InTestChild()) return PendingBackInTheWindow();
  ExpectChildPassed(RunTestInChild("DisplaySdl.APendingBackPresentedIntoTheWindowShowsItsFillThere", "",
                                   "KR_PLATFORM=sdl SDL_VIDEODRIVER=dummy"));
}

// The same on an X screen, where the framebuffer is the X server's image of the window,
// freed and made again when the window changes size.
TEST(DisplaySdl, WhatAWindowAloneWasGivenIsWhatThePrimaryGivesBackOnTheXScreen) {
  if (InTestChild()) return LazyStoreCases();
  ExpectPassedUnderXvfb("DisplaySdl.WhatAWindowAloneWasGivenIsWhatThePrimaryGivesBackOnTheXScreen",
                        "SDL_RENDER_DRIVER=software");
}

namespace {

// 16-bit DIBs (5:5:5 and 5:6:5) drawn over the whole client area of a window large enough
// for its rows to go around the cache, and of a width whose rows start off a 16-byte
// boundary every other row, go straight into the window, converted as the general copy
// converts them.
void SixteenBitDibsFillingTheWindow() {
  constexpr int32_t kW = 902, kH = 600;
  const PlatWnd window = OpenWindow(100, 80, kW, kH, false);
  ASSERT_NE(window, 0u);
  Pump();
  const PlatRect client{100, 80, 100 + kW, 80 + kH};
  std::vector<uint8_t> bits(size_t(kW) * 2 * kH);
  for (size_t i = 0; i < bits.size() / 2; i++) {
    const uint16_t v = uint16_t(i * 0x9E37u + 11);
    std::memcpy(bits.data() + i * 2, &v, 2);
  }
  for (const bool bitfields : {false, true}) {
    SCOPED_TRACE(bitfields ? "5:6:5" : "5:5:5");
    PlatBitmapInfo info{};
    info.header = {40, kW, -kH, 1, 16, uint32_t(bitfields ? PLAT_BI_BITFIELDS : PLAT_BI_RGB), 0, 0, 0, 0, 0};
    info.colors[0] = 0xF800;
    info.colors[1] = 0x07E0;
    info.colors[2] = 0x001F;
    std::vector<uint32_t> shown[2];
    for (int general = 0; general < 2; general++) {
      PlatGdiFakeGeneralCopies(general);
      PlatDisplayFillRgb(client, 0);
      const PlatDC dc = PlatGdiGetDC(window);
      ASSERT_NE(dc, 0u);
      ASSERT_EQ(PlatGdiSetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, bits.data(), bits.size(), &info, 0), kH);
      PlatGdiReleaseDC(window, dc);
      const uint32_t asIs = StoreAsIs(100 + 13, 80 + 17);
      shown[general] = ReadStore(client);
      ASSERT_EQ(shown[general].size(), size_t(kW) * kH);
      if (!general) {
        ASSERT_NE(asIs, shown[0][17 * kW + 13]) << "the DIB went through the store";
      }
    }
    PlatGdiFakeGeneralCopies(0);
    EXPECT_TRUE(shown[0] == shown[1]);
  }
  PlatDestroyWindow(window);
  Pump();
}

}  // namespace

TEST(DisplaySdl, SixteenBitDibsFillingTheWindowGoIntoItAsTheGeneralCopyGivesThem) {
  if (InTestChild()) return SixteenBitDibsFillingTheWindow();
  ExpectChildPassed(RunTestInChild("DisplaySdl.SixteenBitDibsFillingTheWindowGoIntoItAsTheGeneralCopyGivesThem", "",
                                   "KR_PLATFORM=sdl SDL_VIDEODRIVER=dummy"));
}
