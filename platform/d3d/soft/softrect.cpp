// The soft rasteriser's rectangle road: two triangles that make a screen rectangle drawn
// as rows (rules in softraster.h).
#include "platform/d3d/soft/softraster.h"

#include "platform/d3d/soft/softsetup.h"
#include "platform/d3d/soft/softspan.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace soft {

namespace {

// One texture coordinate of a rectangle's two triangles along one side of it: each
// triangle's plane as a line along the side (its slope as dx) and the value its steps
// start from.
struct SideLine {
  Plane line;
  double start;
};

// The addresses both triangles give the pixels lo..hi of one side, the other coordinate
// lying in across0..across1: the stepper of the first, started at lo, when both step a texel
// a pixel from the same address, else a table of them (in `table`). False when the two
// differ at some pixel, which then takes the triangles one by one.
bool SideAddresses(const SideLine (&sides)[2], int32_t size, int64_t lo, int64_t hi, int64_t across0,
                   int64_t across1, std::vector<int64_t>& table, AddressStepper* out) {
  AddressStepper st[2];
  int64_t first[2];
  for (int k = 0; k < 2; k++) {
    st[k].Prepare(sides[k].line, size, lo, hi, across0, across1);
    st[k].Start(sides[k].start, lo);
  }
  // A step of exactly one texel keeps the fraction, so a sure first address is a sure row.
  if (st[0].Run(&first[0]) && st[1].Run(&first[1]) && first[0] == first[1]) {
    *out = st[0];
    return true;
  }
  table.resize(size_t(hi - lo + 1));
  for (int64_t& a : table) {
    a = st[0].Next();
    if (st[1].Next() != a) return false;
  }
  out->mode = AddressStepper::kTable;
  out->table = table.data();
  return true;
}

// The numerators of a plane's slopes across and down, as MakePlane divides them by the
// triangle's determinant.
struct Slopes {
  double across, down;
};
inline Slopes SlopesOf(const double* x, const double* y, double a0, double a1, double a2) {
  return {(a1 - a0) * (y[2] - y[0]) - (a2 - a0) * (y[1] - y[0]), (a2 - a0) * (x[1] - x[0]) - (a1 - a0) * (x[2] - x[0])};
}

// The copy of the cell whose pixels left..right x top..bottom read the texels from (column,
// row) on, in 1/256 texel, once it is proved a block of the texture copied a texel a pixel
// (CopyCell, DrawQuadCell): false when the block leaves the texture, a filter would not
// sample it at texel centres or no run takes it; else its rows copied, the target's pending
// fill handled first. diffuse and specular: the cell's colours.
bool CopyBlock(const Draw& d, const Surface& t, int64_t column, int64_t row, int64_t left, int64_t right, int64_t top,
               int64_t bottom, uint32_t diffuse, uint32_t specular);

// A rectangle the engine draws a cell with, copied a texel a pixel: the texture a power of
// two each way, in both halves u a texel a pixel along the rows and constant down the
// columns and v the other way about, and each half's first corner on 1/256 of a texel.
// Every value the general path then works out at a pixel is a dyadic number of few bits,
// so that each sum is exact and the address Address() gives is the exact one, an integer:
// (coordinate x size x 256) + 256 px - X0 of the corner (X0, Y0) across and its like
// down. Both halves give the same addresses when those agree at one pixel; the cell is then
// a block of the texture, copied when it lies within it. False when it is not such a
// cell, and it goes as any other. kSecondLikeFirst: the halves share their corners as a
// cell's do (DrawCellQuad), so that the second's determinant and slopes are the first's
// products with both factors negated or zero, the same doubles, and are not worked out
// again.
template <bool kSecondLikeFirst>
[[gnu::always_inline]] inline bool CopyCell(const Draw& d, const Vertex* const (&halves)[2], const int64_t (&X)[2][3],
                                            const int64_t (&Y)[2][3], const double (&x)[2][3], const double (&y)[2][3],
                                            int64_t left, int64_t right, int64_t top, int64_t bottom) {
  const Spans& spans = d.spans;
  const Stage& stage = d.stages[0];
  if ((!spans.run && !spans.centredRun) || !stage.texture) return false;
  const Surface& t = *stage.texture;
  const int32_t w = t.width, h = t.height;
  if ((w & (w - 1)) != 0 || (h & (h - 1)) != 0) return false;
  // 1/w and 1/h, exact (powers of two), without dividing.
  const double across = std::bit_cast<double>(uint64_t(1023 - __builtin_ctz(uint32_t(w))) << 52);
  const double down = std::bit_cast<double>(uint64_t(1023 - __builtin_ctz(uint32_t(h))) << 52);
  const int set = int(stage.coordSet);
  int64_t column[2], row[2];  // the addresses at (left, top), in 1/256 texel
  for (int k = 0; k < 2; k++) {
    const Vertex* v = halves[k];
    if (k == 0 || !kSecondLikeFirst) {
      const double det = (x[k][1] - x[k][0]) * (y[k][2] - y[k][0]) - (x[k][2] - x[k][0]) * (y[k][1] - y[k][0]);
      if (det == 0 || !std::isfinite(det)) return false;
      const Slopes u = SlopesOf(x[k], y[k], v[0].u[set], v[1].u[set], v[2].u[set]);
      const Slopes vv = SlopesOf(x[k], y[k], v[0].v[set], v[1].v[set], v[2].v[set]);
      // Exact quotients: 1/w across and 0 down for u, 0 across and 1/h down for v.
      if (u.across != det * across || u.down != 0 || vv.across != 0 || vv.down != det * down) return false;
    }
    const double u0 = double(v[0].u[set]) * double(w) * 256.0, v0 = double(v[0].v[set]) * double(h) * 256.0;
    if (!(std::fabs(u0) < 0x1p31) || !(std::fabs(v0) < 0x1p31) || u0 != double(int64_t(u0)) ||
        v0 != double(int64_t(v0)))
      return false;
    column[k] = int64_t(u0) + 256 * left - X[k][0];
    row[k] = int64_t(v0) + 256 * top - Y[k][0];
  }
  if (column[0] != column[1] || row[0] != row[1]) return false;
  return CopyBlock(d, t, column[0], row[0], left, right, top, bottom, halves[0][0].diffuse, halves[0][0].specular);
}

bool CopyBlock(const Draw& d, const Surface& t, int64_t column, int64_t row, int64_t left, int64_t right, int64_t top,
               int64_t bottom, uint32_t diffuse, uint32_t specular) {
  const Spans& spans = d.spans;
  const Stage& stage = d.stages[0];
  const int64_t n = right - left + 1, rows = bottom - top + 1;
  if (column < 0 || (column >> 8) + n > t.width || row < 0 || (row >> 8) + rows > t.height) return false;
  RunFn run = spans.run;
  if (stage.linear) {
    // Filtered at texel centres, the weights are 65536 and three zeros: point sampled.
    if (((column - 128) & 255) != 0 || ((row - 128) & 255) != 0) return false;
    run = spans.centredRun;
  }
  if (!run) return false;
  int alpha = 255;
  if (spans.alphaKind != kSpanAlphaTexel) {
    // The current colour made as the diffuse is, not copied from it: a copy reads back the
    // diffuse's channels as one vector before their stores land.
    const Inputs stage0{
        FromArgb(diffuse), FromArgb(specular), FromArgb(d.textureFactor), FromArgb(diffuse), {255, 255, 255, 255}};
    alpha = ConstantAlpha(stage, stage0);
  }
  const Surface& target = d.target;
  // Onto blocks of a pending fill that the cell covers whole, the copy writes the fill where
  // it leaves the target as it was, and the blocks are done; any other it meets are settled.
  bool filled = false;
  if (PlatDDPendingFill* pending = target.pending; pending && pending->count)
    filled = PlatDDTakeBlocks(*pending, target.bits, target.pitch,
                              {int32_t(left), int32_t(top), int32_t(right + 1), int32_t(bottom + 1)});
  run({&d, &t, d.colorKey && t.keyed, alpha, TexelAt(t, int32_t(column >> 8), int32_t(row >> 8)), t.pitch,
       target.bits + size_t(top) * size_t(target.pitch) + size_t(left) * size_t(target.layout.bytes), target.pitch,
       int32_t(n), int32_t(rows), filled, filled ? target.pending->value : 0u});
  return true;
}

// The pixels the top-left rule gives the box [XL, XR) x [YT, YB) of 1/256-pixel corners,
// cut to the scissor: those whose centres lie on its left and top sides and inside.
struct PixelBox {
  int64_t left, right, top, bottom;
};
inline PixelBox BoxOf(const Draw& d, int64_t XL, int64_t XR, int64_t YT, int64_t YB) {
  return {std::max<int64_t>(CeilPixel(XL), d.scissor.left), std::min<int64_t>(CeilPixel(XR) - 1, d.scissor.right - 1),
          std::max<int64_t>(CeilPixel(YT), d.scissor.top), std::min<int64_t>(CeilPixel(YB) - 1, d.scissor.bottom - 1)};
}

// The copy of a cell whose second half starts at its kFourth-th corner: the halves' corners
// in their order, top-left, top-right, bottom-left, and the second's from its fourth
// corner on, bottom-right, bottom-left, top-right. (Its places known when compiling, the
// corners' arrays stay in registers.)
template <int kFourth>
bool CopyCellQuad(const Draw& d, const Vertex (&first)[3], const Vertex (&second)[3], int64_t XL, int64_t XR,
                  int64_t YT, int64_t YB, double xl, double xr, double yt, double yb, const PixelBox& box) {
  const int64_t cornerX[6] = {XL, XR, XL, XR, XL, XR}, cornerY[6] = {YT, YT, YB, YB, YB, YT};
  const double cornerx[6] = {xl, xr, xl, xr, xl, xr}, cornery[6] = {yt, yt, yb, yb, yb, yt};
  constexpr int kFrom[3][3] = {{3, 4, 5}, {5, 3, 4}, {4, 5, 3}};
  const int64_t X[2][3] = {{XL, XR, XL}, {cornerX[kFrom[kFourth][0]], cornerX[kFrom[kFourth][1]], cornerX[kFrom[kFourth][2]]}};
  const int64_t Y[2][3] = {{YT, YT, YB}, {cornerY[kFrom[kFourth][0]], cornerY[kFrom[kFourth][1]], cornerY[kFrom[kFourth][2]]}};
  const double x[2][3] = {{xl, xr, xl}, {cornerx[kFrom[kFourth][0]], cornerx[kFrom[kFourth][1]], cornerx[kFrom[kFourth][2]]}};
  const double y[2][3] = {{yt, yt, yb}, {cornery[kFrom[kFourth][0]], cornery[kFrom[kFourth][1]], cornery[kFrom[kFourth][2]]}};
  const Vertex* const halves[2] = {first, second};
  return CopyCell<true>(d, halves, X, Y, x, y, box.left, box.right, box.top, box.bottom);
}

// The cell whose halves are first and second, its fourth corner second[kFourth], once they
// are known to be one: its corners' coordinates alike where the halves share them, the
// rectangle's sides along the axes, and one colour.
template <int kFourth>
bool DrawKnownCell(const Draw& d, const Vertex (&first)[3], bool firstReversed, const Vertex (&second)[3],
                   bool secondReversed) {
  const Vertex &tl = first[0], &tr = first[1], &bl = first[2], &br = second[kFourth];
  for (const Vertex* v : {&first[0], &first[1], &first[2], &second[0], &second[1], &second[2]})
    if (!std::isfinite(v->z)) return false;
  for (const float c : {tl.x, tl.y, tr.x, bl.y})
    if (!(std::fabs(c) <= kFar)) return false;
  int64_t XL, XR, YT, YB;
  double xl, xr, yt, yb;
  Snap(tl, &XL, &YT, &xl, &yt);
  Snap(br, &XR, &YB, &xr, &yb);
  // Both halves clockwise on the screen, of one area; mirrored cells go as any other.
  if (XL >= XR || YT >= YB) return false;
  const double area = (xr - xl) * (yb - yt);
  if (!Kept(d, area, firstReversed) || !Kept(d, area, secondReversed)) return false;
  const PixelBox box = BoxOf(d, XL, XR, YT, YB);
  if (box.left > box.right || box.top > box.bottom) return true;
  return CopyCellQuad<kFourth>(d, first, second, XL, XR, YT, YB, xl, xr, yt, yb, box);
}

inline bool CellRoadOpen(const Draw& d) {
  return (d.spans.run || d.spans.centredRun) && d.scissor.left < d.scissor.right && d.scissor.top < d.scissor.bottom;
}

}  // namespace

