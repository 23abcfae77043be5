// The soft device's filtered copies: a linearly filtered texel's colour onto the target
// unblended, 16 pixels at a time in vectors of 64 bytes (chosen by ChooseSpans in
// softspan.cpp where the processor has them).
#include "platform/d3d/soft/softwide.h"

#include <algorithm>
#include <array>

namespace soft {

namespace {

// ---- filtered rows ---------------------------------------------------------------------------
//
// A filtered texel's colour onto the target unblended, 16 pixels at a time in vectors of
// 64 bytes: the addresses are the steppers' own (a block with an address not sure to be
// Address()'s goes by the fetch and the write), the four texels gathered, the weights and
// the rounding those of Sample, the key read from the texel point sampling takes, and the
// alpha test a mask.

// The least address a block takes: the filter's, half a texel less, stays in 32 bits.
constexpr int64_t kLeastAddress = int64_t(INT32_MIN) + 128;

// A stepper's addresses 16 pixels at a time, in 1/256 texel. Stepped: its fixed point in
// two halves, high (at >> 32, the addresses: the fixed point stays within 2^27 units of
// 1/256 texel) and low (the fractions that tell a sure address), stepped on 16 pixels with
// the low halves' carry. Constant: the address, once. A table (a scaled rectangle's
// columns, Address()'s own): read a block at a time.
struct BlockAddresses {
  AddressStepper::Mode mode;
  bool fits;  // constant: the address lies in kLeastAddress..INT32_MAX
  const int64_t* table;
  __m512i high, low, stepHigh, stepLow, tolerance, bound;
};

// The addresses from the stepper's next pixel on.
KR_SOFT_WIDEST inline BlockAddresses StartBlocks(const AddressStepper& s) {
  BlockAddresses b;
  b.mode = s.mode;
  b.table = s.table;
  b.fits = s.at >= kLeastAddress && s.at <= INT32_MAX;
  if (s.mode == AddressStepper::kConstant) {
    b.high = _mm512_set1_epi32(int32_t(s.at));
  } else if (s.mode == AddressStepper::kStepped) {
    const __m512i first = _mm512_add_epi64(
        _mm512_set1_epi64(s.at),
        _mm512_set_epi64(7 * s.step, 6 * s.step, 5 * s.step, 4 * s.step, 3 * s.step, 2 * s.step, s.step, 0));
    const __m512i second = _mm512_add_epi64(first, _mm512_set1_epi64(8 * s.step));
    b.low = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), second);
    b.high = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), second);
    const uint64_t step16 = uint64_t(s.step) * 16;  // under 2^63: the slope is under 2^27
    b.stepLow = _mm512_set1_epi32(int32_t(uint32_t(step16)));
    b.stepHigh = _mm512_set1_epi32(int32_t(uint32_t(step16 >> 32)));
    b.tolerance = _mm512_set1_epi32(int32_t(s.tolerance));
    b.bound = _mm512_set1_epi32(int32_t(0u - 2 * s.tolerance));
  }
  return b;
}

// The block's addresses; false when one of the pixels in `within` is not sure to be
// Address()'s (or lies outside kLeastAddress..INT32_MAX).
[[gnu::always_inline]] KR_SOFT_WIDEST inline bool BlockAddressesOf(const BlockAddresses& b, __mmask16 within,
                                                                   __m512i* out) {
  if (b.mode == AddressStepper::kStepped) {
    *out = b.high;
    return _mm512_mask_cmple_epu32_mask(within, _mm512_sub_epi32(b.low, b.tolerance), b.bound) == within;
  }
  if (b.mode == AddressStepper::kConstant) {
    *out = b.high;
    return b.fits;
  }
  if (b.mode != AddressStepper::kTable) return false;
  const __m512i first = _mm512_maskz_loadu_epi64(__mmask8(within), b.table);
  const __m512i second = _mm512_maskz_loadu_epi64(__mmask8(within >> 8), b.table + 8);
  const __m512i least = _mm512_set1_epi64(kLeastAddress), most = _mm512_set1_epi64(INT32_MAX);
  if ((_mm512_cmplt_epi64_mask(first, least) | _mm512_cmpgt_epi64_mask(first, most) |
       _mm512_cmplt_epi64_mask(second, least) | _mm512_cmpgt_epi64_mask(second, most)) != 0)
    return false;
  *out = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(first)), _mm512_cvtepi64_epi32(second), 1);
  return true;
}

