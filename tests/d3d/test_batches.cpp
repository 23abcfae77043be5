// Draws that go out together: what a batched frame draws is what the same draws give one
// at a time, each sent at once. Sub-rectangles of a graph (the glyphs of a line) drawn
// without a viewport of their own, and boxes in a row.
#include "engine/d3d/quadpixels.h"
#include "engine/graphics/drawentry.h"
#include "tests/d3d/graphdrawfixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct SubRect {
  int32_t x, y, srcX, srcY, width, height;
};

// Sub-rectangles of a 100 x 50 graph: inside the area, across each of its edges, wholly
// outside it, empty, and one reaching past the graph.
const SubRect kSubRects[] = {
    {40, 40, 0, 0, 12, 16},   {60, 40, 12, 0, 9, 16},   {75, 42, 30, 20, 14, 14}, {95, 30, 50, 10, 10, 30},
    {25, 60, 60, 5, 20, 10},  {200, 90, 40, 30, 30, 25}, {100, 130, 0, 34, 16, 16}, {5, 5, 0, 0, 8, 8},
    {120, 60, 10, 10, 0, 5},  {150, 100, 90, 40, 20, 20},
};

// The draws on the area (30, 35)-(210, 140), each alone with the area narrowed to it, the
// device's viewport and all (as the sub-rectangle was drawn before), or all as
// DrawGraphSubRect draws them now. The area goes back to (0, 0)-(600, 400) after.
class Batches : public GraphDrawTest {
 protected:
  static std::vector<uint16_t> DrawSubRects(GraphRecord* g, bool oneAtATime);
  struct CellDraw {
    int sheet;
    int32_t x, y;
  };
  // The cells drawn from the two sheets each sent alone ([1]), then batched ([0]): the
  // back buffer's pixels and the batches sent, each way.
  struct BothWays {
    std::vector<uint16_t> screens[2];
    int sent[2] = {};
  };
  static void DrawBothWays(GraphRecord* const sheets[2], const std::vector<CellDraw>& draws, BothWays* out);
};

void Batches::DrawBothWays(GraphRecord* const sheets[2], const std::vector<CellDraw>& draws, BothWays* out) {
  for (const bool oneAtATime : {true, false}) {
    ClearBack();
    PlatD3DFakeClearCalls();
    for (const CellDraw& d : draws) {
      ASSERT_EQ(DrawGraphAt3D(d.x, d.y, float(d.x), float(d.y), sheets[d.sheet], 0, 1), 0);
      if (oneAtATime) FlushCurrentVertexBatch();
    }
    FlushCurrentVertexBatch();
    out->screens[oneAtATime] = BackPixels();
    out->sent[oneAtATime] = CountOf("DrawPrimitive");
  }
}

std::vector<uint16_t> Batches::DrawSubRects(GraphRecord* g, bool oneAtATime) {
  ClearBack();
  SetClipArea(30, 35, 210, 140);
  for (const SubRect& s : kSubRects) {
    if (oneAtATime) {
      const SavedArea saved = NarrowArea(s.x, s.y, int64_t(s.x) + s.width, int64_t(s.y) + s.height);
      if (!g_DrawState.areaEmpty)
        DrawGraphAt3D(s.x - s.srcX, s.y - s.srcY, float(s.x - s.srcX), float(s.y - s.srcY), g, 1, 1);
      FlushCurrentVertexBatch();
      PutAreaBack(saved);
    } else {
      DrawGraphSubRect(s.x, s.y, s.srcX, s.srcY, s.width, s.height, g->handle, 1, 0);
    }
  }
  std::vector<uint16_t> pixels = BackPixels();
  SetClipArea(0, 0, 600, 400);
  return pixels;
}

