// Pictures written into 2D surfaces on each road, read back pixel by pixel, with the
// writes clipped to the picture and to the piece.
#include "graphics/surfacefixture.h"

#include "engine/base/memory.h"
#include "engine/graphics/screen.h"

namespace {

// An empty fixture: every test here runs on SurfaceTest's own setup and teardown.
class SurfaceWrites : public SurfaceTest {};

// RGB888_ALPHA is the RGB888 picture with an alpha picture one column narrower, whose red
// is the alpha.
enum Source { RGB888, ARGB8888, PALETTE8, RGB888_ALPHA };

// A 6 x 5 picture whose pixel (x, y) has red 40x, green 50y, blue 200 (alpha 255 - 40x);
// the palette picture's indexes are x + 6y with those colours.
GraphImage MakePicture(Source kind) {
  // Value-initialised, so any field that the branches below leave unset starts at zero.
  GraphImage image{};
  if (kind == PALETTE8) {
    SetupPalette8Format(&image.format);
    image.width = 6;
    image.height = 5;
    // The rows are padded from 6 bytes to a pitch of 8, so row y begins at byte 8y and bytes 6 and
    // 7 of each row stay zero.
    image.pitch = 8;
    image.pixels = TrackedCalloc(8 * 5, __FILE__, __LINE__);
  } else if (kind == RGB888 || kind == RGB888_ALPHA) {
    CreateGraphImageRGB8(6, 5, &image);
  } else {
    CreateGraphImageARGB8(6, 5, &image);
  }
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) {
      if (kind == PALETTE8) {
        PaletteEntry& e = image.format.palette[x + 6 * y];
        // The entry's first field is blue, as the 8-bit test's entries built from a 0xRRGGBB value
        // also show, so this gives blue 200, green 50y, red 40x, the same colours as the other
        // pictures.
        e = PaletteEntry{200, uint8_t(50 * y), uint8_t(40 * x), 255};
        // Each of the 30 pixels indexes its own entry; pixel (3, 2), for example, holds index 3 +
        // 12 = 15.
        static_cast<uint8_t*>(image.pixels)[y * 8 + x] = uint8_t(x + 6 * y);
      } else {
        // Alpha falls from 255 at x = 0 to 55 at x = 5, and the read-back recomputes the same
        // formula.
        SetGraphImagePixel(&image, x, y, 40 * x, 50 * y, 200, 255 - 40 * x);
      }
    }
  return image;
}

// Five columns against the colour picture's six, so a write that uses it stops one column earlier;
// red carries the alpha 255 - 40x.
GraphImage MakeAlphaPicture() {
  GraphImage alpha{};
  CreateGraphImageRGB8(5, 5, &alpha);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) SetGraphImagePixel(&alpha, x, y, 255 - 40 * x, 0, 0, 255);
  return alpha;
}

}  // namespace

