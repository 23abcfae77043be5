// The GDI-like layer over the display: device contexts of windows, memory and surfaces,
// bitmaps, device caps and display settings, with the recording fake's switches.
#include "platform/gdi/gdi.h"

#include "platform/gdi/fake/gdifake.h"
#include "platform/gdi/gdistate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace gdicore {

Gdi& G() {
  static Gdi* g = [] {
    Gdi* made = new Gdi;
    made->fake.family = "gdi";
    return made;
  }();
  return *g;
}

DC* FindDC(Gdi& g, PlatDC handle) {
  auto it = g.dcs.find(handle);
  return it == g.dcs.end() ? nullptr : &it->second;
}

Bitmap* FindBitmap(Gdi& g, PlatGdiObj handle) {
  auto it = g.bitmaps.find(handle);
  return it == g.bitmaps.end() ? nullptr : &it->second;
}

Font* FindFont(Gdi& g, PlatGdiObj handle) {
  auto it = g.fonts.find(handle);
  return it == g.fonts.end() ? nullptr : &it->second;
}

// Bitmaps beyond this are refused rather than left to fail the allocator: a header from a
// file may ask for 32767 x 32767 at 32 bits.
constexpr size_t kMostBitmapBytes = size_t(512) << 20;

// Refuses before a handle is taken, so a refused bitmap leaves no handle or entry behind; callers
// pass the 0 on as their own failure. For example, 32767 x 32767 at 32 bits is a stride of 131068
// bytes times 32767 rows, about 4.29 GB, well past the 512 MiB cap. The memory is shared so that a
// Picture's hold can keep the pixels alive after the bitmap's entry is erased.
PlatGdiObj MakeBitmap(Gdi& g, Dib dib, bool section) {
  const size_t bytes = size_t(dib.stride) * size_t(dib.height);
  if (bytes > kMostBitmapBytes) return 0;
  Bitmap b;
  b.memory = std::make_shared<PlatPixelMemory>();
  b.memory->bytes.assign(bytes, 0);
  b.dib = std::move(dib);
  b.section = section;
  const PlatGdiObj handle = NewHandle(g, KIND_BITMAP);
  g.bitmaps[handle] = std::move(b);
  return handle;
}

// Pictures address rows top first. A bottom-up DIB keeps its top row last in memory, so base
// starts at the last stored row and the pitch is negative. For example, height 3 and stride 8 give
// base at byte 16, then rows at 8 and 0.
Picture PictureOfBitmap(const Bitmap& b) {
  Picture p;
  p.format = b.dib.format;
  // Palettised compatible bitmaps follow the display's palette.
  if (!b.section && p.format.bits == 8) p.format.colors = DisplayPalette();
  p.width = b.dib.width;
  p.height = b.dib.height;
  p.bandBottom = p.height;
  p.hold = b.memory;
  uint8_t* bytes = b.memory->bytes.data();
  if (b.dib.topDown) {
    p.base = bytes;
    p.pitch = b.dib.stride;
  } else {
    p.base = bytes + ptrdiff_t(b.dib.height - 1) * b.dib.stride;
    p.pitch = -ptrdiff_t(b.dib.stride);
  }
  return p;
}

// Only a surface's device context can go dead, when its surface is lost; window and memory device
// contexts always count as alive.
bool Alive(const DC& dc) {
  if (dc.kind != KIND_SURFACE) return true;
  return PlatDDSurfaceIsLost(dc.surface) == PLAT_DD_OK;
}

