// The soft device's span path against its general path: a table of 2D picture states, then
// random states, sprite batches and filtered copies on each width of vectors, and scaled
// rectangles whose rows read their own texels.
#include "d3dsoftfixture.h"

#include <cmath>
#include <random>

// The span path of 2D pictures (one point-sampled texture, no depth) gives the general
// path's pixels bit for bit: a table of stage rows, blend factors, alpha tests and colour
// keys over texture and target formats, each drawn on five shapes (texel for pixel,
// stretched, mirrored, a turned triangle whose v runs across rows, coordinates past the
// edges) once on each path over the same destination.
TEST_F(D3DTest, TheSpanPathDrawsWhatTheGeneralPathDraws) {
  constexpr uint32_t TEX = PLAT_D3DTA_TEXTURE, DIF = PLAT_D3DTA_DIFFUSE, FAC = PLAT_D3DTA_TFACTOR,
                     CUR = PLAT_D3DTA_CURRENT, COMP = PLAT_D3DTA_COMPLEMENT;
  constexpr uint32_t SEL1 = PLAT_D3DTOP_SELECTARG1, SEL2 = PLAT_D3DTOP_SELECTARG2, MOD = PLAT_D3DTOP_MODULATE,
                     OFF = PLAT_D3DTOP_DISABLE;
  struct Ops {
    const char* name;
    uint32_t colorOp, color1, color2, alphaOp, alpha1, alpha2;
  };
  const Ops ops[] = {
      {"texel", SEL1, TEX, DIF, SEL1, TEX, DIF},
      {"texel x diffuse", MOD, TEX, DIF, MOD, TEX, DIF},
      {"inverted texel x diffuse", MOD, TEX | COMP, DIF, MOD, DIF, TEX | COMP},
      {"diffuse alpha", SEL1, TEX, DIF, SEL2, TEX, CUR},
      {"alpha passed on", SEL2, DIF, TEX, OFF, TEX, TEX},
      {"factor", MOD, FAC, TEX, SEL1, FAC | COMP, TEX},
      // Two ops the span does not take: the general path draws these on both runs.
      {"added", PLAT_D3DTOP_ADD, TEX, DIF, SEL1, TEX, DIF},
  };
  struct Blend {
    uint32_t on, src, dest;
  };
  const Blend blends[] = {{0, 0, 0},
                          {1, PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_INVSRCALPHA},
                          {1, PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_ONE},
                          {1, PLAT_D3DBLEND_ZERO, PLAT_D3DBLEND_SRCCOLOR},
                          {1, PLAT_D3DBLEND_INVDESTCOLOR, PLAT_D3DBLEND_ZERO},
                          {1, PLAT_D3DBLEND_ONE, PLAT_D3DBLEND_ZERO}};
  struct Test {
    uint32_t alphaTest, ref, func, colorKey;
  };
  const Test tests[] = {{0, 0, 0, 0}, {1, 16, PLAT_D3DCMP_GREATER, 0}, {1, 128, PLAT_D3DCMP_GREATEREQUAL, 1}};
  struct Formats {
    const char* name;
    PlatDDPixelFormat texture, target;
  };
  const Formats formats[] = {{"1555 on 565", Format1555(), Format565()},
                             {"8888 on 8888", Format8888(), Format8888()},
                             {"4444 on 1555", Format4444(), Format1555()},
                             {"565 on 888", Format565(), Format888()}};
  constexpr uint32_t kTexW = 16, kTexH = 12, kW = 24, kH = 20;
  auto triangle = [](float x0, float y0, float u0, float v0, float x1, float y1, float u1, float v1, float x2,
                     float y2, float u2, float v2, uint32_t diffuse) {
    return std::vector<PlatD3DTexturedVertex>{
        {x0, y0, 0, 1, diffuse, u0, v0}, {x1, y1, 0, 1, diffuse, u1, v1}, {x2, y2, 0, 1, diffuse, u2, v2}};
  };
  const uint32_t diffuse = 0x80C06040;
  const std::vector<PlatD3DTexturedVertex> shapes[] = {
      Quad(3.5f, 2.5f, 3.5f + kTexW, 2.5f + kTexH, diffuse),
      Quad(0.25f, 1.1f, 23.3f, 18.7f, 0xFFFFFFFF),
      Quad(1.5f, 0.5f, 20.5f, 17.5f, diffuse, 1, 1, 0, 0),
      triangle(2.3f, 1.7f, 0.1f, 0.0f, 22.1f, 5.2f, 0.9f, 0.3f, 6.4f, 19.6f, 0.2f, 1.0f, diffuse),
      Quad(-2.0f, -1.5f, 26.0f, 21.5f, 0xFFFFFFFF, -0.5f, -0.25f, 1.5f, 1.25f),
  };
  const PlatDDColorKey key{0x0000, 0x0000};
  // The general path stays off only while a draw compares the two, even when one fails.
  struct SpanPathOn {
    ~SpanPathOn() { soft::SetSpanPath(true); }
  } restore;
  int draws = 0, changed = 0;
  for (const Formats& f : formats) {
    SCOPED_TRACE(f.name);
    PlatDDSurface texture = Texture(f.texture, kTexW, kTexH);
    std::vector<uint32_t> texels(kTexW * kTexH), destination(kW * kH);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Every fifth texel is the key (0 in its colour bits); the rest cover every value.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = i % 5 == 0 ? (next() & f.texture.aMask) : next();
    for (uint32_t& d : destination) d = next();
    SetPixels(texture, texels);
    ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
    PlatDDSurface target = Target(f.target, kW, kH);
    PlatD3DDevice d = Device(target);
    TextureStates(d, texture);
    PlatD3DDeviceSetTextureStageState(d, 1, PLAT_D3DTSS_COLOROP, PLAT_D3DTOP_DISABLE);
    PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_TEXTUREFACTOR, 0x9030A0F0);
    for (const Ops& o : ops)
      for (const Blend& b : blends)
        for (const Test& t : tests) {
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP, o.colorOp);
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG1, o.color1);
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG2, o.color2);
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, o.alphaOp);
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG1, o.alpha1);
          PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, o.alpha2);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, b.on);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, b.src);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, b.dest);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, t.alphaTest);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, t.ref);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, t.func);
          PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, t.colorKey);
          for (size_t s = 0; s < std::size(shapes); s++) {
            SCOPED_TRACE(testing::Message() << o.name << ", blend " << b.src << "/" << b.dest << ", test "
                                            << t.alphaTest << ", key " << t.colorKey << ", shape " << s);
            std::vector<uint32_t> drawn[2];
            for (const bool span : {true, false}) {
              soft::SetSpanPath(span);
              SetPixels(target, destination);
              ASSERT_EQ(DrawList(d, shapes[s]), PLAT_D3D_OK);
              drawn[span] = Pixels(target);
            }
            soft::SetSpanPath(true);
            ASSERT_EQ(drawn[0], drawn[1]);
            draws++;
            changed += drawn[0] != destination ? 1 : 0;
          }
        }
  }
  // Most draws show something, so that the tables compare pixels drawn, not the destination.
  EXPECT_GT(changed, draws * 3 / 4);
}

