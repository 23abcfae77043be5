// The soft device's row copies of a texel a pixel onto a target of the same colour layout
// (softspan.cpp's CopyRun): vectors of 16, 32 and 64 bytes, keyed, alpha tested, keeping
// the target's bits of no channel, or onto a fill still pending in the target.
#pragma once

#include "platform/d3d/soft/softwide.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace soft {

// What a row copy does to each pixel: (old & keep) | (texel & take) | bits, a keyed texel
// (its colour bits `key` under colorMask) or one whose 8-bit alpha (bits 24 to 31) lies
// outside (lo, hi) leaving the pixel as it was. Onto a target whose fill is still pending
// (kFilled), "as it was" is the fill's value, and the target is not read at all.
struct RowOp {
  uint32_t take, keep, bits, colorMask, key;
  int32_t lo, hi;
  uint32_t fill = 0;
};

// Whether any lane of the vector is not zero.
template <typename V>
[[gnu::always_inline]] inline bool AnyLane(const V& v) {
  uint64_t words[sizeof(V) / 8];
  std::memcpy(words, &v, sizeof v);
  uint64_t any = 0;
  for (const uint64_t w : words) any |= w;
  return any != 0;
}

// The RowOp's values in vectors of kBytes.
template <typename T, int kBytes>
struct RowLanes {
  using V = typename Vectors<T, kBytes>::Unsigned;
  using S = typename Vectors<T, kBytes>::Signed;
  V take, keep, bits, mask, key, fill;
  S lo, hi;
  explicit RowLanes(const RowOp& op)
      : take(V{} + T(op.take)),
        keep(V{} + T(op.keep)),
        bits(V{} + T(op.bits)),
        mask(V{} + T(op.colorMask)),
        key(V{} + T(op.key)),
        fill(V{} + T(op.fill)),
        lo(S{} + std::make_signed_t<T>(op.lo)),
        hi(S{} + std::make_signed_t<T>(op.hi)) {}
};

// One vector of kBytes by the RowOp; the target is read only for the bits it keeps or the
// pixels a test leaves.
template <typename T, int kBytes, bool kKeyed, bool kTested, bool kKeeps, bool kFilled = false>
[[gnu::always_inline]] inline void CopyVector(const uint8_t* from, uint8_t* to, const RowLanes<T, kBytes>& c) {
  using V = typename RowLanes<T, kBytes>::V;
  using S = typename RowLanes<T, kBytes>::S;
  V raw, old;
  std::memcpy(&raw, from, kBytes);
  V v = (raw & c.take) | c.bits;
  V drop = V{};
  if constexpr (kKeyed) drop = V((raw & c.mask) == c.key);
  if constexpr (kTested) {
    const S a = S(raw >> 24);
    drop |= V((a <= c.lo) | (a >= c.hi));
  }
  if (kFilled || kKeeps || ((kKeyed || kTested) && AnyLane(drop))) {
    if constexpr (kFilled) old = c.fill;
    else std::memcpy(&old, to, kBytes);
    v |= old & c.keep;
    v = (drop & old) | (~drop & v);
  }
  std::memcpy(to, &v, kBytes);
}

// A row's pixels from i on, one at a time, by the RowOp.
template <typename T, bool kKeyed, bool kTested, bool kFilled = false>
[[gnu::always_inline]] inline void CopyTail(const uint8_t* from, uint8_t* to, int32_t i, int32_t n, const RowOp& op) {
  const uint32_t keep = op.keep, take = op.take, bits = op.bits, mask = op.colorMask, key = op.key;
  const int32_t lo = op.lo, hi = op.hi;
  for (; i < n; i++) {
    T raw, old;
    std::memcpy(&raw, from + size_t(i) * sizeof(T), sizeof(T));
    if constexpr (kFilled) old = T(op.fill);
    else std::memcpy(&old, to + size_t(i) * sizeof(T), sizeof(T));
    bool drop = kKeyed && (raw & mask) == key;
    if constexpr (kTested) {
      const int32_t a = int32_t(uint32_t(raw) >> 24);
      drop = drop || a <= lo || a >= hi;
    }
    if (drop) {
      if constexpr (kFilled) std::memcpy(to + size_t(i) * sizeof(T), &old, sizeof(T));
      continue;
    }
    const T v = T((old & keep) | (raw & take) | bits);
    std::memcpy(to + size_t(i) * sizeof(T), &v, sizeof(T));
  }
}

