// The soft Direct3D-style device against SDL2's software renderer (SDL_RenderGeometry on
// SDL_CreateSoftwareRenderer) on the same work, over a 640 x 480 target in RGB565 and in
// XRGB8888: 10,000 textured 32 x 32 quads from a 256 x 256 RGB565 texture in copy mode,
// mixed at alpha 128, and additive; and one 256 x 256 quad turned 30 degrees, for fill
// rate. The copies also with linear filtering asked of both (SDL's geometry draws point
// sampled whatever the texture's scale mode). Triangles and megapixels per second, and the
// ratios. The sprites also as quads (PlatD3DDeviceDrawQuads), against the same lists of
// vertices: what the device saves taking a cell's rectangle without its six vertices.
#include "bench/ratio.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// kBatch is the number of quads per draw call; 10,000 quads make 25 full batches of 390 and one of
// 250.
constexpr int kW = 640, kH = 480, kQuad = 32, kQuads = 10000, kTex = 256, kBatch = 390;

enum Mode { COPY, MIX, ADD };
enum Shape { SPRITES, TURNED };

// Sixteen bits gives the RGB565 masks; any other depth gives 8-bit channels at 0xFF0000, 0xFF00
// and 0xFF.
PlatDDPixelFormat Rgb(uint32_t bits) {
  return bits == 16 ? PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F) : PlatDDRgbFormat(bits, 0xFF0000, 0xFF00, 0xFF);
}

// A deterministic 16-bit pattern shared by both renderers' textures; at x = 1, y = 1 it is (0x21 +
// 0x801) ^ 1 = 0x823.
uint16_t TexturePixel(int x, int y) { return uint16_t((x * 0x21 + y * 0x801) ^ (x * y)); }

// A quad's corners in the order top-left, top-right, bottom-left, bottom-right, with
// texture coordinates.
struct Corner {
  // x and y are target pixels; u and v are texture coordinates normalised to 0..1.
  float x, y, u, v;
};

// The quads of the case, the same for both.
std::vector<Corner> Corners(Shape shape) {
  std::vector<Corner> c;
  if (shape == SPRITES) {
    for (int i = 0; i < kQuads; i++) {
      // The moduli keep each 32 x 32 quad inside the target; for i = 20, x = 740 % 608 = 132 and y
      // = 1820 % 448 = 28.
      const float x = float((i * 37) % (kW - kQuad)), y = float((i * 91) % (kH - kQuad));
      // The texture window is likewise kept inside the 256 x 256 texture, and s = 32 / 256 = 0.125
      // spans exactly 32 texels.
      const float u = float((i * 13) % (kTex - kQuad)) / kTex, v = float((i * 29) % (kTex - kQuad)) / kTex;
      const float s = float(kQuad) / kTex;
      c.insert(c.end(), {{x, y, u, v}, {x + kQuad, y, u + s, v}, {x, y + kQuad, u, v + s},
                         {x + kQuad, y + kQuad, u + s, v + s}});
    }
  } else {
    // One 256 x 256 quad turned by pi / 6 about the target's centre (320, 240); at rotates each
    // corner offset, so (-128, -128) lands near (273.2, 65.2).
    const float a = float(M_PI / 6), cx = kW / 2.0f, cy = kH / 2.0f, h = kTex / 2.0f;
    auto at = [&](float dx, float dy, float u, float v) {
      return Corner{cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a), u, v};
    };
    c = {at(-h, -h, 0, 0), at(h, -h, 1, 0), at(-h, h, 0, 1), at(h, h, 1, 1)};
  }
  return c;
}

// Sprites cover 32 * 32 * 10,000 = 10,240,000 pixels per iteration; the turned quad counts its own
// area, 65,536, since turning keeps the area.
double Pixels(Shape shape) { return shape == SPRITES ? double(kQuad) * kQuad * kQuads : double(kTex) * kTex; }
// Each quad is drawn as two triangles.
double Triangles(Shape shape) { return shape == SPRITES ? 2.0 * kQuads : 2.0; }

// Adds a triangles-per-second rate beside the megapixel figure.
void Report(benchmark::State& state, Shape shape) {
  ReportPixels(state, Pixels(shape));
  state.counters["Tri/s"] = benchmark::Counter(double(state.iterations()) * Triangles(shape),
                                               benchmark::Counter::kIsRate);
}

