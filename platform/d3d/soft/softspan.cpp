// The soft rasteriser's span functions and the tables they are chosen from (rules in
// softraster.h).
#include "platform/d3d/soft/softrows.h"
#include "platform/d3d/soft/softspan.h"
#include "platform/d3d/soft/softwide.h"
#include "platform/kernel/cpuvectors.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace soft {

namespace {

bool g_SpanPath = true;

// ---- spans ---------------------------------------------------------------------------------
//
// The draws of one stage and no depth go a row at a time through span functions chosen
// once per draw for the texture's and the target's formats, the filter, the ops, the
// alpha test and the blend: a fetch fills a chunk with texels (or drops keyed ones), and a
// write combines, tests, blends and stores them. A copy does both at once where the texel's
// colour goes to the target unblended. Every choice the general
// path makes per pixel is made once, with the same arithmetic in the same order, and the
// addresses are Address()'s own: the results are ShadePixel's bit for bit.

enum ColourKind { kColourTexel, kColourModulate, kColourGeneral, kColourKinds };
enum BlendKind { kBlendNone, kBlendMix, kBlendAdd, kBlendGeneral, kBlendKinds };

inline int AlphaOf(const SpanJob& j, const Color& texel) {
  switch (j.draw->spans.alphaKind) {
    case kSpanAlphaConstant: return j.alpha;
    case kSpanAlphaTexel: return texel.a;
    default:
      return Operate(j.alphaOp, PickAlpha(j.alpha1, texel.a), PickAlpha(j.alpha2, texel.a), j.diffuseAlpha,
                     j.diffuseAlpha);
  }
}

// Four channels at once, for the filter's sums.
typedef int32_t Lanes __attribute__((vector_size(16)));

inline Lanes LanesOf(const Color& c) { return Lanes{c.r, c.g, c.b, c.a}; }

// (c00 w00 + c10 w10 + c01 w01 + c11 w11 + 32768) >> 16 with the weights of fu and fv,
// summed as (256 - fu) (c00 (256 - fv) + c01 fv) + fu (c10 (256 - fv) + c11 fv): the
// same integers, with the columns' sums shared by neighbouring pixels.
inline Lanes Column(const Color& top, const Color& bottom, int fv) {
  return LanesOf(top) * (256 - fv) + LanesOf(bottom) * fv;
}
inline Color Filtered(Lanes left, Lanes right, int fu) {
  const Lanes m = (left * (256 - fu) + right * fu + 32768) >> 16;
  return {m[0], m[1], m[2], m[3]};
}

template <int kSrc, bool kLinear>
void FetchSpan(SpanJob& j, int32_t n) {
  using S = Format<kSrc>;
  const Surface t = *j.texture;
  int64_t first = 0;
  if (j.v.mode == AddressStepper::kConstant && j.u.Run(&first)) {
    // A texel a pixel along one row (or two, filtered): no clamps, and each texel decoded once.
    if constexpr (!kLinear) {
      const int64_t column = first >> 8;
      if (column >= 0 && column + n <= t.width) {
        const uint8_t* from = TexelAt(t, int32_t(column), ClampIndex(j.v.at >> 8, t.height));
        for (int32_t i = 0; i < n; i++) {
          const uint32_t raw = S::Get(from + size_t(i) * S::kBytes);
          j.live[i] = !(j.keyed && (raw & S::kColorMask) == t.keyBits);
          j.texels[i] = S::Decode(raw);
        }
        j.u.Skip(n);
        return;
      }
    } else {
      const int64_t bu = first - 128, bv = j.v.at - 128;
      const int64_t column = bu >> 8;
      if (column >= 0 && column + n + 1 <= t.width) {
        const int fu = int(bu & 255), fv = int(bv & 255);
        const uint8_t* top = TexelAt(t, int32_t(column), ClampIndex(bv >> 8, t.height));
        const uint8_t* bottom = TexelAt(t, int32_t(column), ClampIndex((bv >> 8) + 1, t.height));
        const uint8_t* keys = TexelAt(t, 0, ClampIndex(j.v.at >> 8, t.height));
        const int64_t keyColumn = first >> 8;  // the texel point sampling takes, for the key
        Lanes left = Column(S::Decode(S::Get(top)), S::Decode(S::Get(bottom)), fv);
        for (int32_t i = 0; i < n; i++) {
          const size_t next = size_t(i + 1) * S::kBytes;
          const Lanes right = Column(S::Decode(S::Get(top + next)), S::Decode(S::Get(bottom + next)), fv);
          j.texels[i] = Filtered(left, right, fu);
          left = right;
          j.live[i] = true;
          if (j.keyed) {
            const uint32_t raw = S::Get(keys + size_t(ClampIndex(keyColumn + i, t.width)) * S::kBytes);
            j.live[i] = (raw & S::kColorMask) != t.keyBits;
          }
        }
        j.u.Skip(n);
        return;
      }
    }
  }
  // The steppers in registers: the stores below could otherwise alias them.
  AddressStepper u = j.u, v = j.v;
  for (int32_t i = 0; i < n; i++) {
    const int64_t au = u.Next(), av = v.Next();
    j.live[i] = true;
    if (!kLinear || j.keyed) {
      const uint32_t raw = S::Get(TexelAt(t, ClampIndex(au >> 8, t.width), ClampIndex(av >> 8, t.height)));
      if (j.keyed && (raw & S::kColorMask) == t.keyBits) {
        j.live[i] = false;
        continue;
      }
      if constexpr (!kLinear) {
        j.texels[i] = S::Decode(raw);
        continue;
      }
    }
    if constexpr (kLinear) {
      const int64_t bu = au - 128, bv = av - 128;
      const int fu = int(bu & 255), fv = int(bv & 255);
      const int32_t x0 = ClampIndex(bu >> 8, t.width), x1 = ClampIndex((bu >> 8) + 1, t.width);
      const int32_t y0 = ClampIndex(bv >> 8, t.height), y1 = ClampIndex((bv >> 8) + 1, t.height);
      const Lanes left = Column(S::Decode(S::Get(TexelAt(t, x0, y0))), S::Decode(S::Get(TexelAt(t, x0, y1))), fv);
      const Lanes right = Column(S::Decode(S::Get(TexelAt(t, x1, y0))), S::Decode(S::Get(TexelAt(t, x1, y1))), fv);
      j.texels[i] = Filtered(left, right, fu);
    }
  }
  j.u = u;
  j.v = v;
}

// A stage without a texture to read: TEXTURE is white, and nothing is keyed.
void FetchWhite(SpanJob& j, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    j.texels[i] = {255, 255, 255, 255};
    j.live[i] = true;
  }
}

