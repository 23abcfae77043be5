// Pictures into texture graphs: in place and through a temporary texture, into derived
// tiles and across tile borders, the colour key as alpha, colour fills, and pictures that
// do not cover the graph.
#include "engine/graphics/graph.h"
#include "engine/system/system.h"
#include "tests/d3d/texturefixture.h"

namespace {

using Uploads = TextureTest;

// Every texel of every texture of the graph as want(graph x, graph y) says, where the
// texel shows a graph pixel; texels no tile shows hold `rest`.
void ExpectTexels(const GraphRecord* g, const std::function<uint32_t(int32_t, int32_t)>& want, uint32_t rest) {
  // Each texel of each tile's texture is mapped back to the graph pixel it shows, if any. Example:
  // with texelX 0 and tileX 512, texel column 10 shows graph column 522.
  for (int32_t i = 0; i < g->surfaceCount; i++) {
    const Surface3DData* tile = TextureTest::Tile(g, i);
    const int32_t tw = TextureTest::Texture(tile)->width;
    const std::vector<uint32_t> texels = TextureTest::Texels(tile);
    int wrong = 0;
    for (size_t at = 0; at < texels.size(); at++) {
      // Texels come row by row, so the index splits into a column (at % width) and a row (at /
      // width). With width 256, index 300 is texel 44,1.
      const int32_t tx = int32_t(at % size_t(tw)), ty = int32_t(at / size_t(tw));
      // texelX and texelY are where the tile's used area starts in its texture; subtracting them
      // gives the offset within that area.
      const int32_t x = tx - tile->texelX, y = ty - tile->texelY;
      // Only the usedWidth by usedHeight area shows graph pixels; texels past it must hold `rest`.
      const bool shown = x >= 0 && y >= 0 && x < tile->usedWidth && y < tile->usedHeight;
      const uint32_t expected = shown ? want(tile->tileX + x, tile->tileY + y) : rest;
      // Every wrong texel is counted, but only the first three of a tile are reported, to keep a
      // bad tile from flooding the output.
      if (texels[at] != expected && wrong++ < 3)
        ADD_FAILURE() << "tile " << i << " texel " << tx << "," << ty << ": " << std::hex << texels[at] << " not "
                      << expected;
    }
    EXPECT_EQ(wrong, 0) << "tile " << i;
  }
}

// The same picture goes into one graph directly and into a second graph tile by tile through a
// temporary texture; both must end with equal texels.
TEST_F(Uploads, TheTemporaryTextureGivesTheSameTexelsAsTheDirectWrite) {
  const Picture p = MakePicture(640, 480, 0, Pattern);
  GraphRecord* direct = NewGraph(640, 480);
  GraphRecord* through = NewGraph(640, 480);
  ASSERT_TRUE(direct && through);
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, direct, &p.image, nullptr), 0);
  // Clearing the recorded calls here makes the Load count below cover only the uploads through the
  // temporary texture.
  PlatD3DFakeClearCalls();
  for (int32_t i = 0; i < through->surfaceCount; i++) {
    // The tile's first Lock reports the surface busy, which sends this upload through the
    // temporary texture.
    PlatDDrawFakeFailNth("Lock", 1, PLAT_DDERR_SURFACEBUSY);  // the texture's own lock
    const Surface3DData* tile = Tile(through, i);
    // The rectangle is the part of the graph this tile shows, in graph coordinates.
    const Rect rect{tile->tileX, tile->tileY, tile->tileX + tile->usedWidth, tile->tileY + tile->usedHeight};
    ASSERT_EQ(UploadImageToTextures(through->surfaces[i], &rect, 0, 0, &p.image, nullptr), 0);
  }
  // The 640 x 480 graph is compared as two tiles below, so two Loads mean one per tile.
  EXPECT_EQ(CountOf("Load"), 2);
  EXPECT_TRUE(Logged("グラフィックのロックに失敗しました"));
  // Whole textures are compared, so the padding texels must match as well as the shown ones.
  for (int32_t i = 0; i < 2; i++) EXPECT_EQ(Texels(Tile(through, i)), Texels(Tile(direct, i))) << i;
  // Every expected pixel is converted with the first tile's format, which holds only while all
  // tiles share one format.
  ExpectTexels(direct, [&](int32_t x, int32_t y) { return Expected(Tile(direct, 0), p, x, y); }, 0);
}

