// The DirectDraw-style object: cooperative level, display modes, the vertical blank; the
// recording fake's switches and the Direct3D-style device's access to surface memory.
#include "platform/ddraw/ddraw.h"

#include "platform/ddraw/ddrawstate.h"
#include "platform/ddraw/fake/ddrawfake.h"
#include "platform/ddraw/surfacememory.h"

#include <cstdio>
#include <string>

namespace ddcore {

// Builds the shared state on the first call only (a function-local static), with the fake's family
// set to "ddraw"; it is never freed, so references to it stay valid for the life of the process.
DD& G() {
  static DD* g = [] {
    DD* made = new DD;
    made->fake.family = "ddraw";
    return made;
  }();
  return *g;
}

// A view handle is first replaced by the object it was queried from, so a view finds its base's
// state; null when the handle names neither a view nor a live object.
Object* FindObject(DD& g, PlatDDraw handle) {
  auto view = g.views.find(handle);
  if (view != g.views.end()) handle = view->second.base;
  auto it = g.objects.find(handle);
  return it == g.objects.end() ? nullptr : &it->second;
}

// The handle after mapping a view to its base, whether or not that base still exists; the handle
// itself when it is not a view.
PlatDDraw ObjectHandle(DD& g, PlatDDraw handle) {
  auto view = g.views.find(handle);
  return view != g.views.end() ? view->second.base : handle;
}

// The surface a handle or a view of it names.
PlatDDSurface Resolve(DD& g, PlatDDSurface handle) {
  auto view = g.surfaceViews.find(handle);
  return view != g.surfaceViews.end() ? view->second.base : handle;
}

// Views are resolved first, so a surface and any view of it find the same entry.
Surface* FindSurface(DD& g, PlatDDSurface handle) {
  auto it = g.surfaces.find(Resolve(g, handle));
  return it == g.surfaces.end() ? nullptr : &it->second;
}

// An 8-bit mode is described with all masks zero; every other depth carries the mode's own red,
// green and blue masks.
PlatDDPixelFormat FormatOfMode(const PlatDisplayMode& m) {
  if (m.depth == 8) return PlatDDRgbFormat(8, 0, 0, 0);
  return PlatDDRgbFormat(uint32_t(m.depth), m.redMask, m.greenMask, m.blueMask);
}

// A 16-bit Z format whose depth bits are carried in rMask as 0xFFFF, with every other field zero
// apart from size.
PlatDDPixelFormat DepthFormat16() {
  PlatDDPixelFormat f{};
  f.size = sizeof f;
  f.flags = PLAT_DDPF_ZBUFFER;
  f.bitCount = 16;
  f.rMask = 0xFFFF;
  return f;
}

// The size field is not compared, so two descriptions that differ only there count as the same
// format.
bool SameFormat(const PlatDDPixelFormat& a, const PlatDDPixelFormat& b) {
  return a.flags == b.flags && a.fourCC == b.fourCC && a.bitCount == b.bitCount && a.rMask == b.rMask &&
         a.gMask == b.gMask && a.bMask == b.bMask && a.aMask == b.aMask;
}

// Lost when the owning object is gone or the fake marked it lost; a surface with a front is also
// lost when that front is. The front is checked at depth 1, which stops the recursion after one
// step even if the front has a front of its own.
bool Lost(DD& g, const Surface& s, int depth) {
  if (!g.objects.count(s.owner) || s.lostByTest) return true;
  if (s.front && depth == 0) {
    const Surface* front = FindSurface(g, s.front);
    if (front && Lost(g, *front, 1)) return true;
  }
  // Video-memory and primary surfaces follow the display's loss count, but texture-managed ones
  // never do. Once PlatDDrawFakeLoseAll counts a loss, the count no longer matches the losses a
  // surface recorded, so it reads as lost.
  const bool displayBound = (s.caps & (PLAT_DDSCAPS_VIDEOMEMORY | PLAT_DDSCAPS_PRIMARYSURFACE)) != 0 &&
                            !(s.caps2 & PLAT_DDSCAPS2_TEXTUREMANAGE);
  return displayBound && s.losses != PlatDisplayLossCount();
}

// A live surface that may be used now: SURFACELOST for a lost one.
int32_t Usable(DD& g, PlatDDSurface handle, Surface** out) {
  Surface* s = FindSurface(g, handle);
  // An unknown handle is INVALIDOBJECT before any loss is checked; *out is written only on
  // success.
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (Lost(g, *s)) return PLAT_DDERR_SURFACELOST;
  *out = s;
  return PLAT_DD_OK;
}

// Only a primary surface whose memory is the display's own store counts, so only such surfaces
// make Changed tell the display.
bool IsStore(const Surface& s) {
  return (s.caps & PLAT_DDSCAPS_PRIMARYSURFACE) && PlatDisplayIsStoreMemory(s.memory.get());
}

void Changed(const Surface& s) {
  if (IsStore(s)) PlatDisplayChanged();
}

}  // namespace ddcore