template <int kBlend>
inline int Blended(const Draw& d, int s, int sa, int dst) {
  if constexpr (kBlend == kBlendMix) return std::min(255, (s * sa + dst * (255 - sa) + 127) / 255);
  else if constexpr (kBlend == kBlendAdd) return std::min(255, (s * sa + dst * 255 + 127) / 255);
  else return BlendChannel(d, s, sa, dst);
}

template <int kDst, int kColour, int kBlend>
void WriteSpan(SpanJob& j, int32_t n) {
  using D = Format<kDst>;
  const Draw& d = *j.draw;
  uint8_t* out = j.out;
  const uint8_t alphaKind = d.spans.alphaKind;
  const int alpha = j.alpha;
  const Color factor = j.factor;
  const bool* const pass = d.spans.alphaPass;
  for (int32_t i = 0; i < n; i++, out += D::kBytes) {
    if (!j.live[i]) continue;
    const Color t = j.texels[i];
    const int a = alphaKind == kSpanAlphaConstant ? alpha : alphaKind == kSpanAlphaTexel ? t.a : AlphaOf(j, t);
    if (!pass[a]) continue;
    Color c;
    if constexpr (kColour == kColourTexel) c = {t.r, t.g, t.b, a};
    else if constexpr (kColour == kColourModulate) c = {Mul(t.r, factor.r), Mul(t.g, factor.g), Mul(t.b, factor.b), a};
    else c = OperateColor(j.colorOp, Pick(j.color1, t), Pick(j.color2, t), j.diffuseAlpha, j.diffuseAlpha, a);
    const uint32_t old = kBlend != kBlendNone || D::kKeep ? D::Get(out) : 0;
    if constexpr (kBlend != kBlendNone) {
      const Color dst = D::Decode(old);
      c = {Blended<kBlend>(d, c.r, a, dst.r), Blended<kBlend>(d, c.g, a, dst.g), Blended<kBlend>(d, c.b, a, dst.b),
           D::kMasks.a ? Blended<kBlend>(d, c.a, a, dst.a) : 0};
    }
    D::Put(out, D::Encode(c, old));
  }
  j.out = out;
}

// The texel's colour onto the target, unblended and point sampled: on a target of the same
// colour layout widening and narrowing give back the colour bits, so they are copied as
// they are.
constexpr auto kYes = [](bool) { return true; };
constexpr auto kNo = [](bool) { return false; };
constexpr auto kAsIs = [](bool b) { return b; };

template <typename T, int kBytes>
[[gnu::always_inline]] inline int32_t FillLanes(uint8_t* to, int32_t n, uint32_t keep, uint32_t value) {
  using V = typename Vectors<T, kBytes>::Unsigned;
  constexpr int32_t kCount = int32_t(kBytes / sizeof(T));
  const V kept = V{} + T(keep), put = V{} + T(value);
  int32_t i = 0;
  for (; i + kCount <= n; i += kCount) {
    V v;
    std::memcpy(&v, to + size_t(i) * sizeof(T), kBytes);
    v = (v & kept) | put;
    std::memcpy(to + size_t(i) * sizeof(T), &v, kBytes);
  }
  return i;
}

template <typename T>
__attribute__((target("avx2"))) int32_t FillLanesWide(uint8_t* to, int32_t n, uint32_t keep, uint32_t value) {
  return FillLanes<T, 32>(to, n, keep, value);
}

const int g_CpuVectors = PlatCpuVectorBytes();
int g_Vectors = g_CpuVectors;  // those the spans use

// One texel's colour onto one pixel of the target, unblended, the key and the alpha test
// as the general path makes them.
template <int kSrc, int kDst>
struct TexelPut {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  // Of one colour layout the colour bits go as they are; else each channel is widened and
  // narrowed.
  static constexpr bool kSameColour = S::kBytes == D::kBytes && S::kMasks.r == D::kMasks.r &&
                                      S::kMasks.g == D::kMasks.g && S::kMasks.b == D::kMasks.b;
  uint32_t keyBits;
  bool texelAlpha, keyed;
  int alpha;
  const bool* pass;

  // keying: the key test as a constant where the loop is made for one case.
  template <typename Keying>
  [[gnu::always_inline]] void operator()(uint32_t raw, uint8_t* to, Keying keying) const {
    if (keying(keyed) && (raw & S::kColorMask) == keyBits) return;
    const int a = texelAlpha ? S::Alpha(raw) : alpha;
    if (!pass[a]) return;
    const uint32_t old = D::kKeep ? D::Get(to) : 0;
    uint32_t colour;
    if constexpr (kSameColour)
      colour = raw & D::kColorMask;
    else
      colour = D::template Narrowed<D::kMasks.r>(S::template Channel<S::kMasks.r>(raw)) |
               D::template Narrowed<D::kMasks.g>(S::template Channel<S::kMasks.g>(raw)) |
               D::template Narrowed<D::kMasks.b>(S::template Channel<S::kMasks.b>(raw));
    D::Put(to, (old & D::kKeep) | colour | D::template Narrowed<D::kMasks.a>(a));
  }
};


