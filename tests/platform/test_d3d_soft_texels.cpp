// The soft device's texture addressing and filtering: texels mapped one to one by the
// half-pixel quad and kept by clipping, the colour key, linear filtering at centres and
// halfway, the alpha test on the filtered alpha at the rounding's ties, far coordinates, and
// the coordinate set each stage reads.
#include "d3dsoftfixture.h"

TEST_F(D3DTest, TheHalfPixelQuadMapsTexelsOneToOneAndClippingKeepsTheTexel) {
  // Texel (i, j) of a 128 x 64 texture holds i + 128 j (all distinct).
  PlatDDSurface texture = Texture(Format565(), 128, 64);
  std::vector<uint32_t> texels(128 * 64);
  for (uint32_t i = 0; i < texels.size(); i++) texels[i] = i;
  SetPixels(texture, texels);
  PlatDDSurface target = Target(Format565(), 128, 80);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  PlatDDBltFx fx{sizeof fx, 0xFFFF, 0};
  ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);

  const float tw = 128, th = 64;
  ASSERT_EQ(DrawList(d, Quad(9.5f, 19.5f, 109.5f, 69.5f, 0xFFFFFFFF, 0, 0, 100 / tw, 50 / th)), PLAT_D3D_OK);
  const std::vector<uint32_t> p = Pixels(target);
  for (uint32_t y = 0; y < 80; y++)
    for (uint32_t x = 0; x < 128; x++) {
      const bool inside = x >= 10 && x <= 109 && y >= 20 && y <= 69;
      ASSERT_EQ(At(p, 128, x, y), inside ? (x - 10) + 128 * (y - 20) : 0xFFFFu) << x << "," << y;
    }

  // Moved 40 pixels left: column 0 shows texel 30. Clipped at x = 0, with u moved by
  // 30.5 texels, it shows the same.
  ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  ASSERT_EQ(DrawList(d, Quad(-30.5f, 19.5f, 69.5f, 69.5f, 0xFFFFFFFF, 0, 0, 100 / tw, 50 / th)), PLAT_D3D_OK);
  const std::vector<uint32_t> whole = Pixels(target);
  ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  ASSERT_EQ(DrawList(d, Quad(0, 19.5f, 69.5f, 69.5f, 0xFFFFFFFF, 30.5f / tw, 0, 100 / tw, 50 / th)), PLAT_D3D_OK);
  const std::vector<uint32_t> clipped = Pixels(target);
  for (uint32_t y = 20; y < 70; y++) {
    EXPECT_EQ(At(whole, 128, 0, y), 30 + 128 * (y - 20));
    EXPECT_EQ(At(clipped, 128, 0, y), At(whole, 128, 0, y));
  }
}

TEST_F(D3DTest, TheColourKeyDropsTheKeyTexelWhateverItsAlphaAndSpareBits) {
  struct Case {
    const char* name;
    PlatDDPixelFormat format;
    std::vector<uint32_t> texels;  // the key is 0x001F
    uint32_t magFilter;
  };
  const Case cases[] = {
      {"1555", Format1555(), {0x801F, 0x001F, 0x001E, 0x801E}, PLAT_D3DTFG_POINT},
      {"x555", Format555(), {0x801F, 0x001F, 0x001E, 0x801E}, PLAT_D3DTFG_POINT},
      {"565 linear", Format565(), {0x001F, 0x001F, 0x001E, 0x001E}, PLAT_D3DTFG_LINEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDSurface texture = Texture(c.format, 4, 1);
    SetPixels(texture, c.texels);
    const PlatDDColorKey key{0x001F, 0x001F};
    ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
    PlatDDSurface target = Target(Format8888(), 4, 1);
    PlatD3DDevice d = Device(target);
    TextureStates(d, texture);
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, c.magFilter);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, 1);
    // Pixel x at texel x's centre.
    ASSERT_EQ(DrawList(d, Quad(-0.5f, -0.5f, 3.5f, 0.5f)), PLAT_D3D_OK);
    const std::vector<uint32_t> p = Pixels(target);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2] & 0xFFFFFF, Widen(0x1E, 5));
    EXPECT_EQ(p[3] & 0xFFFFFF, Widen(0x1E, 5));
    // Without COLORKEYENABLE the key texel is drawn.
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, 0);
    ASSERT_EQ(DrawList(d, Quad(-0.5f, -0.5f, 3.5f, 0.5f)), PLAT_D3D_OK);
    EXPECT_EQ(Pixels(target)[1] & 0xFFFFFF, 0xFFu);
  }
}