// The target of a live device context; false when it has none to draw on.
bool TargetOf(Gdi& g, const DC& dc, Target* t, bool settle) {
  switch (dc.kind) {
    case KIND_WINDOW: {
      PlatDisplayStoreInfo info;
      PlatDisplayGetStoreInfo(&info);
      t->picture.format = FormatOfMode(info.mode);
      t->picture.width = info.mode.width;
      t->picture.height = info.mode.height;
      t->picture.bandBottom = info.mode.height;
      t->picture.hold = settle ? PlatDisplayStoreMemory() : PlatDisplayStoreMemoryAsIs();
      t->picture.base = t->picture.hold->bytes.data();
      t->picture.pitch = info.pitch;
      PlatRect store{0, 0, info.mode.width, info.mode.height};
      PlatRect area = store;
      if (dc.window) {
        PlatRect client;
        PlatPoint origin{0, 0};
        if (!PlatGetClientRect(dc.window, &client) || !PlatClientToScreen(dc.window, &origin)) return false;
        t->originX = origin.x;
        t->originY = origin.y;
        area = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        t->shows = dc.window;
      }
      t->clip = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, store.right),
                 std::min(area.bottom, store.bottom)};
      t->screen = true;
      return true;
    }
    case KIND_MEMORY: {
      const Bitmap* b = FindBitmap(g, dc.bitmap);
      if (!b) return false;
      t->picture = PictureOfBitmap(*b);
      t->clip = {0, 0, b->dib.width, b->dib.height};
      return true;
    }
    case KIND_SURFACE: {
      if (!Alive(dc)) return false;
      const PlatDDPixelFormat& pf = dc.desc.pixelFormat;
      Picture& p = t->picture;
      p.format.bits = int(pf.bitCount);
      p.format.masks[0] = pf.rMask;
      p.format.masks[1] = pf.gMask;
      p.format.masks[2] = pf.bMask;
      if (pf.bitCount == 8) p.format.colors = DisplayPalette();
      p.width = int32_t(dc.desc.width);
      p.height = int32_t(dc.desc.height);
      p.bandBottom = p.height;
      p.base = static_cast<uint8_t*>(dc.desc.surface);
      p.pitch = dc.desc.pitch;
      t->clip = {0, 0, p.width, p.height};
      return true;
    }
    default: return false;
  }
}

// After a draw on the store: the windows shown take it up.
void Drawn(const Target& t) {
  // Memory and surface targets are not in the display's store, so a draw on them needs no display
  // work.
  if (!t.screen) return;
  if (t.shows) PlatDisplayShowWindow(t.shows, 1);
  PlatDisplayChanged();
}

}  // namespace gdicore

using namespace gdicore;

namespace {

// Scans every device context, so a font in use by any of them, of any kind, is found.
bool FontSelected(Gdi& g, PlatGdiObj handle) {
  for (auto& [h, dc] : g.dcs)
    if (dc.font == handle) return true;
  return false;
}

// Compatible bitmaps are always top-down; StrideOf gives the padded row bytes for the format's bit
// count.
Dib TopDown(int32_t width, int32_t height, Format format) {
  Dib d;
  d.width = width;
  d.height = height;
  d.topDown = true;
  d.stride = StrideOf(width, format.bits);
  d.format = std::move(format);
  return d;
}

}  // namespace

// ---- device contexts --------------------------------------------------------------------------

PlatDC PlatGdiGetDC(PlatWnd window) {
  ENTER("GetDC", 0);
  // Window 0 is the screen's device context, so only a nonzero window has to exist. Each call
  // makes a fresh handle, even for the same window.
  if (window && !PlatIsWindow(window)) return 0;
  const PlatDC handle = NewHandle(g, KIND_WINDOW);
  DC dc{KIND_WINDOW};
  dc.window = window;
  g.dcs[handle] = dc;
  return handle;
}

int PlatGdiReleaseDC(PlatWnd window, PlatDC handle) {
  ENTER("ReleaseDC", 0);
  DC* dc = FindDC(g, handle);
  // The handle must be a window device context of this very window; memory and surface device
  // contexts are refused here.
  if (!dc || dc->kind != KIND_WINDOW || dc->window != window) return 0;
  g.dcs.erase(handle);
  return 1;
}

PlatDC PlatGdiCreateCompatibleDC(PlatDC other) {
  ENTER("CreateCompatibleDC", 0);
  Format format;
  // The format is copied from other's current target, so a dc whose surface is lost refuses. So
  // does a memory dc whose bitmap is gone.
  if (other) {
    DC* dc = FindDC(g, other);
    Target t;
    if (!dc || !TargetOf(g, *dc, &t)) return 0;
    format = t.picture.format;
  } else {
    PlatDisplayMode mode;
    PlatDisplayGetMode(&mode);
    format = FormatOfMode(mode);
  }
  const PlatDC handle = NewHandle(g, KIND_MEMORY);
  DC dc{KIND_MEMORY};
  // The own bitmap is both owned by and selected into the new device context. DeleteObject
  // therefore refuses it, and SelectObject refuses it for any other device context.
  dc.own = MakeBitmap(g, TopDown(1, 1, format), false);
  dc.bitmap = dc.own;
  g.bitmaps[dc.own].ownedBy = handle;
  g.bitmaps[dc.own].selectedIn = handle;
  g.dcs[handle] = dc;
  return handle;
}