// ---- converting rows ------------------------------------------------------------------------
//
// A texel's colour onto a target of another layout (or under an alpha test the row copy does
// not take), a vector of texels at a time in lanes of 32 bits: each channel widened to 8
// bits by the full-range rule, (c << (8 - n)) + c (2^(8-n) - 1) / (2^n - 1), the division a
// multiplication and a shift that give its quotient for every n-bit c, and narrowed by
// truncation, as Channel and Narrowed do; the key and the alpha test drop a texel as put
// does.

static_assert([] {
  for (uint32_t n = 1; n < 8; n++)
    for (uint32_t c = 0; c < (1u << n); c++)
      if ((c * kWidenMultiplier[n]) >> kWidenShift[n] != c * ((1u << (8 - n)) - 1) / ((1u << n) - 1)) return false;
  return true;
}());

// The converting copy's values in vectors of kBytes.
template <int kBytes>
struct ConvertLanes {
  using U = typename Vectors<uint32_t, kBytes>::Unsigned;
  using I = typename Vectors<uint32_t, kBytes>::Signed;
  U keep, mask, key, keyed, texelAlpha, alpha;
  I lo, hi;
};

// (Results through pointers: wide vectors returned by value would change the calling
// convention outside the functions made for them.)
template <uint32_t kMask, typename U>
[[gnu::always_inline]] inline void WidenLanes(const U& raw, U* value8) {
  if constexpr (kMask == 0) {
    *value8 = U{} + 255u;
  } else {
    constexpr uint32_t kShift = uint32_t(__builtin_ctz(kMask)), kBits = uint32_t(__builtin_popcount(kMask));
    const U c = (raw >> kShift) & ((1u << kBits) - 1);
    if constexpr (kBits == 8) *value8 = c;
    else *value8 = (c << (8 - kBits)) + ((c * kWidenMultiplier[kBits]) >> kWidenShift[kBits]);
  }
}

// ORs in the 8-bit values narrowed into the channel's bits.
template <uint32_t kMask, typename U>
[[gnu::always_inline]] inline void NarrowLanesInto(const U& value8, U* pixel) {
  if constexpr (kMask != 0) {
    constexpr uint32_t kShift = uint32_t(__builtin_ctz(kMask)), kBits = uint32_t(__builtin_popcount(kMask));
    *pixel |= (value8 >> (8 - kBits)) << kShift;
  }
}

template <uint32_t kFrom, uint32_t kTo, typename U>
[[gnu::always_inline]] inline void ChannelInto(const U& raw, U* pixel) {
  U value8;
  WidenLanes<kFrom>(raw, &value8);
  NarrowLanesInto<kTo>(value8, pixel);
}

// kBytes / 4 texels onto as many pixels.
template <int kSrc, int kDst, int kBytes>
[[gnu::always_inline]] inline void ConvertVector(const uint8_t* from, uint8_t* to, const ConvertLanes<kBytes>& c) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  using U = typename ConvertLanes<kBytes>::U;
  using I = typename ConvertLanes<kBytes>::I;
  constexpr int kCount = kBytes / 4;
  using SourceLanes =
      typename Vectors<std::conditional_t<S::kBytes == 2, uint16_t, uint32_t>, kCount * S::kBytes>::Unsigned;
  using TargetLanes =
      typename Vectors<std::conditional_t<D::kBytes == 2, uint16_t, uint32_t>, kCount * D::kBytes>::Unsigned;
  SourceLanes texels;
  TargetLanes pixels;
  std::memcpy(&texels, from, sizeof texels);
  const U raw = __builtin_convertvector(texels, U);
  U a;
  WidenLanes<S::kMasks.a>(raw, &a);
  a = (a & c.texelAlpha) | (c.alpha & ~c.texelAlpha);
  U v{};
  ChannelInto<S::kMasks.r, D::kMasks.r>(raw, &v);
  ChannelInto<S::kMasks.g, D::kMasks.g>(raw, &v);
  ChannelInto<S::kMasks.b, D::kMasks.b>(raw, &v);
  NarrowLanesInto<D::kMasks.a>(a, &v);
  const U drop = (U((raw & c.mask) == c.key) & c.keyed) | U((I(a) <= c.lo) | (I(a) >= c.hi));
  // The target is read only for the bits it keeps or the pixels a test leaves.
  if (D::kKeep != 0 || AnyLane(drop)) {
    std::memcpy(&pixels, to, sizeof pixels);
    const U old = __builtin_convertvector(pixels, U);
    v |= old & c.keep;
    v = (drop & old) | (~drop & v);
  }
  if constexpr (D::kBytes == 2) {
    // The low halves of the lanes, picked rather than converted: without wide vectors
    // that narrow, a conversion goes lane by lane.
    using Halves = typename Vectors<uint16_t, kBytes>::Unsigned;
    const Halves halves = Halves(v);
    if constexpr (kCount == 4) pixels = __builtin_shufflevector(halves, halves, 0, 2, 4, 6);
    else if constexpr (kCount == 8) pixels = __builtin_shufflevector(halves, halves, 0, 2, 4, 6, 8, 10, 12, 14);
    else
      pixels = __builtin_shufflevector(halves, halves, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  } else {
    pixels = v;
  }
  std::memcpy(to, &pixels, sizeof pixels);
}

template <int kBytes>
ConvertLanes<kBytes> ConvertLanesOf(uint32_t keep, uint32_t mask, uint32_t key, bool keyed, bool texelAlpha, int alpha,
                                    int32_t lo, int32_t hi) {
  using U = typename ConvertLanes<kBytes>::U;
  using I = typename ConvertLanes<kBytes>::I;
  return {U{} + keep, U{} + mask, U{} + key, U{} + (keyed ? ~0u : 0u), U{} + (texelAlpha ? ~0u : 0u),
          U{} + uint32_t(alpha), I{} + lo, I{} + hi};
}