TEST_F(Batches, SubRectanglesInARowAreOneBatchWithThePixelsOfOneAtATime) {
  GraphRecord* g = PatternGraph(100, 50);
  ASSERT_NE(g, nullptr);
  for (const Rect origin : {Rect{0, 0, 0, 0}, Rect{7, 3, 647, 483}}) {
    SCOPED_TRACE(origin.left);
    g_DrawState.targetRect = origin;
    SetClipArea(0, 0, 600, 400);
    const std::vector<uint16_t> alone = DrawSubRects(g, true);
    PlatD3DFakeClearCalls();
    const std::vector<uint16_t> together = DrawSubRects(g, false);
    EXPECT_TRUE(together == alone);
    EXPECT_NE(std::count(together.begin(), together.end(), kBackground), 640 * 480) << "nothing drawn";
    // The area's own viewports only, and the sub-rectangles in one batch.
    EXPECT_EQ(CountOf("SetViewport"), 2);
    EXPECT_EQ(CountOf("DrawPrimitive"), 1);
  }
  g_DrawState.targetRect = {0, 0, 0, 0};
  SetClipArea(0, 0, 640, 480);
}

// A viewport that does not cover the area (the area was set without one) is made the
// area's before a draw reaches past it, so that nothing is cut.
TEST_F(Batches, AViewportThatDoesNotCoverTheDrawIsTheAreasAgain) {
  GraphRecord* g = PatternGraph(100, 50);
  ASSERT_NE(g, nullptr);
  const std::vector<uint16_t> whole = DrawSubRects(g, false);
  ClearBack();
  SetClipArea(0, 0, 20, 20);
  SetClipAreaFields(30, 35, 210, 140);
  PlatD3DFakeClearCalls();
  for (const SubRect& s : kSubRects) DrawGraphSubRect(s.x, s.y, s.srcX, s.srcY, s.width, s.height, g->handle, 1, 0);
  EXPECT_TRUE(BackPixels() == whole);
  EXPECT_NE(CountOf("SetViewport"), 0);
  EXPECT_EQ(Record().viewport.width, 180u);
  SetClipArea(0, 0, 640, 480);
}

// Cells of two sheets drawn in turn, each cell of the second over one of the first, a row
// side by side and a row where each cell of the first lies over the last of the second:
// the two sheets' quads are batched beside each other where that keeps the order of every
// pixel, and the pixels are those of each draw sent alone.
TEST_F(Batches, TwoTexturesInTurnKeepTheOrderOfEveryPixel) {
  GraphRecord* sheets[2] = {PatternGraph(40, 30), PatternGraph(32, 32)};
  ASSERT_NE(sheets[0], nullptr);
  ASSERT_NE(sheets[1], nullptr);
  ASSERT_NE(Texture(Tile(sheets[0], 0))->surface, Texture(Tile(sheets[1], 0))->surface);
  std::vector<CellDraw> draws;
  for (int32_t x = 0; x < 600; x += 40) {
    draws.push_back({0, x, 20});
    draws.push_back({1, x + 4, 20});  // over the cell just drawn
  }
  for (int32_t x = 0; x < 600; x += 72) {
    draws.push_back({1, x, 100});
    draws.push_back({0, x + 36, 100});  // beside it
  }
  for (int32_t x = 0; x < 600; x += 36) {
    draws.push_back({1, x, 200});
    draws.push_back({0, x + 20, 210});  // over the cell just drawn and under the next
  }
  draws.push_back({0, 630, 470});  // reaching past the area
  draws.push_back({1, -10, -12});
  BothWays drawn;
  ASSERT_NO_FATAL_FAILURE(DrawBothWays(sheets, draws, &drawn));
  EXPECT_TRUE(drawn.screens[0] == drawn.screens[1]);
  EXPECT_EQ(drawn.sent[1], int(draws.size()));
  // The first two rows go out as two batches each; in the third every pair meets the next.
  EXPECT_LT(drawn.sent[0], drawn.sent[1] / 2);
}

// Cells of two sheets at random places, in runs of either sheet and in turn, some reaching
// past the area: batched, the pixels are those of each draw sent alone, and fewer
// batches go out than draws.
TEST_F(Batches, TwoTexturesAtRandomPlacesKeepTheOrderOfEveryPixel) {
  GraphRecord* sheets[2] = {PatternGraph(40, 30), PatternGraph(32, 32)};
  ASSERT_NE(sheets[0], nullptr);
  ASSERT_NE(sheets[1], nullptr);
  uint32_t seed = 777;
  auto next = [&](int32_t below) {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % uint32_t(below));
  };
  std::vector<CellDraw> draws;
  for (int i = 0; i < 400; i++) {
    const int sheet = i % 7 < 3 ? i & 1 : (i / 7) & 1;
    draws.push_back({sheet, next(680) - 40, next(480) - 40});
  }
  BothWays drawn;
  ASSERT_NO_FATAL_FAILURE(DrawBothWays(sheets, draws, &drawn));
  EXPECT_TRUE(drawn.screens[0] == drawn.screens[1]);
  EXPECT_LT(drawn.sent[0], drawn.sent[1]);
}