// Rows of n texels, a pitch apart, onto as many pixels of the same size, by the RowOp: the
// rows of a sprite are short, so they go in one call rather than one each, with the
// vectors made once.
template <typename T, int kBytes, bool kKeyed, bool kTested, bool kKeeps, bool kFilled = false>
[[gnu::always_inline]] inline void CopyRowsOf(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch,
                                              int32_t n, int32_t rows, const RowOp& op) {
  constexpr int32_t kCount = int32_t(kBytes / sizeof(T)), kHalf = int32_t(16 / sizeof(T));
  const RowLanes<T, kBytes> wide(op);
  const RowLanes<T, 16> narrow(op);
  const int32_t full = n / kCount * kCount;
  for (int32_t r = 0; r < rows; r++, from += fromPitch, to += toPitch) {
    int32_t i = 0;
    for (; i < full; i += kCount)
      CopyVector<T, kBytes, kKeyed, kTested, kKeeps, kFilled>(from + size_t(i) * sizeof(T), to + size_t(i) * sizeof(T),
                                                              wide);
    if constexpr (kBytes > 16) {
      if (i + kHalf <= n) {
        CopyVector<T, 16, kKeyed, kTested, kKeeps, kFilled>(from + size_t(i) * sizeof(T), to + size_t(i) * sizeof(T),
                                                            narrow);
        i += kHalf;
      }
    }
    if (i < n) CopyTail<T, kKeyed, kTested, kFilled>(from, to, i, n, op);
  }
}

template <typename T, bool kKeyed, bool kTested, bool kKeeps, bool kFilled = false>
__attribute__((target("avx2"))) void CopyRowsWide(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to,
                                                  ptrdiff_t toPitch, int32_t n, int32_t rows, const RowOp& op) {
  CopyRowsOf<T, 32, kKeyed, kTested, kKeeps, kFilled>(from, fromPitch, to, toPitch, n, rows, op);
}

// Rows by the RowOp in vectors of 64 bytes, the tests giving masks: a pixel dropped is not
// stored, and a row's last vector is loaded and stored under the mask of its pixels. The
// target is read only for the bits it keeps, and not at all when those are whole bytes of
// 4-byte pixels (the X8R8G8B8 pad; kKeepsBytes), which a byte-masked store leaves out.
// Onto a pending fill (kFilled) every pixel is stored, the dropped ones as the fill.
template <typename T, bool kKeyed, bool kTested, bool kKeeps, bool kKeepsBytes = false, bool kFilled = false>
KR_SOFT_WIDEST void CopyRowsWidest(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch, int32_t n,
                                   int32_t rows, const RowOp& op) {
  constexpr bool k16 = sizeof(T) == 2;
  using Mask = std::conditional_t<k16, __mmask32, __mmask16>;
  constexpr int32_t kCount = int32_t(64 / sizeof(T));
  using Lanes = typename Vectors<T, 64>::Unsigned;
  using Words = typename Vectors<uint32_t, 64>::Unsigned;
  const __m512i take = __m512i(Lanes{} + T(op.take)), keep = __m512i(Lanes{} + T(op.keep)),
                bits = __m512i(Lanes{} + T(op.bits)), mask = __m512i(Lanes{} + T(op.colorMask)),
                key = __m512i(Lanes{} + T(op.key)), fill = __m512i(Lanes{} + T(op.fill));
  // lo < a < hi as one unsigned comparison: a - (lo + 1) below hi - lo - 1 (none when hi
  // is not past lo + 1; alphas below lo + 1 wrap past every width).
  const __m512i above = _mm512_set1_epi32(op.lo + 1), width = _mm512_set1_epi32(op.hi > op.lo ? op.hi - op.lo - 1 : 0);
  static_assert(!kKeepsBytes || (kKeeps && !k16));
  const __m512i written = _mm512_set1_epi32(int32_t(~op.keep));
  // (a & b) | c
  constexpr int kAndOr = 0xEA;
  auto one = [&](const uint8_t* f, uint8_t* t, Mask within, bool whole) KR_SOFT_WIDEST {
    __m512i raw;
    if constexpr (k16) raw = whole ? _mm512_loadu_si512(f) : _mm512_maskz_loadu_epi16(within, f);
    else raw = whole ? _mm512_loadu_si512(f) : _mm512_maskz_loadu_epi32(within, f);
    __m512i v = _mm512_ternarylogic_epi32(raw, take, bits, kAndOr);
    if constexpr (kKeeps && !kKeepsBytes && !kFilled) {
      __m512i old;
      if constexpr (k16) old = whole ? _mm512_loadu_si512(t) : _mm512_maskz_loadu_epi16(within, t);
      else old = whole ? _mm512_loadu_si512(t) : _mm512_maskz_loadu_epi32(within, t);
      v = _mm512_ternarylogic_epi32(old, keep, v, kAndOr);
    }
    Mask pass = within;
    if constexpr (kKeyed) {
      if constexpr (k16) pass = _mm512_mask_cmpneq_epi16_mask(pass, _mm512_and_si512(raw, mask), key);
      else pass = _mm512_mask_cmpneq_epi32_mask(pass, _mm512_and_si512(raw, mask), key);
    }
    if constexpr (kTested) {
      const __m512i a = __m512i(Words(raw) >> 24);
      pass = _mm512_mask_cmplt_epu32_mask(pass, _mm512_sub_epi32(a, above), width);
    }
    if constexpr (kFilled) {
      v = _mm512_ternarylogic_epi32(fill, keep, v, kAndOr);
      if constexpr (k16) _mm512_mask_storeu_epi16(t, within, _mm512_mask_blend_epi16(pass, fill, v));
      else _mm512_mask_storeu_epi32(t, within, _mm512_mask_blend_epi32(pass, fill, v));
    } else if constexpr (kKeepsBytes) {
      // The bytes of the pixels that pass, but for those kept: the sign bits of the
      // channels' bytes in the passing lanes.
      _mm512_mask_storeu_epi8(t, _mm512_movepi8_mask(_mm512_maskz_mov_epi32(pass, written)), v);
    } else if constexpr (k16) {
      _mm512_mask_storeu_epi16(t, pass, v);
    } else {
      _mm512_mask_storeu_epi32(t, pass, v);
    }
  };
  const int32_t full = n / kCount * kCount, rest = n - full;
  const Mask all = Mask(~Mask(0)), last = Mask((uint64_t(1) << rest) - 1);
  for (int32_t r = 0; r < rows; r++, from += fromPitch, to += toPitch) {
    for (int32_t i = 0; i < full; i += kCount) one(from + size_t(i) * sizeof(T), to + size_t(i) * sizeof(T), all, true);
    if (rest) one(from + size_t(full) * sizeof(T), to + size_t(full) * sizeof(T), last, false);
  }
}