TEST_F(Uploads, APictureBuildsATextureGraph) {
  Picture p = MakePicture(300, 200, 0, Pattern);
  const int32_t handle = BuildGraphFromGraphImage(&p.image, nullptr, 1, 0, 0);
  ASSERT_NE(handle, -1);
  // Pushing the handle into graphs lets TearDown free it like graphs made by NewGraph.
  graphs.push_back(handle);
  const GraphRecord* g = LookupGraph(handle);
  ASSERT_EQ(g->flags.texture, 1);
  ExpectTexels(g, [&](int32_t x, int32_t y) { return Expected(Tile(g, 0), p, x, y); }, 0);
}

TEST_F(Uploads, ADerivedTileWritesOnlyItsOwnRectangle) {
  GraphRecord* g = NewGraph(640, 480);
  ASSERT_NE(g, nullptr);
  // Filling every tile red first makes any write outside the sub-graph's rectangle show up as a
  // texel that is not red.
  ASSERT_EQ(FillGraphTextures(g, 255, 0, 0, 255), 0);
  const uint32_t red = ColorToPixelValue(FormatOf(Tile(g, 0)), 255, 0, 0, 255);
  // The sub-graph covers graph columns 500 to 599 and rows 40 to 89.
  GraphRecord* sub = SubGraph(g, 500, 40, 100, 50);
  ASSERT_NE(sub, nullptr);
  const Picture p = MakePicture(100, 50, 0, Pattern);
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, sub, &p.image, nullptr), 0);
  ExpectTexels(
      g,
      [&](int32_t x, int32_t y) {
        const bool inside = x >= 500 && x < 600 && y >= 40 && y < 90;
        // For example, graph pixel (550, 60) must hold picture pixel (50, 20).
        return inside ? Expected(Tile(g, 0), p, x - 500, y - 40) : red;
      },
      red);
}

TEST_F(Uploads, ARectangleAcrossTilesWritesOnlyEachTilesPart) {
  GraphRecord* g = NewGraph(640, 480);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(FillGraphTextures(g, 0, 0, 255, 255), 0);
  const uint32_t blue = ColorToPixelValue(FormatOf(Tile(g, 0)), 0, 0, 255, 255);
  const Picture p = MakePicture(200, 100, 0, Pattern);
  // The 100 x 50 source rectangle placed at 480,100 covers graph columns 480 to 579 and rows 100
  // to 149.
  const Rect rect{10, 20, 110, 70};
  ASSERT_EQ(UploadImageRectToGraphTextures(&rect, 480, 100, g, &p.image, nullptr), 0);
  ExpectTexels(
      g,
      [&](int32_t x, int32_t y) {
        const bool inside = x >= 480 && x < 580 && y >= 100 && y < 150;
        // For example, graph pixel (500, 110) holds picture pixel (30, 30).
        return inside ? Expected(Tile(g, 0), p, x - 480 + 10, y - 100 + 20) : blue;
      },
      blue);
  // Wholly inside the second tile: the first keeps its texels.
  const std::vector<uint32_t> first = Texels(Tile(g, 0));
  const Rect small{0, 0, 8, 8};
  ASSERT_EQ(UploadImageRectToGraphTextures(&small, 600, 0, g, &p.image, nullptr), 0);
  EXPECT_EQ(Texels(Tile(g, 0)), first);
  // Graph texel (607, 7) is the last pixel of the 8 x 8 square, picture pixel (7, 7), read from
  // the second tile.
  EXPECT_EQ(GraphTexel(g, 607, 7), Expected(Tile(g, 1), p, 7, 7));
}

