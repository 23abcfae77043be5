// Fills and copies between DirectDraw-style surfaces: Blt and BltFast, keyed and
// stretched, over the pixel loops.
#include "platform/ddraw/ddraw.h"

#include "platform/ddraw/ddrawstate.h"
#include "platform/display/pixelrows.h"
#include "platform/kernel/cpuvectors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <vector>

namespace ddcore {

bool g_GeneralCopies = false;
bool g_SettleFills = false;

}  // namespace ddcore

using namespace ddcore;

namespace {

// ---- pixel loops ------------------------------------------------------------------------

template <int B>
uint32_t Read(const uint8_t* p) {
  if constexpr (B == 1) return p[0];
  if constexpr (B == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if constexpr (B == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  if constexpr (B == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int B>
void Write(uint8_t* p, uint32_t v) {
  if constexpr (B == 1) p[0] = uint8_t(v);
  if constexpr (B == 2) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  }
  if constexpr (B == 3) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  }
  if constexpr (B == 4) std::memcpy(p, &v, 4);
}

struct Copy {
  uint8_t* dst;
  int32_t dstPitch;
  const uint8_t* src;
  int32_t srcPitch;
  int32_t width, height;  // of the destination region
  // Nearest stretch: the source pixel of region pixel (x, y) is
  // (x + offsetX) * srcW / dstW, (y + offsetY) * srcH / dstH from src.
  int32_t srcW, srcH, dstW, dstH, offsetX, offsetY;
  bool keyed;
  uint32_t low, high;
  // A stretch's source byte of each destination column, worked out once: a division per
  // pixel made stretches several times slower than the copy itself.
  const size_t* columns;
  // Told of each destination row as soon as it is written (a copy onto the screen): the
  // store row of the region's row 0, and the sink, or null.
  int32_t firstRow;
  const PlatDisplayRowSink* sink;
};

// The copy's row y is written.
inline void Written(const Copy& c, int32_t y) { PlatDisplayRowWritten(c.sink, c.firstRow + y); }

// The source byte of each of a stretch's destination columns.
std::vector<size_t> ColumnsOf(const Copy& c, int bytes) {
  std::vector<size_t> columns(size_t(c.width));
  for (int32_t x = 0; x < c.width; x++)
    columns[size_t(x)] = size_t(int64_t(x + c.offsetX) * c.srcW / c.dstW) * size_t(bytes);
  return columns;
}

// The general loop, pixel by pixel.
template <int B>
void CopyLoopGeneral(const Copy& c) {
  const bool stretched = c.srcW != c.dstW || c.srcH != c.dstH;
  const size_t* columns = c.columns;
  for (int32_t y = 0; y < c.height; y++) {
    const int32_t sy = stretched ? int32_t(int64_t(y + c.offsetY) * c.srcH / c.dstH) : y + c.offsetY;
    const uint8_t* srow = c.src + size_t(sy) * size_t(c.srcPitch);
    uint8_t* drow = c.dst + size_t(y) * size_t(c.dstPitch);
    if (!stretched && !c.keyed) {
      std::memmove(drow, srow + size_t(c.offsetX) * B, size_t(c.width) * B);
    } else {
      for (int32_t x = 0; x < c.width; x++) {
        const size_t at = stretched ? columns[size_t(x)] : size_t(x + c.offsetX) * B;
        const uint32_t v = Read<B>(srow + at);
        if (c.keyed && v >= c.low && v <= c.high) continue;
        Write<B>(drow + size_t(x) * B, v);
      }
    }
    Written(c, y);
  }
}

// The pixels of an unstretched keyed row, a vector of kBytes at a time and the rest one
// by one: a pixel whose value less the key's low end is at most the key's span (compared
// unsigned) keeps the destination's.
template <typename T, int kBytes>
[[gnu::always_inline]] inline void KeyedRow(const uint8_t* src, uint8_t* dst, int32_t width, T low, T span) {
  typedef T Vector __attribute__((vector_size(kBytes)));
  constexpr int32_t kStep = kBytes / int32_t(sizeof(T));
  int32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    Vector v, old;
    std::memcpy(&v, src + size_t(x) * sizeof(T), kBytes);
    std::memcpy(&old, dst + size_t(x) * sizeof(T), kBytes);
    const Vector take = Vector(v - low > span);
    const Vector out = (v & take) | (old & ~take);
    std::memcpy(dst + size_t(x) * sizeof(T), &out, kBytes);
  }
  for (; x < width; x++) {
    T v, old;
    std::memcpy(&v, src + size_t(x) * sizeof(T), sizeof(T));
    std::memcpy(&old, dst + size_t(x) * sizeof(T), sizeof(T));
    const T out = T(v - low) <= span ? old : v;
    std::memcpy(dst + size_t(x) * sizeof(T), &out, sizeof(T));
  }
}

// Every row of an unstretched keyed copy of 2- or 4-byte pixels: the rows of a sprite
// are short, so they go in one call.
template <typename T, int kBytes>
[[gnu::always_inline]] inline void KeyedRowsOf(const Copy& c) {
  for (int32_t y = 0; y < c.height; y++) {
    KeyedRow<T, kBytes>(c.src + size_t(y + c.offsetY) * size_t(c.srcPitch) + size_t(c.offsetX) * sizeof(T),
                        c.dst + size_t(y) * size_t(c.dstPitch), c.width, T(c.low), T(c.high - c.low));
    Written(c, y);
  }
}

template <typename T>
__attribute__((target("avx2"))) void KeyedRowsWide(const Copy& c) {
  KeyedRowsOf<T, 32>(c);
}

const bool g_Wide = PlatCpuVectorBytes() >= 32;

template <typename T>
void KeyedRows(const Copy& c) {
  if (g_Wide) KeyedRowsWide<T>(c);
  else KeyedRowsOf<T, 16>(c);
}

// The first pixels of a row that takes each source pixel twice, sixteen bytes of them a
// step; returns how many it wrote.
template <int B>
int32_t DoubledRow(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  if constexpr (B == 2 || B == 4) {
    typedef std::conditional_t<B == 2, uint16_t, uint32_t> T;
    typedef T Vector __attribute__((vector_size(16)));
    constexpr int32_t kStep = 32 / B;  // destination pixels: two vectors from one
    for (; x + kStep <= width; x += kStep) {
      Vector v;
      std::memcpy(&v, src + size_t(x / 2) * B, 16);
      Vector low, high;
      if constexpr (B == 2) {
        low = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
        high = __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7);
      } else {
        low = __builtin_shufflevector(v, v, 0, 0, 1, 1);
        high = __builtin_shufflevector(v, v, 2, 2, 3, 3);
      }
      std::memcpy(dst + size_t(x) * B, &low, 16);
      std::memcpy(dst + size_t(x) * B + 16, &high, 16);
    }
  }
  return x;
}

// What CopyLoopGeneral gives, by rows: an unstretched keyed row selects between the
// source and what the destination holds, which vectorises; a stretch works out its
// source columns once and copies a repeated source row's destination row again. The
// source never shares memory with the destination here (CopyRect copies it first).
template <int B>
void CopyLoop(const Copy& c) {
  if (g_GeneralCopies) return CopyLoopGeneral<B>(c);
  const bool stretched = c.srcW != c.dstW || c.srcH != c.dstH;
  // An empty key range keys nothing.
  const bool keyed = c.keyed && c.low <= c.high;
  if constexpr (B == 2 || B == 4) {
    if (keyed && !stretched) return KeyedRows<std::conditional_t<B == 2, uint16_t, uint32_t>>(c);
  }
  const uint32_t low = c.low, span = c.high - c.low;
  const int32_t width = c.width;
  const size_t* columns = c.columns;
  // Columns that take each source pixel twice in a row (a window scaled by 2) double a
  // vector of source pixels at a time, without a column's load for each pixel.
  bool doubled = stretched && (B == 2 || B == 4) && width > 0;
  for (int32_t x = 0; doubled && x < width; x++) doubled = columns[x] == columns[0] + size_t(x / 2) * B;
  int32_t lastSy = -1;
  // Each row, however it ends, is told of as it is left.
  for (int32_t y = 0; y < c.height; Written(c, y), y++) {
    const int32_t sy = stretched ? int32_t(int64_t(y + c.offsetY) * c.srcH / c.dstH) : y + c.offsetY;
    const uint8_t* srow = c.src + size_t(sy) * size_t(c.srcPitch);
    uint8_t* drow = c.dst + size_t(y) * size_t(c.dstPitch);
    if (!stretched) srow += size_t(c.offsetX) * B;
    if (!keyed && (!stretched || (sy == lastSy && y > 0))) {
      std::memmove(drow, stretched ? drow - c.dstPitch : srow, size_t(width) * B);
      continue;
    }
    lastSy = sy;
    if (!stretched) {
      for (int32_t x = 0; x < width; x++) {
        const uint32_t v = Read<B>(srow + size_t(x) * B), old = Read<B>(drow + size_t(x) * B);
        Write<B>(drow + size_t(x) * B, v - low <= span ? old : v);
      }
    } else if (keyed) {
      for (int32_t x = 0; x < width; x++) {
        const uint32_t v = Read<B>(srow + columns[size_t(x)]);
        if (v - low > span) Write<B>(drow + size_t(x) * B, v);
      }
    } else {
      const int32_t done = doubled ? DoubledRow<B>(srow + columns[0], drow, width) : 0;
      for (int32_t x = done; x < width; x++) Write<B>(drow + size_t(x) * B, Read<B>(srow + columns[size_t(x)]));
    }
  }
}

template <int B>
void FillLoop(uint8_t* dst, int32_t pitch, int32_t width, int32_t height, uint32_t value) {
  // A value of one repeated byte (black, white, the far depth) fills as bytes. Any other
  // is stored row by row from a register, never copied from a row above: a copy reads what
  // it writes, a store only writes.
  const size_t rowBytes = size_t(width) * B;
  bool bytewise = true;
  for (int i = 1; i < B; i++) bytewise = bytewise && (value >> (8 * i) & 0xFF) == (value & 0xFF);
  for (int32_t y = 0; y < height; y++) {
    uint8_t* row = dst + size_t(y) * size_t(pitch);
    if (bytewise) {
      std::memset(row, int(value & 0xFF), rowBytes);
      continue;
    }
    // Rows start 4-byte aligned (pitches are multiples of 4) and wchar_t is 32 bits, so
    // the C library's wide fill stores them at its widest.
    static_assert(sizeof(wchar_t) == 4);
    if constexpr (B == 2) {
      const uint16_t v = uint16_t(value);
      int32_t x = 0;
      if (reinterpret_cast<uintptr_t>(row) & 2) std::memcpy(row, &v, 2), x = 1;
      const int32_t pairs = (width - x) / 2;
      std::wmemset(reinterpret_cast<wchar_t*>(row + size_t(x) * 2), wchar_t(uint32_t(v) * 0x10001u), size_t(pairs));
      if (x + pairs * 2 < width) std::memcpy(row + size_t(width - 1) * 2, &v, 2);
    }
    if constexpr (B == 1) std::memset(row, int(value & 0xFF), size_t(width));
    if constexpr (B == 3)
      for (int32_t x = 0; x < width; x++) Write<3>(row + size_t(x) * 3, value);
    if constexpr (B == 4) std::wmemset(reinterpret_cast<wchar_t*>(row), wchar_t(value), size_t(width));
  }
}

void Fill(Surface& s, const PlatRect& r, uint32_t value) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  switch (s.bytes) {
    case 1: FillLoop<1>(At(s, r.left, r.top), s.pitch, w, h, value); break;
    case 2: FillLoop<2>(At(s, r.left, r.top), s.pitch, w, h, value); break;
    case 3: FillLoop<3>(At(s, r.left, r.top), s.pitch, w, h, value); break;
    default: FillLoop<4>(At(s, r.left, r.top), s.pitch, w, h, value); break;
  }
}

}  // namespace