// On to the next block's.
[[gnu::always_inline]] KR_SOFT_WIDEST inline void NextBlock(BlockAddresses* b) {
  if (b->mode == AddressStepper::kStepped) {
    b->low = _mm512_add_epi32(b->low, b->stepLow);
    const __mmask16 carry = _mm512_cmplt_epu32_mask(b->low, b->stepLow);
    b->high = _mm512_add_epi32(b->high, b->stepHigh);
    b->high = _mm512_mask_sub_epi32(b->high, carry, b->high, _mm512_set1_epi32(-1));
  } else if (b->mode == AddressStepper::kTable) {
    b->table += 16;
  }
}

KR_SOFT_WIDEST inline __m512i Clamp16(__m512i c, __m512i first, __m512i last) {
  return _mm512_min_epi32(_mm512_max_epi32(c, first), last);
}

// The 16 texels at the byte offsets.
template <int kBytes>
KR_SOFT_WIDEST inline __m512i Gather16(const uint8_t* bits, __m512i offsets) {
  if constexpr (kBytes == 4) {
    return _mm512_i32gather_epi32(offsets, bits, 1);
  } else {
    // The aligned word that holds the texel: never past the row's end, whose pitch is a
    // multiple of 4.
    const __m512i words = _mm512_i32gather_epi32(_mm512_andnot_si512(_mm512_set1_epi32(3), offsets), bits, 1);
    const __m512i shift = Left(_mm512_and_si512(offsets, _mm512_set1_epi32(2)), 3);
    return _mm512_and_si512(_mm512_srlv_epi32(words, shift), _mm512_set1_epi32(0xFFFF));
  }
}

// The texels of the filter's left and right columns in one row: clamped columns cu and
// cu + 1 of a row at the byte offset.
template <int kBytes>
KR_SOFT_WIDEST inline void GatherColumns(const uint8_t* bits, __m512i row, __m512i cu, __m512i lastColumn,
                                         __m512i* left, __m512i* right) {
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), size = _mm512_set1_epi32(kBytes);
  *left = Gather16<kBytes>(bits, _mm512_add_epi32(row, _mm512_mullo_epi32(Clamp16(cu, zero, lastColumn), size)));
  *right = Gather16<kBytes>(
      bits, _mm512_add_epi32(row, _mm512_mullo_epi32(Clamp16(_mm512_add_epi32(cu, one), zero, lastColumn), size)));
}

// ---- 16-bit textures: a pair of texels a lane ------------------------------------------------
//
// A 16-bit texture's row gives a pixel's two texels in one 32-bit word, the left column's
// low. Each channel is widened by a permute of words, the field the low bits of the index
// (those above it ignored), and the sums are taken in the words: a column's
// t (256 - fv) + b fv = (t << 8) + (b - t) fv is under 65536, so exact in 16 bits whatever
// wraps on the way, and less 32768 a signed word, which one multiply-add by the columns'
// weights takes to the pixel's sum less 2^23.

// The channel of kMask by the field's value: plain, and lifted ((plain << 8) + 32768 in 16
// bits, a column's start).
template <uint32_t kMask>
struct PairTables {
  static constexpr uint32_t kBits = uint32_t(__builtin_popcount(kMask));
  static_assert(kBits >= 1 && kBits <= 6, "a 16-bit format's channel");
  static constexpr std::array<uint16_t, 64> Make(bool lifted) {
    std::array<uint16_t, 64> t{};
    for (uint32_t i = 0; i < 64; i++) {
      const uint32_t c = WidenedChannel(i & ((1u << kBits) - 1), kBits);
      t[i] = uint16_t(lifted ? (c << 8) + 32768 : c);
    }
    return t;
  }
  alignas(64) static constexpr std::array<uint16_t, 64> kPlain = Make(false), kLifted = Make(true);
};

