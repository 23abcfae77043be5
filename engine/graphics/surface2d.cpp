// 2D surface handles and the operations over a graph's pieces: making them, writing
// pictures into them on the three roads (the GDI-like layer for an 8-bit screen, a locked
// surface, a software image), restoring and filling them.
#include "engine/graphics/surface2d.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/graphics/dib.h"
#include "engine/graphics/graphrecord.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/pixel/convert.h"
#include "engine/pixel/drawstate.h"
#include "engine/pixel/screen.h"
#include "engine/softimage/blendtables.h"
#include "engine/softimage/imgconvert.h"

#include <algorithm>
#include <cstdlib>

// The table is set up in its initializer, with its slot pointer aimed at this object's own slots
// array, so handles can be added as soon as the program runs. Its capacity is SURFACE2D_SLOTS,
// which AddSurface2D checks again before each add.
Surface2DTable g_Surface2DTable = {
    .slots = {},
    .table = {HANDLE_TYPE_SURFACE2D, SURFACE2D_SLOTS, g_Surface2DTable.slots, 0, 0, 0},
};

namespace {

// Graphics count as started when a DirectDraw object exists or the software mode without
// DirectDraw is set. AddSurface2D, WriteImageToSurface2D, DeleteAllSurfaces2D,
// RestoreAllSurfaces2D and PaintGraphSurfaces2D return -1 before either holds.
bool GraphicsReady() { return g_ScreenState.ddraw != 0 || g_ScreenState.noDirectDraw != 0; }

// True for low..65535, the range a uint16_t field can hold. With low 1 a width of 0 fails; with
// low 0 a place of 0 passes; 65536 fails either way.
bool Fits16(int32_t value, int32_t low) { return value >= low && value <= 65535; }

// The picture a write reads: the colour image and the alpha image (null when none).
struct WriteSource {
  // Set from the picture whenever GatherSource succeeds. ClipWrite and the writers read its size,
  // pitch, format and pixels.
  GraphImage color;
  // Meaningful only while hasAlpha is true; its size then also limits the clip.
  GraphImage alpha;
  bool hasAlpha;
};

// A GraphImage view over a bitmap's pixels, rows padded to 4 bytes. The format must have
// the bitmap's own pixel size: a wider one would read the rows past the bitmap's end.
bool BitmapView(PlatGdiObj bitmap, const ColorFormat* format, GraphImage* view) {
  PlatBitmap b{};
  // Fails for a null bitmap or format, for a failed object query, or for a bitmap with no pixel
  // memory of its own to point at.
  if (!bitmap || !format || PlatGdiGetObject(bitmap, sizeof b, &b) <= 0 || !b.bits) return false;
  // Only the bit depth is compared; the rest of the format is taken from the caller as it is.
  if (b.bitsPixel != format->bitDepth) return false;
  *view = GraphImage{};
  view->format = *format;
  // The absolute value keeps a negative size from wrapping into a huge unsigned one.
  view->width = uint32_t(std::abs(b.width));
  view->height = uint32_t(std::abs(b.height));
  // Each row is rounded up to whole 32-bit words. A width of 3 at 24 bits is 72 bits, and (72 +
  // 31) / 32 = 3 words, so 12 bytes. The 64-bit product keeps a wide bitmap from overflowing.
  view->pitch = uint32_t((int64_t(view->width) * format->bitDepth + 31) / 32 * 4);
  // The view borrows the bitmap's pixels, so the bitmap must outlive the write.
  view->pixels = b.bits;
  return true;
}

// Fills the write source from one of two kinds of picture: bitmaps for SURFACE2D_SOURCE_BITMAP,
// picture images for any other kind. False means the write cannot start.
bool GatherSource(const ColorFormat* format, PlatGdiObj colorBitmap, PlatGdiObj alphaBitmap,
                  int32_t kind, const GraphImage* image, const GraphImage* alpha, WriteSource* out) {
  out->hasAlpha = false;
  if (kind == SURFACE2D_SOURCE_BITMAP) {
    if (!BitmapView(colorBitmap, format, &out->color)) return false;
    // With no alpha bitmap, the colour bitmap alone is written.
    if (!alphaBitmap) return true;
    out->hasAlpha = BitmapView(alphaBitmap, format, &out->alpha);
    // An alpha bitmap that cannot be viewed fails the whole write, instead of the colour being
    // written without it.
    return out->hasAlpha;
  }
  // Any kind other than the bitmap one reads the picture images, and needs colour pixels.
  if (!image || !image->pixels) return false;
  out->color = *image;
  // An alpha image without pixels is ignored, not treated as an error.
  if (alpha && alpha->pixels) {
    out->alpha = *alpha;
    out->hasAlpha = true;
  }
  return true;
}

// Clips the source rectangle to the picture and the destination at (x, y) to the area;
// false when nothing is left.
bool ClipWrite(const WriteSource& source, const Rect& area, Rect* rect, int32_t* x, int32_t* y) {
  // The readable area is the smaller of the colour and alpha pictures, so neither is read past its
  // edge.
  int64_t width = source.color.width, height = source.color.height;
  if (source.hasAlpha) {
    width = std::min<int64_t>(width, source.alpha.width);
    height = std::min<int64_t>(height, source.alpha.height);
  }
  int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  int64_t toX = *x, toY = *y;
  // Each edge that moves in the source moves the destination with it, and back.
  auto cut = [](int64_t& from, int64_t& to, int64_t limitFrom, int64_t limitTo) {
    const int64_t shift = std::max({int64_t(0), limitFrom - from, limitTo - to});
    from += shift;
    to += shift;
  };
  cut(left, toX, 0, area.left);
  cut(top, toY, 0, area.top);
  // The right edge is the least of three: the asked edge, the picture's width, and the area's
  // right edge carried back into the source. With left 6, x 8 and an area right of 20, at most 18
  // is allowed.
  right = std::min({right, width, left + (int64_t(area.right) - toX)});
  bottom = std::min({bottom, height, top + (int64_t(area.bottom) - toY)});
  // Working in 64 bits keeps the sums from overflowing before this test. An empty or inverted
  // result writes nothing.
  if (right <= left || bottom <= top) return false;
  *rect = Rect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  *x = int32_t(toX);
  *y = int32_t(toY);
  return true;
}

// The 8-bit screen's road: the picture as a bitmap of the GDI-like layer, copied into the
// surface's device context.
int WriteThroughGdi(const SurfaceData* record, int32_t kind, PlatGdiObj colorBitmap,
                    const GraphImage* image, const Rect& rect, int32_t x, int32_t y) {
  // A memory device context compatible with the screen holds the bitmap as the copy's source.
  PlatDC memory = PlatGdiCreateCompatibleDC(0);
  if (!memory) return -1;
  PlatGdiObj bitmap = colorBitmap;
  bool made = false;
  // A picture image is turned into a device-independent bitmap first. A result of 1 from
  // GraphImageToDib means the bits were allocated for it; they are freed only after the bitmap has
  // been made from them.
  if (kind == SURFACE2D_SOURCE_IMAGE) {
    PlatBitmapInfo info{};
    void* bits = nullptr;
    const int dib = GraphImageToDib(image, &info, &bits, 0, 0);
    if (dib < 0) {
      WriteLog("GraphImage を BMP に変換する処理が失敗しました");
      PlatGdiDeleteDC(memory);
      return -1;
    }
    bitmap = CreateDIBGraph(&info, bits, 0, nullptr);
    if (dib == 1) TrackedFree(bits);
    if (!bitmap) {
      WriteLog("ＢＭＰデータからＢＭＰハンドルを作成する処理が失敗しました");
      PlatGdiDeleteDC(memory);
      return -1;
    }
    made = true;
  }
  int result = -1;
  // A failed selection returns null; then nothing is copied and the result stays -1.
  const PlatGdiObj previous = PlatGdiSelectObject(memory, bitmap);
  PlatDC target = 0;
  if (previous && PlatGdiGetSurfaceDC(record->surface, &target) == PLAT_DD_OK) {
    // Copies the clipped rectangle from its corner in the bitmap to (x, y) on the surface. This
    // road reads only the colour bitmap or image; the alpha source plays no part.
    if (PlatGdiBitBlt(target, x, y, rect.right - rect.left, rect.bottom - rect.top, memory, rect.left,
                      rect.top, PLAT_SRCCOPY))
      result = 0;
    PlatGdiReleaseSurfaceDC(record->surface, target);
  }
  // The old object goes back into the context before the context is deleted. Only a bitmap made
  // here is deleted; a caller's bitmap stays with the caller.
  if (previous) PlatGdiSelectObject(memory, previous);
  PlatGdiDeleteDC(memory);
  if (made) PlatGdiDeleteObject(bitmap);
  return result;
}

int WriteThroughLock(const SurfaceData* record, const WriteSource& source, const Rect& rect, int32_t x,
                     int32_t y) {
  // The destination rectangle on the surface: the clipped source rectangle's size, placed at (x,
  // y).
  const PlatRect area{x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  if (PlatDDSurfaceLock(record->surface, &area, &desc, PLAT_DDLOCK_WAIT | PLAT_DDLOCK_WRITEONLY) != PLAT_DD_OK) {
    WriteLog("２Ｄサーフェスのロックに失敗しました");
    return -1;
  }
  // The lock gives the rectangle's corner, which is (0, 0) of what is written.
  ConvertPlainRect(desc.surface, desc.pitch, GetScreenColorFormat(), source.color.pixels, int32_t(source.color.pitch),
                   &source.color.format, 0, 0, &rect);
  // The unlock takes the same rectangle the lock was given.
  PlatDDSurfaceUnlock(record->surface, &area);
  return 0;
}

// The transparent colour's index in a palette image's palette: the first entry equal to
// it in the image's layout, 0 when none is.
uint32_t TransparentPaletteIndex(const MemImgData* d, uint32_t key) {
  const ColorFormat* format = GetMemImgColorFormat(d->kind, 0, 0);
  // The key is packed as 0xRRGGBB and placed in the image kind's layout with full alpha; 0xFF00FF
  // gives red 255, green 0, blue 255.
  const uint32_t value =
      ColorToPixelValue(format, int32_t(key >> 16 & 0xFF), int32_t(key >> 8 & 0xFF), int32_t(key & 0xFF), 255);
  // RGB565 palettes have 2-byte entries; the other kinds have 4-byte ones.
  const int bytes = d->kind == MEMIMG_KIND_RGB565 ? 2 : 4;
  for (uint32_t i = 0; i < 256; i++) {
    const uint32_t entry = ReadPixelValue(static_cast<const uint8_t*>(d->palette) + bytes * i, bytes);
    // 4-byte entries are compared in their low 24 bits only, so whatever the top byte holds does
    // not hide a match. The first match wins.
    if (bytes == 4 ? (entry & 0xFFFFFF) == (value & 0xFFFFFF) : entry == value) return i;
  }
  return 0;
}

int WriteIntoImage(SurfaceData* record, const WriteSource& source, const Rect& rect, int32_t x, int32_t y) {
  // This is the software-image road; a record with no valid image fails.
  if (!IsMemImgValid(&record->image)) return -1;
  // The colour key is turned into alpha in the written pixels only while new graphs take a colour
  // key.
  const int32_t keyToAlpha = g_DrawState.newGraphColorKey ? 1 : 0;
  GraphImageToMemImgRect(&source.color, source.hasAlpha ? &source.alpha : nullptr, &record->image, rect.left,
                         rect.top, rect.right - rect.left, rect.bottom - rect.top, x, y, keyToAlpha);
  MemImgData* d = record->image.data;
  // After the write, a palette image's transparent index is looked up again from the record's
  // colour key.
  if (d->paletteFlag && d->palette) d->transparentColor = TransparentPaletteIndex(d, record->colorKey);
  return 0;
}

// Runs the step on each piece of the graph in order, up to GRAPH_SURFACE_LIMIT. A missing piece or
// a nonzero step stops the loop with -1, and pieces already done stay done. A graph with no pieces
// gives 0.
template <typename F>
int ForEachPiece(GraphRecord* graph, F step) {
  if (!graph) return -1;
  for (int32_t i = 0; i < graph->surfaceCount && i < GRAPH_SURFACE_LIMIT; i++) {
    Surface2DRecord* piece = GetSurface2D(graph->surfaces[i]);
    if (!piece) return -1;
    if (step(graph->surfaces[i], piece) != 0) return -1;
  }
  return 0;
}

}  // namespace

// Makes a piece: a place (x, y) in the graph, a size, and a corner (sourceX, sourceY) in its
// surface record. That record is either new, or the shared piece's record with one more reference.
// Returns the handle, or -1.
int32_t AddSurface2D(int32_t width, int32_t height, int32_t x, int32_t y, int32_t owner,
                     const Surface2DRecord* shared, int32_t sourceX, int32_t sourceY,
                     const SurfaceCreateFlags* flags) {
  if (!GraphicsReady()) {
    WriteLog("ＫＲライブラリが初期化されていません\n");
    return -1;
  }
  // The record keeps 16-bit sizes and places: a larger one would be drawn from a smaller
  // surface than the graph.
  if (!Fits16(width, 1) || !Fits16(height, 1) || !Fits16(x, 0) || !Fits16(y, 0) || !Fits16(sourceX, 0) ||
      !Fits16(sourceY, 0)) {
    WriteLogFmt("２Ｄサーフェスのサイズが不正です %d x %d\n", width, height);
    return -1;
  }
  HandleTable& t = g_Surface2DTable.table;
  // The count is checked beside the next free slot, so a full table fails before any memory is
  // taken.
  if (t.count >= SURFACE2D_SLOTS || HandleTableNextSlot(&t) < 0) {
    WriteLog("２Ｄグラフィックの量が許容量を越えました\n");
    return -1;
  }
  // Zeroed memory leaves deletedFlag null, so no one is told of a deletion until
  // WatchSurface2DDeletion sets it.
  Surface2DRecord* record =
      static_cast<Surface2DRecord*>(TrackedCalloc(sizeof(Surface2DRecord), __FILE__, __LINE__));
  int32_t surfaceData = -1;
  if (record) {
    if (shared) {
      const SurfaceData* sd = LookupSurfaceData(shared->surfaceData);
      // A piece outside the shared surface would be drawn from outside it.
      if (sd && int64_t(sourceX) + width <= sd->width && int64_t(sourceY) + height <= sd->height &&
          AddSurfaceReference(shared->surfaceData) >= 0)
        surfaceData = shared->surfaceData;
    } else {
      // A new record starts with one reference, the current transparent colour as its key, and the
      // graph's creation flags.
      surfaceData = AddSurfaceData(1, width, height, g_DrawState.transparentColor, flags);
    }
  }
  // Failure here covers a failed allocation, a shared piece whose record is gone or too small, a
  // failed reference, and a failed new record. In each case the piece record is freed.
  if (surfaceData < 0) {
    WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
    TrackedFree(record);
    return -1;
  }
  record->x = uint16_t(x);
  record->y = uint16_t(y);
  record->sourceX = uint16_t(sourceX);
  record->sourceY = uint16_t(sourceY);
  record->width = uint16_t(width);
  record->height = uint16_t(height);
  record->owner = owner;
  record->surfaceData = surfaceData;
  // The handle the table gives is the result.
  return HandleTableAdd(&t, record);
}

Surface2DRecord* GetSurface2D(int32_t handle) {
  // Null for a handle the table does not hold; every caller here treats that as a bad handle.
  return static_cast<Surface2DRecord*>(HandleTableGet(&g_Surface2DTable.table, handle));
}

// Registers a flag that DeleteSurface2D later sets to 1. The flag is cleared to 0 now, and a null
// flag stops the watch.
int WatchSurface2DDeletion(int32_t handle, int32_t* flag) {
  Surface2DRecord* record = GetSurface2D(handle);
  if (!record) return -1;
  record->deletedFlag = flag;
  if (flag) *flag = 0;
  return 0;
}

int DeleteSurface2D(int32_t handle) {
  Surface2DRecord* record = GetSurface2D(handle);
  // An unknown handle counts as already deleted, giving 0 rather than -1.
  if (!record) return 0;
  // The surface record is removed only when its last reference goes, so pieces sharing it keep it
  // alive.
  if (ReleaseSurfaceReference(record->surfaceData) == 0) RemoveSurfaceData(record->surfaceData);
  // The watcher (the font cache) learns that its drawing surface is gone.
  if (record->deletedFlag) *record->deletedFlag = 1;
  HandleTableRemove(&g_Surface2DTable.table, handle);
  TrackedFree(record);
  return 0;
}

int DeleteAllSurfaces2D() {
  if (!GraphicsReady()) return -1;
  HandleTable& t = g_Surface2DTable.table;
  // The mark falls as the top records go, so it is read again each time round.
  for (int32_t slot = 0; slot < t.highWater; slot++)
    if (t.slots[slot]) DeleteSurface2D(HandleTableHandleAt(&t, slot));
  return 0;
}

// Does exactly what DeleteAllSurfaces2D does, including its check for started graphics.
int DeleteAllSurfaces2DChecked() { return DeleteAllSurfaces2D(); }

// Frees every piece's surface objects but keeps the records, so RecreateAllSurface2DObjects can
// make them again. A record shared by several pieces is released once per piece; the later passes
// find nothing left to release.
int ReleaseAllSurface2DObjects() {
  const HandleTable& t = g_Surface2DTable.table;
  for (int32_t slot = 0; slot < t.highWater; slot++)
    if (t.slots[slot]) ReleaseSurfaceObjects(static_cast<Surface2DRecord*>(t.slots[slot])->surfaceData);
  return 0;
}

// Makes each piece's objects again and puts its colour key back. CreateSurfaceObjects does nothing
// for a record that still has its objects, so a shared record is made once. A failure is not
// reported: the result is 0.
int RecreateAllSurface2DObjects() {
  const HandleTable& t = g_Surface2DTable.table;
  for (int32_t slot = 0; slot < t.highWater; slot++) {
    if (!t.slots[slot]) continue;
    const int32_t surfaceData = static_cast<Surface2DRecord*>(t.slots[slot])->surfaceData;
    CreateSurfaceObjects(surfaceData);
    ApplySurfaceColorKey(surfaceData);
  }
  return 0;
}

// The graph gets a single piece at (0, 0), of its full size, on a new surface record owned by the
// graph's handle.
int CreateGraphSurface2D(GraphRecord* graph) {
  if (!graph || !GraphicsReady()) return -1;
  const int32_t handle =
      AddSurface2D(graph->width, graph->height, 0, 0, graph->handle, nullptr, 0, 0, &graph->flags);
  if (handle < 0) return -1;
  graph->surfaces[0] = handle;
  graph->surfaceCount = 1;
  return 0;
}

int CreateSharedSurface2D(GraphRecord* graph, int32_t sourceX, int32_t sourceY, int32_t width,
                          int32_t height, GraphRecord* parent) {
  // The new piece lies on the surface record of the parent's first piece; the parent's other
  // pieces are not looked at.
  if (!graph || !parent || parent->surfaceCount < 1) return -1;
  // With the parent's piece at sourceX 32 and a sub-graph offset of 8, the new piece starts at 40.
  // AddSurface2D then checks that it fits inside the shared record.
  const Surface2DRecord* first = GetSurface2D(parent->surfaces[0]);
  if (!first) return -1;
  // The offset is inside the parent, whose own piece may lie at an offset of the surface
  // (a sub-graph of a sub-graph).
  const int32_t handle = AddSurface2D(width, height, 0, 0, graph->handle, first, first->sourceX + sourceX,
                                      first->sourceY + sourceY, &graph->flags);
  if (handle < 0) return -1;
  graph->surfaces[0] = handle;
  graph->surfaceCount = 1;
  return 0;
}

// Writes the source rectangle, placed at (x, y) in graph coordinates, into every piece it
// overlaps; each piece receives only its own part.
int FillGraphSurfacesFromImage(const ColorFormat* sourceFormat, PlatGdiObj colorBitmap,
                               PlatGdiObj alphaBitmap, const Rect* sourceRect, int32_t x,
                               int32_t y, GraphRecord* graph, int32_t sourceKind,
                               const GraphImage* image, const GraphImage* alpha) {
  if (!sourceRect) return -1;
  // The placed rectangle's far edges, computed in 64 bits so a large x plus a width cannot
  // overflow.
  const int64_t right = int64_t(x) + sourceRect->right - sourceRect->left;
  const int64_t bottom = int64_t(y) + sourceRect->bottom - sourceRect->top;
  return ForEachPiece(graph, [&](int32_t handle, Surface2DRecord* piece) {
    const int64_t pieceRight = int64_t(piece->x) + piece->width, pieceBottom = int64_t(piece->y) + piece->height;
    // A piece the rectangle misses is skipped with 0, which lets the loop go on.
    if (right <= piece->x || bottom <= piece->y || x >= pieceRight || y >= pieceBottom) return 0;
    // Trace: a piece at x 256, width 256, with the rectangle 0..400 placed at x 200 (right edge
    // 600). That gives skipX 56, a source range of 56..312 and a destination at the piece's
    // sourceX: 256 pixels, the piece's full width.
    const int32_t skipX = std::max(0, piece->x - x), skipY = std::max(0, piece->y - y);
    Rect rect{sourceRect->left + skipX, sourceRect->top + skipY,
              sourceRect->right - int32_t(std::max<int64_t>(0, right - pieceRight)),
              sourceRect->bottom - int32_t(std::max<int64_t>(0, bottom - pieceBottom))};
    // The destination is in the surface record's coordinates: the piece's corner plus how far
    // inside the piece the rectangle begins.
    const int32_t toX = piece->sourceX + std::max(0, x - piece->x);
    const int32_t toY = piece->sourceY + std::max(0, y - piece->y);
    return WriteImageToSurface2D(sourceFormat, colorBitmap, alphaBitmap, &rect, toX, toY, handle, sourceKind,
                                 image, alpha);
  });
}

// Writes a rectangle of the picture to (x, y) in the piece's surface record, clipped to the
// piece's part of that record. Returns 0 when clipping leaves nothing, and -1 on any failure.
int WriteImageToSurface2D(const ColorFormat* sourceFormat, PlatGdiObj colorBitmap,
                          PlatGdiObj alphaBitmap, const Rect* sourceRect, int32_t x, int32_t y,
                          int32_t handle, int32_t sourceKind, const GraphImage* image,
                          const GraphImage* alpha) {
  if (!GraphicsReady() || !sourceRect) return -1;
  const Surface2DRecord* piece = GetSurface2D(handle);
  if (!piece) return -1;
  SurfaceData* record = LookupSurfaceData(piece->surfaceData);
  if (!record) return -1;
  WriteSource source{};
  if (!GatherSource(sourceFormat, colorBitmap, alphaBitmap, sourceKind, image, alpha, &source)) return -1;
  // Nothing outside the picture is read, nothing outside the piece written.
  const Rect area{piece->sourceX, piece->sourceY, std::min<int32_t>(piece->sourceX + piece->width, record->width),
                  std::min<int32_t>(piece->sourceY + piece->height, record->height)};
  Rect rect = *sourceRect;
  // x and y come back moved along with the rectangle's clipped edges.
  if (!ClipWrite(source, area, &rect, &x, &y)) return 0;

  int result;
  // Three roads are possible. A surface on an 8-bit screen goes through the GDI-like layer, any
  // other surface through a lock, and a record without a surface is a software image.
  if (record->surface && g_ScreenState.depth == 8)
    result = WriteThroughGdi(record, sourceKind, colorBitmap, image, rect, x, y);
  else if (record->surface)
    result = WriteThroughLock(record, source, rect, x, y);
  else
    result = WriteIntoImage(record, source, rect, x, y);
  if (result != 0) return -1;
  // The colour key is applied again after each write; for a software image this call does nothing.
  ApplySurfaceColorKey(piece->surfaceData);
  return 0;
}

// The piece-sized rectangle of the picture at (x, y) goes to the piece's own corner. For a 64 x 32
// piece with x 128 and y 0, the picture's 128..192 by 0..32 is read.
int WriteImageToSurface2DAt(const ColorFormat* sourceFormat, PlatGdiObj colorBitmap,
                            PlatGdiObj alphaBitmap, int32_t x, int32_t y, int32_t handle,
                            int32_t sourceKind, const GraphImage* image, const GraphImage* alpha) {
  const Surface2DRecord* piece = GetSurface2D(handle);
  if (!piece) return -1;
  const Rect rect{x, y, x + piece->width, y + piece->height};
  return WriteImageToSurface2D(sourceFormat, colorBitmap, alphaBitmap, &rect, piece->sourceX, piece->sourceY,
                               handle, sourceKind, image, alpha);
}

// Gives -1 when the graph or a piece is missing, and also when any piece's surface was lost.
// RestoreSurfaceIfLost restores such a surface but returns -1, and an OR with -1 stays -1, so the
// caller knows the pictures must be written again.
int RestoreGraphSurfaces2D(GraphRecord* graph) {
  int result = 0;
  if (ForEachPiece(graph, [&](int32_t, Surface2DRecord* piece) {
        result |= RestoreSurfaceIfLost(piece->surfaceData);
        return 0;
      }) != 0)
    return -1;
  return result;
}

int RestoreAllSurfaces2D() {
  if (!GraphicsReady()) return -1;
  // The screen surfaces are restored first, then every piece's record.
  RestoreLostScreenSurfaces();
  int result = 0;
  const HandleTable& t = g_Surface2DTable.table;
  for (int32_t slot = 0; slot < t.highWater; slot++)
    if (t.slots[slot]) result |= RestoreSurfaceIfLost(static_cast<Surface2DRecord*>(t.slots[slot])->surfaceData);
  return result;
}

int PaintGraphSurfaces2D(GraphRecord* graph, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  if (!GraphicsReady()) return -1;
  // Before any piece is filled, the 3D renderer's scene is ended (while the screen is ready) and
  // its current vertex batch is flushed.
  if (g_ScreenState.screenReady) g_Renderer3D.endSceneCurrent();
  g_Renderer3D.flushCurrentVertexBatch();
  return ForEachPiece(graph, [&](int32_t, Surface2DRecord* piece) {
    // The fill stops at the first piece that cannot be filled.
    return FillSurfaceData(piece->surfaceData, red, green, blue, alpha);
  });
}

// The first argument is not used; the curve is built from the other two, and the result is always
// 0.
int SetBlendGraphCurve(int32_t, int32_t first, int32_t second) {
  BuildBlendGraphCurve(first, second);
  return 0;
}
