// End to end: a scene of the soft Direct3D-style device's table cases drawn through the
// device into the primary under a 320 x 200 window, and presented.
//   d3dscene headless <frame>         draws on the headless platform and writes the
//                                     window's client area: one 0xRRGGBB value a line
//   d3dscene window <frame> <screen>  draws on the SDL platform and presents until the
//                                     screen (the XWD file Xvfb keeps in its -fbdir)
//                                     shows, at the window's client area and reduced
//                                     to 5:6:5, the frame written before (10 s)
// Exit 0 done (or shown), 1 failed, 77 where no window can be made.
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "platform/display/display.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"
#include "support/xwd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 320, kH = 200;

// Creates a system-memory texture of w x h in format f and fills it by calling pixel(x, y) for
// each texel. It returns 0 only when creation fails; if the lock fails, the surface comes back
// unfilled.
PlatDDSurface Texture(PlatDDraw dd, uint32_t w, uint32_t h, const PlatDDPixelFormat& f,
                      uint32_t (*pixel)(uint32_t, uint32_t)) {
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PIXELFORMAT;
  d.caps = PLAT_DDSCAPS_TEXTURE | PLAT_DDSCAPS_SYSTEMMEMORY;
  d.width = w;
  d.height = h;
  d.pixelFormat = f;
  PlatDDSurface s = 0;
  if (PlatDDrawCreateSurface(dd, &d, &s) != PLAT_DD_OK) return 0;
  if (PlatDDSurfaceLock(s, nullptr, &d, 0) == PLAT_DD_OK) {
    // Each texel takes bitCount / 8 bytes of the value (2 for every format used here). Rows are
    // stepped by the pitch the lock returned, not by w * bytes.
    const uint32_t bytes = f.bitCount / 8;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        const uint32_t v = pixel(x, y);
        std::memcpy(static_cast<uint8_t*>(d.surface) + y * uint32_t(d.pitch) + x * bytes, &v, bytes);
      }
    PlatDDSurfaceUnlock(s, nullptr);
  }
  return s;
}

// Red comes from x >> 2, which fits 5 bits for the 128-wide texture; green from y & 63; blue from
// (x + y) & 31. For example, x 127 and y 63 give 31, 63 and 30, that is 0xFFFE.
uint32_t Gradient565(uint32_t x, uint32_t y) { return (x >> 2) << 11 | (y & 63) << 5 | ((x + y) & 31); }
// The alpha nibble falls from 15 at the centre (8, 8) to 0 once dx² + dy² reaches 60; red is F,
// green 8, blue x & 15. For example, x 12 and y 8 give alpha 15 - 16 / 4 = 11, so 0xBF8C.
uint32_t Disc4444(uint32_t x, uint32_t y) {
  const int dx = int(x) - 8, dy = int(y) - 8;
  return uint32_t(std::max(0, 15 - (dx * dx + dy * dy) / 4)) << 12 | 0x0F80 | (x & 15);
}
uint32_t Keyed565(uint32_t x, uint32_t y) { return (x + y) % 5 == 0 ? 0x001F : 0xFBE0 + (x & 31); }

// Argument 2 of both colour and alpha is always the diffuse colour, so SELECTARG2 below picks the
// vertex colour.
void Stage0(PlatD3DDevice d, uint32_t colorOp, uint32_t colorArg, uint32_t alphaOp, uint32_t alphaArg) {
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP, colorOp);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG1, colorArg);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG2, PLAT_D3DTA_DIFFUSE);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, alphaOp);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG1, alphaArg);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
}

// The two factors are set even when blending is off, so the next draw that turns it on starts from
// known factors.
void Blend(PlatD3DDevice d, bool on, uint32_t src, uint32_t dst) {
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, on);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, src);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, dst);
}

