// DirectDraw-style surfaces in host memory over the display: creation and release, views,
// locks and device contexts, colour keys, flip chains and attachments, loss and restore.
#include "platform/ddraw/ddraw.h"

#include "platform/ddraw/ddrawstate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace ddcore;

namespace {

// Fills the memory with PLAT_DD_POISON repeated every four bytes, low byte first: byte i takes
// bits 8*(i&3) of the value, so byte 5 gets the second byte. Restore writes it so that a restored
// surface's old pixels cannot be mistaken for content.
void Poison(PlatPixelMemory& memory) {
  for (size_t i = 0; i < memory.bytes.size(); i++) memory.bytes[i] = uint8_t(PLAT_DD_POISON >> (8 * (i & 3)));
}

// Erases one surface record and then drops the references its attachments held.
void FreeSurface(DD& g, PlatDDSurface handle) {
  auto it = g.surfaces.find(handle);
  if (it == g.surfaces.end()) return;
  // The attachment list is moved out before the erase. It is released only after the record is
  // gone, so recursive releases never reach a half-freed record.
  std::vector<PlatDDSurface> attached = std::move(it->second.attached);
  // Clamped so that the budget count cannot wrap below zero.
  g.used -= std::min(g.used, it->second.videoBytes);
  // Any object whose primary this was loses it, so CreatePrimary may make another.
  for (auto& [h, o] : g.objects)
    if (o.primary == handle) o.primary = 0;
  g.surfaces.erase(it);
  for (PlatDDSurface a : attached) ReleaseSurfaceLocked(g, a);
}

}  // namespace

// A view handle is erased here, and its one reference is dropped from the surface it names. A
// plain handle drops its own reference. The surface is freed once its count reaches zero.
void ddcore::ReleaseSurfaceLocked(DD& g, PlatDDSurface handle) {
  auto view = g.surfaceViews.find(handle);
  if (view != g.surfaceViews.end()) {
    handle = view->second.base;
    g.surfaceViews.erase(view);
  }
  Surface* s = FindSurface(g, handle);
  if (s && --s->refs <= 0) FreeSurface(g, handle);
}