// Sets up a DirectDraw-style object, a system-memory target and a 16-bit texture, a device on the
// target, then the states, and draws the same quads every iteration as triangle lists or, with
// quads set, as rectangles.
void Ours(benchmark::State& state, uint32_t bits, Mode mode, Shape shape, bool linear, bool quads = false) {
  PlatDDraw dd = 0;
  PlatDDrawCreate(&dd);
  auto make = [&](uint32_t caps, int w, int h, const PlatDDPixelFormat& f) {
    PlatDDSurfaceDesc d{};
    d.size = sizeof d;
    d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PIXELFORMAT;
    d.caps = caps | PLAT_DDSCAPS_SYSTEMMEMORY;
    d.width = uint32_t(w);
    d.height = uint32_t(h);
    d.pixelFormat = f;
    PlatDDSurface s = 0;
    PlatDDrawCreateSurface(dd, &d, &s);
    return s;
  };
  // The target takes the case's depth; the texture is always RGB565, as on the SDL side.
  PlatDDSurface target = make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE, kW, kH, Rgb(bits));
  PlatDDSurface texture = make(PLAT_DDSCAPS_TEXTURE, kTex, kTex, Rgb(16));
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  // The texture is filled only if the lock succeeds; each row starts at pitch bytes, which need
  // not equal 256 * 2.
  if (PlatDDSurfaceLock(texture, nullptr, &d, 0) == PLAT_DD_OK) {
    for (int y = 0; y < kTex; y++)
      for (int x = 0; x < kTex; x++)
        reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = TexturePixel(x, y);
    PlatDDSurfaceUnlock(texture, nullptr);
  }
  PlatD3D d3d = 0;
  PlatD3DDevice dev = 0;
  // Without a device the case is skipped rather than timed.
  if (PlatDDrawQueryDirect3D(dd, &d3d) != PLAT_D3D_OK ||
      PlatD3DCreateDevice(d3d, PLAT_D3DDEVTYPE_HAL, target, &dev) != PLAT_D3D_OK) {
    state.SkipWithError("no device");
    return;
  }
  // The engine's recipe for a plain texture: the texel's colour, the vertex's alpha.
  PlatD3DDeviceSetRenderState(dev, PLAT_D3DRS_CULLMODE, PLAT_D3DCULL_NONE);
  PlatD3DDeviceSetRenderState(dev, PLAT_D3DRS_SHADEMODE, PLAT_D3DSHADE_FLAT);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_COLOROP, PLAT_D3DTOP_SELECTARG1);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_COLORARG1, PLAT_D3DTA_TEXTURE);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_ALPHAOP, PLAT_D3DTOP_SELECTARG2);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_ADDRESS, PLAT_D3DTADDRESS_CLAMP);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_MAGFILTER, linear ? PLAT_D3DTFG_LINEAR : PLAT_D3DTFG_POINT);
  PlatD3DDeviceSetTextureStageState(dev, 0, PLAT_D3DTSS_MINFILTER, linear ? PLAT_D3DTFN_LINEAR : PLAT_D3DTFN_POINT);
  PlatD3DDeviceSetTexture(dev, 0, texture);
  // Blending is on only for MIX and ADD; MIX weights the destination by the inverse source alpha,
  // ADD adds it at full weight.
  PlatD3DDeviceSetRenderState(dev, PLAT_D3DRS_ALPHABLENDENABLE, mode != COPY);
  PlatD3DDeviceSetRenderState(dev, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_SRCALPHA);
  PlatD3DDeviceSetRenderState(dev, PLAT_D3DRS_DESTBLEND, mode == ADD ? PLAT_D3DBLEND_ONE : PLAT_D3DBLEND_INVSRCALPHA);
  // The vertex alpha 0x80 matches the alpha 128 that SDL's vertices carry for MIX; colour stays
  // white.
  const uint32_t diffuse = mode == MIX ? 0x80FFFFFFu : 0xFFFFFFFFu;
  // Corners shifted by half a pixel, as the engine's draws give them.
  std::vector<PlatD3DTexturedVertex> v;
  const std::vector<Corner> c = Corners(shape);
  for (size_t q = 0; q < c.size(); q += 4) {
    PlatD3DTexturedVertex k[4];
    for (int i = 0; i < 4; i++) k[i] = {c[q + i].x - 0.5f, c[q + i].y - 0.5f, 0, 1, diffuse, c[q + i].u, c[q + i].v};
    // Each quad becomes triangles (top-left, top-right, bottom-left) and (top-right, bottom-right,
    // bottom-left).
    v.insert(v.end(), {k[0], k[1], k[2], k[1], k[3], k[2]});
  }
  std::vector<PlatD3DQuad> q;
  // Vertex 0 of each six is the top-left and vertex 4 the bottom-right, so a rectangle keeps the
  // same shifted corners and coordinates; only the sprite cases draw these.
  for (size_t at = 0; at < v.size(); at += 6)
    q.push_back({v[at].x, v[at].y, v[at + 4].x, v[at + 4].y, v[at].u, v[at].v, v[at + 4].u, v[at + 4].v, 0, diffuse});
  for (auto _ : state) {
    // Each iteration is one scene, so the work of beginning and ending it is timed as well.
    PlatD3DDeviceBeginScene(dev);
    if (quads) {
      for (size_t at = 0; at < q.size(); at += kBatch)
        PlatD3DDeviceDrawQuads(dev, &q[at], uint32_t(std::min<size_t>(kBatch, q.size() - at)), 0);
    } else {
      // 2,340 vertices per call; the 60,000 sprite vertices take 25 full calls and one of 1,500.
      for (size_t at = 0; at < v.size(); at += 6 * kBatch) {
        const uint32_t n = uint32_t(std::min<size_t>(6 * kBatch, v.size() - at));
        PlatD3DDeviceDrawPrimitive(dev, PLAT_D3DPT_TRIANGLELIST, PLAT_D3DFVF_TEXTUREDVERTEX, &v[at], n, 0);
      }
    }
    PlatD3DDeviceEndScene(dev);
  }
  Report(state, shape);
  // Released in the reverse order of creation, the device before the surfaces and the DirectDraw
  // object.
  PlatD3DDeviceRelease(dev);
  PlatD3DRelease(d3d);
  PlatDDSurfaceRelease(texture);
  PlatDDSurfaceRelease(target);
  PlatDDrawRelease(dd);
}

