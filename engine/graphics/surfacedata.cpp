// Surface records: the table, the records' surface objects, colour keys, locks, fills,
// loss and restore.
#include "engine/graphics/surfacedata.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/pixel/drawstate.h"
#include "engine/pixel/screen.h"

#include <cstring>

// Set up before any code runs: the graph manager's start may clear it before any add.
SurfaceDataTable g_SurfaceDataTable = {
    .slots = {},
    .table = {HANDLE_TYPE_SURFACE_DATA, SURFACE_DATA_SLOTS, g_SurfaceDataTable.slots, 0, 0, 0},
};

namespace {

// The width the screen mode asks for (640 unless set); the height is not wanted here.
int32_t ScreenWidth() {
  int32_t width = 0;
  QueryScreenSize(&width, nullptr);
  return width;
}

// A software-image record counts as having objects when its image is valid; any other record when
// it has a surface.
bool HasObjects(const SurfaceData* r) {
  return r->softwareImage ? IsMemImgValid(&r->image) != 0 : r->surface != 0;
}

// The same test, applied to the depth buffer.
bool HasDepthBuffer(const SurfaceData* r) {
  return r->softwareImage ? IsMemImgValid(&r->depthImage) != 0 : r->depthSurface != 0;
}

// A description holding the caps and the record's own width and height; callers that need a pixel
// format add that flag themselves.
PlatDDSurfaceDesc SizedDesc(uint32_t caps, const SurfaceData* r) {
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT;
  d.caps = caps;
  d.width = r->width;
  d.height = r->height;
  return d;
}

// Clears both kinds of depth buffer. A depth surface is detached from the main surface before its
// release, which needs the main surface still in place. The depth flag is kept, so the buffer can
// be made again.
void ReleaseDepthBuffer(SurfaceData* r) {
  ReleaseMemImg(&r->depthImage);
  r->depthImage = MEMIMG{};
  if (r->depthSurface) {
    if (r->surface) PlatDDSurfaceDeleteAttachedSurface(r->surface, r->depthSurface);
    PlatDDSurfaceRelease(r->depthSurface);
    r->depthSurface = 0;
  }
}

int CreateSoftwareImage(SurfaceData* r) {
  const SurfaceCreateFlags& f = r->flags;
  const bool wide = f.bitDepth != 16;
  // The index is IMAGE16, plus 2 for any depth but 16, plus 1 for alpha; a 32-bit image with alpha
  // gets IMAGE16 + 3.
  r->formatIndex = SURFACE_FORMAT_IMAGE16 + (wide ? 2 : 0) + (f.alpha ? 1 : 0);
  int result;
  // A one-channel record becomes an 8-bit grey image with no transparent colour.
  if (f.oneChannel) {
    result = CreateMemImg(&r->image, r->width, r->height, -1, 0, MEMIMG_KIND_GRAY8, 0, 0, 0, nullptr);
  } else {
    const int32_t kind = wide ? MEMIMG_KIND_XRGB8888 : MEMIMG_KIND_RGB565;
    // A palette image keeps 0xFFFF here. Other images get the drawing state's transparent colour
    // (0xRRGGBB) converted to their own pixel layout.
    uint32_t transparent = 0xFFFF;
    if (!f.palette) {
      const uint32_t c = g_DrawState.transparentColor;
      transparent = ColorToPixelValue(GetMemImgColorFormat(kind, f.alpha, 0), int32_t(c >> 16 & 0xFF),
                                      int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF), 255);
    }
    result = CreateMemImg(&r->image, r->width, r->height, -1, transparent, kind, f.palette, f.alpha, 1,
                          nullptr);
  }
  // On failure the image is cleared, so HasObjects sees no objects.
  if (result != 0) {
    r->image = MEMIMG{};
    WriteLog("メモリイメージの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int CreatePlainSurface(SurfaceData* r) {
  r->formatIndex = SURFACE_FORMAT_PLAIN;
  uint32_t memory;
  // System memory is used when the flags ask for it, when the record is wider than the screen, or
  // when the screen is drawn as images. Otherwise the surface goes in video memory, usable as a 3D
  // target.
  if (r->flags.systemMemory || r->width > ScreenWidth() || ScreenDrawnAsImages()) memory = PLAT_DDSCAPS_SYSTEMMEMORY;
  else
    memory = PLAT_DDSCAPS_VIDEOMEMORY | PLAT_DDSCAPS_3DDEVICE;
  PlatDDSurfaceDesc desc = SizedDesc(PLAT_DDSCAPS_OFFSCREENPLAIN | memory, r);
  if (PlatDDrawCreateSurface(g_ScreenState.ddraw, &desc, &r->surface) != PLAT_DD_OK) {
    // Video memory may be spent: system memory serves as well, only slower.
    desc = SizedDesc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, r);
    if (PlatDDrawCreateSurface(g_ScreenState.ddraw, &desc, &r->surface) != PLAT_DD_OK) {
      r->surface = 0;
      WriteLog("標準サーフェスの作成に失敗しました\n");
      return -1;
    }
  }
  uint32_t caps = 0;
  PlatDDSurfaceGetCaps(r->surface, &caps);
  // The flag follows where the surface actually landed, whether or not the fallback was needed.
  r->flags.systemMemory = (caps & PLAT_DDSCAPS_VIDEOMEMORY) ? 0 : 1;
  // A plain surface can always be drawn to.
  r->flags.drawValid = 1;
  return 0;
}

int CreateTextureSurface(SurfaceData* r) {
  const SurfaceCreateFlags& f = r->flags;
  r->formatIndex = ChooseTextureFormatIndex(&f);
  const PixelFormatRecord* format = TextureFormatPixelFormat(r->formatIndex);
  bool made = false;
  // A format with no bit count is treated as unavailable, and fails like a refused creation.
  if (format && format->bitCount) {
    // A texture that is drawn to also carries the 3D device cap. One that is not drawn to, and
    // whose management is not switched off, is left to the texture manager.
    PlatDDSurfaceDesc desc = SizedDesc(PLAT_DDSCAPS_TEXTURE | (f.drawValid ? PLAT_DDSCAPS_3DDEVICE : 0u), r);
    if (!f.drawValid && !f.textureManageOff) desc.caps2 = PLAT_DDSCAPS2_TEXTUREMANAGE;
    desc.flags |= PLAT_DDSD_PIXELFORMAT;
    std::memcpy(&desc.pixelFormat, format, sizeof desc.pixelFormat);
    made = PlatDDrawCreateSurface(g_ScreenState.ddraw, &desc, &r->surface) == PLAT_DD_OK;
  }
  if (!made) {
    r->surface = 0;
    WriteLog("テクスチャサーフェスの作成に失敗しました\n");
    WriteLogFmt("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d", f.drawValid, f.alpha,
                f.alphaTest, f.bitDepth);
    return -1;
  }
  PlatDDBltFx fx{};
  fx.size = sizeof fx;
  // The zeroed effect fills the new texture with pixel value 0, so it starts blank.
  PlatDDSurfaceBlt(r->surface, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL | PLAT_DDBLT_WAIT, &fx);
  return 0;
}

// The format the record's pixels are in.
const ColorFormat* PixelsFormat(const SurfaceData* r) {
  // A software image's format is its own; a texture's is that of its format index; any other
  // surface's is the screen's. The result is null for a software image with no valid image.
  if (r->softwareImage) return IsMemImgValid(&r->image) ? r->image.data->format : nullptr;
  if (r->flags.texture) return TextureFormatColorFormat(r->formatIndex);
  return GetScreenColorFormat();
}

// The nearest entry of a palette image's own palette (the lowest index on a tie).
uint32_t NearestImagePaletteIndex(const MemImgData* d, int32_t red, int32_t green, int32_t blue) {
  // Squared distances are compared with a strict less-than, so on a tie the lowest index stays.
  int64_t best = INT64_MAX;
  uint32_t index = 0;
  for (uint32_t i = 0; i < 256; i++) {
    int32_t r, g, b;
    if (d->kind == MEMIMG_KIND_RGB565) {
      const uint32_t v = ReadPixelValue(static_cast<const uint8_t*>(d->palette) + 2 * i, 2);
      // 5-bit and 6-bit channels are widened to 0..255: 31 gives 255, 16 gives 131, and 63 gives
      // 255.
      r = int32_t(v >> 11 & 0x1F) * 255 / 31;
      g = int32_t(v >> 5 & 0x3F) * 255 / 63;
      b = int32_t(v & 0x1F) * 255 / 31;
    } else {
      const uint32_t v = ReadPixelValue(static_cast<const uint8_t*>(d->palette) + 4 * i, 4);
      r = int32_t(v >> 16 & 0xFF);
      g = int32_t(v >> 8 & 0xFF);
      b = int32_t(v & 0xFF);
    }
    const int64_t dr = r - red, dg = g - green, db = b - blue;
    const int64_t distance = dr * dr + dg * dg + db * db;
    if (distance < best) {
      best = distance;
      index = i;
    }
  }
  return index;
}

int FillSoftwareImage(SurfaceData* r, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  if (!IsMemImgValid(&r->image)) return -1;
  MemImgData* d = r->image.data;
  // A palette image is filled with the nearest palette index; any other image with the colour in
  // its own format, alpha included.
  const uint32_t value = d->paletteFlag ? NearestImagePaletteIndex(d, red, green, blue)
                                        : ColorToPixelValue(d->format, red, green, blue, alpha);
  ClearMemImgRect(&r->image, nullptr, value);
  // The derived premultiplied and run data no longer match the pixels, so they are marked stale.
  d->premultipliedValid = 0;
  d->runMapValid = 0;
  return 0;
}

}  // namespace

