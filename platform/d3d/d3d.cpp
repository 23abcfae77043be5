// The Direct3D-style calls, handed to the back end in use, and the query on the
// DirectDraw-style object.
#include "platform/d3d/d3d.h"

#include "platform/backend/chooser.h"
#include "platform/ddraw/surfacememory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// soft is marked for the sdl and headless platforms, and fake for none.
const PlatBackendOption<PlatD3DBackend> kBackends[] = {
    {.table = PlatD3DSoftBackend, .platforms = PLAT_PLATFORM_SDL | PLAT_PLATFORM_HEADLESS},
    {.table = PlatD3DFakeBackend, .platforms = 0},
};
PlatBackendChoice<PlatD3DBackend> g_Backend(kBackends, PLAT_BACKEND_SWITCHABLE);

// 1 until a test calls PlatD3DSetAvailable(0); only the query reads it.
std::atomic<int> g_Available{1};

const PlatD3DBackend& B() { return *g_Backend.Get(); }

}  // namespace

uint32_t PlatD3DVertexSize(uint32_t fvf) {
  switch (fvf) {
    case PLAT_D3DFVF_COLORVERTEX: return sizeof(PlatD3DColorVertex);
    case PLAT_D3DFVF_TEXTUREDVERTEX: return sizeof(PlatD3DTexturedVertex);
    case PLAT_D3DFVF_BLENDVERTEX: return sizeof(PlatD3DBlendVertex);
    // Any other bit mix answers 0, even one made only of valid bits such as XYZRHW alone, and
    // callers read 0 as no known vertex format.
    default: return 0;
  }
}

void PlatD3DSetAvailable(int on) { g_Available.store(on ? 1 : 0); }

int32_t PlatDDrawQueryDirect3D(PlatDDraw ddraw, PlatD3D* d3d) {
  if (!d3d) return PLAT_DDERR_INVALIDPARAMS;
  *d3d = 0;
  // *d3d was zeroed before this check, so this failure and every later one leave it 0.
  if (!PlatDDrawIsObject(ddraw)) return PLAT_DDERR_INVALIDOBJECT;
  const char* env = std::getenv("KR_D3D");
  // The object must be live before availability is looked at. KR_D3D set to exactly "0" disables
  // Direct3D just as PlatD3DSetAvailable(0) does.
  if (!g_Available.load() || (env && std::strcmp(env, "0") == 0)) return PLAT_D3DERR_NODIRECT3D;
  return B().create(ddraw, d3d);
}

int PlatD3DSelectBackend(const char* name) { return g_Backend.Select(name); }
const char* PlatD3DBackendName() { return g_Backend.Name(); }

// Each call of the list handed to the back end in use.
#define PLAT_D3D_FORWARDER(function, name, member, parameters, arguments) \
  int32_t function parameters { return B().member arguments; }
// Each entry of the list expands to a definition such as int32_t PlatD3DRelease(PlatD3D d3d) {
// return B().release(d3d); }.
#define PLAT_D3D_CALL PLAT_D3D_FORWARDER
#include "platform/d3d/calllist.h"
#undef PLAT_D3D_CALL
