// Rows of frames, for the display's upload and the copies onto the screen: a frame's row
// written around the cache, and 16-bit pixels widened into 8:8:8:8 (red and blue 5 bits,
// green 6 (5:6:5) or 5 (5:5:5) bits, each channel's bits repeated downward to fill its
// byte, as the display reads a 16-bit store (PlatPixelToRgb)), eight pixels a step where
// the processor has SSE2.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One pixel; G is green's width.
template <int G>
inline uint32_t PlatWiden16(uint32_t p) {
  const uint32_t r = p >> (5 + G) & 0x1F, g = p >> 5 & ((1u << G) - 1), b = p & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << (8 - G) | g >> (2 * G - 8)) << 8 | (b << 3 | b >> 2);
}

#if defined(__SSE2__)
// Eight pixels: each channel widened in 16-bit lanes, then blue and green paired into one
// lane and interleaved with red into 32-bit pixels (the low four, the high four).
template <int G>
inline void PlatWiden16x8(__m128i p, __m128i* low, __m128i* high) {
  const __m128i five = _mm_set1_epi16(0x1F), green = _mm_set1_epi16((1 << G) - 1);
  const __m128i r = _mm_and_si128(_mm_srli_epi16(p, 5 + G), five);
  const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), green);
  const __m128i b = _mm_and_si128(p, five);
  const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
  const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 8 - G), _mm_srli_epi16(g, 2 * G - 8));
  const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
  const __m128i bg = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
  *low = _mm_unpacklo_epi16(bg, r8);
  *high = _mm_unpackhi_epi16(bg, r8);
}
#endif

// n pixels in a row; the rows do not overlap.
template <int G>
inline void PlatWiden16Row(const uint8_t* __restrict from, uint8_t* __restrict to, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    __m128i low, high;
    PlatWiden16x8<G>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(i) * 2)), &low, &high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size_t(i) * 4), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size_t(i) * 4 + 16), high);
  }
#endif
  for (; i < n; i++) {
    uint16_t in;
    std::memcpy(&in, from + size_t(i) * 2, 2);
    const uint32_t out = PlatWiden16<G>(in);
    std::memcpy(to + size_t(i) * 4, &out, 4);
  }
}

// n bytes of a frame's row, written around the cache when `stream` says so (sixteen bytes
// a store once the destination is aligned): a frame that nothing here reads again would
// otherwise push out of the cache what the next frame draws with.
inline void PlatCopyFrameRow(uint8_t* to, const uint8_t* from, size_t n, bool stream) {
  size_t i = 0;
#if defined(__SSE2__)
  if (stream) {
    const size_t head = std::min(n, size_t(-reinterpret_cast<uintptr_t>(to) & 15));
    std::memcpy(to, from, head);
    for (i = head; i + 64 <= n; i += 64)
      for (size_t j = i; j < i + 64; j += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + j),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)));
  }
#else
  (void)stream;
#endif
  std::memcpy(to + i, from + i, n - i);
}

// After a frame's rows: the stores around the cache reach memory before it is shown.
inline void PlatEndFrameRows(bool stream) {
#if defined(__SSE2__)
  if (stream) _mm_sfence();
#else
  (void)stream;
#endif
}