TEST_F(SurfaceWrites, EveryRoadReadsBack) {
  // Only SURFACE565 starts the screen at 16 bits; IMAGE16 asks for a 16-bit record on a 32-bit
  // screen.
  enum Road { SURFACE565, SURFACE32, IMAGE16, IMAGE32 };
  struct Case {
    Road road;
    Source source;
  };
  // 4 roads times 4 sources make 16 cases.
  std::vector<Case> cases;
  for (Road road : {SURFACE565, SURFACE32, IMAGE16, IMAGE32})
    for (Source source : {RGB888, ARGB8888, PALETTE8, RGB888_ALPHA}) cases.push_back({road, source});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "road " << c.road << " source " << c.source);
    // The fixture is torn down and set up again, so each case starts from the state the first case
    // had.
    TearDown();
    SetUp();
    Start(1, c.road == SURFACE565 ? 16 : 32);
    const bool image = c.road == IMAGE16 || c.road == IMAGE32;
    SurfaceCreateFlags flags = Flags(c.road == SURFACE565 || c.road == IMAGE16 ? 16 : 32);
    // Image roads ask for system memory, and the check below expects their record to have no
    // surface handle, while the surface roads must have one.
    flags.systemMemory = image ? 1 : 0;
    const bool withAlpha = c.source == ARGB8888 || c.source == RGB888_ALPHA;
    // Only an image road with an alpha source asks for an alpha channel.
    flags.alpha = image && withAlpha ? 1 : 0;
    // A record that has a surface must later report the screen packing of (255, 0, 255) as its
    // source colour key.
    g_DrawState.transparentColor = 0x00FF00FF;
    // The piece is the right half of a 16 x 8 surface.
    const int32_t base = AddSurface2D(16, 8, 0, 0, 0, nullptr, 0, 0, &flags);
    ASSERT_GE(base, 0);
    // The parent is base, at offset (8, 0). The loops below read all 16 columns through the
    // piece's record, so they also prove that the left half stays black.
    const int32_t piece = AddSurface2D(8, 8, 0, 0, 0, GetSurface2D(base), 8, 0, &flags);
    ASSERT_GE(piece, 0);
    const int32_t record = GetSurface2D(piece)->surfaceData;
    EXPECT_EQ(LookupSurfaceData(record)->surface == 0, image);
    // Zeroing the whole record lets every pixel the write does not reach compare equal to black.
    ASSERT_EQ(FillSurfaceData(record, 0, 0, 0, 0), 0);

    GraphImage picture = MakePicture(c.source);
    GraphImage alpha{};
    if (c.source == RGB888_ALPHA) alpha = MakeAlphaPicture();
    // Asked for more than the picture and more than the piece: both are clipped, and to
    // the narrower alpha picture too.
    const Rect rect{1, 1, 10, 10};
    // rect starts at picture (1, 1) and is placed at (11, 2). Picture columns 1..5 land at x
    // 11..15, the piece's last column. Rows 1..4 land at y 2..5. With the 5-wide alpha picture
    // only columns 1..4 are written, ending at x 14.
    ASSERT_EQ(WriteImageToSurface2D(nullptr, 0, 0, &rect, 11, 2, piece, SURFACE2D_SOURCE_IMAGE, &picture,
                                    alpha.pixels ? &alpha : nullptr),
              0);
    const int lastX = c.source == RGB888_ALPHA ? 14 : 15;

    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockSurfaceData(record, &pitch, &pixels, 0, nullptr, &format), 0);
    // Only the colour bits are compared, because the formats differ in their alpha and unused
    // bits.
    const uint32_t rgb = format->redMask | format->greenMask | format->blueMask;
    const ColorFormat black = *format;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) {
        // The byte offset y * pitch + x * bytesPerPixel serves both the 2-byte and the 4-byte
        // formats.
        const uint32_t got = ReadPixelValue(pixels + y * pitch + x * format->bytesPerPixel, format->bytesPerPixel);
        // Picture pixels 1..5 x 1..4 land at 11..15 x 2..5.
        const int sx = x - 10, sy = y - 1;
        // For example, (13, 4) gives sx 3 and sy 3, so red 120, green 150, blue 200 and alpha 135.
        if (x >= 11 && x <= lastX && y >= 2 && y <= 5) {
          // Converting the expected colour into the record's own format loses the same low bits on
          // 16-bit roads as the write does.
          const uint32_t want = ColorToPixelValue(format, 40 * sx, 50 * sy, 200, 255 - 40 * sx);
          ASSERT_EQ(got & rgb, want & rgb) << x << ", " << y;
          // Alpha is compared only where the format has alpha bits and the source carried an
          // alpha.
          if (format->alphaMask && withAlpha) {
            ASSERT_EQ(got & format->alphaMask, want & format->alphaMask) << x << ", " << y;
          }
        } else {
          ASSERT_EQ(got & rgb, ColorToPixelValue(&black, 0, 0, 0, 0) & rgb) << "written outside at " << x << ", " << y;
        }
      }
    UnlockSurfaceData(record, nullptr);
    const SurfaceData* r = LookupSurfaceData(record);
    // The colour key can only be checked on a record backed by a surface.
    if (r->surface) {
      PlatDDColorKey key{};
      ASSERT_EQ(PlatDDSurfaceGetColorKey(r->surface, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
      EXPECT_EQ(key.low, PackScreenColorCore(255, 0, 255));
    }
    FreeGraphImageCore(&picture);
    FreeGraphImageCore(&alpha);
  }
}

