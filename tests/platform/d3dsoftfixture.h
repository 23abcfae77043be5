// What the soft device's tests share: its rules written out again for the expected values,
// a run on each width of vectors, texels near the alpha test and the key, and the fixture
// that draws on the span path and on the general one alike.
#pragma once

#include "d3dfixture.h"

#include "platform/d3d/soft/softraster.h"

#include <algorithm>
#include <random>
#include <vector>

// The rules, written out again for the expected values.
inline uint32_t Widen(uint32_t c, int n) { return (c << (8 - n)) + c * ((1u << (8 - n)) - 1) / ((1u << n) - 1); }

inline uint32_t At(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
  return pixels[size_t(y) * width + x];
}

// Runs body for each width of vectors the processor has; the span path and the widest
// vectors are put back after, even when a draw fails.
template <typename Body>
void ForEachVectorWidth(Body body) {
  struct Restore {
    ~Restore() {
      soft::SetSpanPath(true);
      soft::SetWidestVectors(64);
    }
  } restore;
  for (const int width : {64, 32, 16}) {
    if (soft::SetWidestVectors(width) != width) continue;
    SCOPED_TRACE(testing::Message() << "vectors of " << width << " bytes");
    body();
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Texels of a format with alphas at and beside ref as often as not, and the key's colour
// in one of six, whatever their other bits; the key.
inline std::vector<uint32_t> TexelsNearTheTests(std::mt19937& random, const PlatDDPixelFormat& format, size_t count,
                                                uint32_t ref, uint32_t* key) {
  auto pick = [&](uint32_t n) { return uint32_t(random()) % n; };
  const uint32_t colour = format.rMask | format.gMask | format.bMask;
  *key = uint32_t(random());
  std::vector<uint32_t> texels(count);
  for (uint32_t& t : texels) {
    t = uint32_t(random());
    if (pick(2)) t = (t & 0x00FFFFFFu) | uint32_t(std::clamp<int32_t>(int32_t(ref + pick(3)) - 1, 0, 255)) << 24;
    if (pick(6) == 0) t = (*key & colour) | (t & ~colour);
  }
  return texels;
}

// The span path against the general one on random states.
class SpanPathTest : public D3DTest {
 protected:
  // The draw (a device call, its result) on the span path and on the general path from
  // the same destination gives the same pixels; changed counts the draws that differ
  // from it.
  template <typename Draw>
  static void ExpectTheSpansAlike(PlatDDSurface target, const std::vector<uint32_t>& destination, Draw draw,
                                  int* changed) {
    std::vector<uint32_t> drawn[2];
    for (const bool span : {true, false}) {
      soft::SetSpanPath(span);
      SetPixels(target, destination);
      ASSERT_EQ(draw(), PLAT_D3D_OK);
      drawn[span] = Pixels(target);
    }
    soft::SetSpanPath(true);
    ASSERT_EQ(drawn[0], drawn[1]);
    *changed += drawn[0] != destination ? 1 : 0;
  }

  // A case of the sprite tests: a sheet of texels near the alpha test's reference, keyed,
  // and a target of width x height of random pixels with a device on it, the sheet's states
  // set. Mostly a sheet and target of one layout, as the engine makes them, and often of
  // 8-bit alpha, which the alpha test reads as it is; mostly of a power of two each way, as
  // the engine's textures are, so that a cell's texels are a pixel apart exactly.
  struct SheetCase {
    uint32_t tf, gf, tw, th, ref;
    PlatDDSurface texture, target;
    PlatD3DDevice device;
    std::vector<uint32_t> destination;
  };
  void MakeSheetCase(std::mt19937& random, uint32_t width, uint32_t height, SheetCase* out) {
    const PlatDDPixelFormat formats[] = {Format565(),  Format555(), Format1555(),
                                         Format4444(), Format888(), Format8888()};
    auto next = [&random] { return uint32_t(random()); };
    auto pick = [&](uint32_t n) { return next() % n; };
    SheetCase& s = *out;
    s.tf = pick(2) ? 5 : pick(6);
    s.gf = pick(3) ? s.tf ^ (pick(2) && s.tf >= 4 ? 1u : 0u) : pick(6);
    s.tw = pick(8) ? 1u << pick(8) : 1 + pick(80);
    s.th = pick(8) ? 1u << pick(7) : 1 + pick(48);
    s.texture = Texture(formats[s.tf], s.tw, s.th);
    s.ref = pick(3) == 0 ? pick(256) : pick(2) ? 0 : 255;
    uint32_t keyed = 0;
    const std::vector<uint32_t> texels = TexelsNearTheTests(random, formats[s.tf], size_t(s.tw) * s.th, s.ref, &keyed);
    s.destination.resize(size_t(width) * height);
    for (uint32_t& d : s.destination) d = next();
    const PlatDDColorKey key{keyed, 0};
    SetPixels(s.texture, texels);
    ASSERT_EQ(PlatDDSurfaceSetColorKey(s.texture, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
    s.target = Target(formats[s.gf], width, height);
    s.device = Device(s.target);
    TextureStates(s.device, s.texture);
  }
  // A viewport of random place and size on a target of width x height.
  template <typename Pick>
  static void SetRandomViewport(PlatD3DDevice d, Pick& pick, uint32_t width, uint32_t height) {
    PlatD3DViewport view{pick(width / 2), pick(height / 2), 0, 0, 0, 1};
    view.width = 1 + pick(width - view.x);
    view.height = 1 + pick(height - view.y);
    ASSERT_EQ(PlatD3DDeviceSetViewport(d, &view), PLAT_D3D_OK);
  }
  // A sprite of a tw x th sheet as the sprite tests draw it: a cell of the sheet, its corner
  // on a texel or rarely between (now and then a pixel's centre just short of the next
  // texel), now and then mirrored either way in the sheet; mostly a texel a pixel, else
  // halved, doubled or by a fraction; at half-pixel corners on or near a target of width x
  // height. Its depth and colour are left 0.
  template <typename Pick>
  static PlatD3DQuad RandomSprite(Pick& pick, uint32_t tw, uint32_t th, uint32_t width, uint32_t height) {
    const uint32_t cw = 1 + pick(tw), ch = 1 + pick(th), cx = pick(tw - cw + 1), cy = pick(th - ch + 1);
    auto offset = [&] { return pick(8) == 0 ? 0.5f : pick(12) == 0 ? 511.0f / 1024 : 0.0f; };
    const float ou = offset(), ov = offset();
    PlatD3DQuad k{};
    k.u0 = (float(cx) + ou) / float(tw), k.v0 = (float(cy) + ov) / float(th);
    k.u1 = (float(cx + cw) + ou) / float(tw), k.v1 = (float(cy + ch) + ov) / float(th);
    if (pick(8) == 0) std::swap(k.u0, k.u1);
    if (pick(8) == 0) std::swap(k.v0, k.v1);
    const uint32_t scale = pick(8);
    const float sw = scale < 5 ? float(cw) : scale == 5 ? float(cw) * 2 : scale == 6 ? float(cw) / 2 : float(cw) * 0.7f;
    const float sh = scale < 5 ? float(ch) : scale == 5 ? float(ch) * 2 : scale == 6 ? float(ch) / 2 : float(ch) * 1.3f;
    k.left = float(int32_t(pick(width + 40)) - 20) - 0.5f + (pick(10) == 0 ? 0.25f : 0.0f);
    k.top = float(int32_t(pick(height + 40)) - 20) - 0.5f;
    k.right = k.left + sw;
    k.bottom = k.top + sh;
    return k;
  }
  static void ReleaseSheetCase(const SheetCase& s) {
    PlatD3DDeviceRelease(s.device);
    PlatDDSurfaceRelease(s.target);
    PlatDDSurfaceRelease(s.texture);
  }
};
