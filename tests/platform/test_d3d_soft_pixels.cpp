// The soft device's pixel stages: the Z test and Z write, channels widened and narrowed,
// exact same-format copies and blends, the target's bits of no channel, the stage combiner's
// ops, and the alpha test.
#include "d3dsoftfixture.h"

// Each step draws over what the steps before it left. The depth fill of 0xFFFF starts the Z
// surface at its largest value, and every later comparison is against the depth last written.
TEST_F(D3DTest, TheZTestAndZWriteOnTheAttachedSurface) {
  PlatDDSurface z = 0;
  PlatDDSurface target = Target(Format565(), 4, 4, &z);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZENABLE, PLAT_D3DZB_TRUE);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZFUNC, PLAT_D3DCMP_LESSEQUAL);
  PlatDDBltFx fx{sizeof fx, 0, 0xFFFF};
  ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);

  struct Step {
    float z;
    uint32_t zwrite, color, pixel, depth;
  };
  const uint32_t z02 = 13107;  // round(0.2 x 65535)
  // Traced: 0.2 writes 13107 over 0xFFFF, and 0.5 then fails LESSEQUAL against it. 0.2 again
  // passes as equal. 0.1 passes but, with Z write off, leaves 13107. -3 clamps to 0, passes and
  // writes 0.
  const Step steps[] = {
      {0.2f, 1, 0xFFFF0000, 0xF800, z02},  // in front of the fill: drawn, depth written
      {0.5f, 1, 0xFF00FF00, 0xF800, z02},  // behind it: not drawn
      {0.2f, 1, 0xFF0000FF, 0x001F, z02},  // equal: drawn
      {0.1f, 0, 0xFFFFFFFF, 0xFFFF, z02},  // drawn without writing its depth
      {-3.0f, 1, 0xFF000000, 0x0000, 0},   // clamped to 0
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.z);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZWRITEENABLE, s.zwrite);
    ASSERT_EQ(DrawList(d, Quad(0, 0, 4, 4, s.color, 0, 0, 1, 1, s.z)), PLAT_D3D_OK);
    EXPECT_EQ(Pixels(target), std::vector<uint32_t>(16, s.pixel));
    EXPECT_EQ(Pixels(z), std::vector<uint32_t>(16, s.depth));
  }
  // Z off: drawn whatever the depth, none written.
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZENABLE, PLAT_D3DZB_FALSE);
  // A depth of 0.9 would fail against the stored 0, so a full red target shows that the test is
  // off, and the unchanged 0 shows that no depth was written.
  ASSERT_EQ(DrawList(d, Quad(0, 0, 4, 4, 0xFFFF0000, 0, 0, 1, 1, 0.9f)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(16, 0xF800));
  EXPECT_EQ(Pixels(z), std::vector<uint32_t>(16, 0));
}

