// The soft Direct3D-style device: objects and devices as checked ids, their states, and
// draws handed to the rasteriser (softraster.cpp) over the surfaces' host memory.
#include "platform/d3d/soft/softd3d.h"

#include "platform/d3d/soft/softraster.h"
#include "platform/ddraw/surfacememory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace {

// The kind sits in the top byte of every handle, so Find turns away a device handle passed where
// an object is wanted, and the reverse. A zero handle has kind 0 and so never matches either.
constexpr uint32_t kObjectKind = 0x3D, kDeviceKind = 0x3E;
// The slot is the handle's low byte, so at most this many objects and this many devices are live
// at once. Create and CreateDevice return PLAT_DDERR_OUTOFMEMORY when every slot is taken.
constexpr uint32_t kSlots = 16;

// One slot of the object table. The generation goes up on each release, so handles made for an
// earlier occupant of the slot no longer match.
struct Object {
  bool live = false;
  uint32_t generation = 0;
  PlatDDraw ddraw = 0;
};

// One slot of the device table. It holds the raw values callers set; Prepare reads and interprets
// them at each draw. transforms is indexed directly by the transform state, and inScene is toggled
// only by BeginScene and EndScene.
struct Device {
  bool live = false;
  uint32_t generation = 0;
  PlatDDSurface target = 0;
  uint32_t states[PLAT_D3DRS_COUNT]{};
  uint32_t stages[PLAT_D3D_STAGES][PLAT_D3DTSS_COUNT]{};
  PlatDDSurface textures[PLAT_D3D_STAGES]{};
  PlatD3DMatrix transforms[7]{};
  PlatD3DViewport viewport{};
  bool inScene = false;
};

struct Soft {
  Object objects[kSlots];
  Device devices[kSlots];
};

// Both tables are made on the first call and never deleted. Their default member initialisers
// start every slot dead with generation 0.
Soft& S() {
  static Soft* s = new Soft;
  return *s;
}

// Packs the kind into bits 24-31, the low 16 bits of the generation into bits 8-23 and the slot
// into bits 0-7. For example, kind 0x3E, slot 2, generation 5 gives 0x3E000502.
uint32_t Handle(uint32_t kind, uint32_t slot, uint32_t generation) {
  return kind << 24 | (generation & 0xFFFF) << 8 | slot;
}

// Returns the live slot a handle names, or null if the kind differs, the slot is 16 or more, the
// slot is dead, or the slot's generation differs in its low 16 bits.
template <typename T>
T* Find(T (&table)[kSlots], uint32_t kind, uint32_t handle) {
  const uint32_t slot = handle & 0xFF;
  if (handle >> 24 != kind || slot >= kSlots) return nullptr;
  T& t = table[slot];
  if (!t.live || (t.generation & 0xFFFF) != (handle >> 8 & 0xFFFF)) return nullptr;
  return &t;
}

Object* FindObject(PlatD3D h) { return Find(S().objects, kObjectKind, h); }
Device* FindDevice(PlatD3DDevice h) { return Find(S().devices, kDeviceKind, h); }

// The order decides which 16-bit plain format an enumerating caller meets first.
const PlatDDPixelFormat kTextureFormats[] = {
    PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0),      PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0),
    PlatDDRgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000), PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0),      PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
};

// Called once, by PlatD3DSoftDeviceDesc; every field not set here stays zero.
PlatD3DDeviceDesc MakeDesc() {
  PlatD3DDeviceDesc d{};
  d.deviceType = PLAT_D3DDEVTYPE_HAL;
  d.triCaps.textureCaps = PLAT_D3DPTEXTURECAPS_ALPHA;
  d.deviceRenderBitDepth = PLAT_DDBD_16 | PLAT_DDBD_32;
  d.deviceZBufferBitDepth = PLAT_DDBD_16;
  d.minTextureWidth = d.minTextureHeight = 1;
  d.maxTextureWidth = d.maxTextureHeight = 2048;
  d.maxTextureBlendStages = 8;
  d.maxSimultaneousTextures = 8;
  return d;
}