int PlatGdiDeleteDC(PlatDC handle) {
  ENTER("DeleteDC", 0);
  DC* dc = FindDC(g, handle);
  if (!dc || dc->kind != KIND_MEMORY) return 0;
  // The selected bitmap is only let go, so it can be deleted or selected elsewhere. The own bitmap
  // is erased even when it is the one selected.
  if (Bitmap* b = FindBitmap(g, dc->bitmap)) b->selectedIn = 0;
  g.bitmaps.erase(dc->own);
  g.dcs.erase(handle);
  return 1;
}

int32_t PlatGdiGetSurfaceDC(PlatDDSurface surface, PlatDC* out) {
  ENTER("GetSurfaceDC", PLAT_DDERR_SURFACELOST);
  if (!out) return PLAT_DDERR_INVALIDPARAMS;
  *out = 0;
  DC dc{KIND_SURFACE};
  dc.surface = surface;
  dc.desc.size = sizeof dc.desc;
  if (int32_t e = PlatDDSurfaceGetDC(surface, &dc.desc)) return e;
  const PlatDDPixelFormat& pf = dc.desc.pixelFormat;
  // Only RGB surfaces of 8, 16 or 32 bits can be drawn: 24 bits, depth buffers and FOURCC surfaces
  // are refused.
  const bool drawable = (pf.flags & PLAT_DDPF_RGB) && !(pf.flags & (PLAT_DDPF_ZBUFFER | PLAT_DDPF_FOURCC)) &&
                        (pf.bitCount == 8 || pf.bitCount == 16 || pf.bitCount == 32);
  if (!drawable || !dc.desc.surface) {
    // The surface was locked by PlatDDSurfaceGetDC; releasing it here keeps a refused call from
    // leaving it locked.
    PlatDDSurfaceReleaseDC(surface);
    return PLAT_DDERR_INVALIDPIXELFORMAT;
  }
  *out = NewHandle(g, KIND_SURFACE);
  g.dcs[*out] = dc;
  return PLAT_DD_OK;
}

int32_t PlatGdiReleaseSurfaceDC(PlatDDSurface surface, PlatDC handle) {
  ENTER("ReleaseSurfaceDC", PLAT_DDERR_INVALIDPARAMS);
  DC* dc = FindDC(g, handle);
  if (!dc || dc->kind != KIND_SURFACE || dc->surface != surface) return PLAT_DDERR_INVALIDPARAMS;
  // The handle goes before the surface is released, so it is gone whatever the surface answers.
  g.dcs.erase(handle);
  return PlatDDSurfaceReleaseDC(surface);
}

// ---- objects -------------------------------------------------------------------------------

PlatGdiObj PlatGdiCreateCompatibleBitmap(PlatDC handle, int32_t width, int32_t height) {
  ENTER("CreateCompatibleBitmap", 0);
  DC* dc = FindDC(g, handle);
  Target t;
  // The device context is checked before the size, so a dc with nothing to draw on refuses even a
  // valid size.
  if (!dc || !TargetOf(g, *dc, &t)) return 0;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  return MakeBitmap(g, TopDown(width, height, t.picture.format), false);
}

PlatGdiObj PlatGdiCreateDIBSection(PlatDC handle, const PlatBitmapInfo* info, uint32_t usage, void** bits) {
  ENTER("CreateDIBSection", 0);
  if (bits) *bits = nullptr;
  // The device context only has to exist; the section's format comes from info alone.
  if (handle && !FindDC(g, handle)) return 0;
  Dib dib;
  if (!ParseDib(info, usage, &dib)) return 0;
  const PlatGdiObj made = MakeBitmap(g, std::move(dib), true);
  // Null on any failure, since *bits was cleared above.
  if (made && bits) *bits = g.bitmaps[made].memory->bytes.data();
  return made;
}