TEST_F(SurfaceWrites, APaletteImageFindsItsTransparentIndex) {
  Start(1, 32);
  for (int32_t depth : {16, 32}) {
    SCOPED_TRACE(depth);
    SurfaceCreateFlags flags = Flags(depth);
    // A system-memory record with the palette flag, whose image the test reads through r->image.
    flags.systemMemory = 1;
    flags.palette = 1;
    GraphImage picture = MakePicture(PALETTE8);
    // Entry 9 is (120, 50, 200); entry 0 (0, 0, 200) is the first for a key found nowhere.
    for (auto [key, index] : {std::pair{0x007832C8u, 9u}, {0x00123456u, 0u}}) {
      // Each key gets a freshly added surface, which is deleted at the end of the iteration.
      g_DrawState.transparentColor = key;
      const int32_t h = AddSurface2D(6, 5, 0, 0, 0, nullptr, 0, 0, &flags);
      ASSERT_GE(h, 0);
      ASSERT_EQ(WriteImageToSurface2DAt(nullptr, 0, 0, 0, 0, h, SURFACE2D_SOURCE_IMAGE, &picture, nullptr), 0);
      const SurfaceData* r = LookupSurfaceData(GetSurface2D(h)->surfaceData);
      // The record stores the transparent colour as a palette index, not as a colour.
      EXPECT_EQ(r->image.data->transparentColor, index);
      // Byte pitch * 2 + 3 is pixel (3, 2), whose picture index is 3 + 6 × 2. The indexes are
      // copied over unchanged.
      EXPECT_EQ(r->image.pixels[r->image.data->pitch * 2 + 3], 3 + 12);
      DeleteSurface2D(h);
    }
    FreeGraphImageCore(&picture);
  }
}

TEST_F(SurfaceWrites, AGraphsPiecesTakeTheirPartsOfThePicture) {
  Start(1, 32);
  const SurfaceCreateFlags flags = Flags(32);
  // Two pieces side by side, 3 pixels wide each, over surfaces of their own.
  GraphRecord graph{};
  // The second surface's third argument, 3, puts it directly right of the first.
  graph.surfaceCount = 2;
  graph.surfaces[0] = AddSurface2D(3, 5, 0, 0, 0, nullptr, 0, 0, &flags);
  graph.surfaces[1] = AddSurface2D(3, 5, 3, 0, 0, nullptr, 0, 0, &flags);
  GraphImage picture = MakePicture(RGB888);
  const Rect rect{0, 0, 6, 5};
  // rect covers the whole 6 x 5 picture, so each piece has to take its own columns from it.
  ASSERT_EQ(FillGraphSurfacesFromImage(nullptr, 0, 0, &rect, 0, 0, &graph, SURFACE2D_SOURCE_IMAGE, &picture, nullptr), 0);
  for (int i = 0; i < 2; i++) {
    const int32_t record = GetSurface2D(graph.surfaces[i])->surfaceData;
    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockSurfaceData(record, &pitch, &pixels, 0, nullptr, &format), 0);
    // Pixel (2, 4) of piece i is picture column 3i + 2 on row 4, with green 200: red 80 for i = 0
    // and red 200 for i = 1.
    const uint32_t got = ReadPixelValue(pixels + 4 * pitch + 2 * 4, 4) & 0xFFFFFF;
    EXPECT_EQ(got, ColorToPixelValue(format, 40 * (3 * i + 2), 200, 200, 255) & 0xFFFFFF) << i;
    UnlockSurfaceData(record, nullptr);
  }
  FreeGraphImageCore(&picture);
}