// Rows of n texels onto as many pixels, vectors of kBytes, then of half and a quarter as
// many for the rest of a row (short rows are common: a glyph's), and the last by put.
template <int kSrc, int kDst, int kBytes>
[[gnu::always_inline]] inline void ConvertRowsOf(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to,
                                                 ptrdiff_t toPitch, int32_t n, int32_t rows,
                                                 const TexelPut<kSrc, kDst>& put, int32_t lo, int32_t hi) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  constexpr int kHalf = kBytes > 16 ? kBytes / 2 : 16, kQuarter = kBytes > 32 ? kBytes / 4 : 16;
  const auto wide = ConvertLanesOf<kBytes>(D::kKeep, S::kColorMask, put.keyBits, put.keyed, put.texelAlpha, put.alpha, lo, hi);
  const auto half = ConvertLanesOf<kHalf>(D::kKeep, S::kColorMask, put.keyBits, put.keyed, put.texelAlpha, put.alpha, lo, hi);
  const auto quarter =
      ConvertLanesOf<kQuarter>(D::kKeep, S::kColorMask, put.keyBits, put.keyed, put.texelAlpha, put.alpha, lo, hi);
  const int32_t full = n / (kBytes / 4) * (kBytes / 4);
  for (int32_t r = 0; r < rows; r++, from += fromPitch, to += toPitch) {
    int32_t i = 0;
    for (; i < full; i += kBytes / 4)
      ConvertVector<kSrc, kDst, kBytes>(from + size_t(i) * S::kBytes, to + size_t(i) * D::kBytes, wide);
    if constexpr (kBytes > 16) {
      if (n - i >= kHalf / 4) {
        ConvertVector<kSrc, kDst, kHalf>(from + size_t(i) * S::kBytes, to + size_t(i) * D::kBytes, half);
        i += kHalf / 4;
      }
    }
    if constexpr (kBytes > 32) {
      if (n - i >= kQuarter / 4) {
        ConvertVector<kSrc, kDst, kQuarter>(from + size_t(i) * S::kBytes, to + size_t(i) * D::kBytes, quarter);
        i += kQuarter / 4;
      }
    }
    for (; i < n; i++) put(S::Get(from + size_t(i) * S::kBytes), to + size_t(i) * D::kBytes, kAsIs);
  }
}

template <int kSrc, int kDst>
__attribute__((target("avx2"))) void ConvertRowsWide(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to,
                                                     ptrdiff_t toPitch, int32_t n, int32_t rows,
                                                     const TexelPut<kSrc, kDst>& put, int32_t lo, int32_t hi) {
  ConvertRowsOf<kSrc, kDst, 32>(from, fromPitch, to, toPitch, n, rows, put, lo, hi);
}

// The converting copy in vectors of 64 bytes, by intrinsics: the tests give masks, a texel
// dropped is not stored, a row's last vector is loaded and stored under the mask of its
// pixels, and the target is read only for the bits it keeps.

template <int kSrc, int kDst>
KR_SOFT_WIDEST void ConvertRowsWidest(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch,
                                      int32_t n, int32_t rows, const TexelPut<kSrc, kDst>& put, int32_t lo,
                                      int32_t hi) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  const __m512i keep = _mm512_set1_epi32(int(D::kKeep)), mask = _mm512_set1_epi32(int(S::kColorMask)),
                key = _mm512_set1_epi32(int(put.keyBits)), alpha = _mm512_set1_epi32(put.alpha),
                low = _mm512_set1_epi32(lo), high = _mm512_set1_epi32(hi);
  const bool keyed = put.keyed, texelAlpha = put.texelAlpha;
  // Kept bits that are whole bytes of 4-byte pixels are left out of a byte-masked store
  // rather than read.
  constexpr bool kKeepsBytes = D::kBytes == 4 && D::kKeep != 0 && WholeBytes(D::kKeep);
  const __m512i written = _mm512_set1_epi32(int32_t(~D::kKeep));
  auto one = [&](const uint8_t* f, uint8_t* t, __mmask16 within) KR_SOFT_WIDEST {
    __m512i raw, old = _mm512_setzero_si512();
    if constexpr (S::kBytes == 2) raw = _mm512_maskz_cvtepu16_epi32(within, _mm256_maskz_loadu_epi16(within, f));
    else raw = _mm512_maskz_loadu_epi32(within, f);
    if constexpr (D::kKeep != 0 && !kKeepsBytes) {
      if constexpr (D::kBytes == 2) old = _mm512_maskz_cvtepu16_epi32(within, _mm256_maskz_loadu_epi16(within, t));
      else old = _mm512_maskz_loadu_epi32(within, t);
    }
    const __m512i a = texelAlpha ? ChannelWidest<S::kMasks.a, 0xFFu>(raw) : alpha;
    __m512i v = _mm512_or_si512(_mm512_and_si512(old, keep), ChannelWidest<S::kMasks.r, D::kMasks.r>(raw));
    v = _mm512_or_si512(v, ChannelWidest<S::kMasks.g, D::kMasks.g>(raw));
    v = _mm512_or_si512(v, ChannelWidest<S::kMasks.b, D::kMasks.b>(raw));
    if constexpr (D::kMasks.a != 0) {
      constexpr uint32_t kToShift = uint32_t(__builtin_ctz(D::kMasks.a)), kToBits = uint32_t(__builtin_popcount(D::kMasks.a));
      v = _mm512_or_si512(v, Left(Right(a, 8 - kToBits), kToShift));
    }
    __mmask16 pass = _mm512_mask_cmpgt_epi32_mask(within, a, low);
    pass = _mm512_mask_cmplt_epi32_mask(pass, a, high);
    if (keyed) pass = _mm512_mask_cmpneq_epi32_mask(pass, _mm512_and_si512(raw, mask), key);
    if constexpr (kKeepsBytes) _mm512_mask_storeu_epi8(t, _mm512_movepi8_mask(_mm512_maskz_mov_epi32(pass, written)), v);
    else if constexpr (D::kBytes == 2) StoreLow16(t, pass, v);
    else _mm512_mask_storeu_epi32(t, pass, v);
  };
  const int32_t full = n / 16 * 16, rest = n - full;
  const __mmask16 last = __mmask16((1u << rest) - 1);
  for (int32_t r = 0; r < rows; r++, from += fromPitch, to += toPitch) {
    for (int32_t i = 0; i < full; i += 16) one(from + size_t(i) * S::kBytes, to + size_t(i) * D::kBytes, 0xFFFF);
    if (rest) one(from + size_t(full) * S::kBytes, to + size_t(full) * D::kBytes, last);
  }
}