// Chooses an index by use. Not drawn to: 0 or 1 plain, 2 or 3 with alpha, 4 or 5 with alpha test,
// the odd one for any depth but 16. Drawn to: 8 when alpha or alpha test equals 1, else 6 or 7. A
// 32-bit texture with alpha that is not drawn to gets 3.
int32_t ChooseTextureFormatIndex(const SurfaceCreateFlags* flags) {
  const int32_t wide = flags->bitDepth != 16 ? 1 : 0;
  if (!flags->drawValid) {
    if (flags->alpha) return 2 + wide;
    if (flags->alphaTest) return 4 + wide;
    return wide;
  }
  if (flags->alpha == 1 || flags->alphaTest == 1) return 8;
  return 6 + wide;
}

int32_t AddSurfaceData(int32_t refCount, int32_t width, int32_t height, uint32_t colorKey,
                       const SurfaceCreateFlags* flags) {
  // The record keeps 16-bit sizes: a larger one would make a smaller surface than asked.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    WriteLogFmt("サーフェスのサイズが不正です %d x %d\n", width, height);
    return -1;
  }
  HandleTable& t = g_SurfaceDataTable.table;
  if (t.count >= SURFACE_DATA_SLOTS || HandleTableNextSlot(&t) < 0) {
    WriteLog("サーフェスのデータ数が許容量を越えました。\n");
    return -1;
  }
  SurfaceData* r = static_cast<SurfaceData*>(TrackedCalloc(sizeof(SurfaceData), __FILE__, __LINE__));
  if (!r) {
    WriteLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  // Without flags, every flag stays zero from the cleared allocation.
  if (flags) r->flags = *flags;
  r->width = uint16_t(width);
  r->height = uint16_t(height);
  r->refCount = refCount;
  r->colorKey = colorKey;

  SurfaceCreateFlags& f = r->flags;
  // The flags are made consistent before the objects are made. A plain record is always drawable,
  // has no alpha test, and goes to system memory for alpha or one channel. A texture never goes to
  // system memory, and drops the alpha test when drawn to or when it has alpha.
  if (!f.texture) {
    if (f.alpha || f.oneChannel) f.systemMemory = 1;
    f.drawValid = 1;
    f.alphaTest = 0;
  } else {
    f.systemMemory = 0;
    if (f.drawValid || f.alpha) f.alphaTest = 0;
  }
  // System memory, or a screen drawn as images, makes the record a software image rather than a
  // surface.
  r->softwareImage = (f.systemMemory || ScreenDrawnAsImages()) ? 1 : 0;

  const int32_t handle = HandleTableAdd(&t, r);
  if (handle < 0) {
    TrackedFree(r);
    WriteLog("サーフェスのデータ数が許容量を越えました。\n");
    return -1;
  }
  // A record whose objects cannot be made is removed at once, so any returned handle has its
  // objects.
  if (CreateSurfaceObjects(handle) != 0) {
    RemoveSurfaceData(handle);
    return -1;
  }
  ApplySurfaceColorKey(handle);
  return handle;
}