namespace {

// Builds the description that GetDesc, Lock, GetDC and the enumeration hand out, always with caps,
// size, pitch and format.
PlatDDSurfaceDesc DescOf(const Surface& s) {
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PITCH | PLAT_DDSD_PIXELFORMAT;
  d.width = uint32_t(s.width);
  d.height = uint32_t(s.height);
  d.pitch = s.pitch;
  d.pixelFormat = s.format;
  d.caps = s.caps;
  d.caps2 = s.caps2;
  // A flip surface that has any attachment reports one back buffer, the only count CreatePrimary
  // accepts.
  if (!s.attached.empty() && (s.caps & PLAT_DDSCAPS_FLIP)) {
    d.flags |= PLAT_DDSD_BACKBUFFERCOUNT;
    d.backBufferCount = 1;
  }
  return d;
}

// Places a new surface's memory: video memory when asked (or, unasked, while it fits),
// else system memory.
int32_t Place(DD& g, Surface& s, bool primaryChain) {
  // A size past 32 bits is clamped, so the budget test below still rejects it. The buffer itself
  // uses the full size_t product.
  const uint32_t size = uint32_t(std::min<size_t>(size_t(s.pitch) * size_t(s.height), 0xFFFFFFFFu));
  const bool managed = (s.caps2 & PLAT_DDSCAPS2_TEXTUREMANAGE) != 0;
  const bool askedVideo = (s.caps & PLAT_DDSCAPS_VIDEOMEMORY) != 0;
  const bool askedSystem = (s.caps & PLAT_DDSCAPS_SYSTEMMEMORY) != 0;
  s.caps &= ~(PLAT_DDSCAPS_VIDEOMEMORY | PLAT_DDSCAPS_SYSTEMMEMORY);
  // A managed texture, a request for system memory or the forceSystem switch all keep the surface
  // out of video memory.
  bool video = !managed && !askedSystem && !g.forceSystem;
  // The check is written as size > budget - used, with used > budget tested first, so the
  // subtraction never wraps. For example, with a budget of 256 MiB and 250 MiB used, a 640x480
  // 16-bit surface (pitch 1280, 614400 bytes) still fits.
  if (video && (g.used > g.budget || size > g.budget - g.used)) {
    // An explicit video request or a primary chain's back buffer fails here. Other surfaces fall
    // back to system memory.
    if (askedVideo || primaryChain) return PLAT_DDERR_OUTOFVIDEOMEMORY;
    video = false;
  }
  if (video) {
    s.caps |= PLAT_DDSCAPS_VIDEOMEMORY;
    s.videoBytes = size;
    g.used += size;
  } else if (!managed) {
    s.caps |= PLAT_DDSCAPS_SYSTEMMEMORY;
  }
  s.memory = std::make_shared<PlatPixelMemory>();
  // New memory always starts zeroed.
  s.memory->bytes.assign(size_t(s.pitch) * size_t(s.height), 0);
  return PLAT_DD_OK;
}

// Takes its byte count from bitCount/8 and rounds the pitch up to four bytes. Width 3 at 24 bits
// gives 9 bytes and a pitch of 12; width 5 at 16 bits gives 10 bytes and a pitch of 12.
void Size(Surface& s, int32_t width, int32_t height, const PlatDDPixelFormat& format) {
  s.width = width;
  s.height = height;
  s.format = format;
  s.bytes = int32_t(format.bitCount / 8);
  s.pitch = (width * s.bytes + 3) & ~3;
}

// The format's size field must equal the structure's size. FOURCC formats are accepted at 16 bits
// or with no bit count.
bool UsableFormat(const PlatDDPixelFormat& f, uint32_t caps) {
  if (f.size != sizeof(PlatDDPixelFormat)) return false;
  if (f.flags & PLAT_DDPF_FOURCC) return f.bitCount == 16 || f.bitCount == 0;
  // 24-bit RGB only in system memory, where movie frames are written by the processor.
  if (f.bitCount == 24) return (f.flags & PLAT_DDPF_RGB) && (caps & PLAT_DDSCAPS_SYSTEMMEMORY);
  return f.bitCount == 8 || f.bitCount == 16 || f.bitCount == 32;
}

int32_t CreatePrimary(DD& g, PlatDDraw owner, Object& o, const PlatDDSurfaceDesc& d, PlatDDSurface* out) {
  // An o.primary whose record has already been freed does not block a new primary.
  if (o.primary && g.surfaces.count(o.primary)) return PLAT_DDERR_PRIMARYSURFACEALREADYEXISTS;
  const bool chain = (d.caps & PLAT_DDSCAPS_FLIP) != 0;
  // A flip chain must be complex, must ask for exactly one back buffer and needs the exclusive
  // level.
  if (chain) {
    if (!(d.caps & PLAT_DDSCAPS_COMPLEX) || !(d.flags & PLAT_DDSD_BACKBUFFERCOUNT) || d.backBufferCount != 1)
      return PLAT_DDERR_INVALIDPARAMS;
    if (!(o.level & PLAT_DDSCL_EXCLUSIVE)) return PLAT_DDERR_NOEXCLUSIVEMODE;
  }
  PlatDisplayStoreInfo info;
  PlatDisplayGetStoreInfo(&info);
  Surface front;
  front.owner = owner;
  // The front is always shown as video memory, since its pixels are the display's store rather
  // than budgeted memory.
  front.caps = (d.caps & ~PLAT_DDSCAPS_SYSTEMMEMORY) | PLAT_DDSCAPS_VIDEOMEMORY |
               (chain ? uint32_t(PLAT_DDSCAPS_FRONTBUFFER) : 0u);
  Size(front, info.mode.width, info.mode.height, FormatOfMode(info.mode));
  front.pitch = info.pitch;
  front.mode = info.mode;
  // The front shares the display's store memory and takes its pitch, which may differ from the
  // rounded pitch Size computed.
  front.memory = PlatDisplayStoreMemory();
  front.losses = PlatDisplayLossCount();
  PlatDDSurface backHandle = 0;
  if (chain) {
    Surface back;
    back.owner = owner;
    back.caps = (d.caps & (PLAT_DDSCAPS_3DDEVICE | PLAT_DDSCAPS_VIDEOMEMORY | PLAT_DDSCAPS_SYSTEMMEMORY)) |
                PLAT_DDSCAPS_BACKBUFFER | PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_COMPLEX;
    Size(back, front.width, front.height, front.format);
    // Set before Place, so that the back's memory has the store's layout and a Flip can swap the
    // two buffers.
    back.pitch = front.pitch;
    // Nothing has been inserted yet, so a failure here leaves no partial chain.
    if (int32_t e = Place(g, back, true)) return e;
    back.losses = front.losses;
    backHandle = NewHandle(g, KIND_SURFACE);
    // The front's attachment holds the back's only reference, so the back is freed together with
    // the front.
    front.attached.push_back(backHandle);
    g.surfaces[backHandle] = std::move(back);
  }
  const PlatDDSurface handle = NewHandle(g, KIND_SURFACE);
  // The back learns its front only now, because the front's handle is made after the back is
  // stored.
  if (backHandle) g.surfaces[backHandle].front = handle;
  g.surfaces[handle] = std::move(front);
  o.primary = handle;
  *out = handle;
  return PLAT_DD_OK;
}

}  // namespace