// The same quads through SDL's software renderer into a surface of the same size and depth, with
// the same 16-bit texture.
void Theirs(benchmark::State& state, uint32_t bits, Mode mode, Shape shape, bool linear) {
  SDL_Surface* target =
      SDL_CreateRGBSurfaceWithFormat(0, kW, kH, int(bits), bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, kTex, kTex, 16, SDL_PIXELFORMAT_RGB565);
  for (int y = 0; y < kTex; y++)
    for (int x = 0; x < kTex; x++)
      reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch)[x] = TexturePixel(x, y);
  SDL_Texture* texture = SDL_CreateTextureFromSurface(r, image);
  // This one check covers a failed renderer as well as a failed texture.
  if (!r || !texture) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  // COPY, MIX and ADD map to SDL's none, blend and add modes.
  SDL_SetTextureBlendMode(texture, mode == COPY ? SDL_BLENDMODE_NONE : mode == MIX ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD);
  const Uint8 alpha = mode == MIX ? 128 : 255;
  std::vector<SDL_Vertex> v;
  const std::vector<Corner> c = Corners(shape);
  for (size_t q = 0; q < c.size(); q += 4) {
    SDL_Vertex k[4];
    // The corners are used as given, without the half-pixel shift the device's vertices get.
    for (int i = 0; i < 4; i++) k[i] = {{c[q + i].x, c[q + i].y}, {255, 255, 255, alpha}, {c[q + i].u, c[q + i].v}};
    v.insert(v.end(), {k[0], k[1], k[2], k[1], k[3], k[2]});
  }
  for (auto _ : state) {
    for (size_t at = 0; at < v.size(); at += 6 * kBatch) {
      const int n = int(std::min<size_t>(6 * kBatch, v.size() - at));
      // No index list, so each run of n vertices is read as consecutive triangles, with the same
      // batch sizes as the device.
      SDL_RenderGeometry(r, texture, &v[at], n, nullptr, 0);
    }
    // The flush makes SDL draw its queued geometry inside the timed iteration.
    SDL_RenderFlush(r);
  }
  Report(state, shape);
  SDL_DestroyTexture(texture);
  SDL_FreeSurface(image);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(target);
}