namespace {

// The fill's pixel loop over the rectangle of memory of pixels of p.bytes.
void FillBytes(const PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const PlatRect& r) {
  uint8_t* at = bits + size_t(r.top) * size_t(pitch) + size_t(r.left) * size_t(p.bytes);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  switch (p.bytes) {
    case 1: FillLoop<1>(at, pitch, w, h, p.value); break;
    case 2: FillLoop<2>(at, pitch, w, h, p.value); break;
    case 3: FillLoop<3>(at, pitch, w, h, p.value); break;
    default: FillLoop<4>(at, pitch, w, h, p.value); break;
  }
}

// The blocks r meets: columns c0..c1 and rows r0..r1 (none when r misses the surface).
struct BlockSpan {
  int32_t c0, c1, r0, r1;
  bool Empty() const { return c0 > c1 || r0 > r1; }
};
inline BlockSpan BlocksOf(const PlatDDPendingFill& p, const PlatRect& r) {
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  const PlatRect cut = Intersect(r, {0, 0, p.width, p.height});
  if (Empty(cut)) return {0, -1, 0, -1};
  return {cut.left / k, (cut.right - 1) / k, cut.top / k, (cut.bottom - 1) / k};
}

// The blocks that lie wholly inside r (cut at the surface's sides, as the last blocks are):
// a side of r within a block leaves that block out.
BlockSpan BlocksInside(const PlatDDPendingFill& p, const PlatRect& r) {
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  const PlatRect cut = Intersect(r, {0, 0, p.width, p.height});
  if (Empty(cut)) return {0, -1, 0, -1};
  return {(cut.left + k - 1) / k, cut.right == p.width ? p.columns - 1 : cut.right / k - 1, (cut.top + k - 1) / k,
          cut.bottom == p.height ? p.rows - 1 : cut.bottom / k - 1};
}

// The bits of columns c0..c1 in word w of a block row (columns 64w to 64w + 63).
inline uint64_t ColumnBits(int32_t c0, int32_t c1, int32_t w) {
  const int32_t lo = std::max(c0 - 64 * w, 0), hi = std::min(c1 - 64 * w, 63);
  if (lo > hi) return 0;
  return (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo);
}

inline uint64_t* RowBits(PlatDDPendingFill& p, int32_t row) { return p.bits.data() + size_t(row) * size_t(p.words); }

// Neighbouring blocks of one block row, columns first..last, gathered into one rectangle
// before they are handed on.
struct RunOfBlocks {
  int32_t first = -1, last = -2;
  // Adds the runs of set bits of word w; a run that goes on from the last one joins it.
  template <typename Flush>
  void Add(uint64_t bits, int32_t w, Flush flush) {
    while (bits) {
      const int32_t at = std::countr_zero(bits), length = std::countr_one(bits >> at);
      const int32_t c = 64 * w + at;
      if (c != last + 1) {
        if (first >= 0) flush(first, last);
        first = c;
      }
      last = c + length - 1;
      bits = length + at >= 64 ? 0 : bits & (~uint64_t(0) << (at + length));
    }
  }
  template <typename Flush>
  void End(Flush flush) {
    if (first >= 0) flush(first, last);
    first = -1, last = -2;
  }
};

inline PlatRect BlockRect(const PlatDDPendingFill& p, int32_t first, int32_t last, int32_t row) {
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  return {first * k, row * k, std::min((last + 1) * k, p.width), std::min((row + 1) * k, p.height)};
}

// The blocks of met: those also in inside marked done unwritten (and their runs added to
// dropped, when given), every other pending one written and marked done.
void Pass(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, BlockSpan met, BlockSpan inside,
          std::vector<PlatRect>* dropped) {
  const int32_t w0 = met.c0 >> 6, w1 = met.c1 >> 6;
  for (int32_t row = met.r0; row <= met.r1; row++) {
    uint64_t* words = RowBits(p, row);
    const bool rowInside = row >= inside.r0 && row <= inside.r1;
    RunOfBlocks settled, taken;
    for (int32_t w = w0; w <= w1; w++) {
      const uint64_t pending = words[w] & ColumnBits(met.c0, met.c1, w);
      if (!pending) continue;
      words[w] &= ~pending;
      p.count -= std::popcount(pending);
      const uint64_t drop = rowInside ? pending & ColumnBits(inside.c0, inside.c1, w) : 0;
      settled.Add(pending & ~drop, w,
                  [&](int32_t first, int32_t last) { FillBytes(p, bits, pitch, BlockRect(p, first, last, row)); });
      if (dropped)
        taken.Add(drop, w, [&](int32_t first, int32_t last) { dropped->push_back(BlockRect(p, first, last, row)); });
    }
    settled.End([&](int32_t first, int32_t last) { FillBytes(p, bits, pitch, BlockRect(p, first, last, row)); });
    if (dropped) taken.End([&](int32_t first, int32_t last) { dropped->push_back(BlockRect(p, first, last, row)); });
  }
  if (!p.count) p.bits.clear();
}

// The pending blocks of met settled, for the take that cannot have them; false, its answer.
// Kept out of the take, whose every call would otherwise set up for the pass's loops.
[[gnu::noinline]] bool Settle(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, BlockSpan met) {
  Pass(p, bits, pitch, met, {0, -1, 0, -1}, nullptr);
  return false;
}

// PlatDDTakeBlocks's answer for the blocks met, which all lie inside the rectangle when
// inside is true: whether any is pending and whether any is not, a look at each word, down
// the rows a word of columns at a time with its bits of them worked out once. kOneWord: the
// columns lie in one word, as they mostly do.
template <bool kOneWord>
inline bool Take(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const BlockSpan& met, bool inside) {
  const int32_t w0 = met.c0 >> 6, w1 = kOneWord ? w0 : met.c1 >> 6;
  const uint64_t first = ~uint64_t(0) << (met.c0 & 63), last = ~uint64_t(0) >> (63 - (met.c1 & 63));
  auto want = [&](int32_t w) { return (w == w0 ? first : ~uint64_t(0)) & (w == w1 ? last : ~uint64_t(0)); };
  const size_t stride = size_t(p.words), rows = size_t(met.r1 - met.r0 + 1);
  uint64_t* const top = RowBits(p, met.r0);
  uint64_t any = 0, missing = 0;
  for (int32_t w = w0; w <= w1; w++) {
    const uint64_t columns = want(w);
    const uint64_t* word = top + w;
    for (size_t row = 0; row < rows; row++, word += stride) {
      any |= *word & columns;
      missing |= columns & ~*word;
    }
  }
  if (!any) return false;
  if (missing || !inside) return Settle(p, bits, pitch, met);
  for (int32_t w = w0; w <= w1; w++) {
    const uint64_t columns = want(w);
    uint64_t* word = top + w;
    for (size_t row = 0; row < rows; row++, word += stride) *word &= ~columns;
  }
  // Every block met was pending: counted without a population count, which is a call where
  // the processor's instruction is not assumed.
  p.count -= (met.c1 - met.c0 + 1) * int32_t(rows);
  if (!p.count) p.bits.clear();
  return true;
}

// The take of columns across words, out of line: the one word's keeps its values in registers.
[[gnu::noinline]] bool TakeAcrossWords(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const BlockSpan& met,
                                       bool inside) {
  return Take<false>(p, bits, pitch, met, inside);
}

// Every block of the surface pending, of the value.
void Defer(Surface& s, uint32_t value) {
  PlatDDPendingFill& p = s.pending;
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  p.value = value;
  p.width = s.width;
  p.height = s.height;
  p.bytes = s.bytes;
  p.columns = (s.width + k - 1) / k;
  p.rows = (s.height + k - 1) / k;
  p.words = (p.columns + 63) / 64;
  p.count = p.columns * p.rows;
  p.bits.assign(size_t(p.words) * size_t(p.rows), 0);
  for (int32_t row = 0; row < p.rows; row++)
    for (int32_t w = 0; w < p.words; w++) RowBits(p, row)[w] = ColumnBits(0, p.columns - 1, w);
}

}  // namespace