// Clears every render state to zero and then sets the non-zero defaults. The z test starts on only
// when the target has a depth surface attached.
void Defaults(Device& d, bool depth) {
  std::memset(d.states, 0, sizeof d.states);
  d.states[PLAT_D3DRS_ZENABLE] = depth ? PLAT_D3DZB_TRUE : PLAT_D3DZB_FALSE;
  d.states[PLAT_D3DRS_ZWRITEENABLE] = 1;
  d.states[PLAT_D3DRS_ZFUNC] = PLAT_D3DCMP_LESSEQUAL;
  d.states[PLAT_D3DRS_ALPHAFUNC] = PLAT_D3DCMP_ALWAYS;
  d.states[PLAT_D3DRS_SRCBLEND] = PLAT_D3DBLEND_ONE;
  d.states[PLAT_D3DRS_DESTBLEND] = PLAT_D3DBLEND_ZERO;
  d.states[PLAT_D3DRS_CULLMODE] = PLAT_D3DCULL_CCW;
  d.states[PLAT_D3DRS_SHADEMODE] = PLAT_D3DSHADE_GOURAUD;
  d.states[PLAT_D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  d.states[PLAT_D3DRS_DIFFUSEMATERIALSOURCE] = PLAT_D3DMCS_COLOR1;
  d.states[PLAT_D3DRS_SPECULARMATERIALSOURCE] = PLAT_D3DMCS_COLOR2;
  d.states[PLAT_D3DRS_LIGHTING] = 1;
  d.states[PLAT_D3DRS_TEXTUREPERSPECTIVE] = 1;
  for (uint32_t s = 0; s < PLAT_D3D_STAGES; s++) {
    uint32_t* t = d.stages[s];
    // Stage 0 modulates the texture with the current colour and passes texture alpha through;
    // every later stage starts disabled.
    t[PLAT_D3DTSS_COLOROP] = s == 0 ? PLAT_D3DTOP_MODULATE : PLAT_D3DTOP_DISABLE;
    t[PLAT_D3DTSS_ALPHAOP] = s == 0 ? PLAT_D3DTOP_SELECTARG1 : PLAT_D3DTOP_DISABLE;
    t[PLAT_D3DTSS_COLORARG1] = t[PLAT_D3DTSS_ALPHAARG1] = PLAT_D3DTA_TEXTURE;
    t[PLAT_D3DTSS_COLORARG2] = t[PLAT_D3DTSS_ALPHAARG2] = PLAT_D3DTA_CURRENT;
    // Each stage starts on the coordinate set of its own number, but Prepare reads any index other
    // than 1 as set 0.
    t[PLAT_D3DTSS_TEXCOORDINDEX] = s;
    t[PLAT_D3DTSS_ADDRESS] = PLAT_D3DTADDRESS_WRAP;
    t[PLAT_D3DTSS_MAGFILTER] = PLAT_D3DTFG_POINT;
    t[PLAT_D3DTSS_MINFILTER] = PLAT_D3DTFN_POINT;
    t[PLAT_D3DTSS_MIPFILTER] = PLAT_D3DTFP_NONE;
    d.textures[s] = 0;
  }
  // Each of the seven matrices becomes the identity: zeroed first, then ones on the diagonal.
  std::memset(d.transforms, 0, sizeof d.transforms);
  for (PlatD3DMatrix& m : d.transforms)
    for (int i = 0; i < 4; i++) m.m[i][i] = 1;
}

// A surface the device can draw into (target: its fill left pending) or read as a texture.
int32_t SoftSurface(PlatDDSurface handle, soft::Surface* out, PlatDDSurfaceMemory* memory = nullptr,
                    bool target = false) {
  PlatDDSurfaceMemory m;
  // A target is read through the target-memory call and a texture through the plain one. Either
  // call's error is returned unchanged.
  if (int32_t e = target ? PlatDDSurfaceGetTargetMemory(handle, &m) : PlatDDSurfaceGetMemory(handle, &m)) return e;
  // A format the rasteriser has no layout for fails here. Callers fetching a target turn this
  // error into PLAT_D3DERR_INVALIDRENDERTARGET.
  if (!soft::LayoutOf(m.format, &out->layout)) return PLAT_DDERR_INVALIDPIXELFORMAT;
  out->bits = m.bits;
  out->width = m.width;
  out->height = m.height;
  out->pitch = m.pitch;
  out->keyed = m.keyed;
  // The colour key is masked to the layout's colour bits, so bits outside them cannot spoil a key
  // match.
  out->keyBits = m.key.low & out->layout.colorMask;
  out->pending = m.pending;
  // Callers that need the target's size or its attached depth surface pass memory to get the raw
  // description too.
  if (memory) *memory = m;
  return PLAT_D3D_OK;
}

// Prepare ends the stage chain at the first colour op outside this range.
bool KnownOp(uint32_t op) { return op >= PLAT_D3DTOP_SELECTARG1 && op <= PLAT_D3DTOP_BLENDCURRENTALPHA; }

// Gathers the device's states and surfaces for the draws of one call.
int32_t Prepare(const Device& dev, soft::Draw* d, soft::Surface* textures) {
  PlatDDSurfaceMemory target;
  // The target is fetched anew for every draw, so a target that has since become locked, lost or
  // unreadable makes the draw fail.
  if (int32_t e = SoftSurface(dev.target, &d->target, &target, true))
    return e == PLAT_DDERR_INVALIDPIXELFORMAT ? PLAT_D3DERR_INVALIDRENDERTARGET : e;
  const uint32_t* rs = dev.states;
  d->depth = nullptr;
  PlatDDSurfaceMemory z;
  // Without the z test and write the depth surface plays no part.
  if (rs[PLAT_D3DRS_ZENABLE] != PLAT_D3DZB_FALSE && target.depth && PlatDDSurfaceGetMemory(target.depth, &z) == PLAT_DD_OK && z.format.bitCount == 16 &&
      (z.format.flags & PLAT_DDPF_ZBUFFER) && z.width >= target.width && z.height >= target.height) {
    d->depth = z.bits;
    d->depthPitch = z.pitch;
  }
  // The z test and z write both need a usable depth buffer as well as the enable state.
  const bool zOn = d->depth && rs[PLAT_D3DRS_ZENABLE] != PLAT_D3DZB_FALSE;
  d->zTest = zOn;
  d->zWrite = zOn && rs[PLAT_D3DRS_ZWRITEENABLE];
  d->zFunc = rs[PLAT_D3DRS_ZFUNC];
  // A viewport set while the target was locked or lost was never measured: every corner is
  // cut to the target unsigned, so one past 2^31 cannot turn negative.
  const PlatD3DViewport& v = dev.viewport;
  // For example, on a 640-wide target a viewport with x 600 and width 100 gets a right edge of
  // min(700, 640) = 640.
  auto cut = [](uint64_t at, int32_t side) { return int32_t(std::min<uint64_t>(at, uint64_t(side))); };
  d->scissor = {cut(v.x, target.width), cut(v.y, target.height), cut(uint64_t(v.x) + v.width, target.width),
                cut(uint64_t(v.y) + v.height, target.height)};
  d->alphaTest = rs[PLAT_D3DRS_ALPHATESTENABLE] != 0;
  d->alphaFunc = rs[PLAT_D3DRS_ALPHAFUNC];
  // Only the low byte of the reference value takes part in the alpha test.
  d->alphaRef = rs[PLAT_D3DRS_ALPHAREF] & 0xFF;
  d->blend = rs[PLAT_D3DRS_ALPHABLENDENABLE] != 0;
  d->srcBlend = rs[PLAT_D3DRS_SRCBLEND];
  d->destBlend = rs[PLAT_D3DRS_DESTBLEND];
  d->cull = rs[PLAT_D3DRS_CULLMODE];
  d->textureFactor = rs[PLAT_D3DRS_TEXTUREFACTOR];
  d->colorKey = rs[PLAT_D3DRS_COLORKEYENABLE] != 0;
  d->stageCount = 0;
  // Stages are taken in order until the first one whose colour op is unknown. stageCount counts
  // those before it. An unknown alpha op only turns that stage's alpha off; it does not end the
  // chain.
  for (uint32_t s = 0; s < PLAT_D3D_STAGES; s++) {
    const uint32_t* t = dev.stages[s];
    if (!KnownOp(t[PLAT_D3DTSS_COLOROP])) break;
    soft::Stage& st = d->stages[s];
    st.colorOp = t[PLAT_D3DTSS_COLOROP];
    st.colorArg1 = t[PLAT_D3DTSS_COLORARG1];
    st.colorArg2 = t[PLAT_D3DTSS_COLORARG2];
    st.alphaOp = KnownOp(t[PLAT_D3DTSS_ALPHAOP]) ? t[PLAT_D3DTSS_ALPHAOP] : uint32_t(PLAT_D3DTOP_DISABLE);
    st.alphaArg1 = t[PLAT_D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[PLAT_D3DTSS_ALPHAARG2];
    st.coordSet = t[PLAT_D3DTSS_TEXCOORDINDEX] == 1 ? 1 : 0;
    // Any magnification filter other than point gives linear sampling. The min and mip filters are
    // not read here.
    st.linear = t[PLAT_D3DTSS_MAGFILTER] != PLAT_D3DTFG_POINT;
    st.texture = nullptr;
    if (dev.textures[s]) {
      // A texture that has become locked or lost since SetTexture fails the whole draw with its
      // error. textures must outlive the draw, because the stage keeps a pointer into it.
      if (int32_t e = SoftSurface(dev.textures[s], &textures[s])) return e;
      st.texture = &textures[s];
    }
    d->stageCount = int(s) + 1;
  }
  soft::ChooseSpans(d);
  return PLAT_D3D_OK;
}

// The vertex at index i of a buffer of the format, read field by field (a copy of the whole
// record and reads of its fields stall on the store between).
template <typename Record>
soft::Vertex DecodeAs(const uint8_t* base, uint32_t i) {
  // The offset is worked out in size_t, so a large index times the record size cannot wrap in 32
  // bits.
  const uint8_t* p = base + size_t(i) * sizeof(Record);
  auto field = [p](size_t offset, auto* out) {
    // Copying bytes puts no alignment demand on the caller's vertex buffer.
    std::memcpy(out, p + offset, sizeof *out);
  };
  soft::Vertex v;
  field(offsetof(Record, x), &v.x);
  field(offsetof(Record, y), &v.y);
  field(offsetof(Record, z), &v.z);
  field(offsetof(Record, diffuse), &v.diffuse);
  // The colour format has no specular and no coordinates, so these read as zero.
  if constexpr (std::is_same_v<Record, PlatD3DColorVertex>) {
    v.specular = 0;
    v.u[0] = v.u[1] = v.v[0] = v.v[1] = 0;
  } else if constexpr (std::is_same_v<Record, PlatD3DTexturedVertex>) {
    v.specular = 0;
    field(offsetof(Record, u), &v.u[0]);
    field(offsetof(Record, v), &v.v[0]);
    // The one coordinate pair is copied into the second set, so a stage on set 1 samples the same
    // place as set 0.
    v.u[1] = v.u[0];
    v.v[1] = v.v[0];
  } else {
    field(offsetof(Record, specular), &v.specular);
    field(offsetof(Record, u0), &v.u[0]);
    field(offsetof(Record, v0), &v.v[0]);
    field(offsetof(Record, u1), &v.u[1]);
    field(offsetof(Record, v1), &v.v[1]);
  }
  return v;
}

// Calls draw with a reader of the format's vertices.
template <typename Draw>
void WithDecoder(uint32_t fvf, Draw draw) {
  switch (fvf) {
    case PLAT_D3DFVF_COLORVERTEX: return draw(DecodeAs<PlatD3DColorVertex>);
    case PLAT_D3DFVF_TEXTUREDVERTEX: return draw(DecodeAs<PlatD3DTexturedVertex>);
    default: return draw(DecodeAs<PlatD3DBlendVertex>);
  }
}

// The checks run in a fixed order and the first failure is returned. Only triangle lists and
// strips are drawn. A count of zero is allowed with null vertices. *out is written only on
// success.
int32_t CheckDraw(PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
                  uint32_t count, Device** out) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (type != PLAT_D3DPT_TRIANGLELIST && type != PLAT_D3DPT_TRIANGLESTRIP) return PLAT_D3DERR_INVALIDPRIMITIVETYPE;
  if (!PlatD3DVertexSize(fvf)) return PLAT_D3DERR_INVALIDVERTEXFORMAT;
  if (count && !vertices) return PLAT_DDERR_INVALIDPARAMS;
  *out = d;
  return PLAT_D3D_OK;
}

// Settles the target's blocks a triangle of these corners may read or write: their box, a
// pixel wider each way for the snapping, or every block for corners far out or not finite.
void SettleUnder(const soft::Draw& d, std::initializer_list<const soft::Vertex*> corners) {
  // With nothing pending on the target, there is nothing to settle.
  if (!d.target.pending || !d.target.pending->count) return;
  // kNear is 2^22. A NaN fails the `<` test, so a corner that is NaN or infinite settles every
  // block.
  constexpr float kNear = 1 << 22;
  float left = kNear, top = kNear, right = -kNear, bottom = -kNear;
  for (const soft::Vertex* v : corners) {
    if (!(std::fabs(v->x) < kNear) || !(std::fabs(v->y) < kNear)) {
      soft::SettleTarget(d, {0, 0, INT32_MAX, INT32_MAX});
      return;
    }
    left = std::min(left, v->x), right = std::max(right, v->x);
    top = std::min(top, v->y), bottom = std::max(bottom, v->y);
  }
  // For example, corners spanning x 10.5 to 20.2 settle columns from floor(10.5) - 1 = 9 up to
  // ceil(20.2) + 2 = 23.
  soft::SettleTarget(d, {int32_t(std::floor(left)) - 1, int32_t(std::floor(top)) - 1, int32_t(std::ceil(right)) + 2,
                         int32_t(std::ceil(bottom)) + 2});
}

// Draws the triangles of a list or strip of n vertices, vertex k being at(k). Two triangles
// in turn that make a screen rectangle (a sprite's quad) may go as one; they cover no pixel
// twice, so the order within the pair is no matter.
template <typename At>
void DrawTriangles(const soft::Draw& draw, PlatD3DPrimitiveType type, uint32_t n, At at) {
  // A list steps three vertices per triangle and a strip steps one. With fewer than three
  // vertices, nothing is drawn.
  const uint32_t stride = type == PLAT_D3DPT_TRIANGLELIST ? 3 : 1;
  const bool strip = stride == 1;
  for (uint32_t k = 0; k + 3 <= n; k += stride) {
    const soft::Vertex a[3] = {at(k), at(k + 1), at(k + 2)};
    // Odd triangles of a strip have their winding reversed for culling.
    const bool reversed = strip && (k & 1) != 0;
    // A pair is tried only when the next triangle is whole. When the pair is drawn, k moves to m,
    // and the loop's step then passes it. For example, a six-vertex list goes from k 0 to 3 to 6
    // and ends.
    if (k + stride + 3 <= n) {
      const uint32_t m = k + stride;
      const soft::Vertex b[3] = {at(m), at(m + 1), at(m + 2)};
      const bool otherReversed = strip && (m & 1) != 0;
      if (soft::DrawCellQuad(draw, a, reversed, b, otherReversed) || soft::DrawRectangle(draw, a, reversed, b, otherReversed)) {
        k = m;
        continue;
      }
    }
    // Before a lone triangle is drawn, the blocks it may touch are settled, since the target's
    // fill may still be pending.
    SettleUnder(draw, {&a[0], &a[1], &a[2]});
    soft::DrawTriangle(draw, a[0], a[1], a[2], reversed);
  }
}

// ---- the table's functions ---------------------------------------------------------------------

int32_t Create(PlatDDraw ddraw, PlatD3D* out) {
  // Takes the first dead slot. The generation was already raised by the last release, so the new
  // handle differs from any earlier handle to this slot.
  Soft& s = S();
  for (uint32_t i = 0; i < kSlots; i++) {
    Object& o = s.objects[i];
    if (o.live) continue;
    o.live = true;
    o.ddraw = ddraw;
    *out = Handle(kObjectKind, i, o.generation);
    return PLAT_D3D_OK;
  }
  return PLAT_DDERR_OUTOFMEMORY;
}

int32_t Release(PlatD3D d3d) {
  Object* o = FindObject(d3d);
  if (!o) return PLAT_DDERR_INVALIDOBJECT;
  o->live = false;
  o->generation++;
  return PLAT_D3D_OK;
}

int32_t EnumDevices(PlatD3D d3d, PlatD3DEnumDevicesCallback callback, void* context) {
  if (!FindObject(d3d)) return PLAT_DDERR_INVALIDOBJECT;
  if (!callback) return PLAT_DDERR_INVALIDPARAMS;
  // There is only the one device. The callback's return value is not read.
  const PlatD3DDeviceDesc desc = PlatD3DSoftDeviceDesc();
  callback("Soft rasteriser", "soft", &desc, context);
  return PLAT_D3D_OK;
}

int32_t EnumZBufferFormats(PlatD3D d3d, PlatD3DDeviceType type, PlatD3DEnumPixelFormatsCallback callback,
                           void* context) {
  if (!FindObject(d3d)) return PLAT_DDERR_INVALIDOBJECT;
  if (!callback) return PLAT_DDERR_INVALIDPARAMS;
  // Only the HAL type is accepted, and the single 16-bit z format is reported.
  if (type != PLAT_D3DDEVTYPE_HAL) return PLAT_D3DERR_INVALIDDEVICETYPE;
  const PlatDDPixelFormat z = PlatD3DSoftZFormat();
  callback(&z, context);
  return PLAT_D3D_OK;
}

int32_t CreateDevice(PlatD3D d3d, PlatD3DDeviceType type, PlatDDSurface target, PlatD3DDevice* out) {
  if (!FindObject(d3d)) return PLAT_DDERR_INVALIDOBJECT;
  if (!out) return PLAT_DDERR_INVALIDPARAMS;
  *out = 0;
  if (type != PLAT_D3DDEVTYPE_HAL) return PLAT_D3DERR_INVALIDDEVICETYPE;
  soft::Surface t;
  PlatDDSurfaceMemory m;
  // The target is checked before a slot is taken, so a bad target uses up no slot.
  if (int32_t e = SoftSurface(target, &t, &m, true))
    return e == PLAT_DDERR_INVALIDPIXELFORMAT ? PLAT_D3DERR_INVALIDRENDERTARGET : e;
  Soft& s = S();
  for (uint32_t i = 0; i < kSlots; i++) {
    Device& d = s.devices[i];
    if (d.live) continue;
    d.live = true;
    d.target = target;
    d.inScene = false;
    // The viewport starts as the whole target with depth range 0 to 1.
    d.viewport = {0, 0, uint32_t(m.width), uint32_t(m.height), 0.0f, 1.0f};
    Defaults(d, m.depth != 0);
    *out = Handle(kDeviceKind, i, d.generation);
    return PLAT_D3D_OK;
  }
  return PLAT_DDERR_OUTOFMEMORY;
}

int32_t DeviceRelease(PlatD3DDevice device) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  d->live = false;
  d->generation++;
  return PLAT_D3D_OK;
}