bool DrawCellQuad(const Draw& d, const Vertex (&first)[3], bool firstReversed, const Vertex (&second)[3],
                  bool secondReversed) {
  if (!CellRoadOpen(d)) return false;
  const int set = int(d.stages[0].coordSet);
  const Vertex &tl = first[0], &tr = first[1], &bl = first[2];
  if (tl.y != tr.y || tl.x != bl.x || tl.u[set] != bl.u[set] || tl.v[set] != tr.v[set]) return false;
  auto same = [set](const Vertex& a, const Vertex& b) {
    return a.x == b.x && a.y == b.y && a.u[set] == b.u[set] && a.v[set] == b.v[set];
  };
  // The second half: the fourth corner and two of the first's, in the first's turn.
  int fourth;
  if (same(second[1], bl) && same(second[2], tr)) fourth = 0;
  else if (same(second[0], tr) && same(second[2], bl)) fourth = 1;
  else if (same(second[0], bl) && same(second[1], tr)) fourth = 2;
  else return false;
  const Vertex& br = second[fourth];
  if (br.x != tr.x || br.y != bl.y || br.u[set] != tr.u[set] || br.v[set] != bl.v[set]) return false;
  if (tl.diffuse != second[0].diffuse || tl.specular != second[0].specular) return false;
  switch (fourth) {
    case 0: return DrawKnownCell<0>(d, first, firstReversed, second, secondReversed);
    case 1: return DrawKnownCell<1>(d, first, firstReversed, second, secondReversed);
    default: return DrawKnownCell<2>(d, first, firstReversed, second, secondReversed);
  }
}