// A rectangle at (x, y) of the window, as the engine's draws give it: corners shifted by
// half a pixel, turned by angle about its centre.
void Quad(PlatD3DDevice d, float ox, float oy, float x, float y, float w, float h, uint32_t diffuse, float us,
          float vs, float angle = 0) {
  // The centre is in screen coordinates: the window's origin plus the rectangle's place in it.
  const float cx = ox + x + w / 2, cy = oy + y + h / 2, c = std::cos(angle), s = std::sin(angle);
  auto at = [&](float dx, float dy, float u, float v) {
    // Each corner is turned about the centre and then moved up-left by half a pixel.
    return PlatD3DTexturedVertex{cx + dx * c - dy * s - 0.5f, cy + dx * s + dy * c - 0.5f, 0, 1, diffuse, u, v};
  };
  // us and vs are the texture coordinates at the right and bottom edges. For example, 100 / 128
  // over a 100-pixel width gives one texel a pixel.
  const PlatD3DTexturedVertex tl = at(-w / 2, -h / 2, 0, 0), tr = at(w / 2, -h / 2, us, 0),
                              bl = at(-w / 2, h / 2, 0, vs), br = at(w / 2, h / 2, us, vs);
  const PlatD3DTexturedVertex v[] = {tl, tr, bl, br};
  PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLESTRIP, PLAT_D3DFVF_TEXTUREDVERTEX, v, 4, 0);
}

// Draws the whole scene once into the primary; 0 when drawn, 1 when no device or viewport can be
// had.
int Scene(PlatDDraw dd, PlatDDSurface primary, PlatPoint origin) {
  PlatD3D d3d = 0;
  PlatD3DDevice d = 0;
  if (PlatDDrawQueryDirect3D(dd, &d3d) != PLAT_D3D_OK ||
      PlatD3DCreateDevice(d3d, PLAT_D3DDEVTYPE_HAL, primary, &d) != PLAT_D3D_OK) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  // The viewport sits at the client area's place on the screen, since the primary is the whole
  // display.
  const PlatD3DViewport view{uint32_t(origin.x), uint32_t(origin.y), kW, kH, 0, 1};
  if (PlatD3DDeviceSetViewport(d, &view) != PLAT_D3D_OK) {
    std::fprintf(stderr, "the window lies off the desktop\n");
    return 1;
  }
  const PlatDDSurface gradient = Texture(dd, 128, 64, PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0), Gradient565);
  const PlatDDSurface disc = Texture(dd, 16, 16, PlatDDRgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000), Disc4444);
  const PlatDDSurface keyed = Texture(dd, 32, 32, PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0), Keyed565);
  // The low and high ends of the key are both 0x001F, so only Keyed565's stripe texels match it.
  const PlatDDColorKey key{0x001F, 0x001F};
  PlatDDSurfaceSetColorKey(keyed, PLAT_DDCKEY_SRCBLT, &key);
  const float ox = float(origin.x), oy = float(origin.y);

  PlatD3DDeviceBeginScene(d);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_CULLMODE, PLAT_D3DCULL_NONE);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SHADEMODE, PLAT_D3DSHADE_FLAT);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZENABLE, PLAT_D3DZB_FALSE);
  // Both stages clamp, so coordinates of exactly 1 do not wrap to the texture's other edge.
  for (uint32_t s = 0; s < 2; s++) PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_ADDRESS, PLAT_D3DTADDRESS_CLAMP);
  // Background: an untextured box over the whole window.
  Stage0(d, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_DIFFUSE, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_DIFFUSE);
  // Blending is off, so the background replaces whatever the primary held.
  Blend(d, false, PLAT_D3DBLEND_ONE, PLAT_D3DBLEND_ZERO);
  Quad(d, ox, oy, 0, 0, kW, kH, 0xFF203040, 0, 0);
  // The gradient one to one, then stretched and linearly filtered, then turned.
  PlatD3DDeviceSetTexture(d, 0, gradient);
  // Colour comes from the texture, alpha from the white diffuse.
  Stage0(d, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_TEXTURE, PLAT_D3DTOP_SELECTARG2, PLAT_D3DTA_TEXTURE);
  Quad(d, ox, oy, 10, 20, 100, 50, 0xFFFFFFFF, 100 / 128.0f, 50 / 64.0f);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_LINEAR);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_LINEAR);
  // The whole 128 x 64 texture is stretched over 190 x 70 pixels, so the linear filter has texels
  // to mix.
  Quad(d, ox, oy, 120, 10, 190, 70, 0xFFFFFFFF, 1, 1);
  // 0.5236 radians is about 30 degrees.
  Quad(d, ox, oy, 20, 100, 80, 60, 0xFFFFFFFF, 1, 1, 0.5236f);
  // Point filtering is restored so that every later sprite is sampled unfiltered.
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_POINT);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_POINT);
  // Mixed at alpha 128 and added, brightness through the diffuse colour.
  Stage0(d, PLAT_D3DTOP_MODULATE, PLAT_D3DTA_TEXTURE, PLAT_D3DTOP_SELECTARG2, PLAT_D3DTA_TEXTURE);
  Blend(d, true, PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_INVSRCALPHA);
  // Diffuse alpha 0x80 mixes source and destination about half each. u up to 0.5 maps the left 64
  // texels onto 64 pixels.
  Quad(d, ox, oy, 130, 60, 64, 64, 0x80FFC080, 0.5f, 1);
  Blend(d, true, PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_ONE);
  // With alpha 0xFF and DESTBLEND ONE, the modulated texture is added to what lies beneath.
  Quad(d, ox, oy, 210, 60, 64, 64, 0xFF8080FF, 0.5f, 1);
  // An alpha-channel sprite, and a colour-keyed one.
  PlatD3DDeviceSetTexture(d, 0, disc);
  Stage0(d, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_TEXTURE, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_TEXTURE);
  Blend(d, true, PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_INVSRCALPHA);
  // Five 16 x 16 discs, 20 pixels apart, each blended by its own texel alpha.
  for (int i = 0; i < 5; i++) Quad(d, ox, oy, 120.0f + i * 20, 140, 16, 16, 0xFFFFFFFF, 1, 1);
  PlatD3DDeviceSetTexture(d, 0, keyed);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, 1);
  Blend(d, false, PLAT_D3DBLEND_ONE, PLAT_D3DBLEND_ZERO);
  // The 32 x 32 texture over 64 x 64 pixels gives each texel 2 x 2 pixels. Rows 135 to 198 stay
  // inside the 200-row window.
  Quad(d, ox, oy, 240, 135, 64, 64, 0xFFFFFFFF, 1, 1);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, 0);
  // White under INVDESTCOLOR / ZERO: an inverted band across it all.
  PlatD3DDeviceSetTexture(d, 0, 0);
  Stage0(d, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_DIFFUSE, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTA_DIFFUSE);
  // A white source times INVDESTCOLOR gives 1 - destination, and ZERO drops the destination, so
  // each pixel is inverted.
  Blend(d, true, PLAT_D3DBLEND_INVDESTCOLOR, PLAT_D3DBLEND_ZERO);
  // Rows 88 to 95 across the full width, crossing the earlier sprites.
  Quad(d, ox, oy, 0, 88, kW, 8, 0xFFFFFFFF, 0, 0);
  PlatD3DDeviceEndScene(d);

  PlatD3DDeviceRelease(d);
  PlatD3DRelease(d3d);
  return 0;
}

