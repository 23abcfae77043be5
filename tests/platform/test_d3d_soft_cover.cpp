// The soft device's triangle set-up and cover: the snap of a float corner, coverage at
// integer centres by the top-left rule, shared edges covered once, flat colour and culling
// along strips, the viewport's scissor, wild input and bad indices, and indexed strips.
#include "d3dsoftfixture.h"

#include "platform/d3d/soft/softsetup.h"

#include <cmath>
#include <limits>
#include <random>

// The branchless snap of a float corner against the general rounding: halves either side of
// zero and beside them, the far limit, tiny and subnormal values, and random floats of every
// scale within the limit.
TEST(SoftSetup, SnappingAFloatRoundsAsTheGeneralRounding) {
  std::vector<float> cases = {0.0f,
                              -0.0f,
                              0x1p-149f,
                              -0x1p-149f,
                              0x1p-37f,
                              0x1p-36f,
                              0x1p-30f,
                              4194304.0f,
                              -4194304.0f,
                              4194303.5f,
                              std::nextafter(4194304.0f, 0.0f)};
  for (int k = -40; k <= 40; k++) {
    const float half = (float(k) + 0.5f) / 256;
    cases.insert(cases.end(), {half, std::nextafter(half, -1e9f), std::nextafter(half, 1e9f)});
  }
  std::mt19937 random(31337);
  for (int i = 0; i < 200000; i++) {
    const float c = std::ldexp(float(random() % (1u << 24)) / float(1 << 24), int(random() % 71) - 48);
    cases.push_back(random() % 2 ? -c : c);
  }
  for (const float c : cases) {
    ASSERT_LE(std::fabs(c), soft::kFar);
    ASSERT_EQ(soft::SnapNear(c), soft::RoundNear(double(c) * 256.0)) << std::hexfloat << c;
  }
}

TEST_F(D3DTest, IntegerCornersCoverTheirPixelsByTheTopLeftRule) {
  PlatDDSurface target = Target(Format565(), 128, 64);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  ASSERT_EQ(DrawList(d, Quad(0, 0, 100, 50, 0xFFFFFFFF)), PLAT_D3D_OK);
  const std::vector<uint32_t> p = Pixels(target);
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t x = 0; x < 128; x++)
      ASSERT_EQ(At(p, 128, x, y), x < 100 && y < 50 ? 0xFFFFu : 0u) << x << "," << y;
}

TEST_F(D3DTest, SharedEdgesAreCoveredExactlyOnce) {
  // Additive ONE/ONE of 1: a pixel covered twice would read 2.
  PlatDDSurface target = Target(Format888(), 64, 64);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, 1);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_ONE);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_ONE);
  const uint32_t one = 0x00010101;

  // A mesh over the whole target (and beyond) of jittered points, each cell split along
  // alternating diagonals, some cells' triangles given in reverse winding: every pixel once.
  const int n = 9;
  float px[n + 1][n + 1], py[n + 1][n + 1];
  uint32_t seed = 12345;
  auto jitter = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 16) % 1000) / 1000.0f * 3.0f - 1.5f;
  };
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) {
      const bool edge = i == 0 || j == 0 || i == n || j == n;
      px[j][i] = -4.0f + i * 9.0f + (edge ? 0 : jitter());
      py[j][i] = -4.0f + j * 9.0f + (edge ? 0 : jitter());
    }
  std::vector<PlatD3DTexturedVertex> mesh;
  auto v = [&](int i, int j) { return PlatD3DTexturedVertex{px[j][i], py[j][i], 0, 1, one, 0, 0}; };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      const bool flip = (i + j) % 2 != 0;
      const PlatD3DTexturedVertex a = v(i, j), b = v(i + 1, j), c = v(i, j + 1), e = v(i + 1, j + 1);
      if (flip) mesh.insert(mesh.end(), {a, b, e, a, c, e});
      else mesh.insert(mesh.end(), {a, b, c, b, e, c});
    }
  ASSERT_EQ(DrawList(d, mesh), PLAT_D3D_OK);
  for (uint32_t value : Pixels(target)) ASSERT_EQ(value, one);

  // Four quads meeting at a point of the pixel grid and at one off it.
  for (float cx : {32.0f, 20.5f}) {
    PlatDDBltFx fx{sizeof fx, 0, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_D3D_OK);
    std::vector<PlatD3DTexturedVertex> quads;
    for (auto [x0, x1] : {std::pair{0.0f, cx}, std::pair{cx, 64.0f}})
      for (auto [y0, y1] : {std::pair{0.0f, cx}, std::pair{cx, 64.0f}}) {
        const std::vector<PlatD3DTexturedVertex> q = Quad(x0, y0, x1, y1, one);
        quads.insert(quads.end(), q.begin(), q.end());
      }
    ASSERT_EQ(DrawList(d, quads), PLAT_D3D_OK);
    for (uint32_t value : Pixels(target)) ASSERT_EQ(value, one) << cx;
  }
}

