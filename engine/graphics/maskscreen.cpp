// The mask screen and its draw bracket, and the removal of the type-0x40000000 records.
#include "engine/graphics/maskscreen.h"

#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/rect.h"
#include "engine/graphics/drawsettings.h"
#include "engine/graphics/maskscreentest.h"
#include "engine/graphics/present.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/pixel/colorformat.h"
#include "engine/pixel/convert.h"
#include "engine/pixel/drawstate.h"
#include "engine/pixel/screen.h"
#include "engine/softimage/imgconvert.h"
#include "engine/state/fatal.h"
#include "engine/state/hooks.h"
#include "engine/state/state.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Only one instance exists (g_Mask). The mask bytes are sized from the screen at their first build
// and keep that size until ReleaseMaskScreen frees them.
struct MaskScreenState {
  uint8_t* mask;         // one byte per screen pixel, null while there is no mask
  int32_t pitch;         // row size: the width rounded up to a multiple of 4
  int32_t width, height;
  int32_t made;          // the mask is wanted
  int32_t use;           // switched on
  // SwitchMaskScreen sets it, and BuildMaskScreen clears it when the mask cannot be allocated.
  // RestoreOutsideMask acts only while it is set.
  int32_t maskedDraw;    // made and switched on
  int32_t reverse;       // 1: drawing allowed where a byte is 0; 0: where it is not
  // Written into pixels as its low bytesPerPixel bytes, which the little-endian assertion below
  // guarantees.
  uint32_t keyColor;     // the work copy's transparent pixel value
  // The work copy: a software image on a software-rendered screen, else a surface; of
  // the screen's size when it was made.
  MEMIMG workImage;
  int32_t workImageMade;
  PlatDDSurface workSurface;
  int32_t workSurfaceInVideoMemory;
  int32_t workWidth, workHeight;
};

MaskScreenState g_Mask = {.mask = nullptr, .pitch = 0, .width = 0, .height = 0, .made = 0, .use = 0,
                          .maskedDraw = 0, .reverse = 0, .keyColor = 0, .workImage = {}, .workImageMade = 0,
                          .workSurface = 0, .workSurfaceInVideoMemory = 0, .workWidth = 0, .workHeight = 0};

// Indexed by the slot number taken from a handle; each record's check value is matched against the
// handle's check bits.
Type40Record g_Type40[TYPE40_SLOTS];

static_assert(std::endian::native == std::endian::little, "the key colour is written as its low bytes");

// Which copy counts depends on the current drawing mode, so a copy made in the other mode is not
// seen.
bool WorkCopyExists() {
  return ScreenDrawnAsImages() ? IsMemImgValid(&g_Mask.workImage) != 0 : g_Mask.workSurface != 0;
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The rectangle both halves of the bracket work on, in the work copy's coordinates:
// clipped to the draw area, placed on the desktop for a front screen that DirectDraw shows,
// and kept on the mask and the work copy (a target larger than the screen, or a window's
// place on the desktop, would reach past both). False when nothing is left.
bool BracketRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GraphImage* image, Rect* out) {
  // Ends the renderer's current scene before either half blits to, locks or copies the target.
  g_Renderer3D.endSceneCurrent();
  Rect r{x1, y1, x2, y2};
  ClipRect(&r, &g_DrawState.drawArea);
  if (Empty(r)) return false;
  // A front screen that DirectDraw shows in a window is offset by the client area: with the client
  // at (100,50), (0,0)-(10,10) becomes (100,50)-(110,60).
  if (g_DrawState.drawTarget == DRAW_SCREEN_FRONT && !ScreenDrawnAsImages()) {
    PlatRect client{};
    GetClientRectBelowToolbar(&client);
    r = {r.left + client.left, r.top + client.top, r.right + client.left, r.bottom + client.top};
  }
  // The smaller of the mask's and the work copy's sizes, since either one may have been made at a
  // different screen size.
  const Rect copy{0, 0, std::min(g_Mask.width, g_Mask.workWidth), std::min(g_Mask.height, g_Mask.workHeight)};
  ClipRect(&r, &copy);
  // A software target is also kept within its own picture.
  if (image) {
    const Rect picture{0, 0, int32_t(image->width), int32_t(image->height)};
    ClipRect(&r, &picture);
  }
  *out = r;
  return !Empty(r);
}