TEST_F(SurfaceWrites, AnEightBitScreenWritesThroughTheDeviceContexts) {
  // The screen starts at 32 bits and is then switched to 8.
  Start(0, 32);
  ASSERT_EQ(SetScreenModeCore(640, 480, 8, 0), 0);
  ASSERT_EQ(g_ScreenState.depth, 8u);
  uint32_t palette[256];
  // The screen's 256 palette colours give the picture's colours and also serve to compare the
  // read-back.
  ASSERT_EQ(PlatDisplayGetPalette(0, 256, palette), 0);
  SurfaceCreateFlags flags = Flags(8);
  for (Source kind : {RGB888, PALETTE8}) {
    SCOPED_TRACE(kind);
    // The picture's colours are entries of the screen's palette, so each lands exactly.
    GraphImage picture = MakePicture(kind);
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 6; x++) {
        // Spreads the picks over the palette; pixel (1, 1), for example, takes entry 48.
        const uint32_t c = palette[(x * 37 + y * 11) & 0xFF];
        if (kind == PALETTE8)
          picture.format.palette[x + 6 * y] = PaletteEntry{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
        else
          SetGraphImagePixel(&picture, x, y, int32_t(c >> 16 & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF), 255);
      }
    const int32_t base = AddSurface2D(16, 8, 0, 0, 0, nullptr, 0, 0, &flags);
    const int32_t piece = AddSurface2D(8, 8, 0, 0, 0, GetSurface2D(base), 8, 0, &flags);
    ASSERT_GE(piece, 0);
    const int32_t record = GetSurface2D(piece)->surfaceData;
    // Even at 8 bits the piece must be backed by a surface.
    ASSERT_NE(LookupSurfaceData(record)->surface, 0u);
    ASSERT_EQ(FillSurfaceData(record, 0, 0, 0, 0), 0);
    const Rect rect{1, 1, 10, 10};
    ASSERT_EQ(WriteImageToSurface2D(nullptr, 0, 0, &rect, 11, 2, piece, SURFACE2D_SOURCE_IMAGE, &picture, nullptr), 0);

    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    ASSERT_EQ(LockSurfaceData(record, &pitch, &pixels, 0, nullptr, nullptr), 0);
    // Pixel (0, 0) lies outside the write, so it holds whatever index the zero fill left, and that
    // value serves as black.
    const uint8_t black = pixels[0];
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) {
        const uint8_t got = pixels[y * pitch + x];
        // There is no upper bound on x, because the picture's last column, x 15, is also the
        // piece's edge.
        if (x >= 11 && y >= 2 && y <= 5) {
          const int sx = x - 10, sy = y - 1;
          // Palette colours are compared rather than indexes, so a different entry of the same
          // colour also passes.
          ASSERT_EQ(palette[got], palette[(sx * 37 + sy * 11) & 0xFF]) << x << ", " << y;
        } else {
          ASSERT_EQ(got, black) << "written outside at " << x << ", " << y;
        }
      }
    UnlockSurfaceData(record, nullptr);
    // The write went through the device contexts: without their copy it fails.
    PlatGdiFakeFailNext("BitBlt", 1);
    EXPECT_EQ(WriteImageToSurface2D(nullptr, 0, 0, &rect, 11, 2, piece, SURFACE2D_SOURCE_IMAGE, &picture, nullptr), -1);
    // An 8-bit record's key is index 0.
    PlatDDColorKey key{1, 1};
    ASSERT_EQ(PlatDDSurfaceGetColorKey(LookupSurfaceData(record)->surface, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
    EXPECT_EQ(key.low, 0u);
    DeleteSurface2D(piece);
    DeleteSurface2D(base);
    FreeGraphImageCore(&picture);
  }
}

TEST_F(SurfaceWrites, BitmapsOfTheirOwnFormatOnly) {
  Start(1, 32);
  // A 32-bit and a 24-bit DIB section of 5 x 3, each pixel (x, y) red 40x, green 50y.
  auto section = [](uint16_t bits, void** pixels) {
    PlatBitmapInfo info{};
    // A header size of 40 and a height of -3 make a top-down 5 x 3 bitmap.
    info.header = {40, 5, -3, 1, bits, PLAT_BI_RGB, 0, 0, 0, 0, 0};
    const PlatGdiObj bitmap = PlatGdiCreateDIBSection(0, &info, PLAT_DIB_RGB_COLORS, pixels);
    // Rows are padded to 4 bytes: 20 bytes for 32-bit pixels, and 15 rounded up to 16 for 24-bit
    // ones.
    const int bytes = bits / 8, pitch = (5 * bytes + 3) / 4 * 4;
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        uint8_t* p = static_cast<uint8_t*>(*pixels) + y * pitch + x * bytes;
        // Byte order within a pixel is blue, green, red.
        p[0] = 200;
        p[1] = uint8_t(50 * y);
        p[2] = uint8_t(40 * x);
      }
    return bitmap;
  };
  void* bits32 = nullptr;
  void* bits24 = nullptr;
  const PlatGdiObj wide = section(32, &bits32), narrow = section(24, &bits24);
  ASSERT_NE(wide, 0u);
  ASSERT_NE(narrow, 0u);
  ColorFormat xrgb{};
  // The caller's format for both bitmaps: 32 bits with the masks 0xFF0000, 0xFF00 and 0xFF.
  SetupFormatFromMasksCore(&xrgb, 32, 0xFF0000, 0xFF00, 0xFF, 0);

  // Both kinds of record must treat the bitmaps the same way.
  for (int systemMemory : {0, 1}) {
    SCOPED_TRACE(systemMemory);
    SurfaceCreateFlags flags = Flags(32);
    flags.systemMemory = uint8_t(systemMemory);
    const int32_t piece = AddSurface2D(8, 8, 0, 0, 0, nullptr, 0, 0, &flags);
    const int32_t record = GetSurface2D(piece)->surfaceData;
    ASSERT_EQ(FillSurfaceData(record, 0, 0, 0, 0), 0);
    const Rect rect{0, 0, 8, 8};
    // The 8 x 8 rect is clipped to the 5 x 3 bitmap placed at (1, 1), so it fills x 1..5 and y
    // 1..3.
    ASSERT_EQ(WriteImageToSurface2D(&xrgb, wide, 0, &rect, 1, 1, piece, SURFACE2D_SOURCE_BITMAP, nullptr, nullptr), 0);
    // A 24-bit bitmap taken for a 32-bit one would be read past its end; an alpha bitmap
    // that cannot be read is refused, not left out.
    EXPECT_EQ(WriteImageToSurface2D(&xrgb, narrow, 0, &rect, 0, 0, piece, SURFACE2D_SOURCE_BITMAP, nullptr, nullptr), -1);
    // The refused writes must leave nothing behind: the loop below demands exactly the first
    // write's pixels.
    EXPECT_EQ(WriteImageToSurface2D(&xrgb, wide, narrow, &rect, 0, 0, piece, SURFACE2D_SOURCE_BITMAP, nullptr, nullptr), -1);

    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockSurfaceData(record, &pitch, &pixels, 0, nullptr, &format), 0);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const uint32_t got = ReadPixelValue(pixels + y * pitch + x * 4, 4) & 0xFFFFFF;
        const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 3;
        // For example, (3, 2) must read red 80, green 50, blue 200, which is 0x5032C8.
        const uint32_t want = inside ? uint32_t(40 * (x - 1)) << 16 | uint32_t(50 * (y - 1)) << 8 | 200u : 0u;
        ASSERT_EQ(got, want) << x << ", " << y;
      }
    UnlockSurfaceData(record, nullptr);
    DeleteSurface2D(piece);
  }
  PlatGdiDeleteObject(wide);
  PlatGdiDeleteObject(narrow);
}