bool DrawQuadCell(const Draw& d, const PlatD3DQuad& q) {
  if (!CellRoadOpen(d)) return false;
  // The quad's sides and coordinates four to a vector: each test and conversion below is
  // the scalar one lane by lane, in one step for all four.
  static_assert(offsetof(PlatD3DQuad, bottom) == offsetof(PlatD3DQuad, left) + 3 * sizeof(float) &&
                    offsetof(PlatD3DQuad, v1) == offsetof(PlatD3DQuad, u0) + 3 * sizeof(float),
                "the sides and the coordinates lie four floats in a row");
  const __m128 sides = _mm_loadu_ps(&q.left), uv = _mm_loadu_ps(&q.u0);
  // DrawKnownCell's tests of the six corners made of the quad's fields: no NaN, a finite
  // depth, the sides within kFar (NaN fails that too; kFar is a float).
  if (_mm_movemask_ps(_mm_cmpunord_ps(uv, uv)) != 0 || !std::isfinite(q.z)) return false;
  const __m128 magnitudes = _mm_andnot_ps(_mm_set1_ps(-0.0f), sides);
  if (_mm_movemask_ps(_mm_cmple_ps(magnitudes, _mm_set1_ps(float(kFar)))) != 0xF) return false;
  // SnapNear of each side: c x 256 and a half of its sign, truncated; within kFar the sum
  // lies below 2^31.
  const __m128d sign = _mm_set1_pd(-0.0), scale = _mm_set1_pd(256.0);
  auto snap = [&](__m128d c) {
    const __m128d a = _mm_mul_pd(c, scale);
    return _mm_cvttpd_epi32(_mm_add_pd(a, _mm_or_pd(_mm_and_pd(a, sign), _mm_set1_pd(0.5))));
  };
  const __m128i snapped =
      _mm_unpacklo_epi64(snap(_mm_cvtps_pd(sides)), snap(_mm_cvtps_pd(_mm_movehl_ps(sides, sides))));
  const int64_t XL = _mm_cvtsi128_si32(snapped), YT = _mm_cvtsi128_si32(_mm_shuffle_epi32(snapped, 1)),
                XR = _mm_cvtsi128_si32(_mm_shuffle_epi32(snapped, 2)),
                YB = _mm_cvtsi128_si32(_mm_shuffle_epi32(snapped, 3));
  if (XL >= XR || YT >= YB) return false;
  // Both halves' area is W x H of the snapped sides, positive and finite (they are below 2^24
  // and at least 1/256): both clockwise, which only culling the clockwise drops.
  if (d.cull == PLAT_D3DCULL_CW) return false;
  const PixelBox box = BoxOf(d, XL, XR, YT, YB);
  if (box.left > box.right || box.top > box.bottom) return true;
  // CopyCell's tests but those that cannot fail here. The first half's determinant is
  // W x H - 0 x 0, nonzero and finite. Its slopes of u are (u1 - u0) x H - (u0 - u0) x 0
  // across and (u0 - u0) x W - (u1 - u0) x 0 down, of v the like: with the four coordinates
  // finite, W x H and the like of u1 - u0 and v1 - v0 across and down and 0 the other way;
  // with one infinite, a NaN the tests refuse, as the addresses' range test below does.
  // Once the addresses of both halves agree, U1 - U0 = XR - XL for the integers U = u x w x
  // 256 (exact: a scaling by powers of two), so that u1 - u0 = (XR - XL) / 256 / w = W / w
  // exactly (a difference of under 2^32 steps of 1/256/w), and (u1 - u0) x H rounds as
  // W x H does, divided by w: the determinant times 1/w, the slope the test asks for; v's
  // likewise with h. So the slopes are not worked out.
  const Stage& stage = d.stages[0];
  if (!stage.texture) return false;
  const Surface& t = *stage.texture;
  const int32_t w = t.width, h = t.height;
  if ((w & (w - 1)) != 0 || (h & (h - 1)) != 0) return false;
  // u x w x 256 as CopyCell works it out (scalings of a float by powers of two, exact in
  // either order), each whole: below 2^31 in size and its own truncation, which 32 bits
  // then hold.
  const __m128d texels = _mm_setr_pd(double(w) * 256.0, double(h) * 256.0);
  const __m128d U0V0 = _mm_mul_pd(_mm_cvtps_pd(uv), texels);
  const __m128d U1V1 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(uv, uv)), texels);
  const __m128d limit = _mm_set1_pd(0x1p31);
  auto whole = [&](__m128d a, __m128i* i) {
    *i = _mm_cvttpd_epi32(a);
    const __m128d small = _mm_cmplt_pd(_mm_andnot_pd(sign, a), limit);
    return _mm_movemask_pd(_mm_and_pd(small, _mm_cmpeq_pd(a, _mm_cvtepi32_pd(*i)))) == 3;
  };
  __m128i first, second;
  if (!whole(U0V0, &first) || !whole(U1V1, &second)) return false;
  const int64_t U0 = _mm_cvtsi128_si32(first), V0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(first, 1));
  const int64_t U1 = _mm_cvtsi128_si32(second), V1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(second, 1));
  // The addresses at the box's top-left corner by the first half (from its top-left corner)
  // and by the second (from its bottom-right).
  const int64_t column = U0 + 256 * box.left - XL, row = V0 + 256 * box.top - YT;
  if (U1 + 256 * box.left - XR != column || V1 + 256 * box.top - YB != row) return false;
  return CopyBlock(d, t, column, row, box.left, box.right, box.top, box.bottom, q.diffuse, 0);
}