// The table's entries at the fields of the index's words (a field of up to 5 bits indexes
// one register of 32 words, of 6 two).
template <uint32_t kMask>
KR_SOFT_WIDEST inline __m512i Widened(__m512i index, const std::array<uint16_t, 64>& table) {
  const __m512i low = _mm512_load_si512(table.data());
  if constexpr (PairTables<kMask>::kBits <= 5) return _mm512_permutexvar_epi16(index, low);
  else return _mm512_permutex2var_epi16(low, index, _mm512_load_si512(table.data() + 32));
}

// The filter's sum of one channel less 2^23, c00 w00 + c10 w10 + c01 w01 + c11 w11 - 2^23,
// from the rows' pairs: across holds the columns' weights (256 - fu, fu) in each lane's
// words, fv2 the rows' fv in both.
template <uint32_t kMask>
KR_SOFT_WIDEST inline __m512i FilterPairs(__m512i top, __m512i bottom, __m512i across, __m512i fv2) {
  using T = PairTables<kMask>;
  constexpr uint32_t kShift = uint32_t(__builtin_ctz(kMask));
  const __m512i ti = kShift ? _mm512_srli_epi16(top, kShift) : top;
  const __m512i bi = kShift ? _mm512_srli_epi16(bottom, kShift) : bottom;
  const __m512i t = Widened<kMask>(ti, T::kPlain), b = Widened<kMask>(bi, T::kPlain);
  const __m512i columns =
      _mm512_add_epi16(Widened<kMask>(ti, T::kLifted), _mm512_mullo_epi16(_mm512_sub_epi16(b, t), fv2));
  return _mm512_madd_epi16(columns, across);
}

// The filtered channel, (sum + 2^23 + 32768) >> 16 of FilterPairs' sum, placed in the
// target's field kTo but for the field's top bit, flipped (TopBit): the 8 bits are those
// from bit 16 of sum + 32768, the top one flipped by the 2^23.
template <uint32_t kTo>
KR_SOFT_WIDEST inline __m512i PlacedPairSum(__m512i sum) {
  if constexpr (kTo == 0) {
    return _mm512_setzero_si512();
  } else {
    constexpr int kToShift = __builtin_ctz(kTo), kToBits = __builtin_popcount(kTo);
    constexpr int kRight = 24 - kToBits - kToShift;
    const __m512i rounded = _mm512_add_epi32(sum, _mm512_set1_epi32(32768));
    const __m512i moved = kRight >= 0 ? Right(rounded, uint32_t(kRight)) : Left(rounded, uint32_t(-kRight));
    return _mm512_and_si512(moved, _mm512_set1_epi32(int32_t(kTo)));
  }
}
template <uint32_t kTo>
constexpr uint32_t TopBit() {
  return kTo == 0 ? 0 : 1u << (31 - __builtin_clz(kTo));
}

// (c00 (256 - fv) + c01 fv) (256 - fu) + (c10 (256 - fv) + c11 fv) fu, + 32768, >> 16: the
// filter's sum of one channel.
template <uint32_t kMask>
KR_SOFT_WIDEST inline __m512i Filter16(const __m512i (&raw)[4], __m512i fu, __m512i fv) {
  const __m512i one = _mm512_set1_epi32(256), gu = _mm512_sub_epi32(one, fu), gv = _mm512_sub_epi32(one, fv);
  const __m512i c00 = ChannelWidest<kMask, 0xFFu>(raw[0]), c10 = ChannelWidest<kMask, 0xFFu>(raw[1]);
  const __m512i c01 = ChannelWidest<kMask, 0xFFu>(raw[2]), c11 = ChannelWidest<kMask, 0xFFu>(raw[3]);
  const __m512i left = _mm512_add_epi32(_mm512_mullo_epi32(c00, gv), _mm512_mullo_epi32(c01, fv));
  const __m512i right = _mm512_add_epi32(_mm512_mullo_epi32(c10, gv), _mm512_mullo_epi32(c11, fv));
  const __m512i sum = _mm512_add_epi32(_mm512_mullo_epi32(left, gu), _mm512_mullo_epi32(right, fu));
  return Right(_mm512_add_epi32(sum, _mm512_set1_epi32(32768)), 16);
}