TEST_F(D3DTest, ChannelsWidenByTheFullRangeRuleAndNarrowByTruncation) {
  struct Case {
    const char* name;
    PlatDDPixelFormat format;
    int bits[4];  // r, g, b, a (0: none)
  };
  const Case cases[] = {
      {"565", Format565(), {5, 6, 5, 0}},
      {"1555", Format1555(), {5, 5, 5, 1}},
      {"4444", Format4444(), {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Widening: channel value k in texel k of a 64 x 1 texture, copied to 8888.
    PlatDDSurface texture = Texture(c.format, 64, 1);
    const uint32_t masks[4] = {c.format.rMask, c.format.gMask, c.format.bMask, c.format.aMask};
    std::vector<uint32_t> texels(64, 0);
    // Texel k carries k mod 2^bits in every channel the format has, placed at the channel's lowest
    // mask bit. For 565 at k = 40, red and blue hold 8 and green holds 40.
    for (uint32_t k = 0; k < 64; k++)
      for (int ch = 0; ch < 4; ch++)
        if (c.bits[ch]) texels[k] |= (k % (1u << c.bits[ch])) << __builtin_ctz(masks[ch]);
    SetPixels(texture, texels);
    PlatDDSurface wide = Target(Format8888(), 64, 1);
    PlatD3DDevice d = Device(wide);
    TextureStates(d, texture);
    ASSERT_EQ(DrawList(d, Quad(0, 0, 64, 1)), PLAT_D3D_OK);
    const std::vector<uint32_t> p = Pixels(wide);
    for (uint32_t k = 0; k < 64; k++) {
      uint32_t want = 0;
      for (int ch = 0; ch < 4; ch++) {
        // Channels the format lacks read 255. The expected word packs red, green and blue at bits
        // 16, 8 and 0, and alpha at bit 24.
        const uint32_t v = c.bits[ch] ? Widen(k % (1u << c.bits[ch]), c.bits[ch]) : 255;
        want |= v << (ch == 3 ? 24 : 16 - 8 * ch);
      }
      ASSERT_EQ(p[k], want) << k;
    }
    // Narrowing: every 8-bit value, 256 texels of 8888 onto the format.
    PlatDDSurface source = Texture(Format8888(), 256, 1);
    std::vector<uint32_t> all(256);
    // k x 0x01010101 puts k in all four bytes, so every channel sweeps 0 to 255.
    for (uint32_t k = 0; k < 256; k++) all[k] = k * 0x01010101u;
    SetPixels(source, all);
    PlatDDSurface narrow = Target(c.format, 256, 1);
    PlatD3DDevice n = Device(narrow);
    TextureStates(n, source);
    ASSERT_EQ(DrawList(n, Quad(0, 0, 256, 1)), PLAT_D3D_OK);
    const std::vector<uint32_t> q = Pixels(narrow);
    for (uint32_t k = 0; k < 256; k++) {
      uint32_t want = 0;
      for (int ch = 0; ch < 4; ch++)
        if (c.bits[ch]) want |= (k >> (8 - c.bits[ch])) << __builtin_ctz(masks[ch]);
      ASSERT_EQ(q[k], want) << k;
    }
  }
}

// A 256 x 256 texture holds every 16-bit value once, so one draw checks that a 565 to 565 copy
// returns each value bit for bit.
TEST_F(D3DTest, SameFormatCopiesAreExactAndInvDestColorInvertsExactly) {
  // All 65,536 R5G6B5 values.
  std::vector<uint32_t> all(65536);
  for (uint32_t k = 0; k < all.size(); k++) all[k] = k;
  PlatDDSurface texture = Texture(Format565(), 256, 256);
  SetPixels(texture, all);
  PlatDDSurface target = Target(Format565(), 256, 256);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  ASSERT_EQ(DrawList(d, Quad(0, 0, 256, 256)), PLAT_D3D_OK);
  ASSERT_EQ(Pixels(target), all);

  // White under INVDESTCOLOR / ZERO.
  PlainStates(d);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, 1);
  // INVDESTCOLOR on a white source gives 1 minus the destination per channel, and ZERO drops the
  // destination, so each pixel must come back as its complement in 16 bits.
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_INVDESTCOLOR);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_ZERO);
  ASSERT_EQ(DrawList(d, Quad(0, 0, 256, 256, 0xFFFFFFFF)), PLAT_D3D_OK);
  const std::vector<uint32_t> inverted = Pixels(target);
  for (uint32_t k = 0; k < all.size(); k++) ASSERT_EQ(inverted[k], (~k) & 0xFFFFu) << k;

  // White at alpha 128 over black, SRCALPHA / INVSRCALPHA.
  PlatDDBltFx fx{sizeof fx, 0, 0};
  ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_SRCALPHA);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_INVSRCALPHA);
  // Alpha 128 over black leaves about half of white: red and blue at 16 of 31 and green at 32 of
  // 63, which pack to 0x8410.
  ASSERT_EQ(DrawList(d, Quad(0, 0, 2, 2, 0x80FFFFFF)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0x8410u);
}

// In 555 the top bit belongs to no channel. Pixel 0 keeps its 0x8000 beside red 0x7C00, while
// pixel 1 gets red alone.
TEST_F(D3DTest, TheTargetsNoChannelBitsAreKept) {
  PlatDDSurface target = Target(Format555(), 2, 1);
  SetPixels(target, {0x8000, 0x0000});
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  ASSERT_EQ(DrawList(d, Quad(0, 0, 2, 1, 0xFFFF0000)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{0xFC00, 0x7C00}));
}

