// The soft device's quads and the target's pending clear: quads draw what their lists of
// vertices draw (the same pixels and the same blocks of a clear still pending) and are
// refused as draws are, and random frames onto a clear kept pending give the pixels of the
// clear written first.
#include "d3dsoftfixture.h"

#include <cmath>
#include <limits>
#include <random>

// The target's memory as it is, its pending fill not written in, and the fill's blocks.
struct RawTarget {
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  uint32_t value = 0;
  std::vector<uint64_t> blocks;
  friend bool operator==(const RawTarget&, const RawTarget&) = default;
};
RawTarget RawTargetOf(PlatDDSurface target) {
  PlatDDSurfaceMemory m{};
  EXPECT_EQ(PlatDDSurfaceGetTargetMemory(target, &m), PLAT_DD_OK);
  RawTarget r;
  const size_t row = size_t(m.width) * (m.format.bitCount / 8);
  for (int32_t y = 0; y < m.height; y++) {
    const uint8_t* from = m.bits + size_t(y) * size_t(m.pitch);
    r.bytes.insert(r.bytes.end(), from, from + row);
  }
  if (m.pending && m.pending->count) {
    r.count = m.pending->count;
    r.value = m.pending->value;
    r.blocks = m.pending->bits;
  }
  return r;
}

// Quads against the lists of vertices they stand for, on random states: cells of a sheet
// as the engine lays them (a texel a pixel at half-pixel corners, mostly of a power of two,
// the sheet's texel or the vertex's alpha, filtered, keyed, alpha-tested), and quads scaled,
// mirrored, empty, far, off the target or the viewport, of a NaN or infinite coordinate or
// depth, their texels off by 1/256 or 1/512 of a texel or 2^23 texels away, culled, read
// through either coordinate set, without a texture, and blended, onto a clear left pending
// whole or in part: each quad the same pixels and the same blocks of the clear still
// pending as its six vertices drawn as a list, on either path and each width of vectors.
TEST_F(SpanPathTest, QuadsDrawWhatTheirListsDrawOnRandomStates) {
  constexpr uint32_t kW = 96, kH = 64;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  std::mt19937 random(4242);
  auto next = [&random] { return uint32_t(random()); };
  auto pick = [&](uint32_t n) { return next() % n; };
  ForEachVectorWidth([&] {
    int changed = 0;
    constexpr int kCases = 300;
    for (int c = 0; c < kCases; c++) {
      SheetCase sheet;
      ASSERT_NO_FATAL_FAILURE(MakeSheetCase(random, kW, kH, &sheet));
      // Plain copies, not bindings: the lambdas below capture them.
      const uint32_t tf = sheet.tf, gf = sheet.gf, tw = sheet.tw, th = sheet.th, ref = sheet.ref;
      const PlatDDSurface target = sheet.target;
      const PlatD3DDevice d = sheet.device;
      const std::vector<uint32_t>& destination = sheet.destination;
      if (pick(12) == 0) PlatD3DDeviceSetTexture(d, 0, 0);
      const bool plain = pick(4) != 0;  // the engine's recipe, else a modulated colour
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP,
                                        plain ? PLAT_D3DTOP_SELECTARG1 : PLAT_D3DTOP_MODULATE);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG2, PLAT_D3DTA_DIFFUSE);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP,
                                        pick(4) ? PLAT_D3DTOP_SELECTARG1 : PLAT_D3DTOP_MODULATE);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_TEXCOORDINDEX, pick(8) == 0 ? 1 : 0);
      const bool linear = pick(4) == 0;
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, linear ? PLAT_D3DTFG_LINEAR : PLAT_D3DTFG_POINT);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, linear ? PLAT_D3DTFN_LINEAR : PLAT_D3DTFN_POINT);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, pick(4) != 0);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, ref);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, 1 + pick(8));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, pick(2));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_CULLMODE, pick(3) ? PLAT_D3DCULL_NONE : 1 + pick(3));
      if (pick(6) == 0) {
        PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, 1);
        PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_SRCALPHA);
        PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_INVSRCALPHA);
      }
      if (pick(4) == 0) {
        ASSERT_NO_FATAL_FAILURE(SetRandomViewport(d, pick, kW, kH));
      }
      std::vector<PlatD3DQuad> quads;
      const uint32_t count = 1 + pick(6);
      for (uint32_t q = 0; q < count; q++) {
        PlatD3DQuad k = RandomSprite(pick, tw, th, kW, kH);
        if (pick(10) == 0) std::swap(k.left, k.right);  // mirrored: wound the other way
        k.z = pick(2) ? 0.0f : float(pick(1000)) / 1000.0f;
        k.diffuse = pick(2) ? 0xFFFFFFFFu : next();
        // Now and then a field the road must give way on.
        float* const fields[] = {&k.left, &k.top, &k.right, &k.bottom, &k.u0, &k.v0, &k.u1, &k.v1};
        switch (pick(32)) {
          case 0: *fields[pick(8)] = kNaN; break;
          case 1: *fields[pick(8)] = pick(2) ? kInf : -kInf; break;
          case 2: k.z = pick(2) ? kNaN : kInf; break;
          case 3: k.left = -3e6f, k.right = 5e6f; break;
          case 4: k.right = k.left; break;
          case 5: k.bottom = k.top + 1.0f / 1024; break;
          case 6: k.u0 += 1.0f / 256 / float(tw), k.u1 += 1.0f / 256 / float(tw); break;
          case 7: (pick(2) ? k.v0 : k.v1) += 1.0f / 512 / float(th); break;
          case 8: k.u0 += 0x1p23f / float(tw), k.u1 += 0x1p23f / float(tw); break;
          case 9: k.left = -4194304.0f, k.top = pick(2) ? -4194304.0f : 4194304.5f; break;
          default: break;
        }
        quads.push_back(k);
      }
      std::vector<PlatD3DTexturedVertex> list;
      for (const PlatD3DQuad& k : quads) {
        const PlatD3DTexturedVertex tl{k.left, k.top, k.z, 1, k.diffuse, k.u0, k.v0},
            tr{k.right, k.top, k.z, 1, k.diffuse, k.u1, k.v0}, bl{k.left, k.bottom, k.z, 1, k.diffuse, k.u0, k.v1},
            br{k.right, k.bottom, k.z, 1, k.diffuse, k.u1, k.v1};
        list.insert(list.end(), {tl, tr, bl, br, bl, tr});
      }
      // Mostly a clear left pending under the draws, now and then with a part of it written
      // over: cells meet blocks of it whole, in part or not at all.
      const uint32_t clear = pick(4);
      const PlatDDBltFx fill{sizeof fill, next(), 0}, over{sizeof over, next(), 0};
      const int32_t px = int32_t(pick(kW)), py = int32_t(pick(kH));
      const PlatRect part{px, py, px + 1 + int32_t(pick(kW - uint32_t(px))), py + 1 + int32_t(pick(kH - uint32_t(py)))};
      auto start = [&] {
        SetPixels(target, destination);
        if (clear == 0) return;
        ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fill), PLAT_DD_OK);
        if (clear == 1) {
          ASSERT_EQ(PlatDDSurfaceBlt(target, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &over), PLAT_DD_OK);
        }
      };
      ASSERT_NO_FATAL_FAILURE(start());
      const std::vector<uint32_t> undrawn = Pixels(target);
      SCOPED_TRACE(testing::Message() << "case " << c << ", texture " << tf << " " << tw << "x" << th << ", target "
                                      << gf << ", clear " << clear);
      for (const bool span : {true, false}) {
        SCOPED_TRACE(span ? "span path" : "general path");
        soft::SetSpanPath(span);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(DrawList(d, list), PLAT_D3D_OK);
        const RawTarget listedRaw = RawTargetOf(target);
        const std::vector<uint32_t> listed = Pixels(target);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(PlatD3DDeviceDrawQuads(d, quads.data(), uint32_t(quads.size()), 0), PLAT_D3D_OK);
        ASSERT_TRUE(RawTargetOf(target) == listedRaw) << "the memory or the pending blocks differ";
        ASSERT_EQ(Pixels(target), listed);
        changed += listed != undrawn ? 1 : 0;
      }
      soft::SetSpanPath(true);
      ReleaseSheetCase(sheet);
    }
    // A third of the draws or more show something.
    EXPECT_GT(changed, kCases * 2 / 3);
  });
}