// Removes the record whatever its reference count; the watcher flag, if set, becomes 1.
int RemoveSurfaceData(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  ReleaseSurfaceObjects(handle);
  if (r->deletedFlag) *r->deletedFlag = 1;
  HandleTableRemove(&g_SurfaceDataTable.table, handle);
  TrackedFree(r);
  return 0;
}

// Returns the new count, or -1 for a bad handle. ReleaseSurfaceReference works the same way, and
// its 0 tells the caller the last reference is gone.
int AddSurfaceReference(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  return r ? ++r->refCount : -1;
}

int ReleaseSurfaceReference(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  return r ? --r->refCount : -1;
}

int CreateSurfaceObjects(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  // A record that already has its objects is left as it is, with 0.
  if (HasObjects(r)) return 0;
  // A surface needs the DirectDraw object; only a software image can be made without it.
  if (!r->softwareImage && !g_ScreenState.ddraw) return -1;
  int result;
  if (r->softwareImage)
    result = CreateSoftwareImage(r);
  else if (!r->flags.texture)
    result = CreatePlainSurface(r);
  else
    result = CreateTextureSurface(r);
  // A half-made record is cleared before the failure is returned.
  if (result != 0) {
    ReleaseSurfaceObjects(handle);
    return -1;
  }
  // The depth buffer is made again if the record's depth flag asks for it; the result of that call
  // is not checked.
  SetSurfaceDepthBuffer(handle, r->depthFlag);
  return 0;
}