int32_t EnumTextureFormats(PlatD3DDevice device, PlatD3DEnumPixelFormatsCallback callback, void* context) {
  if (!FindDevice(device)) return PLAT_DDERR_INVALIDOBJECT;
  if (!callback) return PLAT_DDERR_INVALIDPARAMS;
  // Enumeration stops early on CANCEL and still returns success. The order is that of
  // kTextureFormats.
  for (const PlatDDPixelFormat& f : kTextureFormats)
    if (callback(&f, context) == PLAT_D3DENUMRET_CANCEL) break;
  return PLAT_D3D_OK;
}

int32_t SetRenderState(PlatD3DDevice device, PlatD3DRenderState state, uint32_t value) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (state >= PLAT_D3DRS_COUNT) return PLAT_D3DERR_INVALIDSTATE;
  // Values are stored without any check; Prepare interprets them at draw time, and unknown stage
  // ops end the stage chain there.
  d->states[state] = value;
  return PLAT_D3D_OK;
}

int32_t GetRenderState(PlatD3DDevice device, PlatD3DRenderState state, uint32_t* value) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (state >= PLAT_D3DRS_COUNT) return PLAT_D3DERR_INVALIDSTATE;
  if (!value) return PLAT_DDERR_INVALIDPARAMS;
  *value = d->states[state];
  return PLAT_D3D_OK;
}

