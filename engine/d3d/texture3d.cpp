// The 3D texture table: adding, looking up and removing records, the walks over every
// record, the restore of lost textures, and the two draw-state entry points that work on
// a graph's first tile (the blend texture) and on the texture filter.
#include "engine/d3d/texture3d.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/d3d/direct3d.h"
#include "engine/d3d/texture3dtest.h"
#include "engine/graphics/graphrecord.h"
#include "engine/graphics/services.h"
#include "engine/pixel/drawstate.h"

#include <cstring>

namespace {

HandleTable& Table() { return g_Direct3D.textures; }

// The tile's quad in graph coordinates, its texture coordinates over the texture.
void FillVertices(Surface3DData* r, const SurfaceData* texture) {
  // Floats, so the divisions below give fractions of the texture. A 256-wide texture with texelX
  // 64 and usedWidth 100 gives u0 = 0.25 and u1 = 164 / 256 = 0.640625.
  const float tw = texture->width, th = texture->height;
  // The quad spans only the used part of the tile, so texels beyond usedWidth x usedHeight are
  // never drawn.
  const float x0 = r->tileX, y0 = r->tileY, x1 = x0 + r->usedWidth, y1 = y0 + r->usedHeight;
  const float u0 = r->texelX / tw, v0 = r->texelY / th;
  const float u1 = (r->texelX + r->usedWidth) / tw, v1 = (r->texelY + r->usedHeight) / th;
  // Each row is x, y, u, v, in the corner order the record's vertices field gives.
  const float corners[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
  for (int i = 0; i < 4; i++)
    r->vertices[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, 0xFFFFFFFFu, corners[i][2], corners[i][3]};
}

}  // namespace

int32_t AddSurface3DData(int32_t textureWidth, int32_t textureHeight, int32_t tileX, int32_t tileY, int32_t usedWidth,
                         int32_t usedHeight, int32_t ownerGraph, const Surface3DData* parent, int32_t texelX,
                         int32_t texelY, const SurfaceCreateFlags* flags) {
  // WriteLog returns -1, so each logged failure here is also the function's -1.
  if (!g_Direct3D.direct3D) return WriteLog("３Ｄグラフィックエンジンが初期化されていません\n");
  HandleTable& t = Table();
  // The slot is reserved before anything is allocated, so a full table fails without making memory
  // or a texture.
  const int32_t slot = HandleTableNextSlot(&t);
  if (slot == -1) return WriteLog("３Ｄグラフィックの数が許容量を越えました。\n");
  // Zeroed memory, so deletionWatcher starts null and cornerSide stays 0 until SetCornerSides
  // runs.
  Surface3DData* r = static_cast<Surface3DData*>(TrackedCalloc(sizeof(Surface3DData), __FILE__, __LINE__));
  if (!r) return WriteLog("メモリの確保に失敗しました in AddSurface3DData \n");

  if (parent) {
    r->surface = parent->surface;
    // A failed reference leaves -1, which the lookup below rejects, so the record is freed rather
    // than sharing a surface it did not count.
    if (AddSurfaceReference(r->surface) == -1) r->surface = -1;
  } else {
    // A fresh texture, keyed on the draw state's current transparent colour.
    r->surface = AddSurfaceData(1, textureWidth, textureHeight, g_DrawState.transparentColor, flags);
  }
  const SurfaceData* texture = LookupSurfaceData(r->surface);
  if (!texture) {
    // The table and its check counter stay as they were.
    TrackedFree(r);
    return -1;
  }
  // Stored in 16 bits, so coordinates and sizes outside 0..65535 wrap.
  r->tileX = uint16_t(tileX);
  r->tileY = uint16_t(tileY);
  r->usedWidth = uint16_t(usedWidth);
  r->usedHeight = uint16_t(usedHeight);
  r->ownerGraph = ownerGraph;
  // Counted from the texture's corner, however deep the derivation.
  r->texelX = uint16_t(texelX + (parent ? parent->texelX : 0));
  // For example, a parent at texelY 128 and a texelY of 16 give 144.
  r->texelY = uint16_t(texelY + (parent ? parent->texelY : 0));
  // Runs after every field above is set, since it reads the tile position, the texel offset and
  // the used size.
  FillVertices(r, texture);
  // Fills the slot reserved at the start; the result is the new handle.
  return HandleTableAddAt(&t, r, slot);
}

int RemoveTexture3D(int32_t handle) {
  Surface3DData* record = LookupTexture3D(handle);
  if (!record) return -1;
  // The last record that uses the texture surface deletes it.
  if (ReleaseSurfaceReference(record->surface) == 0) RemoveSurfaceData(record->surface);
  // The record leaves the table before the watcher is set, so a watcher that looks the handle up
  // finds nothing.
  HandleTableRemove(&Table(), handle);
  if (record->deletionWatcher) *record->deletionWatcher = 1;
  // Freed last, because the steps above still read its fields.
  TrackedFree(record);
  return 0;
}

int RemoveAllTextures() {
  const HandleTable& table = Table();
  // Read once, before any removal, so the walk covers every slot that was in use when it began.
  const int32_t slots = table.highWater;
  for (int32_t slot = 0; slot < slots; slot++) {
    const int32_t handle = HandleTableHandleAt(&table, slot);
    if (handle != -1) RemoveTexture3D(handle);
  }
  return 0;
}

int RemoveAllTexturesIfActive() {
  if (!g_Direct3D.direct3D) return -1;
  return RemoveAllTextures();
}

int RemoveGraphTextures(GraphRecord* graph) {
  if (!g_Direct3D.direct3D || !graph) return -1;
  // The list stays as it is: the graph is on its way out.
  for (int32_t i = 0; i < graph->surfaceCount; i++) RemoveTexture3D(graph->surfaces[i]);
  return 0;
}

int UnlockTexture3D(int32_t handle, const Rect* rect) {
  const Surface3DData* record = LookupTexture3D(handle);
  if (!record) return -1;
  return UnlockSurfaceData(record->surface, rect);
}

void ForEachTextureSurface(void (*visit)(int32_t surface)) {
  const HandleTable& table = Table();
  for (int32_t slot = 0; slot < table.highWater; slot++)
    if (const Surface3DData* record = static_cast<const Surface3DData*>(table.slots[slot])) visit(record->surface);
}

void SetCornerSides(Surface3DData* record, int32_t width, int32_t height) {
  // For example, width 200 and height 100 give slope 0.5. A corner at (100, 40) has 100 - 50 = 50
  // >= 40 and gets 1; one at (100, 60) gets 0.
  const double slope = double(height) / double(width);
  for (int i = 0; i < 4; i++) {
    const PlatD3DTexturedVertex& v = record->vertices[i];
    // The line y = height - x * slope joins (0, height) to (width, 0); a corner whose y is at most
    // that line's y gets 1.
    record->cornerSide[i] = double(height) - double(v.x) * slope >= double(v.y) ? 1 : 0;
  }
}

int32_t CreateWorkTexture(const SurfaceData* texture, PlatDDSurface* out) {
  *out = 0;
  const PixelFormatRecord* format = TextureFormatPixelFormat(texture->formatIndex);
  // An unknown format index fails before the platform is called.
  if (!format) return PLAT_DDERR_INVALIDPIXELFORMAT;
  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  desc.flags = PLAT_DDSD_CAPS | PLAT_DDSD_HEIGHT | PLAT_DDSD_WIDTH | PLAT_DDSD_PIXELFORMAT;
  desc.width = texture->width;
  desc.height = texture->height;
  static_assert(sizeof desc.pixelFormat == sizeof *format, "one pixel format record");
  // The format record is copied byte for byte into the description, and the assertion above keeps
  // the two sizes equal.
  std::memcpy(&desc.pixelFormat, format, sizeof desc.pixelFormat);
  desc.caps = PLAT_DDSCAPS_TEXTURE | PLAT_DDSCAPS_SYSTEMMEMORY;
  const int32_t result = PlatDDrawCreateSurface(GetDirectDrawObject(), &desc, out);
  if (result != PLAT_DD_OK) *out = 0;
  return result;
}

// ---- lost textures ------------------------------------------------------------------------

int RestoreAllTextures() {
  if (!g_Direct3D.direct3D) return -1;
  // A lambda without captures converts to the plain function pointer ForEachTextureSurface takes.
  // Each restore's result is dropped here, so this returns 0 whenever Direct3D is up.
  ForEachTextureSurface([](int32_t surface) { RestoreSurfaceIfLost(surface); });
  return 0;
}

int RestoreGraphTextures(GraphRecord* graph) {
  if (!g_Direct3D.direct3D || !graph) return -1;
  int result = 0;
  for (int32_t i = 0; i < graph->surfaceCount; i++) {
    const Surface3DData* record = LookupTexture3D(graph->surfaces[i]);
    // The first invalid handle ends the walk with -1, and the tiles before it stay restored.
    if (!record) return -1;
    // Results are ORed, so any non-zero restore result makes the total non-zero.
    result |= RestoreSurfaceIfLost(record->surface);
  }
  return result;
}

// ---- the draw state's entry points ----------------------------------------------------------

int BindGraphTexture(GraphRecord* graph, int32_t threshold, int32_t range) {
  Direct3DState& s = g_Direct3D;
  if (graph) {
    // Only the first tile is read, and its texture is the one bound for blending.
    const Surface3DData* tile = graph->surfaceCount > 0 ? LookupTexture3D(graph->surfaces[0]) : nullptr;
    const SurfaceData* texture = tile ? LookupSurfaceData(tile->surface) : nullptr;
    if (!texture) return -1;
    SetDeviceBlendTexture(s.currentDevice, texture->surface, threshold, range);
    s.blendTextureSize[0] = float(texture->width);
    s.blendTextureSize[1] = float(texture->height);
    // The reciprocals are kept beside the sizes: a 256-wide texture stores 256 and 0.00390625.
    s.blendTextureReciprocal[0] = 1.0f / float(texture->width);
    s.blendTextureReciprocal[1] = 1.0f / float(texture->height);
    return 0;
  }
  // A null graph unbinds, and it only touches a live device record that has a blend texture or is
  // forcing its states.
  Device3DRecord* r = LiveDeviceRecord(s.currentDevice);
  if (r && (r->blendTexture || r->forceStates)) {
    // Batched vertices are drawn first, under the blend texture they were queued with.
    FlushVertexBatch(s.currentDevice);
    r->blendTexture = 0;
    // A value of -1 keeps the stored threshold or range.
    if (threshold != -1) r->blendThreshold = threshold;
    if (range != -1) r->blendRange = range;
    // Marks the device's states to be set again.
    r->statesDirty = 1;
  }
  return 0;
}

int ApplyTextureStage3D(int32_t filterMode) {
  // The mode goes to the device unchecked, and the result is always 0.
  SetDeviceFilterMode(g_Direct3D.currentDevice, uint32_t(filterMode));
  return 0;
}

// ---- test seam ------------------------------------------------------------------------------

int32_t AddTexture3DForTest(int32_t surface) {
  // No texture is made here: the record only wraps the given surface handle, with no reference
  // added.
  Surface3DData* record = static_cast<Surface3DData*>(TrackedCalloc(sizeof(Surface3DData), "", 0));
  if (!record) return -1;
  record->surface = surface;
  const int32_t handle = HandleTableAdd(&Table(), record);
  // A full table frees the record and passes on -1.
  if (handle == -1) TrackedFree(record);
  return handle;
}