TEST_F(D3DTest, LinearFilteringAtCentresIsPointSamplingAndHalfwayIsTheRoundedMean) {
  const std::vector<uint32_t> texels = {0xFF000000, 0xFF0102FF, 0x80FF7F10, 0x00203040,
                                        0xFFFFFFFF, 0x01010101, 0x7F7F7F7F, 0x10305070};
  PlatDDSurface texture = Texture(Format8888(), 8, 1);
  SetPixels(texture, texels);
  PlatDDSurface target = Target(Format8888(), 8, 1);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_LINEAR);
  PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_LINEAR);
  // Pixel x at texel x's centre.
  ASSERT_EQ(DrawList(d, Quad(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFF, 0, 0, 1, 1)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target), texels);
  // Pixel x halfway between texels x and x + 1 (the last clamps to texel 7).
  ASSERT_EQ(DrawList(d, Quad(0, -0.5f, 8, 0.5f, 0xFFFFFFFF, 1.0f / 8, 0, 9.0f / 8, 1)), PLAT_D3D_OK);
  const std::vector<uint32_t> p = Pixels(target);
  for (uint32_t x = 0; x < 8; x++) {
    const uint32_t a = texels[x], b = texels[std::min(x + 1, 7u)];
    uint32_t want = 0;
    for (int sh = 0; sh < 32; sh += 8) want |= ((((a >> sh) & 0xFF) + ((b >> sh) & 0xFF) + 1) / 2) << sh;
    EXPECT_EQ(p[x], want) << x;
  }
}

// The alpha test takes the filtered alpha as rounded, at the rounding's ties (the mean of
// two texels halfway between them) and just under them (a sum of 65536 k - 32769), on every
// side of the reference and each width of vectors, for 16-bit textures (a pixel's two
// texels of a row read as one word) and 32-bit ones.
TEST_F(D3DTest, TheAlphaTestTakesTheFilteredAlphaAtAndBesideTheRoundingsTies) {
  struct Case {
    const char* name;
    PlatDDPixelFormat format;
    uint32_t texels[4];  // top row's, then bottom row's: even columns', odd columns'
    uint32_t fu, fv;     // of every pixel
  };
  const Case cases[] = {
      {"1555 halfway", Format1555(), {0x801F, 0x7C00, 0x801F, 0x7C00}, 128, 0},  // 127.5 takes 128
      {"4444 halfway", Format4444(), {0x1F0F, 0x20F0, 0x1F0F, 0x20F0}, 128, 0},  // 25.5 takes 26
      {"4444 just under", Format4444(), {0x8F0F, 0xF0F0, 0x0F0F, 0x80F0}, 1, 15},
      {"8888 halfway", Format8888(), {0x15FF00FF, 0x2A00FF00, 0x15FF00FF, 0x2A00FF00}, 128, 0},
      {"8888 just under", Format8888(), {0x01FF00FF, 0x4100FF00, 0x41FF00FF, 0x8000FF00}, 1, 1},
  };
  // A texture 64 x 2 under a row of 40 pixels: blocks of 16 and a part.
  constexpr uint32_t kTexW = 64, kW = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> texels(kTexW * 2);
    for (uint32_t i = 0; i < texels.size(); i++) texels[i] = c.texels[(i / kTexW) * 2 + i % 2];
    PlatDDSurface texture = Texture(c.format, kTexW, 2);
    SetPixels(texture, texels);
    PlatDDSurface target = Target(Format8888(), kW, 1);
    PlatD3DDevice d = Device(target);
    TextureStates(d, texture);
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_LINEAR);
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_LINEAR);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, 1);
    const int bits = __builtin_popcount(c.format.aMask);
    auto alpha = [&](uint32_t x, uint32_t y) {
      return Widen((texels[y * kTexW + x] & c.format.aMask) >> __builtin_ctz(c.format.aMask), bits);
    };
    std::vector<uint32_t> want(kW);
    for (uint32_t x = 0; x < kW; x++) {
      const uint32_t gu = 256 - c.fu, gv = 256 - c.fv;
      const uint32_t sum = (alpha(x, 0) * gv + alpha(x, 1) * c.fv) * gu + (alpha(x + 1, 0) * gv + alpha(x + 1, 1) * c.fv) * c.fu;
      want[x] = (sum + 32768) >> 16;
    }
    // Pixel x at address (x + 1/2 + fu/256, 1/2 + fv/256) texels.
    const float u0 = (128.0f + float(c.fu)) / (256.0f * kTexW), v = (128.0f + float(c.fv)) / 512.0f;
    const std::vector<PlatD3DTexturedVertex> quad = Quad(0, -0.5f, kW, 0.5f, 0xFFFFFFFF, u0, v, u0 + float(kW) / kTexW, v);
    ForEachVectorWidth([&] {
      for (const uint32_t func : {PLAT_D3DCMP_LESS, PLAT_D3DCMP_EQUAL, PLAT_D3DCMP_LESSEQUAL, PLAT_D3DCMP_GREATER,
                                  PLAT_D3DCMP_NOTEQUAL, PLAT_D3DCMP_GREATEREQUAL}) {
        for (const uint32_t ref : {want[0] - 1, want[0], want[0] + 1}) {
          SCOPED_TRACE(testing::Message() << "function " << func << ", reference " << ref);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, func);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, ref);
          SetPixels(target, std::vector<uint32_t>(kW, 0x00123456));
          ASSERT_EQ(DrawList(d, quad), PLAT_D3D_OK);
          const std::vector<uint32_t> p = Pixels(target);
          for (uint32_t x = 0; x < kW; x++) {
            const uint32_t a = want[x];
            const bool pass = func == PLAT_D3DCMP_LESS ? a < ref : func == PLAT_D3DCMP_EQUAL ? a == ref
                            : func == PLAT_D3DCMP_LESSEQUAL ? a <= ref : func == PLAT_D3DCMP_GREATER ? a > ref
                            : func == PLAT_D3DCMP_NOTEQUAL ? a != ref : a >= ref;
            ASSERT_EQ(p[x] == 0x00123456, !pass) << x;
            if (pass) {
              ASSERT_EQ(p[x] >> 24, a) << x;
            }
          }
        }
      }
    });
    PlatD3DDeviceRelease(d);
    PlatDDSurfaceRelease(target);
    PlatDDSurfaceRelease(texture);
  }
}