// The converting copy of rows by put's rules, its alpha test passing the alphas in (lo, hi).
template <int kSrc, int kDst>
void ConvertRows(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch, int32_t n, int32_t rows,
                 const TexelPut<kSrc, kDst>& put, int32_t lo, int32_t hi) {
  if (g_Vectors >= 64) ConvertRowsWidest<kSrc, kDst>(from, fromPitch, to, toPitch, n, rows, put, lo, hi);
  else if (g_Vectors >= 32) ConvertRowsWide<kSrc, kDst>(from, fromPitch, to, toPitch, n, rows, put, lo, hi);
  else ConvertRowsOf<kSrc, kDst, 16>(from, fromPitch, to, toPitch, n, rows, put, lo, hi);
}

// Rows by the RowOp onto the target's pixels, or onto its pending fill.
template <typename T, bool kKeyed, bool kTested>
void RowsOnto(bool filled, const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch, int32_t n,
              int32_t rows, const RowOp& op) {
  if (filled) CopyRows<T, kKeyed, kTested, true>(g_Vectors, from, fromPitch, to, toPitch, n, rows, op);
  else CopyRows<T, kKeyed, kTested>(g_Vectors, from, fromPitch, to, toPitch, n, rows, op);
}

// The rows of a texel a pixel within the texture, point sampled, the texel's colour onto the
// target unblended.
template <int kSrc, int kDst>
void CopyRun(const RunJob& r) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  using Put = TexelPut<kSrc, kDst>;
  const Draw& d = *r.draw;
  const Surface& t = *r.texture;
  const bool texelAlpha = d.spans.alphaKind == kSpanAlphaTexel, keyed = r.keyed;
  const int alpha = r.alpha;
  const bool* const pass = d.spans.alphaPass;
  const Put put{t.keyBits, texelAlpha, keyed, alpha, pass};
  const int32_t n = r.n;
  const uint8_t* from = r.from;
  uint8_t* out = r.out;
  // A texel's alpha reaches the target as its own bits when both keep it alike (widening
  // and narrowing give them back), else as the bits of a constant.
  constexpr bool kAlphaBitsAlike = S::kMasks.a == D::kMasks.a;
  using T = std::conditional_t<D::kBytes == 2, uint16_t, uint32_t>;
  const int fixed = texelAlpha ? (S::kMasks.a ? -1 : 255) : alpha;  // the alpha, when one for all
  // Onto a pending fill, the roads that read the target take the fill written first.
  auto settle = [&r] {
    if (r.filled) WriteFill(r, D::kBytes);
  };
  if (fixed >= 0 && !pass[fixed]) return settle();
  const bool texelBits = texelAlpha && S::kMasks.a && kAlphaBitsAlike;
  const uint32_t take = D::kColorMask | (texelBits ? D::kMasks.a : 0u);
  const uint32_t bits = texelBits ? 0u : D::template Narrowed<D::kMasks.a>(texelAlpha ? 255 : alpha);
  int32_t lo, hi;
  const bool interval = PassInterval(d, &lo, &hi);
  const RowOp op{take, D::kKeep, bits, S::kColorMask, t.keyBits, lo, hi, r.fill};
  const bool tested = fixed < 0 && !d.spans.passAll;
  const bool rowCopy = (!tested || (S::kMasks.a == 0xFF000000u && interval)) &&
                       (!texelAlpha || !S::kMasks.a || !D::kMasks.a || kAlphaBitsAlike);
  if constexpr (Put::kSameColour) {
    if ((keyed || D::kKeep || D::kMasks.a || texelAlpha) && rowCopy) {
      const ptrdiff_t pitch = r.fromPitch, rowPitch = r.rowPitch;
      if constexpr (S::kMasks.a == 0xFF000000u) {
        if (tested) {
          if (keyed) RowsOnto<T, true, true>(r.filled, from, pitch, out, rowPitch, n, r.rows, op);
          else RowsOnto<T, false, true>(r.filled, from, pitch, out, rowPitch, n, r.rows, op);
          return;
        }
      }
      if (keyed) RowsOnto<T, true, false>(r.filled, from, pitch, out, rowPitch, n, r.rows, op);
      else RowsOnto<T, false, false>(r.filled, from, pitch, out, rowPitch, n, r.rows, op);
      return;
    }
  }
  if constexpr (Put::kSameColour) {
    // Every pixel written: a pending fill is no matter.
    if (!keyed && !D::kKeep && !D::kMasks.a && !texelAlpha) {
      for (int32_t y = 0; y < r.rows; y++, from += r.fromPitch, out += r.rowPitch)
        std::memcpy(out, from, size_t(n) * size_t(D::kBytes));
      return;
    }
  }
  settle();
  // An alpha test that passes an interval of alphas, or none at all.
  if (!tested || interval) {
    ConvertRows<kSrc, kDst>(from, r.fromPitch, out, r.rowPitch, n, r.rows, put, tested ? lo : -1, tested ? hi : 256);
    return;
  }
  for (int32_t y = 0; y < r.rows; y++, from += r.fromPitch, out += r.rowPitch) {
    if (keyed) {
      for (int32_t i = 0; i < n; i++) put(S::Get(from + size_t(i) * S::kBytes), out + size_t(i) * D::kBytes, kYes);
    } else {
      for (int32_t i = 0; i < n; i++) put(S::Get(from + size_t(i) * S::kBytes), out + size_t(i) * D::kBytes, kNo);
    }
  }
}