TEST_F(D3DTest, EachCombinerOpWithSampleValues) {
  PlatDDSurface target = Target(Format8888(), 2, 2);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  struct StageSetting {
    uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  };
  struct Case {
    const char* name;
    uint32_t diffuse, factor;
    std::vector<StageSetting> stages;
    uint32_t want;  // ARGB
  };
  const uint32_t D = PLAT_D3DTA_DIFFUSE, T = PLAT_D3DTA_TFACTOR, C = PLAT_D3DTA_CURRENT, X = PLAT_D3DTA_TEXTURE,
                 S = PLAT_D3DTA_SPECULAR, NOT = PLAT_D3DTA_COMPLEMENT;
  const uint32_t SEL1 = PLAT_D3DTOP_SELECTARG1, SEL2 = PLAT_D3DTOP_SELECTARG2, MOD = PLAT_D3DTOP_MODULATE,
                 OFF = PLAT_D3DTOP_DISABLE;
  // Per channel: modulate gives 128 x 128 / 255 = 64.25, read as 0x40. Modulate2x doubles that to
  // 128.5, read as 0x81. Modulate4x on red gives 257, saturated to 0xFF. Subtract takes 0x80 from
  // green 0x40 and clamps to 0.
  const Case cases[] = {
      {"modulate", 0x80808080, 0x80808080, {{MOD, D, T, MOD, D, T}}, 0x40404040},
      {"modulate white", 0xFF123456, 0xFFFFFFFF, {{MOD, D, T, MOD, D, T}}, 0xFF123456},
      {"modulate2x", 0x80808040, 0x80808080, {{PLAT_D3DTOP_MODULATE2X, D, T, SEL1, D, T}}, 0x80818140},
      {"modulate4x", 0x80804020, 0x80808080, {{PLAT_D3DTOP_MODULATE4X, D, T, SEL1, D, T}}, 0x80FF8140},
      {"add saturates", 0x80C04010, 0x80808080, {{PLAT_D3DTOP_ADD, D, T, PLAT_D3DTOP_ADD, D, T}}, 0xFFFFC090},
      {"subtract clamps", 0x80C04010, 0x40808080, {{PLAT_D3DTOP_SUBTRACT, D, T, PLAT_D3DTOP_SUBTRACT, D, T}},
       0x40400000},
      // (a1 x 64 + a2 x 191 + 127) / 255 with the diffuse alpha 64.
      {"blend diffuse alpha", 0x40FF0000, 0xFF0000FF, {{PLAT_D3DTOP_BLENDDIFFUSEALPHA, D, T, SEL1, D, T}},
       0x404000BF},
      {"complement", 0x30306090, 0xFFFFFFFF, {{SEL1, D | NOT, T, SEL1, D | NOT, T}}, 0xCFCF9F6F},
      {"current at stage 0 is diffuse", 0x11223344, 0, {{SEL1, C, T, SEL1, C, T}}, 0x11223344},
      {"no texture reads white", 0x11223344, 0, {{SEL1, X, T, SEL2, T, X}}, 0xFFFFFFFF},
      {"no specular reads 0", 0x11223344, 0xFFFFFFFF, {{SEL1, S, T, SEL1, S, T}}, 0x00000000},
      {"disable ends the chain", 0x11223344, 0xFFFFFFFF, {{SEL1, D, T, SEL1, D, T}, {OFF, T, T, SEL1, T, T},
                                                          {SEL1, T, T, SEL1, T, T}}, 0x11223344},
      {"alpha disable passes current", 0x11223344, 0x55667788, {{SEL1, D, T, SEL1, D, T}, {SEL1, T, T, OFF, T, T}},
       0x11667788},
      // Stage 1 mixes the factor's colour by the current alpha 0x80.
      {"blend current alpha", 0x80FFFFFF, 0x00000000,
       {{SEL1, D, T, SEL1, D, T}, {PLAT_D3DTOP_BLENDCURRENTALPHA, C, T, SEL1, C, T}}, 0x80808080},
  };
  // A DISABLE colour op at stage 1 stops the chain before stage 2's factor. An alpha op of DISABLE
  // alone keeps stage 0's alpha 0x11 under stage 1's factor colour. With no texture bound, the
  // texture argument reads white and the specular one reads 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_TEXTUREFACTOR, c.factor);
    for (uint32_t s = 0; s < 4; s++) {
      // All four stages are set in every case, and those past the case's list get both ops
      // disabled, so settings from the case before cannot leak in.
      const StageSetting st = s < c.stages.size() ? c.stages[s] : StageSetting{OFF, D, D, OFF, D, D};
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_COLOROP, st.colorOp);
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_COLORARG1, st.colorArg1);
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_COLORARG2, st.colorArg2);
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_ALPHAOP, st.alphaOp);
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_ALPHAARG1, st.alphaArg1);
      PlatD3DDeviceSetTextureStageState(d, s, PLAT_D3DTSS_ALPHAARG2, st.alphaArg2);
    }
    ASSERT_EQ(DrawList(d, Quad(0, 0, 2, 2, c.diffuse)), PLAT_D3D_OK);
    // Only pixel (0, 0) is read; the quad covers the whole 2 x 2 target.
    EXPECT_EQ(Pixels(target)[0], c.want);
  }
}

// GREATER than 16 rejects alpha 0x10, which equals the reference, and accepts 0x11, so only the
// right pixel turns white.
TEST_F(D3DTest, AlphaTestGreaterThanSixteen) {
  PlatDDSurface target = Target(Format565(), 2, 1);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, 1);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, 16);
  PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, PLAT_D3DCMP_GREATER);
  ASSERT_EQ(DrawList(d, Quad(0, 0, 1, 1, 0x10FFFFFF)), PLAT_D3D_OK);
  ASSERT_EQ(DrawList(d, Quad(1, 0, 2, 1, 0x11FFFFFF)), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{0x0000, 0xFFFF}));
}
