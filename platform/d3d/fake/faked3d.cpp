// The recording fake of platform/d3d over the soft back end.
#include "platform/d3d/fake/d3dfake.h"

#include "platform/backend/fakecalls.h"
#include "platform/d3d/soft/softd3d.h"

#include <cstring>
#include <type_traits>

namespace {

// All the fake's state, reached through F(); PlatD3DFakeReset rebuilds the script and empties the
// record and the failures.
struct Fake {
  FakeCalls failures;
  std::vector<PlatD3DFakeCall> calls;
  std::vector<PlatD3DFakeDevice> devices;
  std::vector<PlatDDPixelFormat> zFormats, textureFormats;
  bool forward = false;
};

void Script(Fake& f);

Fake& F() {
  // Built on first use with soft's own enumerations as the script, so a test that never scripts
  // sees soft's device and formats; it is never freed.
  static Fake* f = [] {
    Fake* made = new Fake;
    Script(*made);
    return made;
  }();
  return *f;
}

void Script(Fake& f) {
  // One device carrying soft's desc, so its type is whatever soft reports, and Scripted() accepts
  // only that type until a test scripts others.
  f.devices = {{"Soft rasteriser", "soft", PlatD3DSoftDeviceDesc()}};
  f.zFormats = {PlatD3DSoftZFormat()};
  const PlatDDPixelFormat* formats = nullptr;
  // soft hands back a pointer to its array and the array's length, and the script copies that
  // range.
  const int n = PlatD3DSoftTextureFormats(&formats);
  f.textureFormats.assign(formats, formats + n);
}

const PlatD3DBackend& Soft() { return *PlatD3DSoftBackend(); }

// The float's bit pattern, so 1.0f is recorded as 0x3F800000.
uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// An argument as the record keeps it: scalars as they are, the matrix, viewport, point
// and rectangle a call reads by their fields (floats by their bits); out parameters,
// vertices, indices, callbacks and their contexts not at all.
template <typename T>
void Arg(std::vector<uint32_t>& args, T value) {
  // A matrix adds 16 words, row by row; a null one adds none.
  if constexpr (std::is_same_v<T, const PlatD3DMatrix*>) {
    if (value)
      for (const auto& row : value->m)
        for (float f : row) args.push_back(Bits(f));
  } else if constexpr (std::is_same_v<T, const PlatD3DViewport*>) {
    // A viewport adds six words: x, y, width and height, then the bits of minZ and maxZ.
    if (value)
      args.insert(args.end(), {value->x, value->y, value->width, value->height, Bits(value->minZ), Bits(value->maxZ)});
  } else if constexpr (std::is_same_v<T, const PlatPoint*>) {
    if (value) args.insert(args.end(), {uint32_t(value->x), uint32_t(value->y)});
  } else if constexpr (std::is_same_v<T, const PlatRect*>) {
    if (value)
      args.insert(args.end(),
                  {uint32_t(value->left), uint32_t(value->top), uint32_t(value->right), uint32_t(value->bottom)});
  } else if constexpr (!std::is_pointer_v<T>) {
    // Ids, enums, counts and flags become 32-bit words. Any other pointer (out parameters,
    // vertices, callbacks, contexts) falls through and adds nothing.
    args.push_back(uint32_t(value));
  }
}

template <typename... A>
std::vector<uint32_t> Args(A... values) {
  // Folds over the arguments in order, so Args(device, stage, state, value) yields four words.
  std::vector<uint32_t> args;
  (Arg(args, values), ...);
  return args;
}

// Records the call; answers the failure injected into it, or 0.
int32_t Enter(const char* operation, std::vector<uint32_t> args, PlatD3DFakeCall** record = nullptr) {
  // The call is recorded before the failure check, so an injected failure still appears in the
  // record together with its result.
  Fake& f = F();
  PlatD3DFakeCall call;
  call.operation = operation;
  call.args = std::move(args);
  f.calls.push_back(std::move(call));
  // This pointer stays valid only until the next push onto calls, so callers must finish with it
  // before anything else is recorded.
  if (record) *record = &f.calls.back();
  const int32_t injected = f.failures.Enter(operation);
  // Stored at once so that a failed call's record is complete; on success Done overwrites it.
  f.calls.back().result = injected;
  return injected;
}

// Sets the result of the last record, which must be this call's own: nothing may be recorded
// between Enter and Done.
int32_t Done(int32_t result) {
  F().calls.back().result = result;
  return result;
}

// The calls the fake does more with than record them and hand them to soft.

int32_t Create(PlatDDraw ddraw, PlatD3D* d3d) {
  // Recorded with only the ddraw argument, because d3d is an out pointer.
  if (int32_t injected = Enter("QueryDirect3D", Args(ddraw))) return injected;
  return Done(Soft().create(ddraw, d3d));
}

// The object must be live in soft; the answer of soft's own enumeration is not used.
int CountNothing(const char*, const char*, const PlatD3DDeviceDesc*, void*) { return PLAT_D3DENUMRET_CANCEL; }

int32_t EnumDevices(PlatD3D d3d, PlatD3DEnumDevicesCallback callback, void* context) {
  if (int32_t injected = Enter("EnumDevices", Args(d3d))) return injected;
  // A stale d3d fails here with soft's error, before the callback is checked.
  if (int32_t e = Soft().enumDevices(d3d, CountNothing, nullptr)) return Done(e);
  if (!callback) return Done(PLAT_DDERR_INVALIDPARAMS);
  // Copied, so a callback that rescripts the devices does not disturb the walk.
  const std::vector<PlatD3DFakeDevice> devices = F().devices;
  for (const PlatD3DFakeDevice& d : devices)
    if (callback(d.description.c_str(), d.name.c_str(), &d.desc, context) == PLAT_D3DENUMRET_CANCEL) break;
  return Done(PLAT_D3D_OK);
}

int NoFormat(const PlatDDPixelFormat*, void*) { return PLAT_D3DENUMRET_CANCEL; }

bool Scripted(PlatD3DDeviceType type) {
  for (const PlatD3DFakeDevice& d : F().devices)
    if (d.desc.deviceType == type) return true;
  return false;
}

int32_t EnumZBufferFormats(PlatD3D d3d, PlatD3DDeviceType type, PlatD3DEnumPixelFormatsCallback callback,
                           void* context) {
  if (int32_t injected = Enter("EnumZBufferFormats", Args(d3d, type))) return injected;
  // Asked for HAL whatever type was requested, only to check that d3d is live; the requested type
  // is judged against the script next.
  if (int32_t e = Soft().enumZBufferFormats(d3d, PLAT_D3DDEVTYPE_HAL, NoFormat, nullptr)) return Done(e);
  if (!callback) return Done(PLAT_DDERR_INVALIDPARAMS);
  // A type that no scripted device has is refused, even one soft would take.
  if (!Scripted(type)) return Done(PLAT_D3DERR_INVALIDDEVICETYPE);
  const std::vector<PlatDDPixelFormat> formats = F().zFormats;
  for (const PlatDDPixelFormat& z : formats)
    if (callback(&z, context) == PLAT_D3DENUMRET_CANCEL) break;
  return Done(PLAT_D3D_OK);
}

int32_t CreateDevice(PlatD3D d3d, PlatD3DDeviceType type, PlatDDSurface target, PlatD3DDevice* device) {
  if (int32_t injected = Enter("CreateDevice", Args(d3d, type, target))) return injected;
  if (!Scripted(type)) {
    // An injected failure leaves *device untouched, but a refused type clears it.
    if (device) *device = 0;
    return Done(PLAT_D3DERR_INVALIDDEVICETYPE);
  }
  // Every scripted type is made as a HAL device in soft, so, for example, a scripted TNLHAL device
  // still draws through soft.
  return Done(Soft().createDevice(d3d, PLAT_D3DDEVTYPE_HAL, target, device));
}

int32_t EnumTextureFormats(PlatD3DDevice device, PlatD3DEnumPixelFormatsCallback callback, void* context) {
  if (int32_t injected = Enter("EnumTextureFormats", Args(device))) return injected;
  if (int32_t e = Soft().enumTextureFormats(device, NoFormat, nullptr)) return Done(e);
  if (!callback) return Done(PLAT_DDERR_INVALIDPARAMS);
  const std::vector<PlatDDPixelFormat> formats = F().textureFormats;
  for (const PlatDDPixelFormat& f : formats)
    if (callback(&f, context) == PLAT_D3DENUMRET_CANCEL) break;
  return Done(PLAT_D3D_OK);
}

// Without forwarding a draw or Load only needs a live device.
int32_t Unforwarded(PlatD3DDevice device) {
  // Only the error matters: getRenderTarget fails for a dead device and answers OK otherwise.
  PlatDDSurface target;
  return Soft().getRenderTarget(device, &target);
}

int32_t DrawPrimitive(PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
                      uint32_t count, uint32_t flags) {
  PlatD3DFakeCall* call = nullptr;
  const int32_t injected = Enter("DrawPrimitive", Args(device, type, fvf, vertices, count, flags), &call);
  // Vertices are copied even when an injected failure is about to be returned, so the test sees
  // what was passed. Three textured vertices copy 84 bytes, and an unknown fvf (size 0) copies
  // nothing.
  const uint32_t size = PlatD3DVertexSize(fvf);
  if (vertices && size) {
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    call->vertices.assign(p, p + size_t(size) * count);
  }
  if (injected) return injected;
  if (!F().forward) return Done(Unforwarded(device));
  return Done(Soft().drawPrimitive(device, type, fvf, vertices, count, flags));
}

int32_t DrawIndexedPrimitive(PlatD3DDevice device, PlatD3DPrimitiveType type, uint32_t fvf, const void* vertices,
                             uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
  PlatD3DFakeCall* call = nullptr;
  const int32_t injected =
      Enter("DrawIndexedPrimitive", Args(device, type, fvf, vertices, vertexCount, indices, indexCount, flags), &call);
  const uint32_t size = PlatD3DVertexSize(fvf);
  if (vertices && size) {
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    // Copies all vertexCount vertices, not only the ones the indices reach.
    call->vertices.assign(p, p + size_t(size) * vertexCount);
  }
  // Indices are copied whatever their values; an index out of range is refused by soft only when
  // forwarding is on.
  if (indices) call->indices.assign(indices, indices + indexCount);
  if (injected) return injected;
  if (!F().forward) return Done(Unforwarded(device));
  return Done(Soft().drawIndexedPrimitive(device, type, fvf, vertices, vertexCount, indices, indexCount, flags));
}

int32_t DrawQuads(PlatD3DDevice device, const PlatD3DQuad* quads, uint32_t count, uint32_t flags) {
  PlatD3DFakeCall* call = nullptr;
  const int32_t injected = Enter("DrawQuads", Args(device, quads, count, flags), &call);
  if (quads) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(quads);
    // The quads' raw bytes go into the vertices field, 40 per quad.
    call->vertices.assign(p, p + sizeof(PlatD3DQuad) * count);
  }
  if (injected) return injected;
  if (!F().forward) return Done(Unforwarded(device));
  return Done(Soft().drawQuads(device, quads, count, flags));
}