// The lane's map answers what a look at each of its rectangles answers, on random lanes of
// cells on and around the map, beyond it, empty and reversed, queried by such quads: in
// blocks, across block edges, a pixel apart and meeting only at a corner.
TEST(LaneCover, AnswersAsEveryRectangleLookedAt) {
  uint32_t seed = 12345;
  auto next = [&](int32_t below) {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % uint32_t(below));
  };
  constexpr int32_t kEdge = kLaneCoverBlock * kLaneCoverSide;
  auto randomRect = [&](int32_t (&q)[4]) {
    const int32_t kind = next(10);
    const int32_t x = next(kEdge + 80) - 40, y = next(kEdge + 80) - 40;
    const int32_t w = kind == 0 ? 0 : kind == 1 ? -next(20) : 1 + next(kind < 5 ? 40 : 200);
    const int32_t h = kind == 2 ? 0 : 1 + next(kind < 5 ? 40 : 200);
    q[0] = x, q[1] = y, q[2] = x + w, q[3] = y + h;
    if (kind == 3) q[0] = q[0] & ~31, q[1] = q[1] & ~31, q[2] = q[0] + 32, q[3] = q[1] + 32;
  };
  int32_t rects[kLaneRects][4];
  LaneCover cover{};
  int met = 0, apart = 0;
  for (int lane = 0; lane < 300; lane++) {
    const uint32_t count = uint32_t(next(lane % 10 == 0 ? int32_t(kLaneRects) : 40));
    for (uint32_t i = 0; i < count; i++) {
      randomRect(rects[i]);
      AddToLaneCover(cover, i, rects[i]);
    }
    for (int query = 0; query < 200; query++) {
      int32_t q[4];
      randomRect(q);
      // Now and then a neighbour of a rectangle of the lane: beside it, or at its corner.
      if (count > 0 && query % 3 == 0) {
        const int32_t* o = rects[next(int32_t(count))];
        const int32_t dx = next(3) - 1, dy = next(3) - 1;
        q[0] = dx < 0 ? o[0] - 16 : dx > 0 ? o[2] : o[0];
        q[1] = dy < 0 ? o[1] - 16 : dy > 0 ? o[3] : o[1];
        q[2] = q[0] + 16, q[3] = q[1] + 16;
      }
      bool any = false;
      for (uint32_t i = 0; i < count; i++) {
        const int32_t* o = rects[i];
        any = any || (q[0] < o[2] && o[0] < q[2] && q[1] < o[3] && o[1] < q[3]);
      }
      ASSERT_EQ(LaneOverlaps(rects, count, cover, q), any)
          << "lane " << lane << " of " << count << ", quad " << q[0] << "," << q[1] << " to " << q[2] << "," << q[3];
      (any ? met : apart)++;
    }
  }
  // Both answers were asked for often.
  EXPECT_GT(met, 5000);
  EXPECT_GT(apart, 5000);
}