// Whether each byte of the bits is all ones or all zeros.
constexpr bool WholeBytes(uint32_t bits) {
  for (int b = 0; b < 4; b++)
    if (uint8_t lane = uint8_t(bits >> (8 * b)); lane != 0 && lane != 0xFF) return false;
  return true;
}

// The rows by the widest vectors in use (the spans' choice, 16, 32 or 64 bytes).
template <typename T, bool kKeyed, bool kTested, bool kFilled = false>
void CopyRows(int vectors, const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch, int32_t n,
              int32_t rows, const RowOp& op) {
  static_assert(!kTested || sizeof(T) == 4);
  // A pending fill stands for the target, whose kept bits it gives.
  const bool keeps = op.keep != 0 || kFilled;
  if (vectors >= 64) {
    if constexpr (sizeof(T) == 4 && !kFilled) {
      if (keeps && WholeBytes(op.keep)) {
        CopyRowsWidest<T, kKeyed, kTested, true, true>(from, fromPitch, to, toPitch, n, rows, op);
        return;
      }
    }
    if (keeps) CopyRowsWidest<T, kKeyed, kTested, true, false, kFilled>(from, fromPitch, to, toPitch, n, rows, op);
    else CopyRowsWidest<T, kKeyed, kTested, false>(from, fromPitch, to, toPitch, n, rows, op);
  } else if (vectors >= 32) {
    if (keeps) CopyRowsWide<T, kKeyed, kTested, true, kFilled>(from, fromPitch, to, toPitch, n, rows, op);
    else CopyRowsWide<T, kKeyed, kTested, false>(from, fromPitch, to, toPitch, n, rows, op);
  } else {
    if (keeps) CopyRowsOf<T, 16, kKeyed, kTested, true, kFilled>(from, fromPitch, to, toPitch, n, rows, op);
    else CopyRowsOf<T, 16, kKeyed, kTested, false>(from, fromPitch, to, toPitch, n, rows, op);
  }
}

}  // namespace soft