int ReleaseSurfaceObjects(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  // The depth buffer goes first, while the surface it is attached to still exists.
  ReleaseDepthBuffer(r);
  ReleaseMemImg(&r->image);
  r->image = MEMIMG{};
  if (r->surface) PlatDDSurfaceRelease(r->surface);
  r->surface = 0;
  // A lock dies with its memory.
  r->lockCount = 0;
  r->lockPointer = nullptr;
  return 0;
}

int SetSurfaceDepthBuffer(int32_t handle, int32_t flag) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  // Nothing to do when the buffer's presence already matches the flag.
  if ((flag != 0) == HasDepthBuffer(r)) return 0;
  // Only a drawable record can gain or lose a depth buffer.
  if (!r->flags.drawValid) return -1;
  if (!flag) {
    ReleaseDepthBuffer(r);
    r->depthFlag = 0;
    return 0;
  }
  bool made = false;
  if (r->softwareImage) {
    made = CreateDepthMemImg(&r->depthImage, r->width, r->height) == 0;
    if (!made) r->depthImage = MEMIMG{};
  } else if (r->surface) {
    // Makes a 16-bit depth surface in video memory and attaches it to the record's surface; if the
    // attach fails, the depth surface is released again.
    PlatDDSurfaceDesc desc = SizedDesc(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, r);
    desc.flags |= PLAT_DDSD_PIXELFORMAT;
    std::memcpy(&desc.pixelFormat, DepthBufferPixelFormat(16), sizeof desc.pixelFormat);
    PlatDDSurface depth = 0;
    if (PlatDDrawCreateSurface(g_ScreenState.ddraw, &desc, &depth) == PLAT_DD_OK) {
      if (PlatDDSurfaceAddAttachedSurface(r->surface, depth) == PLAT_DD_OK) {
        r->depthSurface = depth;
        made = true;
      } else {
        PlatDDSurfaceRelease(depth);
      }
    }
  }
  // On failure the depth flag keeps its old value.
  if (!made) {
    WriteLog("Ｚバッファの作成に失敗しました");
    return -1;
  }
  r->depthFlag = 1;
  return 0;
}

int ApplySurfaceColorKey(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  // Software images have no surface and need no key here.
  if (!r->surface) return 0;
  const int32_t red = int32_t(r->colorKey >> 16 & 0xFF), green = int32_t(r->colorKey >> 8 & 0xFF),
                blue = int32_t(r->colorKey & 0xFF);
  PlatDDColorKey key{};
  if (!r->flags.texture) {
    // An 8-bit plain record keys on pixel value 0; other plain records key on the colour packed in
    // the screen's format.
    const uint32_t value = r->flags.bitDepth == 8 ? 0 : PackScreenColorCore(red, green, blue);
    key = {value, value};
    if (PlatDDSurfaceSetColorKey(r->surface, PLAT_DDCKEY_SRCBLT, &key) != PLAT_DD_OK) {
      WriteLog("標準サーフェスのカラーキーの設定に失敗しました\n");
      return -1;
    }
    return 0;
  }
  const ColorFormat* format = TextureFormatColorFormat(r->formatIndex);
  if (format) {
    // The key is the colour at full alpha, with the format's alpha bits and unused bits all set.
    const uint32_t value =
        ColorToPixelValue(format, red, green, blue, 255) | format->alphaMask | format->noChannelMask;
    key = {value, value};
  }
  if (!format || PlatDDSurfaceSetColorKey(r->surface, PLAT_DDCKEY_SRCBLT, &key) != PLAT_DD_OK) {
    WriteLog("テクスチャサーフェスのカラーキーの設定に失敗しました\n");
    return -1;
  }
  return 0;
}

// Returns 0 when there is no surface or it was not lost. Returns -1 when the surface was lost and
// has been restored, since its pixels are gone. A lost depth buffer is restored without changing
// the result.
int RestoreSurfaceIfLost(int32_t handle) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  if (!r->surface) return 0;
  if (r->depthSurface && PlatDDSurfaceIsLost(r->depthSurface) == PLAT_DDERR_SURFACELOST)
    PlatDDSurfaceRestore(r->depthSurface);
  if (PlatDDSurfaceIsLost(r->surface) != PLAT_DDERR_SURFACELOST) return 0;
  PlatDDSurfaceRestore(r->surface);
  return -1;
}