// ---- surfaces ----------------------------------------------------------------------------

int32_t PlatDDrawCreateSurface(PlatDDraw object, const PlatDDSurfaceDesc* desc, PlatDDSurface* surface) {
  ENTER("CreateSurface");
  Object* o = FindObject(g, object);
  if (!o) return PLAT_DDERR_INVALIDOBJECT;
  if (!desc || !surface || desc->size != sizeof *desc || !(desc->flags & PLAT_DDSD_CAPS))
    return PLAT_DDERR_INVALIDPARAMS;
  const PlatDDraw owner = ObjectHandle(g, object);
  const PlatDDSurfaceDesc& d = *desc;
  if (d.caps & PLAT_DDSCAPS_PRIMARYSURFACE) return CreatePrimary(g, owner, *o, d, surface);
  // Width and height must each lie in 1..16384. The primary path above takes its size from the
  // display instead.
  if (!(d.flags & PLAT_DDSD_WIDTH) || !(d.flags & PLAT_DDSD_HEIGHT) || d.width == 0 || d.height == 0 ||
      d.width > 16384 || d.height > 16384)
    return PLAT_DDERR_INVALIDPARAMS;
  if ((d.caps & PLAT_DDSCAPS_VIDEOMEMORY) && (d.caps & PLAT_DDSCAPS_SYSTEMMEMORY)) return PLAT_DDERR_INVALIDPARAMS;
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  PlatDDPixelFormat format = FormatOfMode(mode);
  // A surface without its own pixel format takes the display mode's.
  if (d.flags & PLAT_DDSD_PIXELFORMAT) format = d.pixelFormat;
  // A Z buffer accepts only the 16-bit depth format, and uses it when none is given.
  if (d.caps & PLAT_DDSCAPS_ZBUFFER) {
    if (!(d.flags & PLAT_DDSD_PIXELFORMAT)) format = DepthFormat16();
    if (!SameFormat(format, DepthFormat16())) return PLAT_DDERR_INVALIDPIXELFORMAT;
  }
  // An overlay needs the overlay switch on, the configured overlay format and memory other than
  // system memory.
  if (d.caps & PLAT_DDSCAPS_OVERLAY) {
    if (!g.overlay || !SameFormat(format, g.overlayFormat) || (d.caps & PLAT_DDSCAPS_SYSTEMMEMORY))
      return PLAT_DDERR_NOOVERLAYHW;
    // An overlay format with no bit count is stored at 16 bits, so Size gives it two bytes per
    // pixel.
    if (format.bitCount == 0) format.bitCount = 16;
  }
  if (!UsableFormat(format, d.caps)) return PLAT_DDERR_INVALIDPIXELFORMAT;
  Surface s;
  s.owner = owner;
  s.caps = d.caps;
  // caps2 is kept only for textures, and only the texture-manage bit, which Place reads to keep
  // the surface out of both memory caps.
  s.caps2 = (d.caps & PLAT_DDSCAPS_TEXTURE) ? (d.caps2 & PLAT_DDSCAPS2_TEXTUREMANAGE) : 0;
  Size(s, int32_t(d.width), int32_t(d.height), format);
  if (int32_t e = Place(g, s, false)) return e;
  // Records the display's current loss count, which Lost compares against later.
  s.losses = PlatDisplayLossCount();
  const PlatDDSurface handle = NewHandle(g, KIND_SURFACE);
  Touch(g, s);
  g.surfaces[handle] = std::move(s);
  *surface = handle;
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceRelease(PlatDDSurface surface) {
  DD& g = G();
  Lock lock(g.mu);
  const auto view = g.surfaceViews.find(surface);
  // A view's release is logged under its generation, for example "SurfaceRelease7". A plain handle
  // is logged under "SurfaceRelease".
  const std::string name =
      "SurfaceRelease" + (view != g.surfaceViews.end() ? std::to_string(view->second.generation) : std::string());
  if (int32_t injected = Enter(g, name.c_str())) return injected;
  if (!FindSurface(g, surface)) return PLAT_DDERR_INVALIDOBJECT;
  ReleaseSurfaceLocked(g, surface);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceQueryGeneration(PlatDDSurface surface, int generation, PlatDDSurface* view) {
  DD& g = G();
  Lock lock(g.mu);
  const std::string name = "QuerySurface" + std::to_string(generation);
  if (int32_t injected = Enter(g, name.c_str())) return injected;
  // The injected-failure check runs before this one, so a failure can be injected even for an
  // unsupported generation.
  if (generation != 4 && generation != 7) return PLAT_DDERR_INVALIDPARAMS;
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!view) return PLAT_DDERR_INVALIDPARAMS;
  // The new view holds this reference, and ReleaseSurfaceLocked drops it when the view's handle is
  // released.
  s->refs++;
  *view = NewHandle(g, KIND_SURFACE_VIEW);
  g.surfaceViews[*view] = View{Resolve(g, surface), generation};
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceUpdateOverlay(PlatDDSurface surface, const PlatRect* source, PlatDDSurface dest,
                                   const PlatRect* destination, uint32_t flags) {
  ENTER("UpdateOverlay");
  Surface* s = nullptr;
  if (int32_t e = Usable(g, surface, &s)) return e;
  if (!(s->caps & PLAT_DDSCAPS_OVERLAY)) return PLAT_DDERR_NOTAOVERLAYSURFACE;
  Surface* d = nullptr;
  if (int32_t e = Usable(g, dest, &d)) return e;
  if (!(d->caps & PLAT_DDSCAPS_PRIMARYSURFACE)) return PLAT_DDERR_INVALIDPARAMS;
  const bool show = (flags & PLAT_DDOVER_SHOW) != 0, hide = (flags & PLAT_DDOVER_HIDE) != 0;
  // Exactly one of show and hide must be set.
  if (show == hide) return PLAT_DDERR_INVALIDPARAMS;
  // Handles are stored resolved, so a view and its base record the same surface.
  OverlayCall call{Resolve(g, surface), Resolve(g, dest), {}, {}, flags};
  if (show) {
    call.source = source ? *source : Whole(*s);
    call.destination = destination ? *destination : Whole(*d);
    // Only the source must lie within the overlay; the destination only has to be non-empty. A
    // hide call records empty rects.
    if (!Inside(call.source, *s) || Empty(call.destination)) return PLAT_DDERR_INVALIDRECT;
  }
  // No pixels move. The call is only kept in overlayCalls for the fake.
  g.overlayCalls.push_back(call);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceAddRef(PlatDDSurface surface) {
  ENTER("SurfaceAddRef");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  s->refs++;
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceGetDesc(PlatDDSurface surface, PlatDDSurfaceDesc* desc) {
  ENTER("GetSurfaceDesc");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!desc) return PLAT_DDERR_INVALIDPARAMS;
  *desc = DescOf(*s);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceGetCaps(PlatDDSurface surface, uint32_t* caps) {
  ENTER("GetSurfaceCaps");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!caps) return PLAT_DDERR_INVALIDPARAMS;
  *caps = s->caps;
  return PLAT_DD_OK;
}

namespace {

// Shared by Lock and GetDC. A lock and a device context exclude each other and themselves.
int32_t LockLike(DD& g, PlatDDSurface surface, const PlatRect* rect, PlatDDSurfaceDesc* desc, bool dc,
                 bool readOnly = false) {
  Surface* s = nullptr;
  if (int32_t e = Usable(g, surface, &s)) return e;
  if (!desc) return PLAT_DDERR_INVALIDPARAMS;
  if (s->locked || s->dc) return PLAT_DDERR_SURFACEBUSY;
  const PlatRect r = rect ? *rect : Whole(*s);
  // The rect must be non-empty and lie wholly within the surface.
  if (!Inside(r, *s)) return PLAT_DDERR_INVALIDRECT;
  *desc = DescOf(*s);
  desc->flags |= PLAT_DDSD_SURFACE;
  // A pending fill is written first, so the caller sees the filled pixels.
  SettleFill(*s);
  if (IsStore(*s)) PlatDisplaySettle();
  // Points at the rect's top-left corner. For left 2, top 1, pitch 1280 and two bytes per pixel,
  // the offset is 1284.
  desc->surface = At(*s, r.left, r.top);
  (dc ? s->dc : s->locked) = true;
  // The extra reference keeps the pointer's memory alive even if a Flip or Restore repoints
  // s->memory before the unlock.
  s->lockMemory = s->memory;
  s->readOnlyLock = readOnly;
  // A writable lock changes the version both here and at the unlock, so a version read while the
  // surface was locked no longer matches afterwards.
  if (!readOnly) Touch(g, *s);
  return PLAT_DD_OK;
}

}  // namespace

int32_t PlatDDSurfaceLock(PlatDDSurface surface, const PlatRect* rect, PlatDDSurfaceDesc* desc, uint32_t flags) {
  ENTER("Lock");
  return LockLike(g, surface, rect, desc, false, (flags & PLAT_DDLOCK_READONLY) != 0);
}

int32_t PlatDDSurfaceUnlock(PlatDDSurface surface, const PlatRect*) {
  ENTER("Unlock");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!s->locked) return PLAT_DDERR_NOTLOCKED;
  // The rect argument is ignored, and the whole lock ends.
  s->locked = false;
  s->lockMemory.reset();
  if (!s->readOnlyLock) Touch(g, *s);
  s->readOnlyLock = false;
  // For a primary, this lets the display take up the new pixels.
  Changed(*s);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceGetDC(PlatDDSurface surface, PlatDDSurfaceDesc* desc) {
  ENTER("GetDC");
  // A device context always covers the whole surface and counts as a writable lock.
  return LockLike(g, surface, nullptr, desc, true);
}

int32_t PlatDDSurfaceReleaseDC(PlatDDSurface surface) {
  ENTER("ReleaseDC");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!s->dc) return PLAT_DDERR_NOTLOCKED;
  s->dc = false;
  s->lockMemory.reset();
  Touch(g, *s);
  Changed(*s);
  return PLAT_DD_OK;
}
int32_t PlatDDSurfaceSetColorKey(PlatDDSurface surface, uint32_t flags, const PlatDDColorKey* key) {
  ENTER("SetColorKey");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  // Only the source-blit key is kept. A null key clears it, and GetColorKey then answers
  // NOCOLORKEY.
  if (flags != PLAT_DDCKEY_SRCBLT) return PLAT_DDERR_INVALIDPARAMS;
  s->keyed = key != nullptr;
  if (key) s->key = *key;
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceGetColorKey(PlatDDSurface surface, uint32_t flags, PlatDDColorKey* key) {
  ENTER("GetColorKey");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (flags != PLAT_DDCKEY_SRCBLT || !key) return PLAT_DDERR_INVALIDPARAMS;
  if (!s->keyed) return PLAT_DDERR_NOCOLORKEY;
  *key = s->key;
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceFlip(PlatDDSurface frontHandle, PlatDDSurface target, uint32_t flags) {
  ENTER("Flip");
  Surface* front = nullptr;
  if (int32_t e = Usable(g, frontHandle, &front)) return e;
  // Only a chain's front can flip. Its first attachment is the back buffer, because CreatePrimary
  // adds it before any Z buffer can be attached.
  if (!(front->caps & PLAT_DDSCAPS_FRONTBUFFER) || front->attached.empty()) return PLAT_DDERR_NOTFLIPPABLE;
  const PlatDDSurface backHandle = front->attached.front();
  if (target && target != backHandle) return PLAT_DDERR_INVALIDPARAMS;
  Surface* back = nullptr;
  if (int32_t e = Usable(g, backHandle, &back)) return e;
  if (front->locked || front->dc || back->locked || back->dc) return PLAT_DDERR_SURFACEBUSY;
  // The wait happens only when WAIT is set without NOVSYNC.
  if ((flags & PLAT_DDFLIP_WAIT) && !(flags & PLAT_DDFLIP_NOVSYNC)) PlatDisplayWaitForBlank();
  // The back's memory goes to the display, which knows nothing of a pending fill.
  SettleFill(*back);
  // The display takes the back's memory as its store and returns the memory it showed until now,
  // which becomes the new back buffer.
  PlatPixelRef shown = PlatDisplaySwapStoreMemory(back->memory);
  // If the swap fails, neither surface has been changed.
  if (!shown) return PLAT_DDERR_SURFACELOST;
  back->memory = shown;
  // The front keeps pointing at whatever memory the display now shows.
  front->memory = PlatDisplayStoreMemory();
  Touch(g, *back);
  Touch(g, *front);
  PlatDisplayChanged();
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceGetAttachedSurface(PlatDDSurface surface, uint32_t caps, PlatDDSurface* attached) {
  ENTER("GetAttachedSurface");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!attached || !caps) return PLAT_DDERR_INVALIDPARAMS;
  // Returns the first attachment whose caps include every bit asked. It adds a reference that the
  // caller must release.
  for (PlatDDSurface a : s->attached) {
    Surface* candidate = FindSurface(g, a);
    if (candidate && (candidate->caps & caps) == caps) {
      candidate->refs++;
      *attached = a;
      return PLAT_DD_OK;
    }
  }
  return PLAT_DDERR_NOTFOUND;
}

int32_t PlatDDSurfaceAddAttachedSurface(PlatDDSurface surface, PlatDDSurface attached) {
  ENTER("AddAttachedSurface");
  Surface *s = FindSurface(g, surface), *a = FindSurface(g, attached);
  if (!s || !a || surface == attached) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner) || !g.objects.count(a->owner)) return PLAT_DDERR_SURFACELOST;
  // Only a Z buffer of the same width and height can be attached.
  if (!(a->caps & PLAT_DDSCAPS_ZBUFFER) || a->width != s->width || a->height != s->height)
    return PLAT_DDERR_INVALIDPARAMS;
  if (std::find(s->attached.begin(), s->attached.end(), attached) != s->attached.end())
    return PLAT_DDERR_ALREADYATTACHED;
  s->attached.push_back(attached);
  // The attachment holds this reference. DeleteAttachedSurface or freeing the parent releases it.
  a->refs++;
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceDeleteAttachedSurface(PlatDDSurface surface, PlatDDSurface attached) {
  ENTER("DeleteAttachedSurface");
  surface = Resolve(g, surface);
  attached = Resolve(g, attached);
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  auto it = std::find(s->attached.begin(), s->attached.end(), attached);
  if (it == s->attached.end()) return PLAT_DDERR_NOTATTACHED;
  Surface* a = FindSurface(g, attached);
  if (a && a->front == surface) return PLAT_DDERR_INVALIDPARAMS;  // a chain stays whole
  s->attached.erase(it);
  // Drops the reference the attachment held, which may free the Z buffer.
  ReleaseSurfaceLocked(g, attached);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceEnumAttachedSurfaces(PlatDDSurface surface, void* context, PlatDDEnumSurfaces callback) {
  ENTER("EnumAttachedSurfaces");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  if (!callback) return PLAT_DDERR_INVALIDPARAMS;
  // The callback runs with the lock held and may re-enter this layer, so the loop walks a copy of
  // the list.
  const std::vector<PlatDDSurface> attached = s->attached;
  for (PlatDDSurface a : attached) {
    Surface* each = FindSurface(g, a);
    if (!each) continue;
    // Every surface handed to the callback carries a reference for the callback to release. A zero
    // return from the callback stops the walk.
    each->refs++;
    const PlatDDSurfaceDesc desc = DescOf(*each);
    if (!callback(a, &desc, context)) break;
  }
  return PLAT_DD_OK;
}

// Unlike most calls here, this one does not first require the owning object to exist.
int32_t PlatDDSurfaceIsLost(PlatDDSurface surface) {
  ENTER("IsLost");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  return Lost(g, *s) ? PLAT_DDERR_SURFACELOST : PLAT_DD_OK;
}

int32_t PlatDDSurfaceRestore(PlatDDSurface surface) {
  ENTER("Restore");
  surface = Resolve(g, surface);
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  // A surface that is not lost is left untouched, and its pixels are kept.
  if (!Lost(g, *s)) return PLAT_DD_OK;
  // A back buffer hands the call to its front, whose restore then covers both.
  if (s->front) return PlatDDSurfaceRestore(s->front);  // a chain comes back whole
  const uint32_t losses = PlatDisplayLossCount();
  if (s->caps & PLAT_DDSCAPS_PRIMARYSURFACE) {
    PlatDisplayStoreInfo info;
    PlatDisplayGetStoreInfo(&info);
    // The primary can come back only if the store's format matches the mode it was made with.
    if (!PlatDisplaySameFormat(info.mode, s->mode)) return PLAT_DDERR_WRONGMODE;
    // The store was made again with the mode; the primary shows the new one.
    s->memory = PlatDisplayStoreMemory();
  }
  // The chain is the surface plus any back buffer whose front it is. An attached Z buffer is left
  // out.
  std::vector<Surface*> chain{s};
  for (PlatDDSurface a : s->attached)
    if (Surface* each = FindSurface(g, a); each && each->front == surface) chain.push_back(each);
  for (Surface* each : chain) {
    each->losses = losses;
    each->lostByTest = false;
    DropFill(*each);
    // Every surface in the chain takes the current loss count and loses any pending fill. Its
    // pixels are overwritten with the poison pattern, and it gets a new version.
    Poison(*each->memory);
    Touch(g, *each);
  }
  Changed(*s);
  return PLAT_DD_OK;
}

int32_t PlatDDSurfaceSetClipper(PlatDDSurface surface, PlatDDClipper clipper) {
  ENTER("SetClipper");
  Surface* s = FindSurface(g, surface);
  if (!s) return PLAT_DDERR_INVALIDOBJECT;
  if (!g.objects.count(s->owner)) return PLAT_DDERR_SURFACELOST;
  // Passing 0 detaches the clipper. Any other handle must name a live clipper.
  if (clipper && !g.clippers.count(clipper)) return PLAT_DDERR_INVALIDOBJECT;
  s->clipper = clipper;
  return PLAT_DD_OK;
}