template <int kSrc, int kDst>
void CopySpan(SpanJob& j, int32_t n) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  const Draw& d = *j.draw;
  const Surface& t = *j.texture;
  const TexelPut<kSrc, kDst> put{t.keyBits, d.spans.alphaKind == kSpanAlphaTexel, j.keyed, j.alpha,
                                 d.spans.alphaPass};
  uint8_t* out = j.out;
  int64_t first = 0;
  if (j.v.mode == AddressStepper::kConstant && j.u.Run(&first) && first >> 8 >= 0 && (first >> 8) + n <= t.width) {
    CopyRun<kSrc, kDst>({&d, &t, j.keyed, j.alpha, TexelAt(t, int32_t(first >> 8), ClampIndex(j.v.at >> 8, t.height)),
                         t.pitch, out, j.rowPitch, n, j.height});
    j.u.Skip(n);
  } else if (j.v.mode == AddressStepper::kConstant && j.u.mode == AddressStepper::kTable) {
    // A scaled rectangle's row: one texel row, and the columns' addresses the rectangle
    // worked out once for all its rows. Its texels are gathered into a row of their own,
    // once for the rows that read the same, and copied as a row a texel a pixel.
    const uint8_t* from = TexelAt(t, 0, ClampIndex(j.v.at >> 8, t.height));
    static thread_local std::vector<uint32_t> gathered;
    if (from != j.gatheredFrom || j.u.table != j.gatheredColumns || n != j.gatheredCount) {
      if (gathered.size() < size_t(n)) gathered.resize(size_t(n));
      uint8_t* to = reinterpret_cast<uint8_t*>(gathered.data());
      const int64_t* columns = j.u.table;
      const int32_t width = t.width;
      for (int32_t i = 0; i < n; i++)
        S::Put(to + size_t(i) * S::kBytes, S::Get(from + size_t(ClampIndex(columns[i] >> 8, width)) * S::kBytes));
      j.gatheredFrom = from;
      j.gatheredColumns = j.u.table;
      j.gatheredCount = n;
    }
    CopyRun<kSrc, kDst>({&d, &t, j.keyed, j.alpha, reinterpret_cast<const uint8_t*>(gathered.data()), 0, out,
                         j.rowPitch, n, 1});
    j.u.table += n;
    j.u.px += double(n);
  } else {
    // The steppers and the texture's fields in registers: the stores could alias them.
    AddressStepper u = j.u, v = j.v;
    const uint8_t* const bits = t.bits;
    const size_t pitch = size_t(t.pitch);
    const int32_t width = t.width, height = t.height;
    for (int32_t i = 0; i < n; i++, out += D::kBytes) {
      const int64_t au = u.Next(), av = v.Next();
      put(S::Get(bits + size_t(ClampIndex(av >> 8, height)) * pitch + size_t(ClampIndex(au >> 8, width)) * S::kBytes),
          out, kAsIs);
    }
    j.u = u;
    j.v = v;
  }
}

// Rows of n pixels of one value in vectors of 64 bytes, each row's last under the mask of
// its pixels. The bits the target keeps, where they are whole bytes (the X8R8G8B8 pad),
// are left out of a byte-masked store, so the target is not read. kWhole: the value has the
// kept bits too, and every bit is stored.
template <int kDst, bool kWhole>
KR_SOFT_WIDEST void FillRowsWidest(uint8_t* to, ptrdiff_t pitch, int32_t n, int32_t rows, uint32_t value) {
  using D = Format<kDst>;
  constexpr uint32_t kKeep = kWhole ? 0 : D::kKeep;
  constexpr int32_t kCount = 64 / D::kBytes;
  constexpr uint32_t kKeptBytes = [] {
    uint32_t bytes = 0;  // one bit a byte of the pixel
    for (int b = 0; b < D::kBytes; b++) {
      const uint32_t lane = kKeep >> (8 * b) & 0xFF;
      if (lane == 0xFF) bytes |= 1u << b;
      else if (lane != 0) return ~0u;  // not whole bytes
    }
    return bytes;
  }();
  const __m512i put = D::kBytes == 2 ? _mm512_set1_epi16(short(value)) : _mm512_set1_epi32(int32_t(value)),
                keep = D::kBytes == 2 ? _mm512_set1_epi16(short(kKeep)) : _mm512_set1_epi32(int32_t(kKeep));
  // The bytes of the pixels stored, over a vector (known when compiling, not made at each call).
  constexpr uint64_t bytes = [] {
    uint64_t stored = 0;
    for (int32_t p = 0; p < kCount; p++)
      for (int b = 0; b < D::kBytes; b++)
        if (kKeptBytes == ~0u || !(kKeptBytes >> b & 1)) stored |= uint64_t(1) << (p * D::kBytes + b);
    return stored;
  }();
  const int32_t full = n / kCount * kCount, rest = n - full;
  const uint64_t last = rest ? bytes & ((uint64_t(1) << (rest * D::kBytes)) - 1) : 0;
  for (int32_t r = 0; r < rows; r++, to += pitch) {
    for (int32_t i = 0; i <= full; i += kCount) {
      const __mmask64 mask = i < full ? bytes : last;
      if (!mask) break;
      uint8_t* at = to + size_t(i) * D::kBytes;
      if constexpr (kKeep != 0 && kKeptBytes == ~0u) {
        const __m512i old = _mm512_maskz_loadu_epi8(mask, at);
        _mm512_mask_storeu_epi8(at, mask, _mm512_ternarylogic_epi32(old, keep, put, 0xEA));
      } else {
        _mm512_mask_storeu_epi8(at, mask, put);
      }
    }
  }
}