// Locks a rectangle (null for the whole record) and gives its pitch, a pointer to its top-left
// pixel, and its format. The first lock returns 0. A nested lock must ask for the same rectangle,
// and returns -2 with the same pointer. Each lock needs a matching UnlockSurfaceData.
int LockSurfaceData(int32_t handle, int32_t* pitch, uint8_t** pixels, int32_t writeOnly,
                    const Rect* rect, const ColorFormat** format) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  const Rect whole{0, 0, r->width, r->height};
  const Rect want = rect ? *rect : whole;
  if (r->lockCount > 0) {
    // The first lock's pointer is the corner of its own rectangle: for another one the
    // caller would write at the wrong place.
    if (std::memcmp(&want, &r->lockRect, sizeof want) != 0) {
      WriteLog("グラフィックのロックに失敗しました");
      return -1;
    }
    r->lockCount++;
    if (pitch) *pitch = r->lockPitch;
    if (pixels) *pixels = r->lockPointer;
    if (format) *format = PixelsFormat(r);
    return -2;
  }
  // The rectangle must lie inside the record and hold at least one pixel.
  if (want.left < 0 || want.top < 0 || want.right > whole.right || want.bottom > whole.bottom ||
      want.left >= want.right || want.top >= want.bottom) {
    WriteLog("グラフィックのロックに失敗しました");
    return -1;
  }
  if (r->surface) {
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    const PlatRect area{want.left, want.top, want.right, want.bottom};
    const uint32_t flags = PLAT_DDLOCK_WAIT | (writeOnly == 1 ? PLAT_DDLOCK_WRITEONLY : 0u);
    // A null rectangle locks the whole surface.
    if (PlatDDSurfaceLock(r->surface, rect ? &area : nullptr, &desc, flags) != PLAT_DD_OK) {
      WriteLog("グラフィックのロックに失敗しました");
      return -1;
    }
    r->lockPitch = desc.pitch;
    r->lockPointer = static_cast<uint8_t*>(desc.surface);
  } else if (IsMemImgValid(&r->image)) {
    const MemImgData* d = r->image.data;
    r->lockPitch = d->pitch;
    // The pointer is moved to the rectangle's corner. With pitch 1280, 2 bytes a pixel and a
    // corner at (10, 4), it is 4 * 1280 + 20 = 5140 bytes in.
    r->lockPointer = r->image.pixels + int64_t(d->pitch) * want.top + int64_t(d->format->bytesPerPixel) * want.left;
  } else {
    return -1;
  }
  r->lockRect = want;
  r->lockCount = 1;
  if (pitch) *pitch = r->lockPitch;
  if (pixels) *pixels = r->lockPointer;
  if (format) *format = PixelsFormat(r);
  return 0;
}

int UnlockSurfaceData(int32_t handle, const Rect* rect) {
  SurfaceData* r = LookupSurfaceData(handle);
  // Unlocking a record that is not locked is an error.
  if (!r || r->lockCount <= 0) return -1;
  // Only the last unlock releases the lock, and the rectangle given then is passed to the
  // surface's unlock.
  if (--r->lockCount > 0) return 0;
  r->lockPointer = nullptr;
  if (r->surface) {
    const PlatRect area = rect ? PlatRect{rect->left, rect->top, rect->right, rect->bottom} : PlatRect{};
    PlatDDSurfaceUnlock(r->surface, rect ? &area : nullptr);
  }
  return 0;
}

int FillSurfaceData(int32_t handle, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  SurfaceData* r = LookupSurfaceData(handle);
  if (!r) return -1;
  // A graph in system memory is a software image: it is filled like any surface.
  if (r->softwareImage) return FillSoftwareImage(r, red, green, blue, alpha);
  // A surface fill needs the DirectDraw object.
  if (!g_ScreenState.ddraw || !r->surface) return -1;
  PlatDDBltFx fx{};
  fx.size = sizeof fx;
  if (r->flags.texture) {
    const ColorFormat* format = TextureFormatColorFormat(r->formatIndex);
    if (!format) return -1;
    // A texture takes the colour with its alpha, in its own format. A plain surface takes the
    // screen-packed colour, and its alpha is not used.
    fx.fillColor = ColorToPixelValue(format, red, green, blue, alpha);
  } else {
    fx.fillColor = PackScreenColorCore(red, green, blue);
  }
  return PlatDDSurfaceBlt(r->surface, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL | PLAT_DDBLT_WAIT, &fx) == PLAT_DD_OK
             ? 0
             : -1;
}