// The span functions against the general path on random states: every pair of texture and
// target formats, both filters, every op and argument, alpha tests, blends, culling and the
// colour key, over shapes that take each road of the spans (a texel a pixel, filtered at
// texel centres, scaled, mirrored, turned, coordinates on the 1/512-texel boundaries where
// the stepped addresses must give way to the double evaluation, and wild ones) and of the
// rectangles drawn as rows (quads as lists and strips, split along either diagonal, off the
// pixel grid, scissored, halves that differ in colour or texture mapping).
TEST_F(SpanPathTest, TheSpansDrawWhatTheGeneralPathDrawsOnRandomStates) {
  const PlatDDPixelFormat formats[] = {Format565(), Format555(), Format1555(), Format4444(), Format888(), Format8888()};
  const uint32_t ops[] = {PLAT_D3DTOP_SELECTARG1, PLAT_D3DTOP_SELECTARG2, PLAT_D3DTOP_MODULATE,
                          PLAT_D3DTOP_MODULATE2X, PLAT_D3DTOP_MODULATE4X, PLAT_D3DTOP_ADD,
                          PLAT_D3DTOP_SUBTRACT,   PLAT_D3DTOP_BLENDDIFFUSEALPHA, PLAT_D3DTOP_BLENDCURRENTALPHA};
  const uint32_t args[] = {PLAT_D3DTA_DIFFUSE, PLAT_D3DTA_CURRENT, PLAT_D3DTA_TEXTURE, PLAT_D3DTA_TFACTOR,
                           PLAT_D3DTA_SPECULAR};
  const uint32_t factors[] = {PLAT_D3DBLEND_ZERO,     PLAT_D3DBLEND_ONE,         PLAT_D3DBLEND_SRCCOLOR,
                              PLAT_D3DBLEND_SRCALPHA, PLAT_D3DBLEND_INVSRCALPHA, PLAT_D3DBLEND_INVDESTCOLOR};
  constexpr uint32_t kW = 40, kH = 32;
  uint32_t seed = 20261211;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  auto pick = [&](uint32_t n) { return next() % n; };
  auto unit = [&] { return float(next() % 4096) / 4096.0f; };
  // The same cases on each width of vectors the processor has.
  ForEachVectorWidth([&] {
    seed = 20261211;
    int changed = 0;
    constexpr int kCases = 900;
    for (int c = 0; c < kCases; c++) {
      const uint32_t tf = pick(6), gf = pick(6), tw = 1 + pick(40), th = 1 + pick(40);
      PlatDDSurface texture = Texture(formats[tf], tw, th);
      std::vector<uint32_t> texels(size_t(tw) * th), destination(kW * kH);
      for (uint32_t& t : texels) t = next() ^ next() << 16;
      for (uint32_t& d : destination) d = next() ^ next() << 16;
      const PlatDDColorKey key{texels[pick(uint32_t(texels.size()))], 0};
      SetPixels(texture, texels);
      ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
      PlatDDSurface target = Target(formats[gf], kW, kH);
      PlatD3DDevice d = Device(target);
      TextureStates(d, texture);
      if (pick(8) == 0) PlatD3DDeviceSetTexture(d, 0, 0);
      // Mostly the engine's recipes (the texel, or the texel times the diffuse), else anything.
      const uint32_t recipe = pick(3);
      auto arg = [&] { return args[pick(5)] | (pick(4) == 0 ? uint32_t(PLAT_D3DTA_COMPLEMENT) : 0u); };
      const uint32_t colorOp = recipe == 0 ? PLAT_D3DTOP_SELECTARG1 : recipe == 1 ? PLAT_D3DTOP_MODULATE : ops[pick(9)];
      const uint32_t alphaOp = recipe < 2 && pick(2) ? PLAT_D3DTOP_SELECTARG1 : pick(6) == 0 ? PLAT_D3DTOP_DISABLE : ops[pick(9)];
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP, colorOp);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG1, recipe < 2 ? PLAT_D3DTA_TEXTURE : arg());
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLORARG2, recipe < 2 ? PLAT_D3DTA_DIFFUSE : arg());
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, alphaOp);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG1, recipe < 2 && pick(2) ? PLAT_D3DTA_TEXTURE : arg());
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, arg());
      PlatD3DDeviceSetTextureStageState(d, 1, PLAT_D3DTSS_COLOROP, PLAT_D3DTOP_DISABLE);
      const bool linear = pick(3) == 0;
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, linear ? PLAT_D3DTFG_LINEAR : PLAT_D3DTFG_POINT);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, linear ? PLAT_D3DTFN_LINEAR : PLAT_D3DTFN_POINT);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_TEXTUREFACTOR, next() ^ next() << 16);
      const uint32_t blend = pick(4);  // none, mix, add, any
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, blend != 0);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, blend == 3 ? factors[pick(6)] : PLAT_D3DBLEND_SRCALPHA);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND,
                                  blend == 3   ? factors[pick(6)]
                                  : blend == 2 ? PLAT_D3DBLEND_ONE
                                               : PLAT_D3DBLEND_INVSRCALPHA);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, pick(2));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, pick(256));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, 1 + pick(8));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, pick(2));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_CULLMODE, 1 + pick(3));
      if (pick(4) == 0) {
        ASSERT_NO_FATAL_FAILURE(SetRandomViewport(d, pick, kW, kH));
      }

      const uint32_t diffuse = next() ^ next() << 16;
      const float x0 = float(pick(kW)) - 8.5f, y0 = float(pick(kH)) - 8.5f;
      const float w = float(1 + pick(40)), h = float(1 + pick(30));
      const float u0 = float(pick(tw)) / float(tw), v0 = float(pick(th)) / float(th);
      std::vector<PlatD3DTexturedVertex> shape;
      bool strip = false;
      const uint32_t kind = pick(9);
      SCOPED_TRACE(testing::Message() << "case " << c << ", shape " << kind << ", texture " << tf << " " << tw << "x"
                                      << th << ", target " << gf);
      switch (kind) {
        case 0:  // a texel a pixel, at texel centres
          shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, u0, v0, u0 + w / float(tw), v0 + h / float(th));
          break;
        case 1:  // a texel a pixel, off the centres
          shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, u0 + 0.3f / float(tw), v0 + 0.7f / float(th),
                       u0 + (w + 0.3f) / float(tw), v0 + (h + 0.7f) / float(th));
          break;
        case 2:  // scaled and mirrored
          shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, unit() * 1.4f - 0.2f, unit(), unit() * 1.4f - 0.2f, unit());
          break;
        case 3: {
          // Ties to round: 1/256 texel a pixel from half-pixel corners makes every address
          // one; 1/256 texel over three pixels each way, ending on a texel's edge, makes the
          // middle pixel a tie on that edge in exact arithmetic, which the double evaluation
          // rounds.
          const float su = 1.0f / (256.0f * float(tw)), sv = 1.0f / (256.0f * float(th));
          if (pick(2)) shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, u0, v0, u0 + w * su, v0 + h * sv);
          else shape = Quad(x0, y0, x0 + 3, y0 + 3, diffuse, u0 + su * 255, v0 + sv * 255, u0 + su * 256, v0 + sv * 256);
          break;
        }
        case 4: {  // turned
          const float a = unit() * 6.2832f, cx = x0 + w / 2, cy = y0 + h / 2;
          auto at = [&](float dx, float dy, float u, float v) {
            return PlatD3DTexturedVertex{cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a),
                                         0, 1, diffuse, u, v};
          };
          const PlatD3DTexturedVertex k[4] = {at(-w / 2, -h / 2, 0, 0), at(w / 2, -h / 2, 1, 0), at(-w / 2, h / 2, 0, 1),
                                              at(w / 2, h / 2, 1, 1)};
          shape = {k[0], k[1], k[2], k[1], k[3], k[2]};
          break;
        }
        case 5:  // any triangle, coordinates beyond the texture
          for (int i = 0; i < 3; i++)
            shape.push_back({float(pick(kW + 20)) - 10 + unit(), float(pick(kH + 20)) - 10 + unit(), 0, 1, diffuse,
                             unit() * 4 - 2, unit() * 4 - 2});
          break;
        case 6:  // far coordinates, clipped first
          shape = Quad(-3e6f, y0, 5e6f, y0 + h, diffuse, -1e5f, v0, 1e5f, v0 + 0.5f);
          break;
        default: {
          // A quad off the pixel grid, as a list along either diagonal or as a strip, its
          // texture mapped any way or sheared, its halves' colours alike or not.
          const float x1 = x0 + unit() * 40, y1 = y0 + unit() * 30, ax = x0 + unit(), ay = y0 + unit();
          const float us[2] = {unit() * 1.4f - 0.2f, unit() * 1.4f - 0.2f}, vs[2] = {unit() * 1.4f - 0.2f, unit()};
          const bool sheared = pick(6) == 0;
          PlatD3DTexturedVertex k[4];
          for (int i = 0; i < 4; i++)
            k[i] = {i & 1 ? x1 : ax, i & 2 ? y1 : ay, 0, 1, diffuse, us[i & 1] + (sheared && i == 3 ? 0.1f : 0.0f),
                    vs[i >> 1]};
          strip = kind == 8;
          const int order = int(pick(4));
          static constexpr int kOrders[4][6] = {{0, 1, 2, 1, 3, 2}, {0, 1, 3, 0, 3, 2}, {3, 2, 1, 2, 0, 1}, {1, 3, 0, 0, 3, 2}};
          if (strip) shape = {k[0], k[1], k[2], k[3]};
          else
            for (int i : kOrders[order]) shape.push_back(k[i]);
          if (pick(6) == 0) shape[strip ? 1 : 3].diffuse = ~diffuse;
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(ExpectTheSpansAlike(
          target, destination,
          [&] {
            return strip ? PlatD3DDeviceDrawPrimitive(d, PLAT_D3DPT_TRIANGLESTRIP, PLAT_D3DFVF_TEXTUREDVERTEX,
                                                      shape.data(), uint32_t(shape.size()), 0)
                         : DrawList(d, shape);
          },
          &changed));
      PlatD3DDeviceRelease(d);
      PlatDDSurfaceRelease(target);
      PlatDDSurfaceRelease(texture);
    }
    // Most draws show something, so that the comparison is of pixels drawn.
    EXPECT_GT(changed, kCases / 2);
  });
}