// Keeps the top 5, 6 and 5 bits of a 0xRRGGBB value. For example, 0x203040 gives 4, 12 and 8, that
// is 0x2188.
uint32_t To565(uint32_t rgb) { return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F); }

// Pixels of the screen's client area that differ from the frame, after reduction to 5:6:5
// (-1: no screen to read yet).
long Differences(const std::vector<uint32_t>& frame, const char* screenPath, PlatPoint origin, bool report) {
  XwdImage screen;
  // -1 when the dump cannot be read or is smaller than the client area's far corner.
  if (!ReadXwd(screenPath, &screen) || screen.width < origin.x + kW || screen.height < origin.y + kH) return -1;
  long bad = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      // The screen is read in screen coordinates, the frame row by row at kW values a row.
      const uint32_t got = screen.At(origin.x + x, origin.y + y), want = frame[size_t(y) * kW + size_t(x)];
      if (To565(got) == To565(want)) continue;
      // Only the first ten differences are printed, but every one is counted.
      if (report && bad < 10) std::fprintf(stderr, "pixel %d,%d: screen %06X, headless %06X\n", x, y, got, want);
      bad++;
    }
  return bad;
}

// Hands every message to the default window procedure.
PlatLResult Proc(PlatWnd w, uint32_t m, PlatWParam wp, PlatLParam lp) { return PlatDefWindowProc(w, m, wp, lp); }

}  // namespace