// The work surface locked whole; null when the lock is refused.
uint8_t* LockWorkSurface(uint32_t flags, int32_t* pitch, int32_t* bytesPerPixel) {
  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  // A null rectangle locks the whole surface. The pixel size is bitCount / 8, so 32 bits gives 4
  // bytes and 16 gives 2.
  if (PlatDDSurfaceLock(g_Mask.workSurface, nullptr, &desc, flags) != PLAT_DD_OK) return nullptr;
  *pitch = desc.pitch;
  *bytesPerPixel = int32_t(desc.pixelFormat.bitCount / 8);
  return static_cast<uint8_t*>(desc.surface);
}

// Writes the key colour over every pixel of the rectangle whose mask byte allows drawing.
// Mask bytes are read a group of four at a time only where the whole group lies inside
// the row's run: the bytes before the first whole group and after the last go one by one.
void KeyOutAllowedPixels(uint8_t* pixels, int32_t pitch, int32_t bytesPerPixel, const Rect& r) {
  const MaskScreenState& m = g_Mask;
  const bool reverse = m.reverse != 0;
  const uint32_t key = m.keyColor;
  // Mask and pixels are indexed with the same absolute x and y, because the rectangle is in
  // work-copy coordinates, which the mask shares.
  for (int32_t y = r.top; y < r.bottom; y++) {
    const uint8_t* mask = m.mask + size_t(y) * size_t(m.pitch);
    uint8_t* row = pixels + size_t(y) * size_t(pitch);
    const auto put = [&](int32_t x) { std::memcpy(row + size_t(x) * size_t(bytesPerPixel), &key, size_t(bytesPerPixel)); };
    const auto one = [&](int32_t x) {
      // Drawing is allowed where (byte not 0) differs from reverse: with reverse 0 a non-zero byte
      // allows drawing, with reverse 1 a zero byte does.
      if ((mask[x] != 0) != reverse) put(x);
    };
    int32_t x = r.left;
    // For left 5 and right 15: x 5–7 go one by one, x 8–11 go as one group, and x 12–14 go one by
    // one again.
    for (; x < r.right && (x & 3) != 0; x++) one(x);
    for (; x + 4 <= r.right; x += 4) {
      uint32_t group;
      std::memcpy(&group, mask + x, 4);
      // Four zero bytes allow drawing only under reverse, so either all four pixels are keyed or
      // none are.
      if (group == 0) {
        if (reverse)
          for (int32_t k = 0; k < 4; k++) put(x + k);
        continue;
      }
      for (int32_t k = 0; k < 4; k++) one(x + k);
    }
    for (; x < r.right; x++) one(x);
  }
}

// The current target's software image described as a picture; false without a live one.
bool TargetImageAsPicture(GraphImage* out) {
  // The picture points at the target's own pixels rather than a copy, with the colour format
  // looked up from the image's kind, alpha and palette flags.
  const MEMIMG* t = g_ScreenState.targetImage;
  if (!t || !IsMemImgValid(t)) return false;
  const ColorFormat* format = GetMemImgColorFormat(t->data->kind, t->data->alphaFlag, t->data->paletteFlag);
  if (!format) return false;
  out->format = *format;
  out->width = uint32_t(t->width);
  out->height = uint32_t(t->height);
  out->pitch = uint32_t(t->data->pitch);
  out->pixels = t->pixels;
  return true;
}

}  // namespace

// ---- making and switching --------------------------------------------------------------