using namespace ddcore;

// ---- the object -------------------------------------------------------------------------------

int32_t PlatDDrawCreate(PlatDDraw* object) {
  // After ENTER, g names the shared state; a null out pointer is refused before any handle is
  // allocated.
  ENTER("Create");
  if (!object) return PLAT_DDERR_INVALIDPARAMS;
  const PlatDDraw handle = NewHandle(g, KIND_OBJECT);
  g.objects[handle] = Object{};
  *object = handle;
  return PLAT_DD_OK;
}

// A view's release can be failed separately as "Release" plus its generation, for example
// "Release4", and it drops only that view. Releasing an object also drops every view of it. If the
// object held the exclusive level, it gives up display ownership and restores the mode.
int32_t PlatDDrawRelease(PlatDDraw object) {
  DD& g = G();
  Lock lock(g.mu);
  const auto view = g.views.find(object);
  if (view != g.views.end()) {
    const std::string name = "Release" + std::to_string(view->second.generation);
    if (int32_t injected = Enter(g, name.c_str())) return injected;
    g.views.erase(view);
    return PLAT_DD_OK;
  }
  if (int32_t injected = Enter(g, "Release")) return injected;
  auto it = g.objects.find(object);
  if (it == g.objects.end()) return PLAT_DDERR_INVALIDOBJECT;
  const bool exclusive = (it->second.level & PLAT_DDSCL_EXCLUSIVE) != 0;
  g.objects.erase(it);
  // erase returns the following element, so the loop stays valid while it removes entries.
  for (auto v = g.views.begin(); v != g.views.end();) v = v->second.base == object ? g.views.erase(v) : std::next(v);
  if (exclusive) {
    PlatDisplaySetExclusiveOwner(0);
    PlatDisplayRestoreMode();
  }
  return PLAT_DD_OK;
}

// Only two flag sets are accepted: normal, or fullscreen with exclusive. While another object is
// exclusive, a new exclusive request is refused, and so is a normal request on that object's
// window (two null windows count as equal).
int32_t PlatDDrawSetCooperativeLevel(PlatDDraw object, PlatWnd window, uint32_t flags) {
  ENTER("SetCooperativeLevel");
  Object* o = FindObject(g, object);
  if (!o) return PLAT_DDERR_INVALIDOBJECT;
  const uint32_t exclusive = PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE;
  if (flags != PLAT_DDSCL_NORMAL && flags != exclusive) return PLAT_DDERR_INVALIDPARAMS;
  if (window && !PlatIsWindow(window)) return PLAT_DDERR_INVALIDPARAMS;
  // Compared as the base handle, so a caller acting through a view never counts its own object
  // among the others.
  const PlatDDraw self = ObjectHandle(g, object);
  for (auto& [handle, other] : g.objects) {
    if (handle == self || !(other.level & PLAT_DDSCL_EXCLUSIVE)) continue;
    if (flags == exclusive) return PLAT_DDERR_EXCLUSIVEMODEALREADYSET;
    if (other.window == window) return PLAT_DDERR_HWNDSUBCLASSED;
  }
  if (flags == exclusive) {
    if (!window) return PLAT_DDERR_INVALIDPARAMS;
    // An object that is already exclusive cannot move to another window without first going back
    // to normal.
    if ((o->level & PLAT_DDSCL_EXCLUSIVE) && o->window != window) return PLAT_DDERR_HWNDALREADYSET;
    PlatDisplaySetExclusiveOwner(window);
  } else if (o->level & PLAT_DDSCL_EXCLUSIVE) {
    // Dropping from exclusive to normal gives up display ownership but leaves the mode as it is.
    PlatDisplaySetExclusiveOwner(0);
  }
  o->level = flags;
  o->window = window;
  // The window is shown whenever one is given, at either level.
  if (window) PlatDisplayShowWindow(window, 1);
  return PLAT_DD_OK;
}