// A coordinate far off the texture, the same at every pixel, filters the side's texels as
// a clamp of the address makes them, however near the address comes to the end of 32 bits
// (the filter's address is half a texel less), on the rectangle's road and the triangle's.
TEST_F(D3DTest, FarCoordinatesFilterTheSidesTexels) {
  struct Case {
    const char* name;
    PlatDDPixelFormat format;
    uint32_t left, right;  // the texture's two columns
    float u;               // a texture 2 wide: the address is u x 512
    bool right_side;
  };
  const Case cases[] = {
      {"16-bit, the least 32-bit address", Format565(), 0xF800, 0x001F, -4194304.0f, false},
      {"32-bit, the least 32-bit address", Format8888(), 0xFFFF0000, 0xFF0000FF, -4194304.0f, false},
      {"16-bit, just under the greatest", Format565(), 0xF800, 0x001F, 4194303.5f, true},
      {"32-bit, just under the greatest", Format8888(), 0xFFFF0000, 0xFF0000FF, 4194303.5f, true},
      {"16-bit, past 32 bits", Format565(), 0xF800, 0x001F, -8388608.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDSurface texture = Texture(c.format, 2, 1);
    SetPixels(texture, {c.left, c.right});
    PlatDDSurface target = Target(Format8888(), 20, 2);
    PlatD3DDevice d = Device(target);
    TextureStates(d, texture);
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_LINEAR);
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_LINEAR);
    const uint32_t want = c.right_side ? 0xFF0000FF : 0xFFFF0000;
    ForEachVectorWidth([&] {
      std::vector<PlatD3DTexturedVertex> shape = Quad(0, 0, 20, 2, 0xFFFFFFFF, c.u, 0, c.u, 1);
      for (const bool triangle : {false, true}) {
        SetPixels(target, std::vector<uint32_t>(40, 0));
        if (triangle) shape.resize(3);  // its top row checked
        ASSERT_EQ(DrawList(d, shape), PLAT_D3D_OK);
        const std::vector<uint32_t> p = Pixels(target);
        for (uint32_t x = 0; x < (triangle ? 19u : 20u); x++) ASSERT_EQ(p[x], want) << "triangle " << triangle << ", x " << x;
      }
    });
    PlatD3DDeviceRelease(d);
    PlatDDSurfaceRelease(target);
    PlatDDSurfaceRelease(texture);
  }
}

TEST_F(D3DTest, TheSecondCoordinateSetIsChosenPerStage) {
  PlatDDSurface texture = Texture(Format565(), 4, 1);
  SetPixels(texture, {0x1111, 0x2222, 0x3333, 0x4444});
  PlatDDSurface target = Target(Format565(), 1, 1);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  const PlatD3DBlendVertex tl{0, 0, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0.1f, 0, 0.6f, 0},
      tr{1, 0, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0.1f, 0, 0.6f, 0}, bl{0, 1, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0.1f, 0, 0.6f, 0};
  const PlatD3DBlendVertex tri[] = {tl, tr, bl};
  for (auto [set, want] : {std::pair{0u, 0x1111u}, std::pair{1u, 0x3333u}}) {
    PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_TEXCOORDINDEX, set);
    ASSERT_EQ(PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLELIST, PLAT_D3DFVF_BLENDVERTEX, tri, 3, 0), PLAT_D3D_OK);
    EXPECT_EQ(Pixels(target)[0], want) << set;
  }
  // The textured vertex has one set: set 1 reads it.
  ASSERT_EQ(DrawList(d, Quad(0, 0, 1, 1, 0xFFFFFFFF, 0.3f, 0, 0.3f, 0)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0x2222u);
}