TEST_F(D3DTest, FlatColourComesFromEachTrianglesFirstVertexAndCullingAlternatesAlongStrips) {
  PlatDDSurface target = Target(Format888(), 8, 8);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  // The square (0, 0)-(8, 8): the upper-left triangle holds pixel (1, 1), the lower-right
  // (6, 6). Clockwise on the screen: top-left, top-right, bottom-left.
  const PlatD3DColorVertex tl{0, 0, 0, 1, 0x111111}, tr{8, 0, 0, 1, 0x222222}, bl{0, 8, 0, 1, 0x333333},
      br{8, 8, 0, 1, 0x444444};
  struct Case {
    const char* name;
    PlatD3DPrimitiveType type;
    std::vector<PlatD3DColorVertex> v;
    uint32_t cull, upper, lower;  // 0: not drawn
  };
  const Case cases[] = {
      {"list", PLAT_D3DPT_TRIANGLELIST, {tl, tr, bl, br, bl, tr}, PLAT_D3DCULL_NONE, 0x111111, 0x444444},
      {"strip", PLAT_D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}, PLAT_D3DCULL_NONE, 0x111111, 0x222222},
      // The strip's second triangle (tr, bl, br) winds counter-clockwise as given and
      // counts as clockwise because it is the second.
      {"strip ccw culled", PLAT_D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}, PLAT_D3DCULL_CCW, 0x111111, 0x222222},
      {"strip cw culled", PLAT_D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}, PLAT_D3DCULL_CW, 0, 0},
      {"list ccw culled", PLAT_D3DPT_TRIANGLELIST, {tl, tr, bl, tr, bl, br}, PLAT_D3DCULL_CCW, 0x111111, 0},
      {"list cw culled", PLAT_D3DPT_TRIANGLELIST, {tl, tr, bl, tr, bl, br}, PLAT_D3DCULL_CW, 0, 0x222222},
      // A list of 5 vertices draws its one whole triangle.
      {"partial list", PLAT_D3DPT_TRIANGLELIST, {tl, tr, bl, br, bl}, PLAT_D3DCULL_NONE, 0x111111, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDBltFx fx{sizeof fx, 0, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_D3D_OK);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_CULLMODE, c.cull);
    ASSERT_EQ(PlatD3DDeviceDrawPrimitive(d, c.type, PLAT_D3DFVF_COLORVERTEX, c.v.data(), uint32_t(c.v.size()), 0),
              PLAT_D3D_OK);
    const std::vector<uint32_t> p = Pixels(target);
    EXPECT_EQ(At(p, 8, 1, 1), c.upper);
    EXPECT_EQ(At(p, 8, 6, 6), c.lower);
  }
}