int32_t PlatDDrawSetDisplayMode(PlatDDraw object, uint32_t width, uint32_t height, uint32_t bitCount,
                                uint32_t refreshRate) {
  ENTER("SetDisplayMode");
  Object* o = FindObject(g, object);
  if (!o) return PLAT_DDERR_INVALIDOBJECT;
  // bitCount is not range-checked here; the accepted width, height and rate fit int32_t unchanged.
  if (width > 65536 || height > 65536 || refreshRate > 1000) return PLAT_DDERR_INVALIDPARAMS;
  PlatDisplayMode mode = PlatDisplayModeOf(int32_t(width), int32_t(height), int32_t(bitCount), int32_t(refreshRate));
  // The 5:5:5 masks are not checked again with PlatDisplayAcceptsMode; PlatDisplaySetMode's result
  // alone decides, and any nonzero result becomes UNSUPPORTEDMODE.
  if (!PlatDisplayAcceptsMode(mode) && bitCount == 16) {
    // A display of 5:5:5 pixels offers its 16 bits that way.
    mode.redMask = 0x7C00;
    mode.greenMask = 0x03E0;
  }
  if (PlatDisplaySetMode(o->window, mode) != 0) return PLAT_DDERR_UNSUPPORTEDMODE;
  return PLAT_DD_OK;
}

int32_t PlatDDrawRestoreDisplayMode(PlatDDraw object) {
  ENTER("RestoreDisplayMode");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  PlatDisplayRestoreMode();
  return PLAT_DD_OK;
}

int32_t PlatDDrawGetDisplayMode(PlatDDraw object, PlatDDSurfaceDesc* desc) {
  ENTER("GetDisplayMode");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  if (!desc) return PLAT_DDERR_INVALIDPARAMS;
  PlatDisplayMode m;
  PlatDisplayGetMode(&m);
  *desc = PlatDDSurfaceDesc{};
  desc->size = sizeof *desc;
  desc->flags = PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PITCH | PLAT_DDSD_PIXELFORMAT | PLAT_DDSD_REFRESHRATE;
  desc->width = uint32_t(m.width);
  desc->height = uint32_t(m.height);
  // Row bytes rounded up to a multiple of 4. For example, 801 pixels at 24 bits take 2403 bytes,
  // giving a pitch of 2404; at 8 bits they give 804.
  desc->pitch = (m.width * (m.depth / 8) + 3) & ~3;
  desc->refreshRate = uint32_t(m.refreshRate);
  desc->pixelFormat = FormatOfMode(m);
  return PLAT_DD_OK;
}

int32_t PlatDDrawGetDeviceIdentifier(PlatDDraw object, PlatDDDeviceIdentifier* id) {
  ENTER("GetDeviceIdentifier");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  if (!id) return PLAT_DDERR_INVALIDPARAMS;
  *id = PlatDDDeviceIdentifier{};
  // "%s" copies the name without reading it as a format; snprintf cuts it to the field and always
  // ends it with a terminator.
  std::snprintf(id->driver, sizeof id->driver, "%s", PlatDisplayDriverName());
  std::snprintf(id->description, sizeof id->description, "%s", PlatDisplayDriverDescription());
  return PLAT_DD_OK;
}

// The description is ignored. Free memory is clamped at zero when use exceeds the budget, which
// can happen after the fake lowers it: a budget of 1000 with 1500 used reports 0 free.
int32_t PlatDDrawGetAvailableVidMem(PlatDDraw object, const PlatDDSurfaceDesc*, uint32_t* total, uint32_t* free) {
  ENTER("GetAvailableVidMem");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  if (total) *total = g.budget;
  if (free) *free = g.budget - std::min(g.used, g.budget);
  return PLAT_DD_OK;
}