PlatGdiObj PlatGdiSelectObject(PlatDC handle, PlatGdiObj object) {
  ENTER("SelectObject", 0);
  DC* dc = FindDC(g, handle);
  // A font goes into any kind of device context. When dc is bad, the call falls through to the
  // bitmap path below and answers 0.
  if (dc && (object == PLAT_STOCK_FONT || FindFont(g, object))) {
    const PlatGdiObj previous = dc->font;
    dc->font = object;
    return previous;
  }
  Bitmap* b = FindBitmap(g, object);
  if (!dc || !b || dc->kind != KIND_MEMORY) return 0;
  // Selecting a bitmap into the device context it is already in passes here: the old entry is
  // cleared, then set again, and the bitmap itself comes back. A dc's own 1 x 1 may be reselected
  // into that dc only.
  if (b->selectedIn && b->selectedIn != handle) return 0;
  if (b->ownedBy && b->ownedBy != handle) return 0;
  const PlatGdiObj previous = dc->bitmap;
  if (Bitmap* old = FindBitmap(g, previous)) old->selectedIn = 0;
  b->selectedIn = handle;
  dc->bitmap = object;
  return previous;
}

int PlatGdiDeleteObject(PlatGdiObj object) {
  ENTER("DeleteObject", 0);
  // The stock font is in neither map, so it ends in the refusal below.
  if (Font* f = FindFont(g, object)) {
    // A selected font stays: its device context would read a closed face.
    if (FontSelected(g, object)) return 0;
    // Each font is closed by the back end it was made with, not the one selected now.
    f->backend->close(f->face);
    g.fonts.erase(object);
    return 1;
  }
  Bitmap* b = FindBitmap(g, object);
  // A selected bitmap stays: its device context would draw into freed memory.
  if (!b || b->selectedIn || b->ownedBy) return 0;
  g.bitmaps.erase(object);
  return 1;
}

int PlatGdiGetObject(PlatGdiObj object, int bytes, void* out) {
  ENTER("GetObject", 0);
  Bitmap* b = FindBitmap(g, object);
  if (!b) return 0;
  // Only bitmaps have a record; a font's handle answers 0.
  if (!out) return int(sizeof(PlatBitmap));
  if (bytes <= 0) return 0;
  PlatBitmap bm{};
  bm.width = b->dib.width;
  bm.height = b->dib.height;
  bm.widthBytes = b->dib.stride;
  bm.planes = 1;
  bm.bitsPixel = uint16_t(b->dib.format.bits);
  bm.bits = b->section ? b->memory->bytes.data() : nullptr;
  // A short buffer gets the front of the record: 8 bytes, for example, hold type and width.
  const int n = std::min(bytes, int(sizeof bm));
  std::memcpy(out, &bm, size_t(n));
  return n;
}

// ---- device caps -------------------------------------------------------------------------------

int PlatGdiGetDeviceCaps(PlatDC handle, int index) {
  ENTER("GetDeviceCaps", 0);
  DC* dc = FindDC(g, handle);
  if (!dc) return 0;
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  switch (index) {
    case PLAT_BITSPIXEL:
      // A surface's own depth; windows and memory share the display's format.
      if (dc->kind == KIND_SURFACE) return int(dc->desc.pixelFormat.bitCount);
      return mode.depth;
    case PLAT_PLANES: return 1;
    case PLAT_HORZRES: return mode.width;
    case PLAT_VERTRES: return mode.height;
    case PLAT_VREFRESH:
      // An override of 0 is answered as is, just as a driver that reports no rate would answer.
      if (g.reportedRefresh >= 0) return g.reportedRefresh;
      return mode.refreshRate > 0 ? mode.refreshRate : 60;
    default: return 0;
  }
}

// ---- display settings ------------------------------------------------------------------------