TEST_F(D3DTest, TheViewportScissorsAndMustLieInTheTarget) {
  PlatDDSurface target = Target(Format565(), 16, 16);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  const PlatD3DViewport v{2, 3, 5, 4, 0, 1};
  ASSERT_EQ(PlatD3DDeviceSetViewport(d, &v), PLAT_D3D_OK);
  ASSERT_EQ(DrawList(d, Quad(-10, -10, 30, 30, 0xFFFFFFFF)), PLAT_D3D_OK);
  const std::vector<uint32_t> p = Pixels(target);
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++)
      ASSERT_EQ(At(p, 16, x, y), x >= 2 && x < 7 && y >= 3 && y < 7 ? 0xFFFFu : 0u) << x << "," << y;

  for (const PlatD3DViewport& bad : {PlatD3DViewport{12, 0, 5, 4, 0, 1}, PlatD3DViewport{0, 0, 16, 17, 0, 1},
                                     PlatD3DViewport{0, 0, 0, 4, 0, 1}, PlatD3DViewport{0xFFFFFFFFu, 0, 2, 2, 0, 1}})
    EXPECT_EQ(PlatD3DDeviceSetViewport(d, &bad), PLAT_D3DERR_VIEWPORTINVALID);
  PlatD3DViewport kept{};
  ASSERT_EQ(PlatD3DDeviceGetViewport(d, &kept), PLAT_D3D_OK);
  EXPECT_EQ(kept.x, 2u);
  EXPECT_EQ(kept.width, 5u);

  // A locked target cannot be measured, so its viewport is taken as given and cut to the
  // target at each draw, in 64 bits: corners past 2^31 must not come back negative.
  for (const PlatD3DViewport& wild : {PlatD3DViewport{0x80000000u, 0x80000000u, 4, 4, 0, 1},
                                      PlatD3DViewport{0xFFFFFFF0u, 0, 0x20u, 16, 0, 1},
                                      PlatD3DViewport{14, 15, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1}}) {
    PlatDDSurface locked = Target(Format565(), 16, 16);
    PlatD3DDevice ld = Device(locked);
    PlainStates(ld);
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    ASSERT_EQ(PlatDDSurfaceLock(locked, nullptr, &desc, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
    ASSERT_EQ(PlatD3DDeviceSetViewport(ld, &wild), PLAT_D3D_OK);
    ASSERT_EQ(PlatDDSurfaceUnlock(locked, nullptr), PLAT_DD_OK);
    ASSERT_EQ(DrawList(ld, Quad(-10, -10, 30, 30, 0xFFFFFFFF)), PLAT_D3D_OK);
    const std::vector<uint32_t> q = Pixels(locked);
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 16; x++)
        ASSERT_EQ(At(q, 16, x, y), x >= wild.x && y >= wild.y ? 0xFFFFu : 0u) << wild.x << ": " << x << "," << y;
  }

  // A new render target brings a whole-target viewport; one the device cannot write is refused.
  PlatDDSurface other = Target(Format8888(), 8, 8);
  ASSERT_EQ(PlatD3DDeviceSetRenderTarget(d, other, 0), PLAT_D3D_OK);
  ASSERT_EQ(PlatD3DDeviceGetViewport(d, &kept), PLAT_D3D_OK);
  EXPECT_EQ(kept.width, 8u);
  const PlatDDPixelFormat eight = PlatDDRgbFormat(8, 0, 0, 0);
  PlatDDSurface paletted = Target(eight, 8, 8);
  EXPECT_EQ(PlatD3DDeviceSetRenderTarget(d, paletted, 0), PLAT_D3DERR_INVALIDRENDERTARGET);
  PlatDDSurface now = 0;
  ASSERT_EQ(PlatD3DDeviceGetRenderTarget(d, &now), PLAT_D3D_OK);
  EXPECT_EQ(now, other);
}