TEST_F(Uploads, ThePicturesColourKeyBecomesAlphaUnlessTheAlphaComesFromAPicture) {
  // The key's colour bits equal the 0xFF00FF that the keyed pattern below puts on every third
  // diagonal.
  g_DrawState.transparentColor = 0x00FF00FF;
  GraphRecord* g = NewGraph(64, 32, 1);
  ASSERT_NE(g, nullptr);
  const ColorFormat* f = FormatOf(Tile(g, 0));
  // Without an alpha channel in the tile's format the key could not show as alpha.
  ASSERT_NE(f->alphaWidth, 0);
  // For example, (1, 2) sums to 3, so that pixel takes the key colour.
  auto keyed = [](int32_t x, int32_t y) { return (x + y) % 3 == 0 ? 0xFF00FFu : Pattern(x, y); };
  const Picture plain = MakePicture(64, 32, 0, keyed);
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, g, &plain.image, nullptr), 0);
  ExpectTexels(
      g,
      [&](int32_t x, int32_t y) {
        const uint32_t rgb = keyed(x, y);
        // Key pixels keep their colour bits but get alpha 0; every other pixel is opaque.
        return ColorToPixelValue(f, int32_t(rgb >> 16), int32_t(rgb >> 8 & 0xFF), int32_t(rgb & 0xFF),
                                 rgb == 0xFF00FF ? 0 : 255);
      },
      0);

  // An alpha picture gives the alpha, key or not.
  const Picture alpha = MakePicture(64, 32, 0, [](int32_t x, int32_t) { return uint32_t(x * 4) << 16; });
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, g, &plain.image, &alpha.image), 0);
  // Pixel (0,0) is a key pixel, and its alpha is 0 because the alpha picture's red there is 0.
  EXPECT_EQ(GraphTexel(g, 0, 0), ColorToPixelValue(f, 255, 0, 255, 0));
  // (30,0) is also a key pixel, yet it gets alpha 120 (30 * 4) from the alpha picture, so the key
  // is ignored.
  EXPECT_EQ(GraphTexel(g, 30, 0), ColorToPixelValue(f, 255, 0, 255, 120));
  // So does a picture with alpha of its own.
  const Picture argb = MakePicture(64, 32, 0xFF000000u, [](int32_t, int32_t) { return 0x80FF00FFu; });
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, g, &argb.image, nullptr), 0);
  // The pixel's colour is the key colour too, but its own alpha 0x80 stands.
  EXPECT_EQ(GraphTexel(g, 5, 5), ColorToPixelValue(f, 255, 0, 255, 0x80));
}

TEST_F(Uploads, APaintWhileTheTargetIsUnavailableChangesNothing) {
  GraphRecord* g = NewGraph(640, 480);
  ASSERT_NE(g, nullptr);
  const std::vector<uint32_t> before = Texels(Tile(g, 1));
  // While the target is unavailable, the paint still returns 0 but must leave the second tile
  // untouched.
  g_Renderer3DState.targetUnavailable = 1;
  EXPECT_EQ(PaintGraphColor(g->handle, 255, 255, 255, 255), 0);
  g_Renderer3DState.targetUnavailable = 0;
  EXPECT_EQ(Texels(Tile(g, 1)), before);
  EXPECT_EQ(PaintGraphColor(g->handle, 255, 255, 255, 255), 0);
  EXPECT_NE(Texels(Tile(g, 1)), before);
}

TEST_F(Uploads, APaintDrawsTheBatchFirstAndReportsAFailedFill) {
  GraphRecord* g = NewGraph(640, 480);
  ASSERT_NE(g, nullptr);
  // Something is batched with the first tile, so the fill has to draw that batch before changing
  // the texels.
  AddRectangles(1, Tile(g, 0));
  PlatD3DFakeClearCalls();
  ASSERT_EQ(FillGraphTextures(g, 1, 2, 3, 255), 0);
  EXPECT_EQ(CountOf("DrawPrimitive"), 1) << "what was batched shows the tiles as they were";
  EXPECT_EQ(Record().batchCount, 0u);
  // The second tile cannot be filled: the first is painted all the same.
  PlatDDrawFakeFailNth("Blt", 2, PLAT_DDERR_SURFACELOST);
  // The second Blt fails, so the fill reports -1, while the first tile already holds the new
  // colour.
  EXPECT_EQ(FillGraphTextures(g, 255, 255, 255, 255), -1);
  EXPECT_EQ(GraphTexel(g, 0, 0), ColorToPixelValue(FormatOf(Tile(g, 0)), 255, 255, 255, 255));
}