void PlatDDSettleBlocks(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const PlatRect& r) {
  if (!p.count) return;
  Pass(p, bits, pitch, BlocksOf(p, r), {0, -1, 0, -1}, nullptr);
}

bool PlatDDTakeBlocks(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const PlatRect& r) {
  if (!p.count || r.left >= r.right || r.top >= r.bottom) return false;
  // Every block r meets lies inside it when r lies on the surface and its sides fall on
  // block sides or the surface's; then those are the blocks of its corners.
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  auto onSide = [](int32_t at, int32_t side) { return at % k == 0 || at == side; };
  const bool inside = r.left >= 0 && r.top >= 0 && r.right <= p.width && r.bottom <= p.height &&
                      onSide(r.left, p.width) && onSide(r.top, p.height) && onSide(r.right, p.width) &&
                      onSide(r.bottom, p.height);
  const BlockSpan met =
      inside ? BlockSpan{r.left / k, (r.right - 1) / k, r.top / k, (r.bottom - 1) / k} : BlocksOf(p, r);
  if (met.Empty()) return false;
  if (met.c0 >> 6 != met.c1 >> 6) return TakeAcrossWords(p, bits, pitch, met, inside);
  return Take<true>(p, bits, pitch, met, inside);
}

void PlatDDCoverBlocks(PlatDDPendingFill& p, uint8_t* bits, int32_t pitch, const PlatRect& r,
                       std::vector<PlatRect>* dropped) {
  if (!p.count) return;
  Pass(p, bits, pitch, BlocksOf(p, r), BlocksInside(p, r), dropped);
}

