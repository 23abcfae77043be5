// The soft device's rasteriser: the general path of a pixel, the triangle's cover and its
// clipping (rules in softraster.h).
#include "platform/d3d/soft/softraster.h"

#include "platform/d3d/soft/softsetup.h"
#include "platform/d3d/soft/softspan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soft {

namespace {

// The stage's texel at (u, v); false when the colour key drops the pixel.
bool Sample(const Draw& d, const Stage& s, double u, double v, Color* out) {
  // Address gives the coordinate times the size in 1/256 texel, so `>> 8` is the texel index and
  // the low eight bits are the fraction, with indices clamped to the texture.
  const Surface& t = *s.texture;
  const int64_t au = Address(u, t.width), av = Address(v, t.height);
  const int bytes = t.layout.bytes;
  // The colour key is always tested on the nearest texel, even for a linear stage; a keyed linear
  // stage then goes on to filter.
  if (!s.linear || (d.colorKey && t.keyed)) {
    const uint32_t raw = Load(TexelAt(t, ClampIndex(au >> 8, t.width), ClampIndex(av >> 8, t.height)), bytes);
    // Only the colour channels are compared (colorMask leaves alpha out), so texels that differ
    // only in alpha are keyed alike.
    if (d.colorKey && t.keyed && (raw & t.layout.colorMask) == t.keyBits) return false;
    if (!s.linear) {
      *out = Decode(t.layout, raw);
      return true;
    }
  }
  // Subtracting half a texel measures the fraction from texel centres: au = 384 (centre of texel
  // 1) gives bu = 256, fu = 0, so texel 1 takes the whole weight.
  const int64_t bu = au - 128, bv = av - 128;
  const int fu = int(bu & 255), fv = int(bv & 255);
  const int32_t x0 = ClampIndex(bu >> 8, t.width), x1 = ClampIndex((bu >> 8) + 1, t.width);
  const int32_t y0 = ClampIndex(bv >> 8, t.height), y1 = ClampIndex((bv >> 8) + 1, t.height);
  const Color c00 = Decode(t.layout, Load(TexelAt(t, x0, y0), bytes));
  const Color c10 = Decode(t.layout, Load(TexelAt(t, x1, y0), bytes));
  const Color c01 = Decode(t.layout, Load(TexelAt(t, x0, y1), bytes));
  const Color c11 = Decode(t.layout, Load(TexelAt(t, x1, y1), bytes));
  // The four weights sum to 256 x 256 = 65536, so mix adds 32768 and shifts by 16 to round to the
  // nearest value.
  const int w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
  auto mix = [&](int a, int b, int c, int e) { return (a * w00 + b * w10 + c * w01 + e * w11 + 32768) >> 16; };
  *out = {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
          mix(c00.a, c10.a, c01.a, c11.a)};
  return true;
}

// The planes' values at the start of one row.
struct RowValues {
  // u and v hold one value for each of the two coordinate sets.
  double z, u[2], v[2];
};

// Rounds to the nearest integer, halves up, for values the callers keep in range.
inline int64_t RoundHalfUp(double a) {
  const double t = a + 0.5;
  // The conversion truncates toward zero, which is above t for a negative fraction, so one step
  // down makes this floor(a + 0.5): -1.7 gives t = -1.2, i = -1 > t, result -2.
  int64_t i = int64_t(t);
  if (double(i) > t) i--;
  return i;
}

// The alpha test, the blend and the store of a shaded colour; false when the test drops it.
inline bool WriteColor(const Draw& d, Color c, uint8_t* pixel) {
  if (d.alphaTest && !Compare(d.alphaFunc, uint32_t(c.a), d.alphaRef)) return false;
  const Layout& l = d.target.layout;
  // The old pixel is read even without blending, because Encode takes it and the Layout's keep
  // bits are those a write leaves alone.
  const uint32_t old = Load(pixel, l.bytes);
  if (d.blend) {
    const Color dst = Decode(l, old);
    const int sa = c.a;
    // The alpha channel is blended too, with the same source alpha as the colours.
    c = {BlendChannel(d, c.r, sa, dst.r), BlendChannel(d, c.g, sa, dst.g), BlendChannel(d, c.b, sa, dst.b),
         BlendChannel(d, c.a, sa, dst.a)};
  }
  Store(pixel, l.bytes, Encode(l, c, old));
  return true;
}

// Runs the depth test, then each stage's combiner, then the colour write, and writes depth last,
// so a pixel dropped by the depth test, the colour key or the alpha test leaves the depth buffer
// as it was.
inline void ShadePixel(const Draw& d, const Triangle& tri, const RowValues& row, int32_t px, uint8_t* pixel,
                       uint8_t* depth) {
  uint32_t z16 = 0;
  if (depth) {
    double z = tri.z.At(row.z, px);
    // A NaN depth (z != z) becomes 0; otherwise it is clamped to [0, 1] and scaled to 16 bits, so
    // 0.5 gives 32767.5, which rounds to 32768.
    z = z == z ? std::clamp(z, 0.0, 1.0) : 0.0;
    z16 = uint32_t(RoundHalfUp(z * 65535.0));
    if (d.zTest) {
      uint16_t old;
      std::memcpy(&old, depth, 2);
      if (!Compare(d.zFunc, z16, old)) return;
    }
  }
  Inputs in = tri.flat;
  // The combiner's current colour starts as the diffuse for stage 0.
  in.current = in.diffuse;
  for (int i = 0; i < d.stageCount; i++) {
    const Stage& s = d.stages[i];
    // Only stages whose ops name TEXTURE sample; a stage that does not keeps the texture value
    // left by an earlier stage, or the opaque white from MakeTriangle.
    if (tri.reads[i]) {
      if (s.texture) {
        const uint32_t set = s.coordSet;
        // A keyed texel drops the whole pixel, with no colour or depth written.
        if (!Sample(d, s, tri.u[set].At(row.u[set], px), tri.v[set].At(row.v[set], px), &in.texture)) return;
      } else {
        in.texture = {255, 255, 255, 255};
      }
    }
    // The diffuse and current alphas are taken before current is overwritten, and alpha is worked
    // out first because the colour op takes it as an argument.
    const int da = in.diffuse.a, ca = in.current.a;
    const int alpha = s.alphaOp == PLAT_D3DTOP_DISABLE
                          ? ca
                          : Operate(s.alphaOp, Argument(s.alphaArg1, in).a, Argument(s.alphaArg2, in).a, da, ca);
    in.current = OperateColor(s.colorOp, Argument(s.colorArg1, in), Argument(s.colorArg2, in), da, ca, alpha);
  }
  if (!WriteColor(d, in.current, pixel)) return;
  if (depth && d.zWrite) {
    const uint16_t w = uint16_t(z16);
    std::memcpy(depth, &w, 2);
  }
}

// Solves for the attribute's gradient by Cramer's rule: x = (0,1,0), y = (0,0,1), a = (0,2,3) give
// det = 1, dx = 2, dy = 3. A zero or non-finite determinant leaves dx and dy as Plane's defaults.
Plane MakePlane(const double* x, const double* y, double a0, double a1, double a2) {
  Plane p;
  const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  p.base = a0;
  p.x0 = x[0];
  p.y0 = y[0];
  if (det != 0 && std::isfinite(det)) {
    p.dx = ((a1 - a0) * (y[2] - y[0]) - (a2 - a0) * (y[1] - y[0])) / det;
    p.dy = ((a2 - a0) * (x[1] - x[0]) - (a1 - a0) * (x[2] - x[0])) / det;
  }
  return p;
}

// floor((n0 + dn i) / d) for i = 0, 1, ... in turn (d > 0), without dividing again.
struct FloorSteps {
  // Keeps n0 + dn i = q d + r with 0 <= r < d. Because dr also lies in [0, d), one subtraction in
  // Next restores the range.
  int64_t q = 0, r = 0, dq = 0, dr = 0, d = 1;
  void Start(int64_t n0, int64_t dn, int64_t divisor) {
    d = divisor;
    q = FloorDiv(n0, d);
    r = n0 - q * d;
    dq = FloorDiv(dn, d);
    dr = dn - dq * d;
  }
  // For n0 = -5, dn = 7, d = 3, Start gives q = -2, r = 1, dq = 2, dr = 1; the next step gives q =
  // 0 (floor 2/3), then r reaches 3, which wraps to q = 3 (floor 9/3).
  void Next() {
    q += dq;
    r += dr;
    if (r >= d) {
      r -= d;
      q++;
    }
  }
};

// Covers the pixels of one snapped triangle (1/256-pixel coordinates, |X|, |Y| <= 2^30).
void Cover(const Draw& d, const Triangle& tri, int64_t X[3], int64_t Y[3]) {
  // Twice the signed area in 1/256² pixel units; its sign gives the winding.
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  // Swapping two vertices makes every triangle wind the same way, so inside is where all three
  // edge functions are non-negative.
  if (area < 0) {
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // The pixel bounding box is cut to the scissor, whose right and bottom are exclusive.
  const int64_t left = std::max<int64_t>(CeilPixel(minX), d.scissor.left);
  const int64_t right = std::min<int64_t>(FloorPixel(maxX), d.scissor.right - 1);
  const int64_t top = std::max<int64_t>(CeilPixel(minY), d.scissor.top);
  const int64_t bottom = std::min<int64_t>(FloorPixel(maxY), d.scissor.bottom - 1);
  if (left > right || top > bottom) return;
  int64_t ex[3], ey[3], bias[3];
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    ex[i] = X[j] - X[i];
    ey[i] = Y[j] - Y[i];
    // Edge functions are integers, so a bias of -1 turns >= 0 into > 0: centres exactly on a right
    // or bottom edge are dropped, and those on top or left edges are kept.
    const bool topLeft = ey[i] < 0 || (ey[i] == 0 && ex[i] > 0);
    bias[i] = topLeft ? 0 : -1;
  }
  const int bpp = d.target.layout.bytes;
  SpanJob job;
  const bool span = PlanSpan(d, tri, &job);
  // A coordinate without slope across takes one address a row: its plane's row value,
  // which is the plane (base, dy, y0) evaluated across py, stepped down the rows.
  Plane downPlanes[2];
  AddressStepper downSteps[2];
  if (span && job.texture) {
    const uint32_t set = d.stages[0].coordSet;
    job.planes[0] = &tri.u[set];
    job.planes[1] = &tri.v[set];
    AddressStepper* steppers[2] = {&job.u, &job.v};
    const int32_t sizes[2] = {job.texture->width, job.texture->height};
    for (int c = 0; c < 2; c++) {
      const Plane& p = *job.planes[c];
      steppers[c]->Prepare(p, sizes[c], left, right, top, bottom);
      // A coordinate with no slope across holds one address for a whole row, so its stepper runs
      // down the rows instead: a plane with dy as its slope and y0 as its origin, started at top.
      job.stepsDown[c] = steppers[c]->mode == AddressStepper::kConstant;
      if (!job.stepsDown[c]) continue;
      downPlanes[c].base = p.base;
      downPlanes[c].dx = p.dy;
      downPlanes[c].x0 = p.y0;
      downSteps[c].Prepare(downPlanes[c], sizes[c], top, bottom, 0, 0);
      downSteps[c].Start(p.base, top);
    }
  }
  // E(px) = ex (256 py - Yi) - ey (256 px - Xi) + bias >= 0 is k - step px >= 0 with
  // k = ex (256 py - Yi) + ey Xi + bias and step = 256 ey: px >= ceil(-k / -step) for a
  // negative step, px <= floor(k / step) for a positive one. k grows by 256 ex a row, and
  // the quotients are stepped with their remainders.
  FloorSteps edges[3];
  int64_t k[3], dk[3], step[3];
  for (int i = 0; i < 3; i++) {
    k[i] = ex[i] * (256 * top - Y[i]) + ey[i] * X[i] + bias[i];
    dk[i] = 256 * ex[i];
    step[i] = -ey[i] * 256;
    // A zero step is an edge along the rows, whose test depends only on the row; k alone decides
    // it below.
    if (step[i] != 0) edges[i].Start(k[i], dk[i], step[i] > 0 ? step[i] : -step[i]);
  }
  const bool down = span && job.texture;
  for (int64_t py = top; py <= bottom; py++) {
    int64_t downAt[2] = {0, 0};
    if (down)
      for (int c = 0; c < 2; c++)
        if (job.stepsDown[c]) downAt[c] = downSteps[c].Next();
    int64_t lo = left, hi = right;
    for (int i = 0; i < 3; i++) {
      if (step[i] == 0) {
        // k < 0 on an edge along the rows puts the whole row outside, so the range is emptied.
        if (k[i] < 0) hi = lo - 1;
        k[i] += dk[i];
      } else {
        // With ey < 0 the edge bounds px from below: k = 700, step = 256 gives q = 2, and px >= -2
        // keeps k + 256 px >= 0.
        if (step[i] > 0) lo = std::max(lo, -edges[i].q);
        else hi = std::min(hi, edges[i].q);
        edges[i].Next();
      }
    }
    // Every stepper has already advanced for this row, so skipping an empty row keeps the later
    // rows in step.
    if (lo > hi) continue;
    uint8_t* row = d.target.bits + size_t(py) * size_t(d.target.pitch);
    // A null depth row makes ShadePixel skip depth entirely when there is no buffer or neither the
    // test nor the write is on.
    uint8_t* zrow = d.depth && (d.zTest || d.zWrite) ? d.depth + size_t(py) * size_t(d.depthPitch) : nullptr;
    const double y = double(py);
    if (span) {
      RunSpan(job, downAt, y, lo, hi, row + size_t(lo) * size_t(bpp));
      continue;
    }
    // Row values for both coordinate sets are worked out once a row, and ShadePixel adds each
    // pixel's offset.
    const RowValues values{tri.z.Row(y), {tri.u[0].Row(y), tri.u[1].Row(y)}, {tri.v[0].Row(y), tri.v[1].Row(y)}};
    for (int64_t px = lo; px <= hi; px++)
      ShadePixel(d, tri, values, int32_t(px), row + size_t(px) * size_t(bpp), zrow ? zrow + size_t(px) * 2 : nullptr);
  }
}

struct Point {
  double x, y;
};

// Sutherland-Hodgman against one side: keeps where sign * (coord - limit) <= 0. A crossing
// lies on the side exactly, and its other coordinate is worked out from the end nearer
// the side, so that ends far away do not cancel into noise.
int ClipSide(const Point* in, int n, Point* out, bool vertical, double limit, double sign) {
  int m = 0;
  for (int i = 0; i < n; i++) {
    const Point& a = in[i];
    const Point& b = in[(i + 1) % n];
    const double da = sign * ((vertical ? a.x : a.y) - limit), db = sign * ((vertical ? b.x : b.y) - limit);
    // A vertex on the side itself (distance 0) counts as inside.
    if (da <= 0) out[m++] = a;
    if ((da <= 0) != (db <= 0)) {
      const bool fromA = std::fabs(da) <= std::fabs(db);
      const Point& near = fromA ? a : b;
      const Point& other = fromA ? b : a;
      // A fraction from the nearer end: da = -1, db = 3 gives t = -1 / (-1 - 3) = 0.25 from a.
      // Each side adds at most one vertex, so a triangle reaches at most 7 of the 12 slots.
      const double t = (fromA ? da : db) / ((fromA ? da : db) - (fromA ? db : da));
      if (vertical) out[m++] = {limit, near.y + (other.y - near.y) * t};
      else out[m++] = {near.x + (other.x - near.x) * t, limit};
    }
  }
  return m;
}

}  // namespace

