// The pieces of the soft device's span functions (softspan.cpp) that its filtered rows
// (softfilter.cpp) use too: lanes of vectors, the channels' widening, the shifts and stores
// of 64-byte vectors, and the alpha test's pass interval.
#pragma once

#include "platform/d3d/soft/softspan.h"

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <type_traits>

#define KR_SOFT_WIDEST __attribute__((target("avx512f,avx512bw,avx512vl")))

// GCC 12's own wide intrinsics start their results from an undefined value, which its
// optimiser then reports as (maybe) used uninitialised wherever they are inlined. Only the
// two files of the spans include this.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace soft {

template <typename T, int kBytes>
struct Vectors {
  typedef T Unsigned __attribute__((vector_size(kBytes)));
  typedef std::make_signed_t<T> Signed __attribute__((vector_size(kBytes)));
};

// floor(c (2^(8-n) - 1) / (2^n - 1)) = (c kWidenMultiplier[n]) >> kWidenShift[n] for every
// n-bit c.
inline constexpr uint32_t kWidenMultiplier[8] = {0, 254, 42, 71, 2, 29, 49, 65};
inline constexpr uint32_t kWidenShift[8] = {0, 1, 1, 4, 1, 7, 10, 13};

// Shifts of each lane (GCC's own shift intrinsics trip its uninitialised-value warning).
// The low halves of 16 lanes stored at `at` under the mask: narrowed in a register and
// then stored, as a narrowing store to memory is slow on some processors.
KR_SOFT_WIDEST inline void StoreLow16(uint8_t* at, __mmask16 mask, __m512i v) {
  _mm256_mask_storeu_epi16(at, mask, _mm512_cvtepi32_epi16(v));
}

KR_SOFT_WIDEST inline __m512i Right(__m512i v, uint32_t n) {
  return __m512i(typename Vectors<uint32_t, 64>::Unsigned(v) >> n);
}
KR_SOFT_WIDEST inline __m512i Left(__m512i v, uint32_t n) {
  return __m512i(typename Vectors<uint32_t, 64>::Unsigned(v) << n);
}

template <uint32_t kFrom, uint32_t kTo>
KR_SOFT_WIDEST inline __m512i ChannelWidest(__m512i raw) {
  if constexpr (kTo == 0) {
    return _mm512_setzero_si512();
  } else {
    constexpr uint32_t kToShift = uint32_t(__builtin_ctz(kTo)), kToBits = uint32_t(__builtin_popcount(kTo));
    __m512i value8;
    if constexpr (kFrom == 0) {
      value8 = _mm512_set1_epi32(255);
    } else {
      constexpr uint32_t kShift = uint32_t(__builtin_ctz(kFrom)), kBits = uint32_t(__builtin_popcount(kFrom));
      const __m512i c = _mm512_and_si512(Right(raw, kShift), _mm512_set1_epi32((1 << kBits) - 1));
      if constexpr (kBits == 8) {
        value8 = c;
      } else {
        // The products fit the low 16 bits of each lane.
        const __m512i quotient =
            Right(_mm512_mullo_epi16(c, _mm512_set1_epi32(int(kWidenMultiplier[kBits]))), kWidenShift[kBits]);
        value8 = _mm512_add_epi32(Left(c, 8 - kBits), quotient);
      }
    }
    return Left(Right(value8, 8 - kToBits), kToShift);
  }
}

// The alphas the draw's test passes, as those strictly between lo and hi (the test passes
// the alphas below, at or above the reference); false when they are not one run, the test
// passing those on both sides and not the reference.
inline bool PassInterval(const Draw& d, int32_t* lo, int32_t* hi) {
  *lo = d.spans.passLo;
  *hi = d.spans.passHi;
  return d.spans.passRun;
}

// The filtered copy of a texture of one format onto a target of another, 16 pixels a step
// in 64-byte vectors (softfilter.cpp).
SpanFn FilteredCopyFor(int source, int target);

// The rows of a cell whose stage takes the texel's colour, mixed onto the target by the
// stage's alpha (of the span kind given), a texel a pixel (softmix.cpp): for 32-bit
// textures and targets and an alpha that is a constant, the texel's or their product; else
// null.
RunFn MixRunFor(const Stage& stage, uint8_t alphaKind, int target, int vectorBytes);

}  // namespace soft