void ddcore::SettleFill(Surface& s) { SettleFill(s, Whole(s)); }

void ddcore::SettleFill(Surface& s, const PlatRect& r) {
  if (s.pending.count) PlatDDSettleBlocks(s.pending, s.memory->bytes.data(), s.pitch, r);
  if (!s.fillPending) return;
  s.fillPending = false;
  Fill(s, Whole(s), s.pendingFill);
}

void ddcore::DropFill(Surface& s) {
  s.fillPending = false;
  s.pending.count = 0;
  s.pending.bits.clear();
}

namespace {

// The source's pending fill for a copy to take as it goes, or null where the source is to be
// settled first: a plain copy into other memory writes the fill's value straight into the
// destination where the source's blocks are pending, and they stay pending. The back buffer
// is filled whole every frame and presented with part of it still pending: settling it
// wrote those blocks only for the present to read them back, and the next frame's fill to
// defer them again.
const PlatDDPendingFill* FillToTake(const Surface& src, const Surface& dst, const PlatRect& to, const PlatRect& from,
                                    bool keyed) {
  const bool stretched = to.right - to.left != from.right - from.left || to.bottom - to.top != from.bottom - from.top;
  if (keyed || stretched || g_GeneralCopies || !src.pending.count || src.fillPending || src.memory == dst.memory)
    return nullptr;
  return &src.pending;
}

// A plain copy whose source pixel of the copy's first is (left, top) of a surface whose
// fill p is pending: each row's stretches over pending blocks come from a row of the fill,
// the others from the source, around the cache when stream says so. The source's memory
// under pending blocks is stale and never read.
template <int B>
void CopyOverPendingFill(const Copy& c, const PlatDDPendingFill& p, int32_t left, int32_t top, bool stream) {
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  std::vector<uint8_t> fill(size_t(c.width) * B);
  FillLoop<B>(fill.data(), 0, c.width, 1, p.value);
  // Neighbouring blocks of one block row alike pending or not, as destination columns.
  struct Stretch {
    int32_t x, n;
    bool pending;
  };
  std::vector<Stretch> stretches;
  const int32_t right = left + c.width;
  for (int32_t y = 0; y < c.height;) {
    const int32_t row = (top + y) / k, end = std::min(c.height, (row + 1) * k - top);
    const uint64_t* words = p.bits.data() + size_t(row) * size_t(p.words);
    stretches.clear();
    for (int32_t column = left / k; column * k < right; column++) {
      const bool pending = (words[column >> 6] >> (column & 63) & 1) != 0;
      const int32_t x0 = std::max(column * k, left) - left, x1 = std::min((column + 1) * k, right) - left;
      if (!stretches.empty() && stretches.back().pending == pending) stretches.back().n += x1 - x0;
      else stretches.push_back({x0, x1 - x0, pending});
    }
    for (; y < end; Written(c, y), y++) {
      uint8_t* drow = c.dst + ptrdiff_t(y) * c.dstPitch;
      const uint8_t* srow = c.src + ptrdiff_t(y + c.offsetY) * c.srcPitch + ptrdiff_t(c.offsetX) * B;
      for (const Stretch& s : stretches)
        PlatCopyFrameRow(drow + size_t(s.x) * B, (s.pending ? fill.data() : srow) + size_t(s.x) * B, size_t(s.n) * B,
                         stream);
    }
  }
  PlatEndFrameRows(stream);
}

// Copies src's srcRect onto dst's dstRect (stretched when the sizes differ), only where
// region (within dstRect and dst) lies; the sink, if any, is told of each row written.
// A target (of the store's pixels, dst being the store) takes the rows in its place.
// fill: the source's pending fill, taken where its blocks are pending (FillToTake).
void CopyRect(Surface& dst, const PlatRect& dstRect, const PlatRect& region, const Surface& src,
              const PlatRect& srcRect, bool keyed, const PlatDDPendingFill* fill,
              const PlatDisplayRowSink* sink = nullptr, const PlatDisplayRowTarget* target = nullptr) {
  // A copy within one memory reads from a copy of the source rectangle.
  std::vector<uint8_t> scratch;
  const uint8_t* from = At(src, srcRect.left, srcRect.top);
  int32_t fromPitch = src.pitch;
  if (src.memory == dst.memory) {
    const size_t row = size_t(srcRect.right - srcRect.left) * size_t(src.bytes);
    scratch.resize(row * size_t(srcRect.bottom - srcRect.top));
    for (int32_t y = srcRect.top; y < srcRect.bottom; y++)
      std::memcpy(scratch.data() + size_t(y - srcRect.top) * row, At(src, srcRect.left, y), row);
    from = scratch.data();
    fromPitch = int32_t(row);
  }
  Copy c{At(dst, region.left, region.top), dst.pitch, from, fromPitch,
         region.right - region.left, region.bottom - region.top,
         srcRect.right - srcRect.left, srcRect.bottom - srcRect.top,
         dstRect.right - dstRect.left, dstRect.bottom - dstRect.top,
         region.left - dstRect.left, region.top - dstRect.top,
         keyed, src.key.low, src.key.high, nullptr, region.top, sink};
  if (target) {
    c.dst =
        target->pixels + (region.top - target->top) * target->pitch + ptrdiff_t(region.left - target->left) * dst.bytes;
    c.dstPitch = int32_t(target->pitch);
    c.sink = nullptr;
  }
  if (fill) {
    const int32_t left = srcRect.left + c.offsetX, top = srcRect.top + c.offsetY;
    const bool stream = target && target->stream;
    switch (dst.bytes) {
      case 1: CopyOverPendingFill<1>(c, *fill, left, top, stream); break;
      case 2: CopyOverPendingFill<2>(c, *fill, left, top, stream); break;
      case 3: CopyOverPendingFill<3>(c, *fill, left, top, stream); break;
      default: CopyOverPendingFill<4>(c, *fill, left, top, stream); break;
    }
    return;
  }
  if (target) {
    // A plain copy into a frame nothing reads: row by row, around the cache if asked.
    if (!keyed && c.srcW == c.dstW && c.srcH == c.dstH && !g_GeneralCopies) {
      const size_t rowBytes = size_t(c.width) * size_t(dst.bytes);
      for (int32_t y = 0; y < c.height; y++)
        PlatCopyFrameRow(c.dst + ptrdiff_t(y) * c.dstPitch,
                         c.src + ptrdiff_t(y + c.offsetY) * c.srcPitch + ptrdiff_t(c.offsetX) * dst.bytes, rowBytes,
                         target->stream);
      PlatEndFrameRows(target->stream);
      return;
    }
  }
  std::vector<size_t> columns;
  if (c.srcW != c.dstW || c.srcH != c.dstH) {
    columns = ColumnsOf(c, dst.bytes);
    c.columns = columns.data();
  }
  switch (dst.bytes) {
    case 1: CopyLoop<1>(c); break;
    case 2: CopyLoop<2>(c); break;
    case 3: CopyLoop<3>(c); break;
    default: CopyLoop<4>(c); break;
  }
}

// Copies as CopyRect does and shows what changed. Onto the screen from other memory, the
// display shows each row as soon as it is written.
void CopyAndShow(Surface& dst, const PlatRect& dstRect, const PlatRect& region, const Surface& src,
                 const PlatRect& srcRect, bool keyed, const PlatDDPendingFill* fill) {
  if (IsStore(src)) PlatDisplaySettle();
  if (src.memory == dst.memory || !IsStore(dst)) {
    CopyRect(dst, dstRect, region, src, srcRect, keyed, fill);
    Changed(dst);
    return;
  }
  struct Job {
    Surface& dst;
    const PlatRect &dstRect, &region;
    const Surface& src;
    const PlatRect& srcRect;
    bool keyed;
    const PlatDDPendingFill* fill;
  } job{dst, dstRect, region, src, srcRect, keyed, fill};
  PlatDisplayWriteRows(
      region, !keyed,
      [](void* context, const PlatDisplayRowSink* sink, const PlatDisplayRowTarget* target) {
        const Job& j = *static_cast<const Job*>(context);
        CopyRect(j.dst, j.dstRect, j.region, j.src, j.srcRect, j.keyed, j.fill, sink, target);
      },
      &job);
}

}  // namespace