TEST_F(D3DTest, WildInputDrawsNothingOutsideTheTargetAndBadIndicesAreRefused) {
  PlatDDSurface target = Target(Format565(), 16, 8);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float beyond = 4194305.0f;  // 2^22 + 1
  for (float wild : {nan, inf, -inf}) {
    std::vector<PlatD3DTexturedVertex> q = Quad(0, 0, 16, 8, 0xFFFFFFFF);
    q[0].x = wild;  // drops the first triangle only
    ASSERT_EQ(DrawList(d, q), PLAT_D3D_OK);
    const std::vector<uint32_t> p = Pixels(target);
    EXPECT_EQ(At(p, 16, 0, 0), 0u) << wild;
    EXPECT_EQ(At(p, 16, 15, 7), 0xFFFFu) << wild;
    PlatDDBltFx fx{sizeof fx, 0, 0};
    PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx);
  }
  // Far corners: the triangle far larger than the target fills exactly the target.
  for (float far : {1e30f, beyond, 1e9f}) {
    PlatDDBltFx fx{sizeof fx, 0, 0};
    PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx);
    const PlatD3DColorVertex tri[] = {{-far, -far, 0, 1, 0xFFFFFFFF}, {2 * far, -far, 0, 1, 0xFFFFFFFF},
                                      {-far, 2 * far, 0, 1, 0xFFFFFFFF}};
    ASSERT_EQ(PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLELIST, PLAT_D3DFVF_COLORVERTEX, tri, 3, 0), PLAT_D3D_OK);
    EXPECT_EQ(Pixels(target), std::vector<uint32_t>(16 * 8, 0xFFFF)) << far;
    // One far corner: the rows from 0 to 3, from x = 2 on.
    PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx);
    const PlatD3DColorVertex wedge[] = {{2, 0, 0, 1, 0xFFFFFFFF}, {far, 0, 0, 1, 0xFFFFFFFF},
                                        {2, 4, 0, 1, 0xFFFFFFFF}};
    ASSERT_EQ(PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLELIST, PLAT_D3DFVF_COLORVERTEX, wedge, 3, 0),
              PLAT_D3D_OK);
    const std::vector<uint32_t> p = Pixels(target);
    for (uint32_t y = 0; y < 8; y++)
      for (uint32_t x = 0; x < 16; x++) EXPECT_EQ(At(p, 16, x, y), x >= 2 && y < 4 ? 0xFFFFu : 0u) << far;
  }
  const std::vector<PlatD3DTexturedVertex> q = Quad(0, 0, 16, 8);
  const uint16_t bad[] = {0, 1, 6};
  EXPECT_EQ(PlatD3DDeviceDrawIndexedPrimitive(d, PLAT_D3DPT_TRIANGLESTRIP, PLAT_D3DFVF_TEXTUREDVERTEX, q.data(), 6,
                                              bad, 3, 0),
            PLAT_D3DERR_INVALIDINDEX);
  EXPECT_EQ(PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLELIST, 0x42, q.data(), 6, 0),
            PLAT_D3DERR_INVALIDVERTEXFORMAT);
  EXPECT_EQ(PlatD3DDeviceDrawPrimitive(d, PlatD3DPrimitiveType(7), PLAT_D3DFVF_TEXTUREDVERTEX, q.data(), 6, 0),
            PLAT_D3DERR_INVALIDPRIMITIVETYPE);
}

TEST_F(D3DTest, IndexedStripsDrawThroughTheirIndices) {
  PlatDDSurface target = Target(Format888(), 4, 4);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  // A 2 x 3 grid of vertices, rows 0 and 1: the strip (3, 0, 4, 1, 5, 2) covers it all.
  std::vector<PlatD3DColorVertex> grid;
  for (float y : {0.0f, 4.0f})
    for (float x : {0.0f, 2.0f, 4.0f}) grid.push_back({x, y, 0, 1, 0x00ABCDEF});
  const uint16_t strip[] = {3, 0, 4, 1, 5, 2};
  ASSERT_EQ(PlatD3DDeviceDrawIndexedPrimitive(d, PLAT_D3DPT_TRIANGLESTRIP, PLAT_D3DFVF_COLORVERTEX, grid.data(), 6,
                                              strip, 6, 0),
            PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(16, 0xABCDEF));
}