int32_t Load(PlatD3DDevice device, PlatDDSurface dst, const PlatPoint* point, PlatDDSurface src,
             const PlatRect* rect, uint32_t flags) {
  // A null point or rectangle adds no words, so the records of two Loads can differ in length.
  if (int32_t injected = Enter("Load", Args(device, dst, point, src, rect, flags))) return injected;
  // The busy answers of PlatD3DFakeLoadBusy arrive through Enter, like any other injected failure.
  if (!F().forward) return Done(Unforwarded(device));
  return Done(Soft().load(device, dst, point, src, rect, flags));
}

PlatD3DBackend MakeFake() {
  PlatD3DBackend t{};
  t.name = "fake";
  // Every call of the list recorded and handed to soft...
#define PLAT_D3D_RECORDED(function, name, member, parameters, arguments)  \
  t.member = [] parameters -> int32_t {                                   \
    if (int32_t injected = Enter(#name, Args arguments)) return injected; \
    return Done(Soft().member arguments);                                 \
  };
// Each entry becomes a captureless lambda, which converts to the table's function pointer. It
// records the call under its back-end name and passes the same arguments to soft's member.
#define PLAT_D3D_CALL PLAT_D3D_RECORDED
#include "platform/d3d/calllist.h"
#undef PLAT_D3D_CALL
#undef PLAT_D3D_RECORDED
  // ...but those above.
  t.create = Create;
  // These eight assignments replace the list's generic lambdas with the functions above.
  t.enumDevices = EnumDevices;
  t.enumZBufferFormats = EnumZBufferFormats;
  t.createDevice = CreateDevice;
  t.enumTextureFormats = EnumTextureFormats;
  t.drawPrimitive = DrawPrimitive;
  t.drawIndexedPrimitive = DrawIndexedPrimitive;
  t.drawQuads = DrawQuads;
  t.load = Load;
  return t;
}

}  // namespace

const PlatD3DBackend* PlatD3DFakeBackend() {
  // Built once, on first call.
  static const PlatD3DBackend fake = MakeFake();
  return &fake;
}

void PlatD3DFakeReset() {
  Fake& f = F();
  f.failures.Reset();
  f.calls.clear();
  f.forward = false;
  Script(f);
  PlatD3DSoftReset();
  PlatD3DSetAvailable(1);
}

void PlatD3DFakeSetDevices(const std::vector<PlatD3DFakeDevice>& devices) { F().devices = devices; }
void PlatD3DFakeSetZFormats(const std::vector<PlatDDPixelFormat>& formats) { F().zFormats = formats; }
void PlatD3DFakeSetTextureFormats(const std::vector<PlatDDPixelFormat>& formats) { F().textureFormats = formats; }
// n counts calls of the operation under the name the record uses, for example "DrawPrimitive" or
// "DeviceRelease".
void PlatD3DFakeFailNth(const char* operation, int n, int32_t error) { F().failures.FailNth(operation, n, error); }
void PlatD3DFakeLoadBusy(int count) { F().failures.FailNext("Load", count, PLAT_DDERR_SURFACEBUSY); }
// Any non-zero value turns forwarding on.
void PlatD3DFakeForward(int on) { F().forward = on != 0; }
// This reference, and any pointer into the vector, can go stale as soon as another call is
// recorded.
const std::vector<PlatD3DFakeCall>& PlatD3DFakeCalls() { return F().calls; }

std::vector<std::string> PlatD3DFakeCallNames() {
  std::vector<std::string> names;
  for (const PlatD3DFakeCall& c : F().calls) names.push_back(c.operation);
  return names;
}

// Leaves the script, the failures and forwarding as they are.
void PlatD3DFakeClearCalls() { F().calls.clear(); }