int32_t SetTextureStageState(PlatD3DDevice device, uint32_t stage, PlatD3DTextureStageState state, uint32_t value) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (stage >= PLAT_D3D_STAGES || state >= PLAT_D3DTSS_COUNT) return PLAT_D3DERR_INVALIDSTATE;
  d->stages[stage][state] = value;
  return PLAT_D3D_OK;
}

int32_t GetTextureStageState(PlatD3DDevice device, uint32_t stage, PlatD3DTextureStageState state,
                             uint32_t* value) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (stage >= PLAT_D3D_STAGES || state >= PLAT_D3DTSS_COUNT) return PLAT_D3DERR_INVALIDSTATE;
  if (!value) return PLAT_DDERR_INVALIDPARAMS;
  *value = d->stages[stage][state];
  return PLAT_D3D_OK;
}

int32_t SetTexture(PlatD3DDevice device, uint32_t stage, PlatDDSurface texture) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (stage >= PLAT_D3D_STAGES) return PLAT_D3DERR_INVALIDSTATE;
  // A null texture is always accepted and clears the stage.
  if (texture) {
    soft::Surface t;
    const int32_t e = SoftSurface(texture, &t);
    // A locked or lost texture may be set; it has to exist and be of a readable format.
    if (e == PLAT_DDERR_INVALIDOBJECT || e == PLAT_DDERR_INVALIDPIXELFORMAT) return e;
  }
  d->textures[stage] = texture;
  return PLAT_D3D_OK;
}