bool DrawRectangle(const Draw& d, const Vertex (&first)[3], bool firstReversed, const Vertex (&second)[3],
                   bool secondReversed) {
  if (!d.spans.fetch || d.scissor.left >= d.scissor.right || d.scissor.top >= d.scissor.bottom) return false;
  const Vertex* const halves[2] = {first, second};
  const bool reversed[2] = {firstReversed, secondReversed};
  int64_t X[2][3], Y[2][3];
  double x[2][3], y[2][3];
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < 3; i++) {
      const Vertex& v = halves[t][i];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || std::fabs(v.x) > kFar ||
          std::fabs(v.y) > kFar)
        return false;
      Snap(v, &X[t][i], &Y[t][i], &x[t][i], &y[t][i]);
    }
  int64_t XL = X[0][0], XR = XL, YT = Y[0][0], YB = YT;
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < 3; i++) {
      XL = std::min(XL, X[t][i]), XR = std::max(XR, X[t][i]);
      YT = std::min(YT, Y[t][i]), YB = std::max(YB, Y[t][i]);
    }
  if (XL == XR || YT == YB) return false;
  // Each half has three corners of the box, and the corners they lack are opposite: the
  // halves meet along a diagonal and cover the box once.
  unsigned missing[2];
  for (int t = 0; t < 2; t++) {
    unsigned corners = 0;
    for (int i = 0; i < 3; i++) {
      const bool l = X[t][i] == XL, r = X[t][i] == XR, top = Y[t][i] == YT, bottom = Y[t][i] == YB;
      if (!(l || r) || !(top || bottom)) return false;
      const unsigned bit = 1u << (unsigned(r) | unsigned(bottom) << 1);
      if (corners & bit) return false;
      corners |= bit;
    }
    missing[t] = unsigned(__builtin_ctz(~corners & 15u));
  }
  if ((missing[0] ^ missing[1]) != 3) return false;
  for (int t = 0; t < 2; t++)
    if (!Kept(d, Area(x[t], y[t]), reversed[t])) return false;
  if (first[0].diffuse != second[0].diffuse || first[0].specular != second[0].specular) return false;
  // The top-left rule keeps the box's left and top sides and drops its right and bottom:
  // the pixels whose centres lie in [XL, XR) x [YT, YB); the diagonal's go to one half.
  const PixelBox box = BoxOf(d, XL, XR, YT, YB);
  const int64_t left = box.left, right = box.right, top = box.top, bottom = box.bottom;
  if (left > right || top > bottom) return true;
  if (CopyCell<false>(d, halves, X, Y, x, y, left, right, top, bottom)) return true;

  // Without depth, only the stage's coordinates count.
  const int set = int(d.stages[0].coordSet);
  const Triangle tris[2] = {MakeTriangle(d, first[0], first[1], first[2], x[0], y[0], set),
                            MakeTriangle(d, second[0], second[1], second[2], x[1], y[1], set)};
  SpanJob job;
  PlanSpan(d, tris[0], &job);
  const PlatRect pixels{int32_t(left), int32_t(top), int32_t(right + 1), int32_t(bottom + 1)};
  if (FillOverPending(d, job, pixels)) return true;
  SettleTarget(d, pixels);
  // A texture read through u along the rows and v down the columns: each pixel's texel is
  // its column's u address and its row's v address, which both halves must give alike.
  AddressStepper across, down;
  if (job.texture) {
    SideLine columns[2], rows[2];
    for (int t = 0; t < 2; t++) {
      const Plane &u = tris[t].u[set], &v = tris[t].v[set];
      if (u.dy != 0 || v.dx != 0) return false;
      columns[t] = {u, u.Row(double(top))};
      rows[t].line.base = v.base;
      rows[t].line.dx = v.dy;
      rows[t].line.x0 = v.y0;
      rows[t].start = v.base;
    }
    static thread_local std::vector<int64_t> tables[2];
    if (!SideAddresses(columns, job.texture->width, left, right, top, bottom, tables[0], &across) ||
        !SideAddresses(rows, job.texture->height, top, bottom, 0, 0, tables[1], &down))
      return false;
  }
  uint8_t* out = d.target.bits + size_t(top) * size_t(d.target.pitch) + size_t(left) * size_t(d.target.layout.bytes);
  // A fill, or a copy of a texel a pixel both ways within the texture, takes every row in
  // one call.
  const int32_t n = int32_t(right - left + 1), rows = int32_t(bottom - top + 1);
  SpanFn copy = d.spans.copy;
  bool block = rows > 1 && !job.texture;
  if (rows > 1 && job.texture && across.mode == AddressStepper::kStepped && down.mode == AddressStepper::kStepped) {
    int64_t u0 = 0, v0 = 0;
    across.Run(&u0);
    down.Run(&v0);
    if (d.spans.centredFetch && ((u0 - 128) & 255) == 0 && ((v0 - 128) & 255) == 0) copy = d.spans.centredCopy;
    block = u0 >> 8 >= 0 && (u0 >> 8) + n <= job.texture->width && v0 >> 8 >= 0 &&
            (v0 >> 8) + rows <= job.texture->height;
    job.u = across;
    job.v.mode = AddressStepper::kConstant;
    job.v.at = v0;
  }
  if (block && copy) {
    job.height = rows;
    job.rowPitch = d.target.pitch;
    job.out = out;
    copy(job, n);
    return true;
  }
  for (int64_t py = top; py <= bottom; py++, out += d.target.pitch) {
    if (job.texture) {
      job.u = across;
      job.v.mode = AddressStepper::kConstant;
      job.v.at = down.Next();
    }
    RunRow(job, left, right, out);
  }
  return true;
}

}  // namespace soft