int32_t PlatChangeDisplaySettings(const PlatDevMode* devMode, uint32_t flags) {
  ENTER("ChangeDisplaySettings", PLAT_DISP_CHANGE_FAILED);
  // Any flag but PLAT_CDS_FULLSCREEN is refused.
  if (flags & ~PLAT_CDS_FULLSCREEN) return PLAT_DISP_CHANGE_FAILED;
  if (!devMode) {
    PlatDisplayRestoreMode();
    return PLAT_DISP_CHANGE_SUCCESSFUL;
  }
  if (devMode->size != sizeof(PlatDevMode)) return PLAT_DISP_CHANGE_FAILED;
  PlatDisplayMode now;
  PlatDisplayGetMode(&now);
  const uint32_t f = devMode->fields;
  // Fields left unset keep the current mode's width, height and depth; an unset rate is passed as
  // 0.
  const uint32_t width = f & PLAT_DM_PELSWIDTH ? devMode->pelsWidth : uint32_t(now.width);
  const uint32_t height = f & PLAT_DM_PELSHEIGHT ? devMode->pelsHeight : uint32_t(now.height);
  const uint32_t depth = f & PLAT_DM_BITSPERPEL ? devMode->bitsPerPel : uint32_t(now.depth);
  const uint32_t rate = f & PLAT_DM_DISPLAYFREQUENCY ? devMode->displayFrequency : 0;
  // The bounds are checked while the values are unsigned, so the int32_t casts below cannot turn
  // negative.
  if (width > 65536 || height > 65536 || depth > 32 || rate > 1000) return PLAT_DISP_CHANGE_BADMODE;
  PlatDisplayMode mode = PlatDisplayModeOf(int32_t(width), int32_t(height), int32_t(depth), int32_t(rate));
  // When the display's list refuses the 16-bit mode as made, it is tried again with 5:5:5 red and
  // green masks before being refused.
  if (!PlatDisplayAcceptsMode(mode) && depth == 16) {
    // A display of 5:5:5 pixels offers its 16 bits that way.
    mode.redMask = 0x7C00;
    mode.greenMask = 0x03E0;
  }
  if (!PlatDisplayAcceptsMode(mode)) return PLAT_DISP_CHANGE_BADMODE;
  PlatWnd owner = PlatDisplayExclusiveOwner();
  if (!owner) owner = PlatGetForegroundWindow();
  if (PlatDisplaySetMode(owner, mode) != 0) return PLAT_DISP_CHANGE_FAILED;
  return PLAT_DISP_CHANGE_SUCCESSFUL;
}

// ---- the fake's switches ------------------------------------------------------------------------

void PlatGdiFakeReset() {
  Gdi& g = G();
  Lock lock(g.mu);
  // Surfaces still held by device contexts are released first, so no surface stays locked after
  // the reset.
  for (auto& [handle, dc] : g.dcs)
    if (dc.kind == KIND_SURFACE) PlatDDSurfaceReleaseDC(dc.surface);
  g.dcs.clear();
  g.bitmaps.clear();
  // Fonts are closed through their own back ends before the map is cleared.
  for (auto& [handle, f] : g.fonts) f.backend->close(f.face);
  g.fonts.clear();
  g_GeneralCopies = false;
  g.fake.Reset();
  // 0 and -1 are the values meaning the real clip box and the display's own rate.
  g.clipKind = 0;
  g.reportedRefresh = -1;
}

void PlatGdiFakeGeneralCopies(int on) {
  Gdi& g = G();
  Lock lock(g.mu);
  g_GeneralCopies = on != 0;
}

void PlatGdiFakeSetClipBox(int kind, const PlatRect* box) {
  Gdi& g = G();
  Lock lock(g.mu);
  g.clipKind = kind;
  g.clipBox = box ? *box : PlatRect{0, 0, 0, 0};
}

void PlatGdiFakeSetReportedRefresh(int32_t hz) {
  Gdi& g = G();
  Lock lock(g.mu);
  g.reportedRefresh = hz;
}

namespace {

// Every switch is reached through the layer's one recursive mutex and fake state.
FakeSwitches<std::recursive_mutex> Switches() { return {G().mu, G().fake}; }

}  // namespace

void PlatGdiFakeFailNext(const char* operation, int count) { Switches().FailNext(operation, count, 1); }
void PlatGdiFakeFailNth(const char* operation, int n) { Switches().FailNth(operation, n, 1); }
void PlatGdiFakeLogCalls(int on) { Switches().LogCalls(on); }
std::vector<std::string> PlatGdiFakeCalls() { return Switches().Calls(); }

int PlatGdiFakeLiveDCs() {
  Gdi& g = G();
  Lock lock(g.mu);
  return int(g.dcs.size());
}

int PlatGdiFakeLiveObjects() {
  Gdi& g = G();
  Lock lock(g.mu);
  int n = 0;
  // Bitmaps owned by memory device contexts are not counted, so creating and then deleting a
  // compatible dc leaves the count unchanged. The stock font is in no map and is never counted.
  for (auto& [handle, b] : g.bitmaps) n += b.ownedBy ? 0 : 1;
  return n + int(g.fonts.size());
}