int32_t PlatDDrawGetCaps(PlatDDraw object, PlatDDCaps* driver, PlatDDCaps* hel) {
  ENTER("GetCaps");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  // Either table may be null, but not both; the HEL table is left zeroed apart from its size.
  if (!driver && !hel) return PLAT_DDERR_INVALIDPARAMS;
  if (driver) {
    *driver = PlatDDCaps{};
    driver->size = sizeof *driver;
    driver->videoMemoryTotal = g.budget;
    driver->videoMemoryFree = g.budget - std::min(g.used, g.budget);
    driver->surfaceCaps = PLAT_DDSCAPS_PRIMARYSURFACE | PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_FLIP |
                          PLAT_DDSCAPS_TEXTURE | PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_3DDEVICE |
                          PLAT_DDSCAPS_VIDEOMEMORY | PLAT_DDSCAPS_SYSTEMMEMORY | (g.overlay ? uint32_t(PLAT_DDSCAPS_OVERLAY) : 0u);
    driver->maxVisibleOverlays = g.overlay ? 1 : 0;
    // Limits no overlay of ours meets, unless the fake offers one.
    driver->minOverlayStretch = g.overlay ? 100 : 1000;
    driver->maxOverlayStretch = g.overlay ? 20000 : 2000;
    // Alignment caps are offered only with an overlay, while the alignment values are always
    // copied as the fake set them.
    driver->caps = g.overlay ? g.alignCaps : 0;
    driver->alignBoundarySrc = g.alignBoundarySrc;
    driver->alignSizeSrc = g.alignSizeSrc;
    driver->alignBoundaryDest = g.alignBoundaryDest;
    driver->alignSizeDest = g.alignSizeDest;
  }
  if (hel) {
    *hel = PlatDDCaps{};
    hel->size = sizeof *hel;
  }
  return PLAT_DD_OK;
}

namespace {

// Only a base object is accepted, so querying through a view gives INVALIDOBJECT. Each call makes
// a new view handle that lasts until it is released or its object is.
int32_t QueryGeneration(DD& g, PlatDDraw object, int generation, PlatDDraw* view) {
  if (!g.objects.count(object)) return PLAT_DDERR_INVALIDOBJECT;
  if (!view) return PLAT_DDERR_INVALIDPARAMS;
  *view = NewHandle(g, KIND_VIEW);
  g.views[*view] = View{object, generation};
  return PLAT_DD_OK;
}

}  // namespace

int32_t PlatDDrawQueryFirstGeneration(PlatDDraw object, PlatDDraw* view) {
  ENTER("QueryFirstGeneration");
  return QueryGeneration(g, object, 1, view);
}

int32_t PlatDDrawQueryFourthGeneration(PlatDDraw object, PlatDDraw* view) {
  ENTER("QueryFourthGeneration");
  return QueryGeneration(g, object, 4, view);
}

int32_t PlatDDrawFlipToGDISurface(PlatDDraw object) {
  ENTER("FlipToGDISurface");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  // No surfaces move; the display is only told that it changed.
  PlatDisplayChanged();
  return PLAT_DD_OK;
}

int32_t PlatDDrawWaitForVerticalBlank(PlatDDraw object, uint32_t flags) {
  ENTER("WaitForVerticalBlank");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  // Only BLOCKBEGIN is accepted.
  if (flags != PLAT_DDWAITVB_BLOCKBEGIN) return PLAT_DDERR_INVALIDPARAMS;
  PlatDisplayWaitForBlank();
  return PLAT_DD_OK;
}

int32_t PlatDDrawGetVerticalBlankStatus(PlatDDraw object, int* inBlank) {
  ENTER("GetVerticalBlankStatus");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  if (!inBlank) return PLAT_DDERR_INVALIDPARAMS;
  *inBlank = PlatDisplayInBlank();
  // A held raster (0 or 1) overrides what the display reports.
  if (g.heldRaster >= 0) *inBlank = g.heldRaster;
  return PLAT_DD_OK;
}

int32_t PlatDDrawGetScanLine(PlatDDraw object, uint32_t* line) {
  ENTER("GetScanLine");
  if (!FindObject(g, object)) return PLAT_DDERR_INVALIDOBJECT;
  if (!line) return PLAT_DDERR_INVALIDPARAMS;
  int32_t at = 0;
  int blank = PlatDisplayScanLine(&at);
  // While held, the line is 0 outside the blank and visibleLines inside it. For example, with 480
  // visible lines and the blank held, the line is 480 and the result is VERTICALBLANKINPROGRESS.
  if (g.heldRaster >= 0) {
    PlatDisplayRaster raster;
    PlatDisplayGetRaster(&raster);
    blank = g.heldRaster;
    at = blank ? raster.visibleLines : 0;
  }
  *line = uint32_t(at);
  // The line is written even when the blank error is returned.
  return blank ? PLAT_DDERR_VERTICALBLANKINPROGRESS : PLAT_DD_OK;
}