// A quad's four sides at once give what each side's ceiling gives alone: on halves and
// whole numbers and their neighbours, the 32-bit limits and past them, infinities, NaNs,
// and random values of every scale.
TEST(LaneCover, AQuadsSidesAtOnceAreEachSidesCeiling) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {0.0,
                                -0.0,
                                inf,
                                -inf,
                                nan,
                                double(INT32_MAX),
                                double(INT32_MIN),
                                2147483646.5,
                                -2147483647.5,
                                4294967296.0,
                                -4294967296.0,
                                1e300,
                                -1e300,
                                5e-324};
  for (double v : {0.5, 1.0, 79.5, 111.5, 1000.25, 2147483646.0, 8388607.5}) {
    for (double s : {v, -v}) {
      values.push_back(s);
      values.push_back(std::nextafter(s, inf));
      values.push_back(std::nextafter(s, -inf));
    }
  }
  std::mt19937_64 random(61);
  for (int i = 0; i < 20000; i++) {
    const double scale = std::ldexp(1.0, int(random() % 70) - 20);
    values.push_back((double(random() % 2000001) / 1000000.0 - 1.0) * scale);
  }
  constexpr double kSnap = 1.0 / 512;
  for (size_t i = 0; i + 3 < values.size(); i++) {
    const double x0 = values[i], y0 = values[i + 1], x1 = values[i + 2], y1 = values[(i * 7 + 3) % values.size()];
    int32_t rect[4];
    QuadPixels(x0, y0, x1, y1, rect);
    const int32_t alone[4] = {PixelEdge(x0 - kSnap), PixelEdge(y0 - kSnap), PixelEdge(x1 + kSnap),
                              PixelEdge(y1 + kSnap)};
    for (int k = 0; k < 4; k++)
      ASSERT_EQ(rect[k], alone[k]) << "side " << k << " of " << x0 << ", " << y0 << ", " << x1 << ", " << y1;
  }
}

// A quad's sides as floats, either way round, give what the sides ordered by std::min and
// std::max give: with NaNs on either side, signed zeros, infinities, the float limits,
// halves and their neighbours, and random values of every scale.
TEST(LaneCover, SidesInEitherOrderGiveTheOrderedQuadsPixels) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values = {0.0f,
                               -0.0f,
                               inf,
                               -inf,
                               nan,
                               -nan,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(),
                               2147483648.0f,
                               -2147483648.0f};
  for (float v : {0.5f, 1.0f, 31.5f, 639.5f, 8388607.5f, 16777216.0f}) {
    for (float s : {v, -v}) {
      values.push_back(s);
      values.push_back(std::nextafter(s, inf));
      values.push_back(std::nextafter(s, -inf));
    }
  }
  std::mt19937 random(29);
  for (int i = 0; i < 20000; i++)
    values.push_back(std::ldexp(float(random() % 2000001) / 1000000.0f - 1.0f, int(random() % 64) - 20));
  const size_t n = values.size();
  for (size_t i = 0; i < n; i++) {
    const float sides[4] = {values[i], values[(i * 7 + 1) % n], values[(i * 13 + 2) % n], values[(i * 3 + 5) % n]};
    int32_t rect[4], ordered[4];
    QuadPixelsOfSides(_mm_loadu_ps(sides), rect);
    QuadPixels(std::min<double>(sides[0], sides[1]), std::min<double>(sides[2], sides[3]),
               std::max<double>(sides[0], sides[1]), std::max<double>(sides[2], sides[3]), ordered);
    for (int k = 0; k < 4; k++)
      ASSERT_EQ(rect[k], ordered[k]) << "side " << k << " of " << sides[0] << ", " << sides[1] << ", " << sides[2]
                                     << ", " << sides[3];
  }
}

// Filled boxes in a row go out as one batch, with the pixels of each box sent alone.
TEST_F(Batches, BoxesInARowAreOneBatch) {
  const Rect boxes[] = {{10, 10, 60, 40}, {50, 30, 90, 80}, {-20, 100, 30, 130}, {600, 450, 700, 500}, {5, 5, 5, 50}};
  std::vector<uint16_t> screens[2];
  for (const bool oneAtATime : {true, false}) {
    ClearBack();
    PlatD3DFakeClearCalls();
    uint32_t colour = 0x1234;
    for (const Rect& b : boxes) {
      ASSERT_EQ(FillBox3D(b.left, b.top, b.right, b.bottom, colour), 0);
      if (oneAtATime) FlushCurrentVertexBatch();
      colour = colour * 7 + 0x0841;
    }
    screens[oneAtATime] = BackPixels();
    EXPECT_EQ(CountOf("DrawPrimitive"), oneAtATime ? 4 : 1);
  }
  EXPECT_TRUE(screens[0] == screens[1]);
}

}  // namespace