// The engine's sprites on random states: batches of cells of a sheet as the engine lists
// them (at half-pixel corners, a texel a pixel, else scaled or mirrored, some off the
// target or the viewport, the sheet's side mostly a power of two), every pair of formats,
// the texel's colour with the texel's or the vertex's alpha, alpha tests, the colour key,
// and each width of vectors: the rows the rectangles take give the general path's pixels.
TEST_F(SpanPathTest, SpriteBatchesDrawWhatTheGeneralPathDrawsOnRandomStates) {
  constexpr uint32_t kW = 96, kH = 64;
  std::mt19937 random(77);
  auto next = [&random] { return uint32_t(random()); };
  auto pick = [&](uint32_t n) { return next() % n; };
  ForEachVectorWidth([&] {
    int changed = 0;
    constexpr int kCases = 400;
    for (int c = 0; c < kCases; c++) {
      SheetCase sheet;
      ASSERT_NO_FATAL_FAILURE(MakeSheetCase(random, kW, kH, &sheet));
      // Plain copies, not bindings: the lambdas below capture them.
      const uint32_t tf = sheet.tf, gf = sheet.gf, tw = sheet.tw, th = sheet.th, ref = sheet.ref;
      const PlatDDSurface target = sheet.target;
      const PlatD3DDevice d = sheet.device;
      const std::vector<uint32_t>& destination = sheet.destination;
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP, PLAT_D3DTOP_SELECTARG1);
      // The sheet's alpha, the vertex's or (as a mixed sprite is drawn) their product, and
      // now and then mixed onto the target by it.
      static constexpr uint32_t kAlphaOps[] = {PLAT_D3DTOP_SELECTARG1, PLAT_D3DTOP_SELECTARG1, PLAT_D3DTOP_SELECTARG2,
                                               PLAT_D3DTOP_MODULATE};
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, kAlphaOps[pick(4)]);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
      const bool mixed = pick(3) == 0;
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHABLENDENABLE, mixed);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_SRCBLEND, PLAT_D3DBLEND_SRCALPHA);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_DESTBLEND, PLAT_D3DBLEND_INVSRCALPHA);
      const bool linear = pick(4) == 0;
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, linear ? PLAT_D3DTFG_LINEAR : PLAT_D3DTFG_POINT);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, linear ? PLAT_D3DTFN_LINEAR : PLAT_D3DTFN_POINT);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, pick(4) != 0);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, ref);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, 1 + pick(8));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, pick(2));
      if (pick(4) == 0) {
        ASSERT_NO_FATAL_FAILURE(SetRandomViewport(d, pick, kW, kH));
      }
      std::vector<PlatD3DTexturedVertex> list;
      const uint32_t quads = 1 + pick(6);
      for (uint32_t q = 0; q < quads; q++) {
        const PlatD3DQuad sprite = RandomSprite(pick, tw, th, kW, kH);
        const uint32_t diffuse = pick(2) ? 0xFFFFFFFFu : next() << 24 | 0xFFFFFF;
        std::vector<PlatD3DTexturedVertex> k = Quad(sprite.left, sprite.top, sprite.right, sprite.bottom, diffuse,
                                                    sprite.u0, sprite.v0, sprite.u1, sprite.v1);
        // Now and then the halves disagree (the second a texel further on, or only its own
        // corner), the texture leans (u moving down a column, v along a row), or the second
        // half's own corner lies off the rectangle.
        const uint32_t odd = pick(14);
        if (odd == 0)
          for (int i : {3, 4, 5}) k[size_t(i)].u += 1.0f / float(tw);
        if (odd == 1)
          for (int i : {3, 4, 5}) k[size_t(i)].v += 1.0f / float(th);
        if (odd == 2)
          for (int i : {2, 4, 5}) k[size_t(i)].u += 1.0f / float(tw);
        if (odd == 3)
          for (int i : {1, 3, 4}) k[size_t(i)].v += 1.0f / float(th);
        if (odd == 4) k[4].u += 1.0f / float(tw);
        if (odd == 5) k[4].v += 1.0f / float(th);
        if (odd == 6) (pick(2) ? k[4].x : k[4].y) += pick(2) ? 1.0f : 0.25f;
        // The corners in another order now and then: split along the other diagonal, or
        // each half starting elsewhere.
        static constexpr int kOrders[4][6] = {{0, 1, 2, 1, 3, 2}, {0, 1, 3, 0, 3, 2}, {3, 2, 1, 2, 0, 1}, {1, 3, 0, 0, 3, 2}};
        const PlatD3DTexturedVertex corners[4] = {k[0], k[1], k[2], k[4]};
        const int order = pick(3) ? 0 : int(pick(4));
        if (order != 0 && (odd == 2 || odd == 3 || odd > 6))
          for (int i = 0; i < 6; i++) k[size_t(i)] = corners[kOrders[order][i]];
        list.insert(list.end(), k.begin(), k.end());
      }
      SCOPED_TRACE(testing::Message() << "case " << c << ", texture " << tf << " " << tw << "x" << th << ", target " << gf);
      ASSERT_NO_FATAL_FAILURE(ExpectTheSpansAlike(target, destination, [&] { return DrawList(d, list); }, &changed));
      ReleaseSheetCase(sheet);
    }
    EXPECT_GT(changed, kCases / 2);
  });
}