// ---- the fake's switches ------------------------------------------------------------------------

namespace {

// Pairs the shared mutex with the fake's record, so the switch calls below act on G()'s state.
FakeSwitches<std::recursive_mutex> Switches() { return {G().mu, G().fake}; }

}  // namespace

void PlatDDrawFakeReset() {
  DD& g = G();
  Lock lock(g.mu);
  bool exclusive = false;
  // Exclusive use is noted before the objects are cleared, because afterwards there would be no
  // way to tell whether the display's owner and mode must be restored.
  for (auto& [h, o] : g.objects) exclusive = exclusive || (o.level & PLAT_DDSCL_EXCLUSIVE);
  g.objects.clear();
  g.views.clear();
  g.surfaceViews.clear();
  g.overlayCalls.clear();
  // All five alignment values return to zero, and overlays are switched off further down.
  g.alignCaps = g.alignBoundarySrc = g.alignSizeSrc = g.alignBoundaryDest = g.alignSizeDest = 0;
  g.surfaces.clear();
  g.clippers.clear();
  g.palettes.clear();
  g.budget = kDefaultBudget;
  g.used = 0;
  g.forceSystem = false;
  g.fake.Reset();
  g.overlay = false;
  g.heldRaster = -1;
  g_GeneralCopies = false;
  g_SettleFills = false;
  if (exclusive) {
    PlatDisplaySetExclusiveOwner(0);
    PlatDisplayRestoreMode();
  }
}

void PlatDDrawFakeGeneralCopies(int on) {
  DD& g = G();
  Lock lock(g.mu);
  g_GeneralCopies = on != 0;
}

void PlatDDrawFakeSettleFills(int on) {
  DD& g = G();
  Lock lock(g.mu);
  g_SettleFills = on != 0;
}

void PlatDDrawFakeFailNext(const char* operation, int count, int32_t error) {
  Switches().FailNext(operation, count, error);
}
void PlatDDrawFakeFailNth(const char* operation, int n, int32_t error) { Switches().FailNth(operation, n, error); }
void PlatDDrawFakeLogCalls(int on) { Switches().LogCalls(on); }
std::vector<std::string> PlatDDrawFakeCalls() { return Switches().Calls(); }
void PlatDDrawFakeClearCalls() { Switches().ClearCalls(); }

void PlatDDrawFakeSetVideoMemory(uint32_t bytes) {
  DD& g = G();
  Lock lock(g.mu);
  g.budget = bytes;
}

void PlatDDrawFakeForceSystemMemory(int on) {
  DD& g = G();
  Lock lock(g.mu);
  g.forceSystem = on != 0;
}

void PlatDDrawFakeLoseSurface(PlatDDSurface surface) {
  DD& g = G();
  Lock lock(g.mu);
  // Resolved first so that it can be compared with the front handles the attached surfaces store.
  // An unknown handle does nothing.
  surface = Resolve(g, surface);
  Surface* s = FindSurface(g, surface);
  if (!s) return;
  s->lostByTest = true;
  for (PlatDDSurface a : s->attached)
    if (Surface* each = FindSurface(g, a); each && each->front == surface) each->lostByTest = true;
}

// Only the display's loss count moves; Lost then finds every display-bound surface that is not
// texture-managed to be lost.
void PlatDDrawFakeLoseAll() { PlatDisplayCountLoss(); }

void PlatDDrawFakeHoldRaster(int blank) {
  DD& g = G();
  Lock lock(g.mu);
  // A negative value releases the hold (-1); any other value is held as 0 or 1, so 5 holds the
  // blank.
  g.heldRaster = blank < 0 ? -1 : blank != 0;
}

void PlatDDrawFakeSetOverlayFormat(const PlatDDPixelFormat* format) {
  DD& g = G();
  Lock lock(g.mu);
  // A null format turns overlays off and keeps the last stored format.
  g.overlay = format != nullptr;
  if (format) g.overlayFormat = *format;
}

void PlatDDrawFakeSetOverlayAlignment(uint32_t caps, uint32_t boundarySrc, uint32_t sizeSrc, uint32_t boundaryDest,
                                      uint32_t sizeDest) {
  DD& g = G();
  Lock lock(g.mu);
  g.alignCaps = caps;
  g.alignBoundarySrc = boundarySrc;
  g.alignSizeSrc = sizeSrc;
  g.alignBoundaryDest = boundaryDest;
  g.alignSizeDest = sizeDest;
}

