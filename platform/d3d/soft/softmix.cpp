// The soft rasteriser's mixed cells: rows of a texel a pixel, point sampled, the texel's
// colour mixed onto a 32-bit target by its alpha (SRCALPHA, INVSRCALPHA), a vector of
// pixels at a time. The alpha is a constant, the texel's own or their product; each is the
// general path's integer (rules in softraster.h), with the division by 255 done exactly.
#include "platform/d3d/soft/softwide.h"

#include <cstring>

namespace soft {

namespace {

// The alpha a mixed cell's pixel takes: the stage's constant, the texel's own, or their
// product (MODULATE of the texel and a constant).
enum MixAlphaKind { kMixConstant, kMixTexel, kMixModulated, kMixAlphaKinds };

// x becomes floor(x / 255), for 0 <= x <= 65152 (255 x 255 + 127, the largest a mix or a
// product rounds): exact over that range. (By reference: a vector passed by value would
// change the calling convention between the vector widths.)
template <typename V>
[[gnu::always_inline]] inline void Div255(V& x) {
  x = (x + 1 + (x >> 8)) >> 8;
}

// (s a + d (255 - a) + 127) / 255 in place of s.
template <typename V>
[[gnu::always_inline]] inline void Mix(V& s, const V& d, const V& a, const V& ia) {
  s = s * a + d * ia + 127;
  Div255(s);
}

// What the rows share: the alpha when constant, the key, the alpha test's pass interval.
struct MixRow {
  uint32_t alpha, colorMask, key;
  bool keyed, tested;
  int32_t lo, hi;
};

// One pixel as the general path writes it: skipped when keyed or failing the test, else
// each channel (s a + d (255 - a) + 127) / 255, the target's alpha likewise from the
// combiner's alpha, and its spare bits kept.
template <int kSrc, int kDst, int kAlpha>
[[gnu::always_inline]] inline void MixPixel(const uint8_t* from, uint8_t* to, const MixRow& m, const bool* pass) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  uint32_t raw, old;
  std::memcpy(&raw, from, 4);
  std::memcpy(&old, to, 4);
  if (m.keyed && (raw & m.colorMask) == m.key) return;
  uint32_t a = S::kMasks.a ? raw >> 24 : 255u;
  if constexpr (kAlpha == kMixConstant) a = m.alpha;
  if constexpr (kAlpha == kMixModulated) {
    a = a * m.alpha + 127;
    Div255(a);
  }
  if (!pass[a]) return;
  const uint32_t ia = 255 - a;
  uint32_t out = old & D::kKeep;
  for (const uint32_t shift : {0u, 8u, 16u}) {
    uint32_t c = raw >> shift & 255;
    Mix(c, old >> shift & 255, a, ia);
    out |= c << shift;
  }
  if constexpr (D::kMasks.a != 0) {
    uint32_t c = a;
    Mix(c, old >> 24, a, ia);
    out |= c << 24;
  }
  std::memcpy(to, &out, 4);
}

// Rows of n pixels, kBytes of them at a time and the rest one by one.
template <int kSrc, int kDst, int kAlpha, int kBytes>
[[gnu::always_inline]] inline void MixRowsOf(const RunJob& r, const MixRow& m, const bool* pass) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  using V = typename Vectors<uint32_t, kBytes>::Unsigned;
  constexpr int32_t kCount = kBytes / 4;
  const V k255 = V{} + 255u, colorMask = V{} + m.colorMask, key = V{} + m.key, keep = V{} + D::kKeep,
          above = V{} + uint32_t(m.lo + 1), width = V{} + uint32_t(m.hi > m.lo ? m.hi - m.lo - 1 : 0),
          constant = V{} + m.alpha;
  const int32_t n = r.n;
  const uint8_t* from = r.from;
  uint8_t* to = r.out;
  for (int32_t y = 0; y < r.rows; y++, from += r.fromPitch, to += r.rowPitch) {
    int32_t i = 0;
    for (; i + kCount <= n; i += kCount) {
      V raw, old;
      std::memcpy(&raw, from + size_t(i) * 4, kBytes);
      std::memcpy(&old, to + size_t(i) * 4, kBytes);
      V a = S::kMasks.a ? raw >> 24 : k255;
      if constexpr (kAlpha == kMixConstant) a = constant;
      if constexpr (kAlpha == kMixModulated) {
        a = a * constant + 127;
        Div255(a);
      }
      V live = ~V{};
      if (m.keyed) live = V((raw & colorMask) != key);
      // lo < a < hi as one unsigned comparison (see CopyRowsWidest).
      if (m.tested) live &= V((a - above) < width);
      const V ia = k255 - a;
      V out = old & keep;
      for (const uint32_t shift : {0u, 8u, 16u}) {
        V c = raw >> shift & k255;
        Mix(c, V(old >> shift & k255), a, ia);
        out |= c << shift;
      }
      if constexpr (D::kMasks.a != 0) {
        V c = a;
        Mix(c, V(old >> 24), a, ia);
        out |= c << 24;
      }
      out = (out & live) | (old & ~live);
      std::memcpy(to + size_t(i) * 4, &out, kBytes);
    }
    for (; i < n; i++) MixPixel<kSrc, kDst, kAlpha>(from + size_t(i) * 4, to + size_t(i) * 4, m, pass);
  }
}