int main(int argc, char** argv) {
  // Headless needs exactly three arguments; any other argument count must be window mode with
  // four.
  const bool headless = argc == 3 && std::strcmp(argv[1], "headless") == 0;
  if (!headless && !(argc == 4 && std::strcmp(argv[1], "window") == 0)) {
    std::fprintf(stderr, "usage: d3dscene headless <frame> | window <frame> <screen>\n");
    return 1;
  }
  std::vector<uint32_t> frame;
  if (!headless) {
    std::FILE* f = std::fopen(argv[2], "r");
    unsigned v = 0;
    while (f && std::fscanf(f, "%x", &v) == 1) frame.push_back(v);
    if (f) std::fclose(f);
    // There must be exactly one value per client-area pixel, 64000 in all.
    if (frame.size() != size_t(kW) * kH) {
      std::fprintf(stderr, "no headless frame in %s\n", argv[2]);
      return 1;
    }
  }
  PlatWndClass wc{PLAT_CS_HREDRAW | PLAT_CS_VREDRAW, Proc, PLAT_CURSOR_ARROW, "KrD3DScene"};
  // 77, like a failed window, marks a platform that cannot make one.
  if (!PlatRegisterClass(&wc)) return 77;
  PlatWnd window = PlatCreateWindow(0, "KrD3DScene", "KrD3DScene", PLAT_WS_POPUP, 40, 40, kW, kH);
  if (!window) {
    std::fprintf(stderr, "no window: %s\n", PlatWindowUnavailableReason());
    return 77;
  }
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  PlatDDraw dd = 0;
  PlatDDSurface primary = 0;
  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  desc.flags = PLAT_DDSD_CAPS;
  desc.caps = PLAT_DDSCAPS_PRIMARYSURFACE;
  if (PlatDDrawCreate(&dd) != PLAT_DD_OK || PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL) != PLAT_DD_OK ||
      PlatDDrawCreateSurface(dd, &desc, &primary) != PLAT_DD_OK) {
    std::fprintf(stderr, "no primary\n");
    return 1;
  }
  PlatPoint origin{0, 0};
  // The client origin in screen coordinates places the viewport, the read rectangle and the
  // comparison.
  PlatClientToScreen(window, &origin);
  if (Scene(dd, primary, origin)) return 1;

  int result = 0;
  if (headless) {
    std::vector<uint32_t> rgb(size_t(kW) * kH);
    std::FILE* f = std::fopen(argv[2], "w");
    // Reads the client area straight off the display, after the scene has been drawn.
    if (!f || PlatDisplayReadRect({origin.x, origin.y, origin.x + kW, origin.y + kH}, rgb.data()) != 0) return 1;
    // One value a line, masked to 24 bits.
    for (uint32_t v : rgb) std::fprintf(f, "0x%06X\n", v & 0xFFFFFF);
    std::fclose(f);
  } else {
    // The window may be mapped late: present until the screen shows the frame.
    long bad = -1;
    // Up to 100 rounds of 100 ms, that is 10 s, stopping at the first comparison with no differing
    // pixel.
    for (int i = 0; i < 100 && bad != 0; i++) {
      PlatMsg m;
      while (PlatPeekMessage(&m, 0, 0, 0, PLAT_PM_REMOVE)) PlatDispatchMessage(&m);
      // Called every round, so the primary keeps being presented while the window may still be
      // getting mapped.
      PlatDisplayChanged();
      PlatSleep(100);
      if (i % 5 == 4) bad = Differences(frame, argv[3], origin, false);  // a read of the screen is slow
    }
    if (bad != 0) {
      // A second pass only to print up to ten differing pixels; with no readable screen it prints
      // nothing.
      Differences(frame, argv[3], origin, true);
      if (bad < 0) std::fprintf(stderr, "no screen to read in %s\n", argv[3]);
      else std::fprintf(stderr, "%ld pixels differ\n", bad);
      result = 1;
    }
  }
  PlatDDSurfaceRelease(primary);
  PlatDDrawRelease(dd);
  PlatDestroyWindow(window);
  return result;
}