int32_t GetTexture(PlatD3DDevice device, uint32_t stage, PlatDDSurface* texture) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (stage >= PLAT_D3D_STAGES) return PLAT_D3DERR_INVALIDSTATE;
  if (!texture) return PLAT_DDERR_INVALIDPARAMS;
  *texture = d->textures[stage];
  return PLAT_D3D_OK;
}

int32_t SetTransform(PlatD3DDevice device, PlatD3DTransformState state, const PlatD3DMatrix* matrix) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  // Only the world matrices from WORLD through WORLD3 can be set or read here.
  if (state < PLAT_D3DTRANSFORMSTATE_WORLD || state > PLAT_D3DTRANSFORMSTATE_WORLD3) return PLAT_D3DERR_INVALIDSTATE;
  if (!matrix) return PLAT_DDERR_INVALIDPARAMS;
  d->transforms[state] = *matrix;
  return PLAT_D3D_OK;
}

int32_t GetTransform(PlatD3DDevice device, PlatD3DTransformState state, PlatD3DMatrix* matrix) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (state < PLAT_D3DTRANSFORMSTATE_WORLD || state > PLAT_D3DTRANSFORMSTATE_WORLD3) return PLAT_D3DERR_INVALIDSTATE;
  if (!matrix) return PLAT_DDERR_INVALIDPARAMS;
  *matrix = d->transforms[state];
  return PLAT_D3D_OK;
}