int BuildMaskScreen(int32_t made) {
  // With made 0 nothing is built and 0 comes back; the flag itself is not stored here.
  if (!made) return 0;
  MaskScreenState& m = g_Mask;
  int32_t width = 0, height = 0;
  QueryScreenSize(&width, &height);
  // An existing mask is kept as it is. Its pitch rounds the width up, so a width of 638 gives a
  // pitch of 640.
  if (!m.mask) {
    const int32_t pitch = (width + 3) / 4 * 4;
    m.mask = static_cast<uint8_t*>(TrackedCalloc(size_t(pitch) * size_t(height), "", 0));
    if (!m.mask) {
      // Without a mask there is nothing to draw through: drawing goes on unmasked.
      m.maskedDraw = 0;
      return WriteLog("マスク用のメモリの確保に失敗しました\n");
    }
    m.pitch = pitch;
    m.width = width;
    m.height = height;
  }
  // In software-image mode only the work image is made; no surface is created.
  if (ScreenDrawnAsImages()) {
    if (!m.workImageMade) {
      // Failing to make the work image ends the game.
      if (CreateScreenMemImg(&m.workImage, width, height, -1) < 0)
        FatalEngineExit("マスク用 MEMIMG の作成に失敗しました",
                        "The mask screen's image could not be made: the game ends.");
      m.workImageMade = 1;
      m.workWidth = width;
      m.workHeight = height;
    }
    return 0;
  }
  if (!m.workSurface) {
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    desc.flags = PLAT_DDSD_CAPS | PLAT_DDSD_HEIGHT | PLAT_DDSD_WIDTH;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    // In system memory under software rendering; otherwise created with the 3D device capability,
    // since SwitchMaskScreen can make it the render target.
    desc.caps = IsSoftwareRendering() ? PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY
                                      : PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE;
    if (PlatDDrawCreateSurface(g_ScreenState.ddraw, &desc, &m.workSurface) != PLAT_DD_OK)
      FatalEngineExit("マスク用サーフェスの作成に失敗しました",
                      "The mask screen's surface could not be made: the game ends.");
    m.workWidth = width;
    m.workHeight = height;
    // The source colour key is the key colour at creation, so the keyed blit in RestoreOutsideMask
    // skips the keyed pixels.
    const PlatDDColorKey key{m.keyColor, m.keyColor};
    PlatDDSurfaceSetColorKey(m.workSurface, PLAT_DDCKEY_SRCBLT, &key);
    uint32_t caps = 0;
    PlatDDSurfaceGetCaps(m.workSurface, &caps);
    // Recorded so that RestoreOutsideMask can read through the screen's work surface instead of
    // video memory.
    m.workSurfaceInVideoMemory = (caps & PLAT_DDSCAPS_VIDEOMEMORY) ? 1 : 0;
  }
  return 0;
}

// Clears the sizes along with the memory, so the next BuildMaskScreen allocates at the screen size
// of that moment; made and use are left as they are.
int ReleaseMaskScreen() {
  MaskScreenState& m = g_Mask;
  TrackedFree(m.mask);
  m.mask = nullptr;
  m.pitch = m.width = m.height = 0;
  if (m.workImageMade) ReleaseMemImg(&m.workImage);
  m.workImageMade = 0;
  if (m.workSurface) PlatDDSurfaceRelease(m.workSurface);
  m.workSurface = 0;
  m.workSurfaceInVideoMemory = 0;
  m.workWidth = m.workHeight = 0;
  return 0;
}

int SwitchMaskScreen(int32_t flag) {
  MaskScreenState& m = g_Mask;
  // Without mask bytes the switch is refused and nothing changes.
  if (!m.mask) return -1;
  m.use = flag;
  m.maskedDraw = flag && m.made ? 1 : 0;
  const DrawState& d = g_DrawState;
  Rect rect{0, 0, 0, 0};
  // Unmasked drawing to a windowed front screen that DirectDraw shows targets the client area on
  // the desktop; every other case targets the graph's size from (0,0).
  if (!m.maskedDraw && d.drawTarget == DRAW_SCREEN_FRONT && !g_ScreenState.useTemporaryPrimary && IsWindowedMode() &&
      !ScreenDrawnAsImages()) {
    PlatRect client{};
    GetClientRectBelowToolbar(&client);
    rect = {client.left, client.top, client.right, client.bottom};
  } else {
    QueryGraphSize(d.drawTarget, &rect.right, &rect.bottom);
  }
  SetTargetRect(&rect);

  // Without a 3D device only the target rectangle changes.
  if (!g_Renderer3D.currentDevice3D()) return 0;
  // Batched vertices are flushed first, so they reach the old render target rather than the new
  // one.
  g_Renderer3D.flushCurrentVertexBatch();
  g_Renderer3D.setCurrentRenderTarget(m.use ? m.workSurface : GetTargetSurface());
  const Rect& area = d.drawArea;
  // A front-screen target with the mask on gets a viewport built from the draw area; a failure is
  // logged and its result returned.
  if (IsTargetFrontSurface() && m.use) {
    const PlatD3DViewport viewport{uint32_t(area.left), uint32_t(area.top), uint32_t(area.right - area.left),
                                   uint32_t(area.bottom - area.top), 0.0f, 1.0f};
    if (g_Renderer3D.setCurrentViewport(&viewport) != 0) return WriteLog("ビューポートのセットに失敗しました\n");
  } else {
    g_Renderer3D.setViewportFromRect(&area);
  }
  return 0;
}