// A block's addresses and gathered texels.
struct FilterBlock {
  __m512i au, av, fu, fv, cu;
  __m512i raw[4];       // pairs: the top row's and the bottom row's in raw[0] and raw[1]
  __m512i across, fv2;  // pairs: the columns' weights in each lane's words, and fv in both
  __mmask16 within;
  int32_t count;
  bool sure;
};

KR_SOFT_WIDEST inline void Advance(AddressStepper* s, int32_t count) {
  if (s->mode == AddressStepper::kStepped) s->Skip(count);
  else s->px += count;
  if (s->mode == AddressStepper::kTable) s->table += count;
}

template <int kSrc, int kDst>
KR_SOFT_WIDEST void FilteredCopySpan(SpanJob& j, int32_t n) {
  using S = Format<kSrc>;
  using D = Format<kDst>;
  const Draw& d = *j.draw;
  const Spans& spans = d.spans;
  int32_t lo, hi;
  if (!PassInterval(d, &lo, &hi)) {
    for (int32_t i = 0; i < n; i += kSpanChunk) {
      const int32_t m = std::min(kSpanChunk, n - i);
      spans.fetch(j, m);
      spans.write(j, m);
    }
    return;
  }
  const Surface& t = *j.texture;
  const uint8_t* const bits = t.bits;
  const __m512i pitch = _mm512_set1_epi32(t.pitch), lastColumn = _mm512_set1_epi32(t.width - 1),
                lastRow = _mm512_set1_epi32(t.height - 1), zero = _mm512_setzero_si512(), half = _mm512_set1_epi32(128),
                low = _mm512_set1_epi32(lo), high = _mm512_set1_epi32(hi);
  const bool texelAlpha = spans.alphaKind == kSpanAlphaTexel, keyed = j.keyed, pairs = S::kBytes == 2 && t.width >= 2;
  const __m512i alpha = _mm512_set1_epi32(j.alpha), colourMask = _mm512_set1_epi32(int32_t(S::kColorMask)),
                key = _mm512_set1_epi32(int32_t(t.keyBits));
  // Pairs: the last pair's column and its address, the bytes of fv, and the alpha when no
  // texel gives it (a format without alpha reads 255), its pass and its bits.
  const __m512i lastPair = _mm512_set1_epi32(t.width - 2), lastAddress = _mm512_set1_epi32((t.width - 1) * 256);
  const __m512i fvBytes = _mm512_set4_epi32(int32_t(0x800C800Cu), int32_t(0x80088008u), int32_t(0x80048004u),
                                            int32_t(0x80008000u));
  const bool alphaFromTexels = texelAlpha && S::kMasks.a != 0;
  const int32_t fixedAlpha = texelAlpha ? 255 : j.alpha;
  const __mmask16 fixedPass = fixedAlpha > lo && fixedAlpha < hi ? 0xFFFF : 0;
  const __m512i fixedAlphaBits = ChannelWidest<0xFFu, D::kMasks.a>(_mm512_set1_epi32(fixedAlpha));
  // The alphas strictly between lo and hi, as bounds on the alpha's sum less 2^23.
  const __m512i sumFrom = _mm512_set1_epi32((lo + 1) * 65536 - (1 << 23) - 32768),
                sumTo = _mm512_set1_epi32(hi * 65536 - (1 << 23) - 32768);
  // The addresses and texels of the block of pixels from `at` (the last block of a row
  // under the mask of its pixels: the others' texels are read from clamped addresses and
  // never stored); not sure when an address may not be Address()'s.
  auto fetch = [&](const BlockAddresses& u, const BlockAddresses& v, int32_t at, FilterBlock* b) KR_SOFT_WIDEST {
    b->count = std::min(16, n - at);
    b->within = __mmask16((1u << b->count) - 1);
    b->sure = BlockAddressesOf(u, b->within, &b->au) && BlockAddressesOf(v, b->within, &b->av);
    if (!b->sure) return;
    const __m512i bu = _mm512_sub_epi32(b->au, half), bv = _mm512_sub_epi32(b->av, half);
    const __m512i cv = _mm512_srai_epi32(bv, 8);
    const __m512i y0 = _mm512_mullo_epi32(Clamp16(cv, zero, lastRow), pitch);
    // The next row's, but where cv + 1 clamps to cv's row (cv below 0 or at the last).
    const __m512i y1 = _mm512_mask_add_epi32(y0, _mm512_cmplt_epu32_mask(cv, lastRow), y0, pitch);
    if (S::kBytes == 2 && pairs) {
      // From column c = clamp(bu >> 8, 0, w - 2) of each row, texels c and c + 1 in one
      // word (never past the row's end), weighed (256 - f, f) with f = clamp(bu, 0,
      // 256 (w - 1)) - 256 c: beside the texture that is (256, 0) on the first pair and
      // (0, 256) on the last, the side's texel as Address()'s clamp makes both.
      const __m512i clamped = Clamp16(bu, zero, lastAddress);
      const __m512i column = _mm512_min_epi32(_mm512_srai_epi32(clamped, 8), lastPair);
      const __m512i fu = _mm512_sub_epi32(clamped, Left(column, 8));
      b->across = _mm512_mask_sub_epi16(Left(fu, 16), __mmask32(0x55555555u), _mm512_set1_epi16(256), fu);
      b->fv2 = _mm512_shuffle_epi8(bv, fvBytes);
      const __m512i from = Left(column, 1);
      b->raw[0] = _mm512_i32gather_epi32(_mm512_add_epi32(y0, from), bits, 1);
      b->raw[1] = _mm512_i32gather_epi32(_mm512_add_epi32(y1, from), bits, 1);
    } else {
      b->fu = _mm512_and_si512(bu, _mm512_set1_epi32(255));
      b->fv = _mm512_and_si512(bv, _mm512_set1_epi32(255));
      b->cu = _mm512_srai_epi32(bu, 8);
      GatherColumns<S::kBytes>(bits, y0, b->cu, lastColumn, &b->raw[0], &b->raw[1]);
      GatherColumns<S::kBytes>(bits, y1, b->cu, lastColumn, &b->raw[2], &b->raw[3]);
    }
  };
  // The block's pixels filtered and tested, in the target's format, and the pixels that pass.
  auto filter = [&](const FilterBlock& b, __m512i* pixel) KR_SOFT_WIDEST -> __mmask16 {
    if constexpr (S::kBytes == 2) {
      if (pairs) {
        const __m512i top = b.raw[0], bottom = b.raw[1];
        __m512i p = _mm512_or_si512(
            PlacedPairSum<D::kMasks.r>(FilterPairs<S::kMasks.r>(top, bottom, b.across, b.fv2)),
            PlacedPairSum<D::kMasks.g>(FilterPairs<S::kMasks.g>(top, bottom, b.across, b.fv2)));
        p = _mm512_or_si512(p, PlacedPairSum<D::kMasks.b>(FilterPairs<S::kMasks.b>(top, bottom, b.across, b.fv2)));
        constexpr uint32_t kFlips = TopBit<D::kMasks.r>() | TopBit<D::kMasks.g>() | TopBit<D::kMasks.b>();
        if constexpr (S::kMasks.a != 0) {
          if (alphaFromTexels) {
            const __m512i sum = FilterPairs<S::kMasks.a>(top, bottom, b.across, b.fv2);
            p = _mm512_or_si512(p, PlacedPairSum<D::kMasks.a>(sum));
            *pixel = _mm512_xor_si512(p, _mm512_set1_epi32(int32_t(kFlips | TopBit<D::kMasks.a>())));
            return _mm512_mask_cmpge_epi32_mask(b.within, sum, sumFrom) & _mm512_cmplt_epi32_mask(sum, sumTo);
          }
        }
        *pixel = _mm512_ternarylogic_epi32(p, _mm512_set1_epi32(int32_t(kFlips)), fixedAlphaBits, 0xBE);  // ^ |
        return b.within & fixedPass;
      }
    }
    __m512i channel[4];  // r, g, b, a
    channel[0] = Filter16<S::kMasks.r>(b.raw, b.fu, b.fv);
    channel[1] = Filter16<S::kMasks.g>(b.raw, b.fu, b.fv);
    channel[2] = Filter16<S::kMasks.b>(b.raw, b.fu, b.fv);
    channel[3] = texelAlpha ? Filter16<S::kMasks.a>(b.raw, b.fu, b.fv) : alpha;
    const __m512i a = channel[3];
    __m512i p =
        _mm512_or_si512(ChannelWidest<0xFFu, D::kMasks.r>(channel[0]), ChannelWidest<0xFFu, D::kMasks.g>(channel[1]));
    p = _mm512_or_si512(p, ChannelWidest<0xFFu, D::kMasks.b>(channel[2]));
    *pixel = _mm512_or_si512(p, ChannelWidest<0xFFu, D::kMasks.a>(a));
    return _mm512_mask_cmpgt_epi32_mask(b.within, a, low) & _mm512_cmplt_epi32_mask(a, high);
  };
  // The block's pixels filtered, tested and stored at out.
  auto put = [&](const FilterBlock& b, uint8_t* out) KR_SOFT_WIDEST {
    __m512i pixel;
    __mmask16 pass = filter(b, &pixel);
    if (keyed) {
      const __m512i px =
          _mm512_mullo_epi32(Clamp16(_mm512_srai_epi32(b.au, 8), zero, lastColumn), _mm512_set1_epi32(S::kBytes));
      const __m512i py = _mm512_mullo_epi32(Clamp16(_mm512_srai_epi32(b.av, 8), zero, lastRow), pitch);
      const __m512i point = Gather16<S::kBytes>(bits, _mm512_add_epi32(py, px));
      pass &= _mm512_cmpneq_epi32_mask(_mm512_and_si512(point, colourMask), key);
    }
    if constexpr (D::kKeep != 0) {
      __m512i old;
      if constexpr (D::kBytes == 2)
        old = _mm512_maskz_cvtepu16_epi32(b.within, _mm256_maskz_loadu_epi16(b.within, out));
      else old = _mm512_maskz_loadu_epi32(b.within, out);
      pixel = _mm512_or_si512(pixel, _mm512_and_si512(old, _mm512_set1_epi32(int32_t(D::kKeep))));
    }
    if constexpr (D::kBytes == 2) StoreLow16(out, pass, pixel);
    else _mm512_mask_storeu_epi32(out, pass, pixel);
  };
  // The steppers and the target in registers, the job's again around a fetch and write of
  // a block not sure. The steppers are moved on only then and at the end: the blocks'
  // addresses run `ahead` pixels before them.
  AddressStepper u = j.u, v = j.v;
  BlockAddresses bu = StartBlocks(u), bv = StartBlocks(v);
  int32_t ahead = 0;
  uint8_t* out = j.out;
  for (int32_t i = 0; i < n;) {
    FilterBlock b;
    fetch(bu, bv, i, &b);
    if (b.sure) {
      put(b, out);
      out += size_t(b.count) * D::kBytes;
      ahead += b.count;
      // A block short of 16 pixels is the row's last.
      NextBlock(&bu);
      NextBlock(&bv);
    } else {
      Advance(&u, ahead);
      Advance(&v, ahead);
      ahead = 0;
      j.u = u, j.v = v, j.out = out;
      spans.fetch(j, b.count);
      spans.write(j, b.count);
      u = j.u, v = j.v, out = j.out;
      // Started again rather than stepped on: none of the vectors lives across the calls.
      bu = StartBlocks(u);
      bv = StartBlocks(v);
    }
    i += b.count;
  }
  Advance(&u, ahead);
  Advance(&v, ahead);
  j.u = u, j.v = v, j.out = out;
}

template <int kSrc>
constexpr std::array<SpanFn, kFormatCount> FilteredFrom() {
  return {FilteredCopySpan<kSrc, 0>, FilteredCopySpan<kSrc, 1>, FilteredCopySpan<kSrc, 2>,
          FilteredCopySpan<kSrc, 3>, FilteredCopySpan<kSrc, 4>, FilteredCopySpan<kSrc, 5>};
}

constexpr std::array<SpanFn, kFormatCount> kFilteredCopies[kFormatCount] = {
    FilteredFrom<0>(), FilteredFrom<1>(), FilteredFrom<2>(), FilteredFrom<3>(), FilteredFrom<4>(), FilteredFrom<5>()};
static_assert(kFormatCount == 6);

}  // namespace

SpanFn FilteredCopyFor(int source, int target) { return kFilteredCopies[source][target]; }

}  // namespace soft