int32_t SetViewport(PlatD3DDevice device, const PlatD3DViewport* viewport) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (!viewport) return PLAT_DDERR_INVALIDPARAMS;
  PlatDDSurfaceMemory m;
  // Only a missing target is an error here; a locked or lost target still lets the viewport be
  // set.
  const int32_t e = PlatDDSurfaceGetTargetMemory(d->target, &m);
  if (e == PLAT_DDERR_INVALIDOBJECT) return e;
  const PlatD3DViewport& v = *viewport;
  if (!v.width || !v.height) return PLAT_D3DERR_VIEWPORTINVALID;
  // A lost or locked target keeps its size: only a live one is measured.
  if (e == PLAT_DD_OK &&
      (uint64_t(v.x) + v.width > uint64_t(m.width) || uint64_t(v.y) + v.height > uint64_t(m.height)))
    return PLAT_D3DERR_VIEWPORTINVALID;
  d->viewport = v;
  return PLAT_D3D_OK;
}

int32_t GetViewport(PlatD3DDevice device, PlatD3DViewport* viewport) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (!viewport) return PLAT_DDERR_INVALIDPARAMS;
  *viewport = d->viewport;
  return PLAT_D3D_OK;
}

int32_t SetRenderTarget(PlatD3DDevice device, PlatDDSurface target, uint32_t) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  soft::Surface t;
  PlatDDSurfaceMemory m;
  // The new target is checked as in CreateDevice. The states are kept, so the z enable set earlier
  // stays; Prepare still draws without depth when the new target has none.
  if (int32_t e = SoftSurface(target, &t, &m, true))
    return e == PLAT_DDERR_INVALIDPIXELFORMAT ? PLAT_D3DERR_INVALIDRENDERTARGET : e;
  d->target = target;
  // Changing the target resets the viewport to the whole new target.
  d->viewport = {0, 0, uint32_t(m.width), uint32_t(m.height), 0.0f, 1.0f};
  return PLAT_D3D_OK;
}