std::vector<PlatDDFakeOverlayCall> PlatDDrawFakeOverlayCalls() {
  DD& g = G();
  Lock lock(g.mu);
  std::vector<PlatDDFakeOverlayCall> out;
  for (const OverlayCall& c : g.overlayCalls) out.push_back({c.surface, c.dest, c.source, c.destination, c.flags});
  return out;
}

void PlatDDrawFakeClearOverlayCalls() {
  DD& g = G();
  Lock lock(g.mu);
  g.overlayCalls.clear();
}

// ---- the Direct3D-style device's access ------------------------------------------------------

namespace {

int32_t GetMemory(PlatDDSurface surface, PlatDDSurfaceMemory* memory, bool target) {
  DD& g = G();
  Lock lock(g.mu);
  Surface* s = nullptr;
  if (int32_t e = Usable(g, surface, &s)) return e;
  // A surface that is locked or has a DC open cannot be handed to the device.
  if (s->locked || s->dc) return PLAT_DDERR_SURFACEBUSY;
  // The device may draw into what it is given; a target's colour fill it settles itself.
  // (A Z buffer's fill is never a colour fill: fills of the one kind and the other are
  // refused on surfaces of the other.)
  if (!target || s->fillPending) SettleFill(*s);
  // Only a target gets the pending record, so the device can settle or extend that fill itself;
  // other callers get null.
  memory->pending = target ? &s->pending : nullptr;
  // The display's pending work on its store is settled before the device reads or writes those
  // bytes.
  if (IsStore(*s)) PlatDisplaySettle();
  Touch(g, *s);
  memory->bits = s->memory->bytes.data();
  memory->width = s->width;
  memory->height = s->height;
  memory->pitch = s->pitch;
  memory->format = s->format;
  memory->caps = s->caps;
  memory->keyed = s->keyed;
  memory->key = s->key;
  memory->depth = 0;
  // The first attached surface with Z caps is reported as the depth buffer; 0 when there is none.
  for (PlatDDSurface a : s->attached) {
    const Surface* z = FindSurface(g, a);
    if (z && (z->caps & PLAT_DDSCAPS_ZBUFFER)) {
      memory->depth = a;
      break;
    }
  }
  return PLAT_DD_OK;
}

}  // namespace

// Plain access: any pending fill is settled and no pending record is passed.
int32_t PlatDDSurfaceGetMemory(PlatDDSurface surface, PlatDDSurfaceMemory* memory) {
  return GetMemory(surface, memory, false);
}

// Target access: the pending record is passed to the device, and a pending fill is settled only
// when fillPending is set.
int32_t PlatDDSurfaceGetTargetMemory(PlatDDSurface surface, PlatDDSurfaceMemory* memory) {
  return GetMemory(surface, memory, true);
}

bool PlatDDrawIsObject(PlatDDraw object) {
  DD& g = G();
  Lock lock(g.mu);
  return FindObject(g, object) != nullptr;
}

// Called after the device has drawn into the surface. An unknown handle is ignored, and a lost
// surface is not checked for.
void PlatDDSurfaceDrawn(PlatDDSurface surface) {
  DD& g = G();
  Lock lock(g.mu);
  if (Surface* s = FindSurface(g, surface)) {
    Touch(g, *s);
    Changed(*s);
  }
}

uint64_t PlatDDSurfaceContentVersion(PlatDDSurface surface) {
  DD& g = G();
  Lock lock(g.mu);
  Surface* s = nullptr;
  // 0 for any surface that is unusable, locked or held by a DC.
  if (Usable(g, surface, &s) != PLAT_DD_OK || s->locked || s->dc) return 0;
  // The display writes the store, and a flip swaps a chain's memory with it.
  if (s->caps & (PLAT_DDSCAPS_PRIMARYSURFACE | PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_BACKBUFFER | PLAT_DDSCAPS_FRONTBUFFER))
    return 0;
  return s->version;
}

// Exported wrappers over the internal format helpers, so the device sees the same definitions.
PlatDDPixelFormat PlatDDDepthFormat16() { return DepthFormat16(); }
bool PlatDDSameFormat(const PlatDDPixelFormat& a, const PlatDDPixelFormat& b) { return SameFormat(a, b); }
