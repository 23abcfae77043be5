// Turns bytes into states and primitives of the soft Direct3D-style device, with raw floats,
// on a 64 x 64 target with a Z surface and a colour-keyed texture: nothing may crash, read
// or write outside a surface (ASan), or overflow (UBSan), whatever the states, vertices,
// indices, viewports and Load rectangles.
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Side in pixels of both render targets and the Z surface. Viewport coordinates are drawn modulo
// 80, so many of them land past this edge.
constexpr uint32_t kSize = 64;

// Surfaces and device shared by every input. W() builds them once, and the input loop never resets
// device states, so states set by one input stay in force for the next.
struct World {
  PlatDDraw dd = 0;
  PlatD3D d3d = 0;
  // The Z surface is attached only to targets[0]. The three textures have different sizes and
  // formats.
  PlatDDSurface targets[2]{}, z = 0, textures[3]{};
  PlatD3DDevice device = 0;
};

// Each row holds a bit count, then the red, green, blue and fourth masks; which % 6 picks the row.
// For example, Format(5) gives the 32-bit row with all four masks set, and the textures use
// Format(1), Format(3) and Format(5) through i * 2 + 1.
PlatDDPixelFormat Format(int which) {
  static const uint32_t masks[6][5] = {
      {16, 0xF800, 0x07E0, 0x001F, 0},      {16, 0x7C00, 0x03E0, 0x001F, 0},
      {16, 0x7C00, 0x03E0, 0x001F, 0x8000}, {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
      {32, 0xFF0000, 0xFF00, 0xFF, 0},      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
  };
  const uint32_t* m = masks[which % 6];
  return PlatDDRgbFormat(m[0], m[1], m[2], m[3], m[4]);
}

// Every surface gets the system-memory cap added to the caller's caps. Any failure aborts, so a
// World is either complete or the process ends.
PlatDDSurface Make(PlatDDraw dd, uint32_t caps, uint32_t w, uint32_t h, const PlatDDPixelFormat& f) {
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  d.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PIXELFORMAT;
  d.caps = caps | PLAT_DDSCAPS_SYSTEMMEMORY;
  d.width = w;
  d.height = h;
  d.pixelFormat = f;
  PlatDDSurface s = 0;
  if (PlatDDrawCreateSurface(dd, &d, &s) != PLAT_DD_OK) abort();
  return s;
}

// The function-local static runs the builder lambda only on the first call, and later calls return
// the same World.
World& W() {
  static World* w = [] {
    World* made = new World;
    if (PlatDDrawCreate(&made->dd) != PLAT_DD_OK || PlatDDrawQueryDirect3D(made->dd, &made->d3d) != PLAT_D3D_OK)
      abort();
    made->targets[0] = Make(made->dd, PLAT_DDSCAPS_3DDEVICE, kSize, kSize, Format(0));
    made->targets[1] = Make(made->dd, PLAT_DDSCAPS_3DDEVICE, kSize, kSize, Format(5));
    PlatDDPixelFormat zf{};
    zf.size = sizeof zf;
    zf.flags = PLAT_DDPF_ZBUFFER;
    zf.bitCount = 16;
    zf.rMask = 0xFFFF;
    made->z = Make(made->dd, PLAT_DDSCAPS_ZBUFFER, kSize, kSize, zf);
    // The Z surface is attached before the device is created on targets[0]. targets[1] gets none,
    // so case 4 switches between a target with an attached Z surface and one without.
    if (PlatDDSurfaceAddAttachedSurface(made->targets[0], made->z) != PLAT_DD_OK) abort();
    const uint32_t sizes[3][2] = {{8, 8}, {1, 1}, {13, 5}};
    for (int i = 0; i < 3; i++) {
      made->textures[i] = Make(made->dd, PLAT_DDSCAPS_TEXTURE, sizes[i][0], sizes[i][1], Format(i * 2 + 1));
      // The low and high values are equal, so the key is a single colour. Because the texture
      // formats differ, that one value means a different colour in each texture.
      const PlatDDColorKey key{0x1F, 0x1F};
      PlatDDSurfaceSetColorKey(made->textures[i], PLAT_DDCKEY_SRCBLT, &key);
    }
    if (PlatD3DCreateDevice(made->d3d, PLAT_D3DDEVTYPE_HAL, made->targets[0], &made->device) != PLAT_D3D_OK) abort();
    return made;
  }();
  return *w;
}

// Hands out input bytes. Once the input is used up it returns zeros instead of failing, so every
// operation runs to its end even when the input stops in the middle of it.
struct Reader {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  // Little-endian: bytes 01 02 03 04 give 0x04030201. If the input runs out partway, the missing
  // high bytes are zero.
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  // Up to count bytes into out (the rest zero).
  void Bytes(void* out, size_t count) {
    // Zeroed first, so whatever the input cannot supply stays zero.
    std::memset(out, 0, count);
    const size_t k = count < n ? count : n;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
  }
};

// Picked by byte % 4. The last entry, 0x42, is not one of the named formats; it is given a fixed
// stride of 20 bytes.
const uint32_t kFvfs[] = {PLAT_D3DFVF_COLORVERTEX, PLAT_D3DFVF_TEXTUREDVERTEX, PLAT_D3DFVF_BLENDVERTEX, 0x42};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Overwrite flag 0: an existing value in the environment is kept.
  setenv("KR_PLATFORM", "headless", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = W();
  const PlatD3DDevice d = w.device;
  Reader r{data, size};
  // Vertex and index room, made once per input (the device itself allocates nothing).
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  // At most 64 operations per input, ending early once the input is used up. The op index parity
  // matters in cases 5 and 6.
  for (int op = 0; op < 64 && !r.Empty(); op++) {
    // Values 0 to 7 go to their own cases, and 8 goes to default.
    switch (r.Byte() % 9) {
      case 0: {
        // The range includes PLAT_D3DRS_COUNT itself. The value is a raw 32-bit word only when the
        // test word is a multiple of 16, and 0 to 11 otherwise.
        const uint32_t state = r.Byte() % (PLAT_D3DRS_COUNT + 1);
        PlatD3DDeviceSetRenderState(d, PlatD3DRenderState(state), r.U32() % 16 == 0 ? r.U32() : r.Byte() % 12);
        break;
      }
      case 1: {
        // Stage is 0 to 8. The high bit of how selects a raw 32-bit value; otherwise the value is
        // how % 20.
        const uint32_t stage = r.Byte() % 9, state = r.Byte() % (PLAT_D3DTSS_COUNT + 1);
        const uint8_t how = r.Byte();
        PlatD3DDeviceSetTextureStageState(d, stage, PlatD3DTextureStageState(state), how & 0x80 ? r.U32() : how % 20);
        break;
      }
      case 2: {
        const uint8_t which = r.Byte();
        // which % 8 is the stage, and bit 7 sets a null texture. For example, which = 0x19 gives
        // stage 1 and (0x19 >> 3) % 3 = 0, which is textures[0].
        PlatD3DDeviceSetTexture(d, which % 8, which & 0x80 ? 0 : w.textures[(which >> 3) % 3]);
        break;
      }
      case 3: {
        PlatD3DViewport v;
        v.x = r.Byte() % 80;
        v.y = r.Byte() % 80;
        v.width = r.Byte() % 80;
        v.height = r.Byte() % 80;
        v.minZ = 0;
        v.maxZ = 1;
        const uint8_t how = r.Byte();
        // Bits 0 and 1 replace the small x and width, or y and height, with raw 32-bit values.
        if (how & 1) {
          v.x = r.U32();
          v.width = r.U32();
        }
        if (how & 2) {
          v.y = r.U32();
          v.height = r.U32();
        }
        // A locked target cannot be measured: the viewport is taken as given and must be
        // cut at the next draw.
        PlatDDSurface target = 0;
        PlatDDSurfaceDesc desc{};
        desc.size = sizeof desc;
        // The lock is attempted only if the target was fetched, and the unlock happens only if the
        // lock succeeded.
        const bool lock = (how & 4) && PlatD3DDeviceGetRenderTarget(d, &target) == PLAT_D3D_OK &&
                          PlatDDSurfaceLock(target, nullptr, &desc, 0) == PLAT_DD_OK;
        PlatD3DDeviceSetViewport(d, &v);
        if (lock) PlatDDSurfaceUnlock(target, nullptr);
        break;
      }
      case 4:
        PlatD3DDeviceSetRenderTarget(d, w.targets[r.Byte() & 1], 0);
        break;
      case 5:
      case 6: {
        const uint32_t fvf = kFvfs[r.Byte() % 4];
        // For example, the 0x42 format with count 3 gives 20 * 4 = 80 bytes, of which 60 come from
        // the input.
        const uint32_t stride = fvf == 0x42 ? 20 : PlatD3DVertexSize(fvf);
        const uint32_t count = r.Byte() % 40;
        // The extra zeroed vertex keeps the buffer non-empty when count is 0.
        vertices.assign(size_t(stride) * (count + 1), 0);
        r.Bytes(vertices.data(), size_t(stride) * count);
        const auto type = PlatD3DPrimitiveType(r.Byte() % 3);
        // Even ops always draw without indices and read no byte here. Odd ops choose by the low
        // bit of a byte.
        if (op % 2 == 0 || r.Byte() & 1) {
          PlatD3DDeviceDrawPrimitive(d, type, fvf, vertices.data(), count, 0);
        } else {
          const uint32_t n = r.Byte() % 40;
          // n indices from the input, plus one zero slot so the buffer is never empty.
          indices.assign(n + 1, 0);
          r.Bytes(indices.data(), n * 2);
          for (uint32_t i = 0; i < n; i++)
            if (!(r.Byte() & 7)) indices[i] = uint16_t(indices[i] % (count + 1));
          PlatD3DDeviceDrawIndexedPrimitive(d, type, fvf, vertices.data(), count, indices.data(), n, 0);
        }
        break;
      }
      case 7: {
        PlatRect rect;
        PlatPoint at;
        // The rectangle and point are raw signed values, so they may be negative, inverted or far
        // outside either texture.
        rect.left = int32_t(r.U32());
        rect.top = int32_t(r.U32());
        rect.right = int32_t(r.U32());
        rect.bottom = int32_t(r.U32());
        at.x = int32_t(r.U32());
        at.y = int32_t(r.U32());
        // Source and destination are picked separately and may be the same texture or have
        // different sizes.
        PlatD3DDeviceLoad(d, w.textures[r.Byte() % 3], &at, w.textures[r.Byte() % 3], &rect, 0);
        break;
      }
      default: {
        // The braced initialiser reads its two words left to right; only the low 16 bits of the
        // second are kept. The null rectangle fills the whole Z surface.
        PlatDDBltFx fx{sizeof fx, r.U32(), r.U32() & 0xFFFF};
        PlatDDSurfaceBlt(w.z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx);
        break;
      }
    }
  }
  return 0;
}
