// The pixels a batched quad may cover, for the batch's lanes: the ceiling of each side
// (the device's snap allowed for), cut to 32 bits, a NaN taken as the lowest value.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cstdint>

// One side, as PixelEdges works each lane out. (The ceiling by conversion: without SSE4.1
// std::ceil is a call.)
inline int32_t PixelEdge(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  const int64_t i = int64_t(v);  // toward zero
  return int32_t(double(i) < v ? i + 1 : i);
}

// PixelEdge of both lanes, in the low two 32-bit lanes: a quad's four sides in two steps
// where the sides one at a time wait on each conversion in turn.
inline __m128i PixelEdges(__m128d v) {
  const __m128i t = _mm_cvttpd_epi32(v);  // toward zero; 0x80000000 past the range or for a NaN
  auto low32 = [](__m128d m) { return _mm_shuffle_epi32(_mm_castpd_si128(m), _MM_SHUFFLE(3, 3, 2, 0)); };
  const __m128i up = low32(_mm_cmplt_pd(_mm_cvtepi32_pd(t), v));
  const __m128i below = low32(_mm_cmpngt_pd(v, _mm_set1_pd(double(INT32_MIN))));
  const __m128i above = low32(_mm_cmpnlt_pd(v, _mm_set1_pd(double(INT32_MAX))));
  __m128i r = _mm_sub_epi32(t, up);
  r = _mm_or_si128(_mm_andnot_si128(above, r), _mm_and_si128(above, _mm_set1_epi32(INT32_MAX)));
  return _mm_or_si128(_mm_andnot_si128(below, r), _mm_and_si128(below, _mm_set1_epi32(INT32_MIN)));
}

// The pixels whose centres lie from the quad's left and top sides up to (not on) its right
// and bottom ones, give or take the device's snap of 1/512; x0 <= x1 and y0 <= y1 but for
// NaNs.
// (The corners as pairs: the low lanes x, the high ones y.)
inline void QuadPixels(__m128d low, __m128d high, int32_t (&rect)[4]) {
  constexpr double kSnap = 1.0 / 512;
  const __m128i l = PixelEdges(_mm_sub_pd(low, _mm_set1_pd(kSnap)));
  const __m128i h = PixelEdges(_mm_add_pd(high, _mm_set1_pd(kSnap)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rect), _mm_unpacklo_epi64(l, h));
}
inline void QuadPixels(double x0, double y0, double x1, double y1, int32_t (&rect)[4]) {
  QuadPixels(_mm_set_pd(y0, x0), _mm_set_pd(y1, x1), rect);
}

// QuadPixels of a quad given by its sides x0, x1, y0, y1 (the lanes of s in that order,
// each pair either way round), ordered as std::min and std::max order them, a NaN taken
// where it stands first: the floats widened and ordered two at a time, where one side at a
// time waits on each conversion.
inline void QuadPixelsOfSides(__m128 s, int32_t (&rect)[4]) {
  const __m128d first = _mm_cvtps_pd(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 1, 2, 0)));   // x0, y0
  const __m128d second = _mm_cvtps_pd(_mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 0, 3, 1)));  // x1, y1
  // minpd (maxpd) gives its first operand where it is less (greater), else the second:
  // std::min(a, b) is b < a ? b : a and std::max(a, b) a < b ? b : a.
  QuadPixels(_mm_min_pd(second, first), _mm_max_pd(second, first), rect);
}