// Filtered copies on random states: quads turned, scaled or at 1/256 of a texel a pixel
// (whose addresses lie on the rounding's ties), every pair of formats, the texel's or the
// vertex's alpha, alpha tests, the colour key, and each width of vectors: the rows of
// filtered texels give the general path's pixels.
TEST_F(SpanPathTest, FilteredCopiesDrawWhatTheGeneralPathDrawsOnRandomStates) {
  const PlatDDPixelFormat formats[] = {Format565(), Format555(), Format1555(), Format4444(), Format888(), Format8888()};
  constexpr uint32_t kW = 72, kH = 56;
  std::mt19937 random(1234);
  auto next = [&random] { return uint32_t(random()); };
  auto pick = [&](uint32_t n) { return next() % n; };
  auto unit = [&] { return float(next() % 4096) / 4096.0f; };
  ForEachVectorWidth([&] {
    int changed = 0;
    constexpr int kCases = 150;
    for (int c = 0; c < kCases; c++) {
      const uint32_t tf = pick(6), gf = pick(6), tw = 1 + pick(64), th = 1 + pick(64);
      PlatDDSurface texture = Texture(formats[tf], tw, th);
      const uint32_t ref = pick(256);
      uint32_t keyed = 0;
      const std::vector<uint32_t> texels = TexelsNearTheTests(random, formats[tf], size_t(tw) * th, ref, &keyed);
      std::vector<uint32_t> destination(kW * kH);
      for (uint32_t& d : destination) d = next();
      SetPixels(texture, texels);
      const PlatDDColorKey key{keyed, 0};
      ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
      PlatDDSurface target = Target(formats[gf], kW, kH);
      PlatD3DDevice d = Device(target);
      TextureStates(d, texture);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_COLOROP, PLAT_D3DTOP_SELECTARG1);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAOP, pick(2) ? PLAT_D3DTOP_SELECTARG1 : PLAT_D3DTOP_SELECTARG2);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_ALPHAARG2, PLAT_D3DTA_DIFFUSE);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MAGFILTER, PLAT_D3DTFG_LINEAR);
      PlatD3DDeviceSetTextureStageState(d, 0, PLAT_D3DTSS_MINFILTER, PLAT_D3DTFN_LINEAR);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHATESTENABLE, pick(3) != 0);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, ref);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAFUNC, 1 + pick(8));
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, pick(2));
      const uint32_t diffuse = next();
      std::vector<PlatD3DTexturedVertex> shape;
      const float x0 = float(pick(kW / 2)) - 8.5f, y0 = float(pick(kH / 2)) - 8.5f;
      const float w = float(16 + pick(56)), h = float(4 + pick(48));
      const uint32_t kind = pick(4);
      SCOPED_TRACE(testing::Message() << "case " << c << ", shape " << kind << ", texture " << tf << " " << tw << "x"
                                      << th << ", target " << gf);
      if (kind == 0) {  // turned
        const float a = unit() * 6.2832f, cx = x0 + w / 2, cy = y0 + h / 2;
        auto at = [&](float dx, float dy, float u, float v) {
          return PlatD3DTexturedVertex{cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a),
                                       0, 1, diffuse, u, v};
        };
        const float u0 = unit() - 0.2f, v0 = unit() - 0.2f, u1 = unit() * 1.4f, v1 = unit() * 1.4f;
        const PlatD3DTexturedVertex k[4] = {at(-w / 2, -h / 2, u0, v0), at(w / 2, -h / 2, u1, v0),
                                            at(-w / 2, h / 2, u0, v1), at(w / 2, h / 2, u1, v1)};
        shape = {k[0], k[1], k[2], k[1], k[3], k[2]};
      } else if (kind == 1) {  // scaled, mirrored or not
        shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, unit() * 1.4f - 0.2f, unit(), unit() * 1.4f - 0.2f, unit());
      } else if (kind == 2) {  // 1/256 texel a pixel from half-pixel corners: every address a tie
        const float su = 1.0f / (256.0f * float(tw)), sv = 1.0f / (256.0f * float(th));
        const float u0 = float(pick(tw)) / float(tw), v0 = float(pick(th)) / float(th);
        shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, u0, v0, u0 + w * su, v0 + h * sv);
      } else {
        // One triangle, 16.5/256 texel a pixel from an address of 8.5/256 at the first
        // pixel: every other address a tie.
        const float su = 16.5f / (256.0f * float(tw)), u0 = (float(pick(tw)) + 0.25f / 256) / float(tw);
        const float v0 = (float(pick(th)) + 0.5f) / float(th);
        shape = Quad(x0, y0, x0 + w, y0 + h, diffuse, u0, v0, u0 + w * su, v0);
        shape.resize(3);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectTheSpansAlike(target, destination, [&] { return DrawList(d, shape); }, &changed));
      PlatD3DDeviceRelease(d);
      PlatDDSurfaceRelease(target);
      PlatDDSurfaceRelease(texture);
    }
    EXPECT_GT(changed, kCases / 2);
  });
}