int RecreateMaskScreen() {
  // Rebuilds whatever ReleaseMaskScreen freed and then applies the switch again when it was on.
  BuildMaskScreen(g_Mask.made);
  if (g_Mask.use) SwitchMaskScreen(1);
  return 0;
}

int EndMaskScreen() {
  g_SystemHooks.waitWhileInactive();
  // Switched off while the mask still exists, since SwitchMaskScreen refuses once the mask is
  // freed.
  if (g_Mask.use) SwitchMaskScreen(0);
  ReleaseMaskScreen();
  g_Mask.made = 0;
  g_Mask.maskedDraw = 0;
  return 0;
}

void ResetMaskScreenFlags() {
  g_Mask.use = 1;
  g_Mask.maskedDraw = 0;
}

int IsMaskScreenEnabled() { return g_Mask.use; }
int IsMaskScreenMade() { return g_Mask.made; }
int IsMaskedDrawOn() { return g_Mask.maskedDraw; }
PlatDDSurface GetMaskSurface() { return g_Mask.workSurface; }
int IsMaskSurfaceInVideoMemory() { return g_Mask.workSurfaceInVideoMemory; }
MEMIMG* GetMaskMemImg() { return &g_Mask.workImage; }

// ---- the bracket -------------------------------------------------------------------------

int BeginMaskedDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GraphImage picture{};
  // A live software target goes as a picture with no surface; otherwise the target's surface goes
  // with no picture.
  if (TargetImageAsPicture(&picture)) return SaveMaskedRect(x1, y1, x2, y2, 0, &picture);
  return SaveMaskedRect(x1, y1, x2, y2, GetTargetSurface(), nullptr);
}

int EndMaskedDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GraphImage picture{};
  if (TargetImageAsPicture(&picture)) return RestoreOutsideMask(x1, y1, x2, y2, 0, &picture);
  return RestoreOutsideMask(x1, y1, x2, y2, GetTargetSurface(), nullptr);
}

int SaveMaskedRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, PlatDDSurface targetSurface,
                   const GraphImage* targetImage) {
  MaskScreenState& m = g_Mask;
  // Every path returns 0. Without mask bytes, a work copy or a non-empty rectangle, nothing is
  // saved.
  if (!m.mask || !WorkCopyExists()) return 0;
  Rect r{};
  if (!BracketRect(x1, y1, x2, y2, targetImage, &r)) return 0;
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  if (ScreenDrawnAsImages()) {
    // Copies the target's rectangle into the work image at the same coordinates.
    if (targetImage) GraphImageToMemImgRect(targetImage, nullptr, &m.workImage, r.left, r.top, width, height, r.left, r.top, 0);
    return 0;
  }
  // An unkeyed copy of the target into the work surface: these are the pixels as they were before
  // drawing.
  if (targetSurface) {
    const PlatRect from{r.left, r.top, r.right, r.bottom};
    PlatDDSurfaceBltFast(m.workSurface, r.left, r.top, targetSurface, &from,
                         PLAT_DDBLTFAST_NOCOLORKEY | PLAT_DDBLTFAST_WAIT);
    return 0;
  }
  if (!targetImage) return 0;
  int32_t pitch = 0, bytes = 0;
  // A surface-mode screen with a software picture as target: the picture is converted into the
  // locked work surface.
  uint8_t* work = LockWorkSurface(PLAT_DDLOCK_WAIT | PLAT_DDLOCK_WRITEONLY, &pitch, &bytes);
  if (!work) return 0;
  ConvertPlainRect(work, pitch, GetScreenColorFormat(), targetImage->pixels, int32_t(targetImage->pitch),
                   &targetImage->format, r.left, r.top, &r);
  PlatDDSurfaceUnlock(m.workSurface, nullptr);
  return 0;
}