// The value is masked to its low `bits` bits before the lookup.
uint8_t Widen(uint32_t value, int bits) { return kWiden.t[bits][value & ((1u << bits) - 1)]; }

bool LayoutOf(const PlatDDPixelFormat& f, Layout* l) {
  if (f.flags & (PLAT_DDPF_ZBUFFER | PLAT_DDPF_FOURCC | PLAT_DDPF_PALETTEINDEXED8)) return false;
  for (const FormatMasks& m : kFormats) {
    // A format matches only on its bit count and all four masks exactly; its index in kFormats
    // becomes the Layout's format.
    if (m.bits != f.bitCount || m.r != f.rMask || m.g != f.gMask || m.b != f.bMask || m.a != f.aMask) continue;
    l->format = int(&m - kFormats);
    l->bytes = int(m.bits / 8);
    const uint32_t masks[4] = {m.r, m.g, m.b, m.a};
    for (int i = 0; i < 4; i++) {
      l->mask[i] = masks[i];
      // A mask of 0xF800 gives shift 11 and bits 5; an absent channel gets shift 0 and bits 0.
      l->shift[i] = uint8_t(masks[i] ? __builtin_ctz(masks[i]) : 0);
      l->bits[i] = uint8_t(__builtin_popcount(masks[i]));
    }
    l->colorMask = m.r | m.g | m.b;
    // Masks of 0xFF0000, 0xFF00, 0xFF and 0 leave keep = 0xFF000000; for 16-bit formats only the
    // low 16 bits can be kept.
    l->keep = ~(m.r | m.g | m.b | m.a) & (m.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
    return true;
  }
  return false;
}

Triangle MakeTriangle(const Draw& d, const Vertex& a, const Vertex& b, const Vertex& c, const double* x,
                      const double* y, int only) {
  Triangle tri;
  // A non-negative `only` builds just that coordinate set's planes and no depth plane.
  if (only < 0) tri.z = MakePlane(x, y, a.z, b.z, c.z);
  for (int s = 0; s < 2; s++) {
    if (only >= 0 && s != only) continue;
    tri.u[s] = MakePlane(x, y, a.u[s], b.u[s], c.u[s]);
    tri.v[s] = MakePlane(x, y, a.v[s], b.v[s], c.v[s]);
  }
  // The flat colours come from the first vertex alone.
  tri.flat.diffuse = FromArgb(a.diffuse);
  tri.flat.specular = FromArgb(a.specular);
  tri.flat.factor = FromArgb(d.textureFactor);
  tri.flat.texture = {255, 255, 255, 255};
  for (int i = 0; i < d.stageCount; i++) {
    const Stage& s = d.stages[i];
    tri.reads[i] = Uses(s.colorOp, s.colorArg1, s.colorArg2, PLAT_D3DTA_TEXTURE) ||
                   Uses(s.alphaOp, s.alphaArg1, s.alphaArg2, PLAT_D3DTA_TEXTURE);
  }
  return tri;
}

void DrawTriangle(const Draw& d, const Vertex& a, const Vertex& b, const Vertex& c, bool reversed) {
  const Vertex* v[3] = {&a, &b, &c};
  for (const Vertex* p : v)
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return;
  if (d.scissor.left >= d.scissor.right || d.scissor.top >= d.scissor.bottom) return;
  bool far = false;
  // A single coordinate beyond kFar sends the whole triangle down the clipping path.
  for (const Vertex* p : v) far = far || std::fabs(p->x) > kFar || std::fabs(p->y) > kFar;

  double x[3], y[3];
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; i++) {
    // Far vertices keep their unsnapped doubles, and X and Y stay unset, since only Cover on the
    // near path reads them.
    if (far) {
      x[i] = v[i]->x;
      y[i] = v[i]->y;
    } else {
      Snap(*v[i], &X[i], &Y[i], &x[i], &y[i]);
    }
  }
  if (!Kept(d, Area(x, y), reversed)) return;
  // The planes come from the whole triangle, so each clipped piece below evaluates attributes just
  // as the unclipped triangle would.
  const Triangle tri = MakeTriangle(d, a, b, c, x, y);

  if (!far) {
    Cover(d, tri, X, Y);
    return;
  }
  // Clipped a pixel outside the scissor, so that its own edges decide nothing.
  Point poly[2][12];
  int n = 3;
  for (int i = 0; i < 3; i++) poly[0][i] = {x[i], y[i]};
  int cur = 0;
  const double bounds[4] = {double(d.scissor.left) - 1, double(d.scissor.right) + 1, double(d.scissor.top) - 1,
                            double(d.scissor.bottom) + 1};
  // Cover then cuts each piece to the scissor exactly.
  n = ClipSide(poly[cur], n, poly[1 - cur], true, bounds[0], -1), cur = 1 - cur;
  n = ClipSide(poly[cur], n, poly[1 - cur], true, bounds[1], 1), cur = 1 - cur;
  n = ClipSide(poly[cur], n, poly[1 - cur], false, bounds[2], -1), cur = 1 - cur;
  n = ClipSide(poly[cur], n, poly[1 - cur], false, bounds[3], 1), cur = 1 - cur;
  // The clipped polygon is drawn as a fan from its first vertex; fewer than three vertices draw
  // nothing.
  for (int i = 1; i + 1 < n; i++) {
    const Point* q[3] = {&poly[cur][0], &poly[cur][i], &poly[cur][i + 1]};
    int64_t PX[3], PY[3];
    for (int k = 0; k < 3; k++) {
      // The clipped coordinates lie within a pixel of the scissor, so snapping them back to 1/256
      // pixel gives Cover small integers.
      PX[k] = std::llround(q[k]->x * 256.0);
      PY[k] = std::llround(q[k]->y * 256.0);
    }
    Cover(d, tri, PX, PY);
  }
}

}  // namespace soft