// Sprites drawn larger or smaller than their texels, as the rows a rectangle takes: every
// row reads its own texel row, on the span path as on the general one, keyed or not.
TEST_F(D3DTest, ScaledRectanglesReadEachRowsOwnTexels) {
  struct Case {
    const char* name;
    float width, height;  // on the screen, of a 24 x 18 texture
    bool keyed;
  };
  const Case cases[] = {{"halved", 12, 9, false},   {"a third", 8, 6, true},  {"two thirds", 16, 12, false},
                        {"tripled", 72, 54, true},   {"one and a half", 36, 27, false},
                        {"wider, shorter", 48, 9, true}};
  constexpr uint32_t kTexW = 24, kTexH = 18, kW = 80, kH = 60;
  struct SpanPathOn {
    ~SpanPathOn() { soft::SetSpanPath(true); }
  } restore;
  for (const PlatDDPixelFormat& format : {Format565(), Format8888()}) {
    PlatDDSurface texture = Texture(format, kTexW, kTexH);
    std::vector<uint32_t> texels(kTexW * kTexH);
    for (uint32_t i = 0; i < texels.size(); i++) texels[i] = i % 7 == 3 ? 0 : (i * 2654435761u) | 0xFF000000u;
    SetPixels(texture, texels);
    const PlatDDColorKey key{0, 0};
    ASSERT_EQ(PlatDDSurfaceSetColorKey(texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
    PlatDDSurface target = Target(Format888(), kW, kH);
    PlatD3DDevice d = Device(target);
    TextureStates(d, texture);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_COLORKEYENABLE, c.keyed);
      std::vector<uint32_t> drawn[2];
      for (const bool span : {true, false}) {
        soft::SetSpanPath(span);
        SetPixels(target, std::vector<uint32_t>(kW * kH, 0x123456));
        ASSERT_EQ(DrawList(d, Quad(3.5f, 2.5f, 3.5f + c.width, 2.5f + c.height)), PLAT_D3D_OK);
        drawn[span] = Pixels(target);
      }
      soft::SetSpanPath(true);
      ASSERT_EQ(drawn[1], drawn[0]);
      // The last row shows the texture's last row, not its first.
      EXPECT_NE(drawn[1][size_t(2 + uint32_t(c.height)) * kW + 4], drawn[1][3 * kW + 4]);
    }
  }
}