int RestoreOutsideMask(int32_t x1, int32_t y1, int32_t x2, int32_t y2, PlatDDSurface targetSurface,
                       const GraphImage* targetImage) {
  MaskScreenState& m = g_Mask;
  // Acts only while masked drawing is on, and every path returns 0.
  if (!m.maskedDraw || !m.mask || !WorkCopyExists()) return 0;
  Rect r{};
  if (!BracketRect(x1, y1, x2, y2, targetImage, &r)) return 0;
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  if (ScreenDrawnAsImages()) {
    const MemImgData* data = m.workImage.data;
    // Pixels where drawing is allowed become the key colour, so the keyed copy back puts the saved
    // pixels only where drawing was not allowed, and the new drawing stays everywhere else.
    KeyOutAllowedPixels(m.workImage.pixels, data->pitch, data->format->bytesPerPixel, r);
    if (targetImage) {
      GraphImage destination = *targetImage;
      CopyScreenMemImgRect(&destination, &m.workImage, r.left, r.top, width, height, r.left, r.top, m.keyColor, 1);
    }
    return 0;
  }
  int32_t pitch = 0, bytes = 0;
  uint8_t* work = LockWorkSurface(PLAT_DDLOCK_WAIT, &pitch, &bytes);
  if (!work) return 0;
  KeyOutAllowedPixels(work, pitch, bytes, r);
  PlatDDSurfaceUnlock(m.workSurface, nullptr);
  const PlatRect from{r.left, r.top, r.right, r.bottom};
  // A source-keyed blit, so the keyed pixels leave the target as it is.
  if (targetSurface) {
    PlatDDSurfaceBltFast(targetSurface, r.left, r.top, m.workSurface, &from,
                         PLAT_DDBLTFAST_SRCCOLORKEY | PLAT_DDBLTFAST_WAIT);
    return 0;
  }
  if (!targetImage) return 0;
  // Reading video memory is slow: the rectangle is read from the screen's work surface
  // in system memory.
  PlatDDSurface source = m.workSurface;
  // A work surface in video memory is first copied to the screen's work surface, and that copy is
  // what gets locked and read.
  if (m.workSurfaceInVideoMemory) {
    source = GetWorkSurface();
    if (!source || CopySurfaceRect(source, m.workSurface, r.left, r.top, &from, -1) != 0) return 0;
  }
  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  if (PlatDDSurfaceLock(source, nullptr, &desc, PLAT_DDLOCK_WAIT | PLAT_DDLOCK_READONLY) != PLAT_DD_OK) return 0;
  // Converts the rectangle from the screen's format into the picture's own format, at the same
  // coordinates.
  ConvertBlitRect(targetImage->pixels, int32_t(targetImage->pitch), &targetImage->format, desc.surface, desc.pitch,
                  GetScreenColorFormat(), nullptr, 0, nullptr, r.left, r.top, &r, 0, 0, m.keyColor, 0, 0, 0, 1, 0);
  PlatDDSurfaceUnlock(source, nullptr);
  return 0;
}

// ---- the type-0x40000000 records -----------------------------------------------------------

int DeleteType40Handle(int32_t handle) {
  // A negative handle or one with another type tag is refused.
  if (handle < 0 || (uint32_t(handle) & HANDLE_TYPE_MASK) != uint32_t(HANDLE_TYPE_TABLE512)) return -1;
  const int32_t slot = HandleSlot(handle);
  if (slot >= TYPE40_SLOTS) return -1;
  Type40Record& r = g_Type40[slot];
  // The check bits must match the record's check value shifted by 16, so a stale handle to a slot
  // that has since been reused is refused.
  if (!r.inUse || (r.check << 16) != (uint32_t(handle) & HANDLE_CHECK_MASK)) return -1;
  TrackedFree(r.buffer);
  // Zeroing the record marks the slot free.
  r = Type40Record{};
  return 0;
}

int DeleteAllType40Handles() {
  for (int32_t slot = 0; slot < TYPE40_SLOTS; slot++)
    if (g_Type40[slot].inUse == 1) DeleteType40Handle(MakeHandle(HANDLE_TYPE_TABLE512, g_Type40[slot].check, slot));
  return 0;
}

// ---- test seam ---------------------------------------------------------------------------------

void SetMaskScreenForTest(int32_t made, int32_t reverse, uint32_t keyColor) {
  // Sets the flags directly, without building anything or switching the mask.
  g_Mask.made = made;
  g_Mask.reverse = reverse;
  g_Mask.keyColor = keyColor;
}

uint8_t* MaskBytesForTest(int32_t* pitch, int32_t* width, int32_t* height) {
  // Out-pointers that are null are skipped.
  if (pitch) *pitch = g_Mask.pitch;
  if (width) *width = g_Mask.width;
  if (height) *height = g_Mask.height;
  return g_Mask.mask;
}

Type40Record* Type40RecordForTest(int32_t slot) {
  // A slot outside the table gives null.
  return slot >= 0 && slot < TYPE40_SLOTS ? &g_Type40[slot] : nullptr;
}