int32_t PlatDDSurfaceBlt(PlatDDSurface dstHandle, const PlatRect* dstRect, PlatDDSurface srcHandle,
                         const PlatRect* srcRect, uint32_t flags, const PlatDDBltFx* fx) {
  ENTER("Blt");
  Surface* dst = nullptr;
  if (int32_t e = Usable(g, dstHandle, &dst)) return e;
  if (dst->locked || dst->dc) return PLAT_DDERR_SURFACEBUSY;
  const PlatRect to = dstRect ? *dstRect : Whole(*dst);
  // A clipper cuts a rectangle down to the window, but one wider or taller than any
  // surface (its size overflows 32 bits) would make the stretch's arithmetic overflow.
  const int64_t toWidth = int64_t(to.right) - to.left, toHeight = int64_t(to.bottom) - to.top;
  if (Empty(to) || toWidth > INT32_MAX || toHeight > INT32_MAX) return PLAT_DDERR_INVALIDRECT;
  // Only a clipper clips; without one the rectangle must lie on the surface.
  PlatRect region = to;
  auto clipper = g.clippers.find(dst->clipper);
  if (clipper != g.clippers.end()) {
    region = Intersect(region, Whole(*dst));
    PlatRect client;
    PlatPoint origin{0, 0};
    if ((dst->caps & PLAT_DDSCAPS_PRIMARYSURFACE) && clipper->second && PlatGetClientRect(clipper->second, &client) &&
        PlatClientToScreen(clipper->second, &origin))
      region = Intersect(region, {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
  } else if (!Inside(to, *dst)) {
    return PLAT_DDERR_INVALIDRECT;
  }
  if (flags & (PLAT_DDBLT_COLORFILL | PLAT_DDBLT_DEPTHFILL)) {
    if (!fx || fx->size != sizeof *fx) return PLAT_DDERR_INVALIDPARAMS;
    const bool depth = (flags & PLAT_DDBLT_DEPTHFILL) != 0;
    if (depth != ((dst->format.flags & PLAT_DDPF_ZBUFFER) != 0)) return PLAT_DDERR_INVALIDPARAMS;
    if (Empty(region)) return PLAT_DD_OK;
    const uint32_t value = depth ? fx->fillDepth : fx->fillColor;
    if (IsStore(*dst)) PlatDisplaySettle();
    if (depth && region == Whole(*dst)) {
      dst->fillPending = true;
      dst->pendingFill = value;
    } else if (region == Whole(*dst) && !(dst->caps & PLAT_DDSCAPS_PRIMARYSURFACE) && !g_SettleFills) {
      Defer(*dst, value);
    } else {
      SettleFill(*dst, region);
      Fill(*dst, region, value);
    }
    Touch(g, *dst);
    Changed(*dst);
    return PLAT_DD_OK;
  }
  Surface* src = nullptr;
  if (int32_t e = Usable(g, srcHandle, &src)) return e;
  if (src->locked || src->dc) return PLAT_DDERR_SURFACEBUSY;
  const PlatRect from = srcRect ? *srcRect : Whole(*src);
  if (!Inside(from, *src)) return PLAT_DDERR_INVALIDRECT;
  if (!SameFormat(src->format, dst->format)) return PLAT_DDERR_INVALIDPIXELFORMAT;
  const bool keyed = (flags & PLAT_DDBLT_KEYSRC) != 0;
  if (keyed && !src->keyed) return PLAT_DDERR_NOCOLORKEY;
  if (Empty(region)) return PLAT_DD_OK;
  const PlatDDPendingFill* fill = FillToTake(*src, *dst, to, from, keyed);
  if (!fill) SettleFill(*src, from);
  SettleFill(*dst, region);
  Touch(g, *dst);
  CopyAndShow(*dst, to, region, *src, from, keyed, fill);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceBltFast(PlatDDSurface dstHandle, int32_t x, int32_t y, PlatDDSurface srcHandle,
                             const PlatRect* srcRect, uint32_t flags) {
  ENTER("BltFast");
  Surface *dst = nullptr, *src = nullptr;
  if (int32_t e = Usable(g, dstHandle, &dst)) return e;
  if (int32_t e = Usable(g, srcHandle, &src)) return e;
  if (dst->locked || dst->dc || src->locked || src->dc) return PLAT_DDERR_SURFACEBUSY;
  const PlatRect from = srcRect ? *srcRect : Whole(*src);
  if (!Inside(from, *src)) return PLAT_DDERR_INVALIDRECT;
  const int64_t right = int64_t(x) + (from.right - from.left), bottom = int64_t(y) + (from.bottom - from.top);
  if (x < 0 || y < 0 || right > dst->width || bottom > dst->height) return PLAT_DDERR_INVALIDRECT;
  if (!SameFormat(src->format, dst->format)) return PLAT_DDERR_INVALIDPIXELFORMAT;
  const bool keyed = (flags & PLAT_DDBLTFAST_SRCCOLORKEY) != 0;
  if (keyed && !src->keyed) return PLAT_DDERR_NOCOLORKEY;
  const PlatRect to{x, y, int32_t(right), int32_t(bottom)};
  const PlatDDPendingFill* fill = FillToTake(*src, *dst, to, from, keyed);
  if (!fill) SettleFill(*src, from);
  SettleFill(*dst, to);
  Touch(g, *dst);
  CopyAndShow(*dst, to, to, *src, from, keyed, fill);
  return PLAT_DD_OK;
}