TEST_F(Uploads, APictureSmallerThanTheGraphIsNeverReadOutside) {
  GraphRecord* g = NewGraph(640, 480);
  ASSERT_NE(g, nullptr);
  // A picture of 100 x 50, its alpha picture smaller still: what they do not cover stays.
  const Picture p = MakePicture(100, 50, 0, Pattern);
  // The alpha picture is only 60 wide, so it limits the covered width further than the picture
  // does.
  const Picture a = MakePicture(60, 50, 0, [](int32_t, int32_t) { return 0u; });
  ASSERT_EQ(UploadImageToGraphTextures(0, 0, g, &p.image, nullptr), 0);
  ExpectTexels(g, [&](int32_t x, int32_t y) { return x < 100 && y < 50 ? Expected(Tile(g, 0), p, x, y) : 0; }, 0);
  // Clearing to 0 makes the texels the next upload does not cover read 0 again.
  ASSERT_EQ(FillGraphTextures(g, 0, 0, 0, 0), 0);
  // Starting at source 20,10, the 60-wide alpha picture leaves 40 columns and the 50-high pictures
  // leave 40 rows, hence the 40 x 40 check below.
  ASSERT_EQ(UploadImageToGraphTextures(20, 10, g, &p.image, &a.image), 0);
  ExpectTexels(g, [&](int32_t x, int32_t y) { return x < 40 && y < 40 ? Expected(Tile(g, 0), p, x + 20, y + 10) : 0; },
               0);
  // A rectangle reaching past the picture, and one that starts left of it.
  const Rect past{90, 40, 200, 100}, before{-30, -30, 10, 10};
  ASSERT_EQ(FillGraphTextures(g, 0, 0, 0, 0), 0);
  // The picture is 100 x 50, so this rectangle keeps only columns 90 to 99 and rows 40 to 49,
  // placed at graph 0,0.
  EXPECT_EQ(UploadImageRectToGraphTextures(&past, 0, 0, g, &p.image, nullptr), 0);
  // Clipped to source 0..9 by 0..9, the part left of the picture shifts the destination by 30, to
  // graph columns 630 to 639 and rows 30 to 39.
  EXPECT_EQ(UploadImageRectToGraphTextures(&before, 600, 0, g, &p.image, nullptr), 0);
  ExpectTexels(
      g,
      [&](int32_t x, int32_t y) {
        if (x < 10 && y < 10) return Expected(Tile(g, 0), p, x + 90, y + 40);
        if (x >= 630 && y >= 30 && y < 40) return Expected(Tile(g, 0), p, x - 630, y - 30);
        return 0u;
      },
      0);
}

TEST_F(Uploads, RefusalsWriteNothing) {
  GraphRecord* g = NewGraph(64, 64);
  ASSERT_NE(g, nullptr);
  const Picture p = MakePicture(64, 64, 0, Pattern);
  const Rect rect{0, 0, 64, 64};
  constexpr int32_t kNoRecord = 0x30000000 | 0x7FF0000 | 9;
  EXPECT_EQ(UploadImageToTextures(kNoRecord, &rect, 0, 0, &p.image, nullptr), -1);
  // The copy keeps g's other fields, but its first tile handle finds no record, so every
  // graph-level call on it must return -1.
  GraphRecord stale = *g;
  stale.surfaces[0] = kNoRecord;
  EXPECT_EQ(UploadImageToGraphTextures(0, 0, &stale, &p.image, nullptr), -1);
  EXPECT_EQ(UploadImageRectToGraphTextures(&rect, 0, 0, &stale, &p.image, nullptr), -1);
  EXPECT_EQ(FillGraphTextures(&stale, 1, 2, 3, 4), -1);
  GraphRecord none{};
  EXPECT_EQ(UploadImageToGraphTextures(0, 0, &none, &p.image, nullptr), 0) << "no tiles: nothing to do";
  TerminateDirect3D();
  // Once Direct3D is ended, even a record without tiles is refused, so the Direct3D state is
  // checked before any tile.
  EXPECT_EQ(UploadImageToGraphTextures(0, 0, &none, &p.image, nullptr), -1);
  EXPECT_EQ(FillGraphTextures(&none, 1, 2, 3, 4), -1);
}

using UploadsDeathTest = Uploads;

TEST_F(UploadsDeathTest, ATemporaryTextureThatCannotBeMadeEndsTheProgram) {
  // The threadsafe style runs the test binary afresh for each death, so the fake failures are set
  // inside the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GraphRecord* g = NewGraph(64, 64);
  ASSERT_NE(g, nullptr);
  const Picture p = MakePicture(64, 64, 0, Pattern);
  // The busy lock sends the upload through a temporary texture; when that texture cannot be
  // created, the program exits with 255.
  EXPECT_EXIT(
      {
        PlatDDrawFakeFailNext("Lock", 1, PLAT_DDERR_SURFACEBUSY);
        PlatDDrawFakeFailNext("CreateSurface", 1, PLAT_DDERR_OUTOFMEMORY);
        UploadImageToGraphTextures(0, 0, g, &p.image, nullptr);
      },
      ::testing::ExitedWithCode(255), "");
  // Here the temporary texture is made but its Load fails, which also ends the program with 255.
  EXPECT_EXIT(
      {
        PlatDDrawFakeFailNext("Lock", 1, PLAT_DDERR_SURFACEBUSY);
        PlatD3DFakeFailNth("Load", 1, PLAT_DDERR_INVALIDRECT);
        UploadImageToGraphTextures(0, 0, g, &p.image, nullptr);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