// A colour and alpha the texture has no part in, unblended: one value for the row. Over
// pixels that hold a pending fill (j.filled) the bits the target keeps are the fill's,
// and are stored with the colour.
template <int kDst>
void FillSpan(SpanJob& j, int32_t n) {
  using D = Format<kDst>;
  if (!j.draw->spans.alphaPass[j.alpha]) return;
  const Color white{255, 255, 255, 255};
  uint32_t value = D::Encode(
      OperateColor(j.colorOp, Pick(j.color1, white), Pick(j.color2, white), j.diffuseAlpha, j.diffuseAlpha, j.alpha),
      0);
  const uint32_t keep = j.filled ? 0 : D::kKeep;
  if (j.filled) value |= j.fill & D::kKeep;
  using T = std::conditional_t<D::kBytes == 2, uint16_t, uint32_t>;
  if (g_Vectors >= 64) {
    if (j.filled) FillRowsWidest<kDst, true>(j.out, j.rowPitch, n, j.height, value);
    else FillRowsWidest<kDst, false>(j.out, j.rowPitch, n, j.height, value);
    return;
  }
  for (int32_t r = 0; r < j.height; r++) {
    uint8_t* out = j.out + ptrdiff_t(r) * j.rowPitch;
    int32_t i = g_Vectors >= 32 ? FillLanesWide<T>(out, n, keep, value) : 0;
    i += FillLanes<T, 16>(out + size_t(i) * D::kBytes, n - i, keep, value);
    for (out += size_t(i) * D::kBytes; i < n; i++, out += D::kBytes)
      D::Put(out, keep ? (D::Get(out) & keep) | value : value);
  }
}

// ---- the tables the spans are chosen from ------------------------------------------------

template <int kSrc, int kDst>
constexpr SpanFn CopyFor() {
  return CopySpan<kSrc, kDst>;
}

template <int kSrc>
constexpr std::array<RunFn, kFormatCount> RunsFrom() {
  return {CopyRun<kSrc, 0>, CopyRun<kSrc, 1>, CopyRun<kSrc, 2>, CopyRun<kSrc, 3>, CopyRun<kSrc, 4>, CopyRun<kSrc, 5>};
}

template <int kDst, int kColour>
constexpr std::array<SpanFn, kBlendKinds> WritesOf() {
  return {WriteSpan<kDst, kColour, kBlendNone>, WriteSpan<kDst, kColour, kBlendMix>,
          WriteSpan<kDst, kColour, kBlendAdd>, WriteSpan<kDst, kColour, kBlendGeneral>};
}

template <int kFormat>
struct FormatSpans {
  static constexpr std::array<SpanFn, 2> kFetch = {FetchSpan<kFormat, false>, FetchSpan<kFormat, true>};
  static constexpr SpanFn kFill = FillSpan<kFormat>;
  static constexpr std::array<std::array<SpanFn, kBlendKinds>, kColourKinds> kWrite = {
      WritesOf<kFormat, kColourTexel>(), WritesOf<kFormat, kColourModulate>(), WritesOf<kFormat, kColourGeneral>()};
  static constexpr std::array<SpanFn, kFormatCount> kCopyTo = {CopyFor<kFormat, 0>(), CopyFor<kFormat, 1>(),
                                                               CopyFor<kFormat, 2>(), CopyFor<kFormat, 3>(),
                                                               CopyFor<kFormat, 4>(), CopyFor<kFormat, 5>()};
  static constexpr std::array<RunFn, kFormatCount> kRunTo = RunsFrom<kFormat>();
};

struct SpanTable {
  std::array<SpanFn, 2> fetch;
  SpanFn fill;
  std::array<std::array<SpanFn, kBlendKinds>, kColourKinds> write;
  std::array<SpanFn, kFormatCount> copyTo;
  std::array<RunFn, kFormatCount> runTo;
};

template <int kFormat>
constexpr SpanTable TableOf() {
  return {FormatSpans<kFormat>::kFetch, FormatSpans<kFormat>::kFill, FormatSpans<kFormat>::kWrite,
          FormatSpans<kFormat>::kCopyTo, FormatSpans<kFormat>::kRunTo};
}

constexpr SpanTable kSpanTables[kFormatCount] = {TableOf<0>(), TableOf<1>(), TableOf<2>(),
                                                 TableOf<3>(), TableOf<4>(), TableOf<5>()};
static_assert(kFormatCount == 6);

ColourKind ColourKindOf(const Stage& s) {
  if ((s.colorOp == PLAT_D3DTOP_SELECTARG1 && PlainTexel(s.colorArg1)) ||
      (s.colorOp == PLAT_D3DTOP_SELECTARG2 && PlainTexel(s.colorArg2)))
    return kColourTexel;
  if (s.colorOp == PLAT_D3DTOP_MODULATE && ((PlainTexel(s.colorArg1) && !Texel(s.colorArg2)) ||
                                            (PlainTexel(s.colorArg2) && !Texel(s.colorArg1))))
    return kColourModulate;
  return kColourGeneral;
}

