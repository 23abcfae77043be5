#include "engine/pixel/rows.h"

#include <immintrin.h>

#include <array>

namespace {

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// A step reads sixteen pixels as whole 16-byte registers and writes whole registers, so
// that three-byte pixels need no partial loads: each output register gathers its bytes
// from the input registers they lie in, one byte shuffle per input register.
using Mask = std::array<uint8_t, 16>;

// The shuffle that takes, into output register `out`, the bytes that lie in input register
// `in`: source(j) is the input byte (counted across the step) that output byte j takes, or
// -1 for none; the shuffle leaves 0 where another register or nothing supplies the byte.
template <typename Source>
constexpr Mask Gather(Source source, int out, int in) {
  Mask m{};
  for (int i = 0; i < 16; i++) {
    const int s = source(out * 16 + i);
    m[size_t(i)] = s >= in * 16 && s < in * 16 + 16 ? uint8_t(s - in * 16) : 0x80;
  }
  return m;
}

constexpr int SwapSource24(int j) { return j / 3 * 3 + 2 - j % 3; }
constexpr int SwapSource32(int j) { return j % 4 == 3 ? j : j / 4 * 4 + 2 - j % 4; }
constexpr int WidenSource(int j) { return j % 4 == 3 ? -1 : j / 4 * 3 + j % 4; }

template <int kOut, int kIn>
constexpr Mask kSwap24 = Gather(SwapSource24, kOut, kIn);
template <int kOut, int kIn>
constexpr Mask kWiden = Gather(WidenSource, kOut, kIn);
constexpr Mask kSwap32 = Gather(SwapSource32, 0, 0);

__attribute__((target("ssse3"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("ssse3"))) inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
__attribute__((target("ssse3"))) inline __m128i Shuffle(__m128i v, const Mask& m) {
  return _mm_shuffle_epi8(v, Load(m.data()));
}

// Each returns the first pixel it left to the caller. A step loads all its registers
// before it stores any, so a row converted where it lies reads nothing already written.
__attribute__((target("ssse3"))) int32_t SwapRedBlue24Steps(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t* s = src + 3 * x;
    const __m128i a = Load(s), b = Load(s + 16), c = Load(s + 32);
    const __m128i o0 = _mm_or_si128(Shuffle(a, kSwap24<0, 0>), Shuffle(b, kSwap24<0, 1>));
    const __m128i o1 = _mm_or_si128(_mm_or_si128(Shuffle(a, kSwap24<1, 0>), Shuffle(b, kSwap24<1, 1>)),
                                    Shuffle(c, kSwap24<1, 2>));
    const __m128i o2 = _mm_or_si128(Shuffle(b, kSwap24<2, 1>), Shuffle(c, kSwap24<2, 2>));
    uint8_t* d = dst + 3 * x;
    Store(d, o0);
    Store(d + 16, o1);
    Store(d + 32, o2);
  }
  return x;
}

__attribute__((target("ssse3"))) int32_t SwapRedBlue32Steps(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) Store(dst + 4 * x, Shuffle(Load(src + 4 * x), kSwap32));
  return x;
}

__attribute__((target("ssse3"))) int32_t Widen24Steps(const uint8_t* src, uint8_t* dst, int32_t width) {
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t* s = src + 3 * x;
    const __m128i a = Load(s), b = Load(s + 16), c = Load(s + 32);
    uint8_t* d = dst + 4 * x;
    Store(d, _mm_or_si128(Shuffle(a, kWiden<0, 0>), alpha));
    Store(d + 16, _mm_or_si128(_mm_or_si128(Shuffle(a, kWiden<1, 0>), Shuffle(b, kWiden<1, 1>)), alpha));
    Store(d + 32, _mm_or_si128(_mm_or_si128(Shuffle(b, kWiden<2, 1>), Shuffle(c, kWiden<2, 2>)), alpha));
    Store(d + 48, _mm_or_si128(Shuffle(c, kWiden<3, 2>), alpha));
  }
  return x;
}

// Pixels from..width one at a time, each read whole before it is written.
void SwapRedBluePixels(const uint8_t* src, uint8_t* dst, int32_t bytes, int32_t from, int32_t width) {
  for (int32_t x = from; x < width; x++) {
    const uint8_t* s = src + bytes * x;
    uint8_t* d = dst + bytes * x;
    const uint8_t first = s[0], last = s[2];
    d[0] = last;
    d[1] = s[1];
    d[2] = first;
    if (bytes == 4) d[3] = s[3];
  }
}

}  // namespace

void SwapRedBlueRow24(const uint8_t* src, uint8_t* dst, int32_t width) {
  SwapRedBluePixels(src, dst, 3, HasSsse3() ? SwapRedBlue24Steps(src, dst, width) : 0, width);
}

void SwapRedBlueRow32(const uint8_t* src, uint8_t* dst, int32_t width) {
  SwapRedBluePixels(src, dst, 4, HasSsse3() ? SwapRedBlue32Steps(src, dst, width) : 0, width);
}

void WidenRow24To32(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = HasSsse3() ? Widen24Steps(src, dst, width) : 0;
  for (; x < width; x++) {
    dst[4 * x] = src[3 * x];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x + 2];
    dst[4 * x + 3] = 0xFF;
  }
}