int32_t GetRenderTarget(PlatD3DDevice device, PlatDDSurface* target) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (!target) return PLAT_DDERR_INVALIDPARAMS;
  *target = d->target;
  return PLAT_D3D_OK;
}

int32_t BeginScene(PlatD3DDevice device) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (d->inScene) return PLAT_D3DERR_SCENEINSCENE;
  d->inScene = true;
  return PLAT_D3D_OK;
}

int32_t EndScene(PlatD3DDevice device) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (!d->inScene) return PLAT_D3DERR_SCENENOTINSCENE;
  d->inScene = false;
  // Ending a scene reports the target as drawn.
  PlatDDSurfaceDrawn(d->target);
  return PLAT_D3D_OK;
}

int32_t DrawPrimitive(PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
                      uint32_t count, uint32_t) {
  Device* d = nullptr;
  if (int32_t e = CheckDraw(device, type, fvf, vertices, count, &d)) return e;
  soft::Draw draw;
  // The stage textures live on the stack for this call only; draw points into them.
  soft::Surface textures[PLAT_D3D_STAGES];
  if (int32_t e = Prepare(*d, &draw, textures)) return e;
  const uint8_t* base = static_cast<const uint8_t*>(vertices);
  WithDecoder(fvf, [&](auto decode) { DrawTriangles(draw, type, count, [&](uint32_t k) { return decode(base, k); }); });
  return PLAT_D3D_OK;
}

int32_t DrawIndexedPrimitive(PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
                             uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t) {
  Device* d = nullptr;
  if (int32_t e = CheckDraw(device, type, fvf, vertices, vertexCount, &d)) return e;
  if (indexCount && !indices) return PLAT_DDERR_INVALIDPARAMS;
  // All indices are checked before anything is drawn, so one bad index draws nothing at all. For
  // example, with 4 vertices, index 4 fails.
  for (uint32_t i = 0; i < indexCount; i++)
    if (indices[i] >= vertexCount) return PLAT_D3DERR_INVALIDINDEX;
  soft::Draw draw;
  soft::Surface textures[PLAT_D3D_STAGES];
  if (int32_t e = Prepare(*d, &draw, textures)) return e;
  const uint8_t* base = static_cast<const uint8_t*>(vertices);
  WithDecoder(fvf, [&](auto decode) {
    // Triangles are formed over the index list, so indexCount, not vertexCount, decides how many
    // are drawn.
    DrawTriangles(draw, type, indexCount, [&](uint32_t k) { return decode(base, indices[k]); });
  });
  return PLAT_D3D_OK;
}