template <int kSrc, int kDst, int kAlpha>
__attribute__((target("avx2"))) void MixRowsWide(const RunJob& r, const MixRow& m, const bool* pass) {
  MixRowsOf<kSrc, kDst, kAlpha, 32>(r, m, pass);
}

template <int kSrc, int kDst, int kAlpha>
KR_SOFT_WIDEST void MixRowsWidest(const RunJob& r, const MixRow& m, const bool* pass) {
  MixRowsOf<kSrc, kDst, kAlpha, 64>(r, m, pass);
}

template <int kSrc, int kDst, int kAlpha, int kVectors>
void MixRun(const RunJob& r) {
  const Draw& d = *r.draw;
  const Surface& t = *r.texture;
  const bool* const pass = d.spans.alphaPass;
  // A mix reads the target: onto a pending fill, the fill is written first.
  if (r.filled) WriteFill(r, 4);
  MixRow m{uint32_t(r.alpha), Format<kSrc>::kColorMask, t.keyBits, r.keyed, !d.spans.passAll, -1, 256};
  if (kAlpha == kMixConstant && !pass[m.alpha]) return;
  // A test that passes alphas on both sides of the reference but not at it is no
  // interval: those rows go a pixel at a time.
  if (m.tested && !PassInterval(d, &m.lo, &m.hi)) {
    const uint8_t* from = r.from;
    uint8_t* to = r.out;
    for (int32_t y = 0; y < r.rows; y++, from += r.fromPitch, to += r.rowPitch)
      for (int32_t i = 0; i < r.n; i++) MixPixel<kSrc, kDst, kAlpha>(from + size_t(i) * 4, to + size_t(i) * 4, m, pass);
    return;
  }
  if constexpr (kVectors >= 64) MixRowsWidest<kSrc, kDst, kAlpha>(r, m, pass);
  else if constexpr (kVectors >= 32) MixRowsWide<kSrc, kDst, kAlpha>(r, m, pass);
  else MixRowsOf<kSrc, kDst, kAlpha, 16>(r, m, pass);
}

// [source 4 or 5][target 4 or 5][alpha kind][16, 32 or 64 bytes]
template <int kSrc, int kDst, int kAlpha>
constexpr std::array<RunFn, 3> MixWidths() {
  return {MixRun<kSrc, kDst, kAlpha, 16>, MixRun<kSrc, kDst, kAlpha, 32>, MixRun<kSrc, kDst, kAlpha, 64>};
}
template <int kSrc, int kDst>
constexpr std::array<std::array<RunFn, 3>, kMixAlphaKinds> MixAlphas() {
  return {MixWidths<kSrc, kDst, kMixConstant>(), MixWidths<kSrc, kDst, kMixTexel>(),
          MixWidths<kSrc, kDst, kMixModulated>()};
}
constexpr std::array<std::array<RunFn, 3>, kMixAlphaKinds> kMixRuns[2][2] = {{MixAlphas<4, 4>(), MixAlphas<4, 5>()},
                                                                             {MixAlphas<5, 4>(), MixAlphas<5, 5>()}};

}  // namespace

RunFn MixRunFor(const Stage& stage, uint8_t alphaKind, int target, int vectorBytes) {
  const int source = stage.texture ? stage.texture->layout.format : -1;
  if (source < 4 || source > 5 || target < 4 || target > 5) return nullptr;
  int kind = alphaKind == kSpanAlphaConstant ? kMixConstant : alphaKind == kSpanAlphaTexel ? kMixTexel : -1;
  if (kind < 0 && stage.alphaOp == PLAT_D3DTOP_MODULATE &&
      ((PlainTexel(stage.alphaArg1) && !Texel(stage.alphaArg2)) ||
       (PlainTexel(stage.alphaArg2) && !Texel(stage.alphaArg1))))
    kind = kMixModulated;
  if (kind < 0) return nullptr;
  return kMixRuns[source - 4][target - 4][kind][vectorBytes >= 64 ? 2 : vectorBytes >= 32 ? 1 : 0];
}

}  // namespace soft