uint8_t AlphaKindOf(const Stage& s) {
  if (!Uses(s.alphaOp, s.alphaArg1, s.alphaArg2, PLAT_D3DTA_TEXTURE)) return kSpanAlphaConstant;
  if ((s.alphaOp == PLAT_D3DTOP_SELECTARG1 && PlainTexel(s.alphaArg1)) ||
      (s.alphaOp == PLAT_D3DTOP_SELECTARG2 && PlainTexel(s.alphaArg2)))
    return kSpanAlphaTexel;
  return kSpanAlphaGeneral;
}

BlendKind BlendKindOf(const Draw& d) {
  if (!d.blend || (d.srcBlend == PLAT_D3DBLEND_ONE && d.destBlend == PLAT_D3DBLEND_ZERO)) return kBlendNone;
  if (d.srcBlend == PLAT_D3DBLEND_SRCALPHA && d.destBlend == PLAT_D3DBLEND_INVSRCALPHA) return kBlendMix;
  if (d.srcBlend == PLAT_D3DBLEND_SRCALPHA && d.destBlend == PLAT_D3DBLEND_ONE) return kBlendAdd;
  return kBlendGeneral;
}

}  // namespace

bool FillOverPending(const Draw& d, SpanJob& job, const PlatRect& r) {
  PlatDDPendingFill* p = d.target.pending;
  if (!p || !p->count || !d.spans.fills || job.texture || !d.spans.alphaPass[job.alpha]) return false;
  const uint32_t keep = d.target.layout.keep;
  static thread_local std::vector<PlatRect> dropped;
  dropped.clear();
  PlatDDCoverBlocks(*p, d.target.bits, d.target.pitch, r, keep ? &dropped : nullptr);
  if (dropped.empty()) return false;
  // The rows of each block row go in runs: those of dropped blocks given the fill's kept
  // bits, the others keeping what the target has.
  auto fill = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1, bool filled) {
    if (x0 >= x1) return;
    job.out = d.target.bits + size_t(y0) * size_t(d.target.pitch) + size_t(x0) * size_t(d.target.layout.bytes);
    job.height = y1 - y0;
    job.rowPitch = d.target.pitch;
    job.filled = filled;
    job.fill = p->value;
    d.spans.copy(job, x1 - x0);
  };
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  size_t i = 0;
  for (int32_t y = r.top; y < r.bottom;) {
    const int32_t end = std::min(r.bottom, (y / k + 1) * k);
    int32_t x = r.left;
    for (; i < dropped.size() && dropped[i].top <= y; i++) {
      fill(x, dropped[i].left, y, end, false);
      fill(dropped[i].left, dropped[i].right, y, end, true);
      x = dropped[i].right;
    }
    fill(x, r.right, y, end, false);
    y = end;
  }
  job.filled = false;
  return true;
}

void SetSpanPath(bool on) { g_SpanPath = on; }

int SetWidestVectors(int bytes) {
  g_Vectors = std::min(std::max(bytes, 16), g_CpuVectors);
  return g_Vectors;
}

void ChooseSpans(Draw* d) {
  Spans& s = d->spans;
  s.fetch = s.write = s.copy = s.centredFetch = s.centredCopy = nullptr;
  s.run = s.centredRun = nullptr;
  s.filteredCopy = nullptr;
  s.fills = false;
  // Below, at and above the reference, by the function.
  const uint32_t ref = d->alphaRef & 0xFF;
  bool below = true, at = true, above = true;
  if (d->alphaTest) {
    below = Compare(d->alphaFunc, 0, 1);
    at = Compare(d->alphaFunc, 1, 1);
    above = Compare(d->alphaFunc, 1, 0);
  }
  std::fill(s.alphaPass, s.alphaPass + ref, below);
  s.alphaPass[ref] = at;
  std::fill(s.alphaPass + ref + 1, s.alphaPass + 256, above);
  s.passAll = below && at && above;
  // The run of alphas that pass, by the reference's neighbours (none below 0 or above 255).
  const bool under = ref > 0 && below, over = ref < 255 && above;
  const int32_t r = int32_t(ref);
  s.passLo = under ? -1 : at ? r - 1 : over ? r : 256;
  s.passHi = over ? 256 : at ? r + 1 : under ? r : 0;
  s.passRun = !(under && !at && over);
  if (!g_SpanPath || d->stageCount != 1 || (d->depth && (d->zTest || d->zWrite))) return;
  const Stage& st = d->stages[0];
  const int target = d->target.layout.format;
  const ColourKind colour = ColourKindOf(st);
  const BlendKind blend = BlendKindOf(*d);
  s.alphaKind = AlphaKindOf(st);
  s.write = kSpanTables[target].write[colour][blend];
  const bool reads = Uses(st.colorOp, st.colorArg1, st.colorArg2, PLAT_D3DTA_TEXTURE) ||
                     Uses(st.alphaOp, st.alphaArg1, st.alphaArg2, PLAT_D3DTA_TEXTURE);
  if (!reads || !st.texture) {
    s.fetch = FetchWhite;
    if (!reads && blend == kBlendNone) {
      s.copy = kSpanTables[target].fill;
      s.fills = true;
    }
    return;
  }
  const SpanTable& source = kSpanTables[st.texture->layout.format];
  s.fetch = source.fetch[st.linear];
  const bool copies = colour == kColourTexel && blend == kBlendNone && s.alphaKind != kSpanAlphaGeneral;
  const SpanFn copy = copies ? source.copyTo[target] : nullptr;
  RunFn run = copies ? source.runTo[target] : nullptr;
  if (colour == kColourTexel && blend == kBlendMix) run = MixRunFor(st, s.alphaKind, target, g_Vectors);
  if (st.linear) {
    s.centredFetch = source.fetch[0];
    s.centredCopy = copy;
    s.centredRun = run;
    if (copies && g_Vectors >= 64) s.filteredCopy = FilteredCopyFor(st.texture->layout.format, target);
  } else {
    s.copy = copy;
    s.run = run;
  }
}

}  // namespace soft