// Each quad as DrawTriangles takes its list: the pair as a cell (its corners not made unless
// that fails), else as a rectangle, else the two triangles.
int32_t DrawQuads(PlatD3DDevice device, const PlatD3DQuad* quads, uint32_t count, uint32_t) {
  Device* d = FindDevice(device);
  if (!d) return PLAT_DDERR_INVALIDOBJECT;
  if (count && !quads) return PLAT_DDERR_INVALIDPARAMS;
  soft::Draw draw;
  soft::Surface textures[PLAT_D3D_STAGES];
  if (int32_t e = Prepare(*d, &draw, textures)) return e;
  for (uint32_t i = 0; i < count; i++) {
    const PlatD3DQuad& q = quads[i];
    // A quad drawn as a cell makes no corner vertices.
    if (soft::DrawQuadCell(draw, q)) continue;
    auto corner = [&q](float x, float y, float u, float v) {
      // Quad corners carry no specular, and both coordinate sets take the same u and v.
      return soft::Vertex{x, y, q.z, q.diffuse, 0, {u, u}, {v, v}};
    };
    // a is top-left, top-right, bottom-left, and b is bottom-right, bottom-left, top-right, so
    // both triangles have the same winding.
    const soft::Vertex a[3] = {corner(q.left, q.top, q.u0, q.v0), corner(q.right, q.top, q.u1, q.v0),
                               corner(q.left, q.bottom, q.u0, q.v1)};
    // Each corner made afresh: copies of a's would read back its stores before they land.
    const soft::Vertex b[3] = {corner(q.right, q.bottom, q.u1, q.v1), corner(q.left, q.bottom, q.u0, q.v1),
                               corner(q.right, q.top, q.u1, q.v0)};
    if (soft::DrawRectangle(draw, a, false, b, false)) continue;
    // All six corners are settled together before either triangle is drawn.
    SettleUnder(draw, {&a[0], &a[1], &a[2], &b[0], &b[1], &b[2]});
    soft::DrawTriangle(draw, a[0], a[1], a[2], false);
    soft::DrawTriangle(draw, b[0], b[1], b[2], false);
  }
  return PLAT_D3D_OK;
}

int32_t Load(PlatD3DDevice device, PlatDDSurface dst, const PlatPoint* point, PlatDDSurface src,
             const PlatRect* srcRect, uint32_t) {
  // The device is only checked for validity; the copy is between the two surfaces' memory, which
  // must have the same format.
  if (!FindDevice(device)) return PLAT_DDERR_INVALIDOBJECT;
  PlatDDSurfaceMemory to, from;
  if (int32_t e = PlatDDSurfaceGetMemory(dst, &to)) return e;
  if (int32_t e = PlatDDSurfaceGetMemory(src, &from)) return e;
  if (!PlatDDSameFormat(to.format, from.format)) return PLAT_DDERR_INVALIDPIXELFORMAT;
  const PlatRect r = srcRect ? *srcRect : PlatRect{0, 0, from.width, from.height};
  const PlatPoint p = point ? *point : PlatPoint{0, 0};
  // The source rectangle must be non-empty and lie inside the source, and the point must place it
  // inside the destination. The destination sums are taken in 64 bits.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > from.width ||
      r.bottom > from.height || p.x < 0 || p.y < 0 || int64_t(p.x) + (r.right - r.left) > to.width ||
      int64_t(p.y) + (r.bottom - r.top) > to.height)
    return PLAT_DDERR_INVALIDRECT;
  // For example, a 32-pixel-wide rectangle at 16 bits per pixel copies 64 bytes per row.
  const size_t bytes = from.format.bitCount / 8, row = size_t(r.right - r.left) * bytes;
  const int32_t h = r.bottom - r.top;
  // Rows go in the order that keeps an overlapping copy within one surface intact.
  const bool upward = to.bits == from.bits && p.y > r.top;
  for (int32_t i = 0; i < h; i++) {
    const int32_t y = upward ? h - 1 - i : i;
    std::memmove(to.bits + size_t(p.y + y) * size_t(to.pitch) + size_t(p.x) * bytes,
                 from.bits + size_t(r.top + y) * size_t(from.pitch) + size_t(r.left) * bytes, row);
  }
  // Only the destination is reported as drawn.
  PlatDDSurfaceDrawn(dst);
  return PLAT_D3D_OK;
}

// Besides the name and create, every entry is filled by expanding the call list with
// PLAT_D3D_FILLING.
const PlatD3DBackend kSoft = {
    .name = "soft",
    .create = Create,
#define PLAT_D3D_CALL PLAT_D3D_FILLING
#include "platform/d3d/calllist.h"
#undef PLAT_D3D_CALL
};

}  // namespace

const PlatD3DBackend* PlatD3DSoftBackend() { return &kSoft; }

// Every live object and device is killed and its generation raised, so every handle given out so
// far stops being found.
void PlatD3DSoftReset() {
  Soft& s = S();
  for (Object& o : s.objects)
    if (o.live) {
      o.live = false;
      o.generation++;
    }
  for (Device& d : s.devices)
    if (d.live) {
      d.live = false;
      d.generation++;
    }
}

const PlatD3DDeviceDesc& PlatD3DSoftDeviceDesc() {
  // Built on the first call and shared by EnumDevices and every later caller.
  static const PlatD3DDeviceDesc desc = MakeDesc();
  return desc;
}

PlatDDPixelFormat PlatD3DSoftZFormat() { return PlatDDDepthFormat16(); }

// Hands out the enumeration table itself and returns its length, six.
int PlatD3DSoftTextureFormats(const PlatDDPixelFormat** formats) {
  *formats = kTextureFormats;
  return int(sizeof kTextureFormats / sizeof kTextureFormats[0]);
}