// Defines and registers fourteen cases for one depth; the turned and linear cases copy, and only
// copy and mix also have rectangle forms.
#define CASES(bits)                                                                                \
  void BM_Ours_Copy##bits(benchmark::State& s) { Ours(s, bits, COPY, SPRITES, false); }            \
  void BM_SDL_Copy##bits(benchmark::State& s) { Theirs(s, bits, COPY, SPRITES, false); }           \
  void BM_Ours_Mix##bits(benchmark::State& s) { Ours(s, bits, MIX, SPRITES, false); }              \
  void BM_Ours_CopyQuads##bits(benchmark::State& s) { Ours(s, bits, COPY, SPRITES, false, true); } \
  void BM_Ours_MixQuads##bits(benchmark::State& s) { Ours(s, bits, MIX, SPRITES, false, true); }   \
  void BM_SDL_Mix##bits(benchmark::State& s) { Theirs(s, bits, MIX, SPRITES, false); }             \
  void BM_Ours_Add##bits(benchmark::State& s) { Ours(s, bits, ADD, SPRITES, false); }              \
  void BM_SDL_Add##bits(benchmark::State& s) { Theirs(s, bits, ADD, SPRITES, false); }             \
  void BM_Ours_Turned##bits(benchmark::State& s) { Ours(s, bits, COPY, TURNED, false); }           \
  void BM_SDL_Turned##bits(benchmark::State& s) { Theirs(s, bits, COPY, TURNED, false); }          \
  void BM_Ours_CopyLinear##bits(benchmark::State& s) { Ours(s, bits, COPY, SPRITES, true); }       \
  void BM_SDL_CopyLinear##bits(benchmark::State& s) { Theirs(s, bits, COPY, SPRITES, true); }      \
  void BM_Ours_TurnedLinear##bits(benchmark::State& s) { Ours(s, bits, COPY, TURNED, true); }      \
  void BM_SDL_TurnedLinear##bits(benchmark::State& s) { Theirs(s, bits, COPY, TURNED, true); }     \
  BENCHMARK(BM_Ours_Copy##bits);                                                                   \
  BENCHMARK(BM_SDL_Copy##bits);                                                                    \
  BENCHMARK(BM_Ours_Mix##bits);                                                                    \
  BENCHMARK(BM_SDL_Mix##bits);                                                                     \
  BENCHMARK(BM_Ours_CopyQuads##bits);                                                              \
  BENCHMARK(BM_Ours_MixQuads##bits);                                                               \
  BENCHMARK(BM_Ours_Add##bits);                                                                    \
  BENCHMARK(BM_SDL_Add##bits);                                                                     \
  BENCHMARK(BM_Ours_Turned##bits);                                                                 \
  BENCHMARK(BM_SDL_Turned##bits);                                                                  \
  BENCHMARK(BM_Ours_CopyLinear##bits);                                                             \
  BENCHMARK(BM_SDL_CopyLinear##bits);                                                              \
  BENCHMARK(BM_Ours_TurnedLinear##bits);                                                           \
  BENCHMARK(BM_SDL_TurnedLinear##bits);

// The 32-bit cases draw to XRGB8888 targets on both sides.
CASES(16)
CASES(32)

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps any value already in the environment; the dummy driver lets SDL_Init
  // start video with no display.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("KR_PLATFORM", "headless", 0);
  SDL_Init(SDL_INIT_VIDEO);
  // Each pair sets one of ours against SDL's same case; the last four set rectangle drawing
  // against the same sprites as triangle lists.
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_Ours_Copy16", "BM_SDL_Copy16"},
                                    {"BM_Ours_Mix16", "BM_SDL_Mix16"},
                                    {"BM_Ours_Add16", "BM_SDL_Add16"},
                                    {"BM_Ours_Turned16", "BM_SDL_Turned16"},
                                    {"BM_Ours_CopyLinear16", "BM_SDL_CopyLinear16"},
                                    {"BM_Ours_TurnedLinear16", "BM_SDL_TurnedLinear16"},
                                    {"BM_Ours_Copy32", "BM_SDL_Copy32"},
                                    {"BM_Ours_Mix32", "BM_SDL_Mix32"},
                                    {"BM_Ours_Add32", "BM_SDL_Add32"},
                                    {"BM_Ours_Turned32", "BM_SDL_Turned32"},
                                    {"BM_Ours_CopyLinear32", "BM_SDL_CopyLinear32"},
                                    {"BM_Ours_TurnedLinear32", "BM_SDL_TurnedLinear32"},
                                    {"BM_Ours_CopyQuads16", "BM_Ours_Copy16"},
                                    {"BM_Ours_MixQuads16", "BM_Ours_Mix16"},
                                    {"BM_Ours_CopyQuads32", "BM_Ours_Copy32"},
                                    {"BM_Ours_MixQuads32", "BM_Ours_Mix32"}});
  // SDL is shut down only after every case has run.
  SDL_Quit();
  return result;
}