TEST_F(D3DTest, QuadsAreRefusedAsDrawsAre) {
  PlatDDSurface target = Target(Format8888(), 8, 8);
  PlatD3DDevice d = Device(target);
  const PlatD3DQuad quad{0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFFFF};
  EXPECT_EQ(PlatD3DDeviceDrawQuads(d, nullptr, 1, 0), PLAT_DDERR_INVALIDPARAMS);
  EXPECT_EQ(PlatD3DDeviceDrawQuads(d, nullptr, 0, 0), PLAT_D3D_OK);
  EXPECT_EQ(PlatD3DDeviceDrawQuads(d, &quad, 1, 0), PLAT_D3D_OK);
  PlatD3DDeviceRelease(d);
  EXPECT_EQ(PlatD3DDeviceDrawQuads(d, &quad, 1, 0), PLAT_DDERR_INVALIDOBJECT);
  PlatDDSurfaceRelease(target);
}

// Random frames onto a target whose whole clears are kept pending, against the same frames
// with every fill written at once: clears whole and in part, cells aligned to the pending
// blocks and not, keyed, opaque, alpha-tested and mixed, as quads and as lists, turned quads,
// boxes without texture (of one colour over every pixel, alpha-tested or mixed) on whole
// blocks and parts of them, loads, copies in and out and locks in between; on targets that
// keep bits of no channel (X1R5G5B5, X8R8G8B8) and others. Every read and the last pixels
// agree.
TEST_F(D3DTest, DrawsOntoAPendingClearGiveThePixelsOfTheClearWrittenFirst) {
  const PlatDDPixelFormat formats[] = {Format565(), Format1555(), Format888(), Format8888(), Format555()};
  // Sides of no whole number of blocks: the last blocks are cut.
  constexpr int32_t kW = 104, kH = 72, kTw = 64, kTh = 32;
  ForEachVectorWidth([&] {
    for (uint32_t seed = 0; seed < 20; seed++) {
      const uint32_t gf = seed % 5;
      std::vector<std::vector<uint32_t>> seen[2];
      for (const bool atOnce : {false, true}) {
        PlatDDrawFakeSettleFills(atOnce);
        std::mt19937 random(seed);
        auto next = [&random] { return uint32_t(random()); };
        auto pick = [&](uint32_t n) { return next() % n; };
        const uint32_t tf = pick(3) ? gf : pick(5);
        PlatDDSurface target = Target(formats[gf], kW, kH);
        PlatDDSurface texture = Texture(formats[tf], kTw, kTh);
        PlatDDSurface patch = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 24, 20, &formats[gf]);
        PlatDDSurface copy = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, kW, kH, &formats[gf]);
        uint32_t key = 0;
        SetPixels(texture, TexelsNearTheTests(random, formats[tf], size_t(kTw) * kTh, 128, &key));
        const PlatDDColorKey textureKey{key, 0}, patchKey{next() & 0xFF, 0};
        ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &textureKey), PLAT_DD_OK);
        std::vector<uint32_t> pixels(size_t(kW) * kH);
        for (uint32_t& p : pixels) p = next();
        SetPixels(target, pixels);
        SetPixels(copy, pixels);
        pixels.resize(24 * 20);
        for (uint32_t& p : pixels) p = pick(3) ? next() : patchKey.low;
        SetPixels(patch, pixels);
        ASSERT_EQ(PlatDDSurfaceSetColorKey(patch, PLAT_DDCKEY_SRCBLT, &patchKey), PLAT_DD_OK);
        PlatD3DDevice d = Device(target);
        TextureStates(d, texture);
        // On a block's corner or anywhere, now and then partly off the target.
        auto place = [&](int32_t length, int32_t side) {
          return pick(2) ? int32_t(pick(uint32_t(length / 16))) * 16
                         : int32_t(pick(uint32_t(length + side))) - side / 2;
        };
        // Blending by the source's alpha when mixed; the alpha test passing past 128 when
        // tested.
        auto mixAndTest = [&](bool mixed, bool tested) {
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, mixed);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_SRCALPHA);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_INVSRCALPHA);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, tested);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, 128);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, PLAT_D3DCMP_GREATER);
        };
        for (int step = 0; step < 30; step++) {
          const uint32_t what = pick(14);
          if (what <= 1) {
            PlatDDBltFx fx{sizeof fx, next(), 0};
            ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
          } else if (what == 2) {
            const int32_t x = int32_t(pick(kW - 1)), y = int32_t(pick(kH - 1));
            const PlatRect r{x, y, x + 1 + int32_t(pick(uint32_t(kW - x - 1))),
                             y + 1 + int32_t(pick(uint32_t(kH - y - 1)))};
            PlatDDBltFx fx{sizeof fx, next(), 0};
            ASSERT_EQ(PlatDDSurfaceBlt(target, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
          } else if (what <= 7) {
            // A batch of cells of 16 or 32 texels, with the states of a batch.
            PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, pick(3) != 0);
            const bool mixed = pick(5) == 0;
            mixAndTest(mixed, pick(5) == 0);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP,
                                              mixed ? PLAT_D3DTOP_SELECTARG2 : PLAT_D3DTOP_SELECTARG1);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
            const bool asList = what == 7;
            std::vector<PlatD3DQuad> quads;
            std::vector<PlatD3DTexturedVertex> list;
            for (uint32_t q = 0, n = 1 + pick(8); q < n; q++) {
              const int32_t side = pick(2) ? 32 : 16, cx = int32_t(pick(uint32_t(kTw / side))) * side;
              const float x = float(place(kW, side)) - 0.5f, y = float(place(kH, side)) - 0.5f;
              const float u0 = float(cx) / kTw, u1 = float(cx + side) / kTw, v1 = float(side) / kTh;
              const uint32_t diffuse = mixed ? next() | 0xFFFFFF : 0xFFFFFFFFu;
              quads.push_back({x, y, x + float(side), y + float(side), u0, 0, u1, v1, 0, diffuse});
              const std::vector<PlatD3DTexturedVertex> k =
                  Quad(x, y, x + float(side), y + float(side), diffuse, u0, 0, u1, v1);
              list.insert(list.end(), k.begin(), k.end());
            }
            if (asList) ASSERT_EQ(DrawList(d, list), PLAT_D3D_OK);
            else ASSERT_EQ(PlatD3DDeviceDrawQuads(d, quads.data(), uint32_t(quads.size()), 0), PLAT_D3D_OK);
          } else if (what == 8) {
            // A turned quad: two triangles.
            const float cx = float(pick(kW)), cy = float(pick(kH)), r = 4.0f + float(pick(30)),
                        a = float(pick(628)) / 100;
            std::vector<PlatD3DTexturedVertex> k = Quad(0, 0, 1, 1);
            const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            const int of[6] = {0, 1, 2, 1, 3, 2};
            for (int i = 0; i < 6; i++) {
              const float px = corner[of[i]][0] * r, py = corner[of[i]][1] * r;
              k[size_t(i)].x = cx + px * std::cos(a) - py * std::sin(a);
              k[size_t(i)].y = cy + px * std::sin(a) + py * std::cos(a);
            }
            ASSERT_EQ(DrawList(d, k), PLAT_D3D_OK);
          } else if (what == 11 || what == 12) {
            // A box of the diffuse colour, its corners on pixel sides: whole blocks or any
            // size, written over every pixel unless mixed or now and then alpha-tested away.
            const bool mixed = pick(4) == 0;
            mixAndTest(mixed, pick(4) == 0);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG1, PLAT_D3DTA_DIFFUSE);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, PLAT_D3DTOP_SELECTARG1);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG1, PLAT_D3DTA_DIFFUSE);
            const int32_t w = pick(2) ? 16 * int32_t(1 + pick(6)) : int32_t(1 + pick(kW)),
                          h = pick(2) ? 16 * int32_t(1 + pick(4)) : int32_t(1 + pick(kH));
            const float x = float(place(kW, w)), y = float(place(kH, h));
            ASSERT_EQ(DrawList(d, Quad(x, y, x + float(w), y + float(h), next())), PLAT_D3D_OK);
            // Read now and then before a later clear or draw can hide it.
            if (pick(2)) seen[atOnce].push_back(Pixels(target));
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG1, PLAT_D3DTA_TEXTURE);
            PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG1, PLAT_D3DTA_TEXTURE);
          } else if (what == 9) {
            const PlatPoint at{int32_t(pick(kW - 24)), int32_t(pick(kH - 20))};
            ASSERT_EQ(PlatD3DDeviceLoad(d, target, &at, patch, nullptr, 0), PLAT_D3D_OK);
          } else if (what == 10) {
            const int32_t x = int32_t(pick(kW - 24)), y = int32_t(pick(kH - 20));
            if (pick(2)) {
              ASSERT_EQ(PlatDDSurfaceBltFast(target, x, y, patch, nullptr,
                                             pick(2) ? uint32_t(PLAT_DDBLTFAST_SRCCOLORKEY) : 0u),
                        PLAT_DD_OK);
            } else {
              const PlatRect from{x, y, x + 24, y + 20};
              ASSERT_EQ(PlatDDSurfaceBltFast(copy, int32_t(pick(kW - 24)), int32_t(pick(kH - 20)), target, &from, 0),
                        PLAT_DD_OK);
            }
          } else {
            seen[atOnce].push_back(Pixels(target));
          }
        }
        seen[atOnce].push_back(Pixels(target));
        seen[atOnce].push_back(Pixels(copy));
        PlatD3DDeviceRelease(d);
        for (PlatDDSurface s : {target, texture, patch, copy}) PlatDDSurfaceRelease(s);
      }
      PlatDDrawFakeSettleFills(0);
      ASSERT_EQ(seen[0].size(), seen[1].size());
      for (size_t i = 0; i < seen[0].size(); i++)
        ASSERT_EQ(seen[0][i], seen[1][i]) << "seed " << seed << ", read " << i;
    }
  });

  // The clear stays pending but for the blocks a draw meets: a cell on four whole blocks
  // takes them without writing the clear first.
  PlatDDSurface target = Target(Format888(), kW, kH), texture = Texture(Format888(), kTw, kTh);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  PlatDDBltFx fx{sizeof fx, 0x00336699, 0};
  ASSERT_EQ(PlatDDSurfaceBlt(target, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  const PlatD3DQuad cell{15.5f, 15.5f, 47.5f, 47.5f, 0, 0, 0.5f, 1, 0, 0xFFFFFFFFu};
  ASSERT_EQ(PlatD3DDeviceDrawQuads(d, &cell, 1, 0), PLAT_D3D_OK);
  PlatDDSurfaceMemory m{};
  ASSERT_EQ(PlatDDSurfaceGetTargetMemory(target, &m), PLAT_DD_OK);
  ASSERT_NE(m.pending, nullptr);
  EXPECT_EQ(m.pending->count, 7 * 5 - 4);
  PlatD3DDeviceRelease(d);
  PlatDDSurfaceRelease(target);
  PlatDDSurfaceRelease(texture);
}
