
/*
 * Keeps light records in a fixed handle table and raises g_LightsChanged on every add and delete,
 * so that whoever reads that flag knows the lights must be sent again. It also keeps the world,
 * view and projection matrices in g_DrawState and passes each one on to the 3D renderer when it is
 * available. The look-at and perspective builders write row-vector matrices, with the translation
 * in the last row.
 */
#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/graphics/lights.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/services.h"
#include "engine/state/fatal.h"

#include <cmath>
#include <cstring>

// Set to 1 by every add and delete here; nothing in this file clears it.
int32_t g_LightsChanged = 0;

namespace {

void* g_LightSlots[LIGHT_TABLE_SIZE];
HandleTable g_LightTable = {HANDLE_TYPE_LIGHT, LIGHT_TABLE_SIZE, g_LightSlots, 0, 0, 0};

void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise(float* v) {
  const double length = std::sqrt(DotProduct3(v, v));
  if (length == 0.0) return;  // a degenerate camera stays degenerate rather than NaN
  for (int i = 0; i < 3; i++) v[i] = float(v[i] / length);
}

}  // namespace

int32_t AddLightRecord() {
  // Every slot taken: the table cannot grow, so the caller gets a plain failure.
  if (HandleTableNextSlot(&g_LightTable) < 0) {
    WriteLog("ライトハンドルの数が上限に達しました\n");
    return -1;
  }
  // Running out of memory here ends the game rather than returning -1; only a full table gives -1.
  LightRecord* r = static_cast<LightRecord*>(TrackedCalloc(sizeof(LightRecord), "", 0));
  if (!r) FatalEngineExit("ライト用のメモリの確保に失敗しました", "Out of memory for the lights: the game ends.");
  // New lights get white diffuse and specular and a dim 0.33 ambient on all four components, the
  // fourth included.
  for (int i = 0; i < 4; i++) {
    r->light.diffuse[i] = 1.0f;
    r->light.specular[i] = 1.0f;
    r->light.ambient[i] = 0.33f;
  }
  // -1 until something else gives the record a device slot; DeleteLightRecord checks it against 0.
  r->deviceSlot = -1;
  r->handle = HandleTableAdd(&g_LightTable, r);
  r->enabled = 1;
  r->changed = 1;
  g_LightsChanged = 1;
  return r->handle;
}

// The direction is stored at unit length, so (0, 3, 4) is stored as (0, 0.6, 0.8); the colours are
// AddLightRecord's defaults.
int32_t AddDirectionalLight(float x, float y, float z) {
  const float d[3] = {x, y, z};
  const double lengthSquared = DotProduct3(d, d);
  // A zero direction has no length to divide by.
  if (lengthSquared == 0.0) return -1;
  const int32_t handle = AddLightRecord();
  if (handle < 0) return -1;
  // Not null: the handle was issued one line earlier.
  LightRecord* r = GetLightRecord(handle);
  const double inverse = 1.0 / std::sqrt(lengthSquared);
  r->light.type = LIGHT_DIRECTIONAL;
  for (int i = 0; i < 3; i++) r->light.direction[i] = float(d[i] * inverse);
  return handle;
}

LightRecord* GetLightRecord(int32_t light) {
  return static_cast<LightRecord*>(HandleTableGet(&g_LightTable, light));
}

int DeleteLightRecord(int32_t light) {
  LightRecord* r = GetLightRecord(light);
  // An unknown or stale handle gives -1 and changes nothing.
  if (!r) return -1;
  if (r->deviceSlot >= 0) g_LightsChanged = 1;
  // The record is taken out of the table before its memory is freed, so the handle never points at
  // freed memory.
  HandleTableRemove(&g_LightTable, light);
  TrackedFree(r);
  g_LightsChanged = 1;
  return 0;
}

int DeleteAllLights() {
  // Walks down from one below the high-water mark; slots without a record give a negative handle
  // and are passed over.
  for (int32_t slot = g_LightTable.highWater - 1; slot >= 0; slot--) {
    const int32_t handle = HandleTableHandleAt(&g_LightTable, slot);
    if (handle >= 0) DeleteLightRecord(handle);
  }
  return 0;
}

int32_t GetLightCount() { return g_LightTable.count; }
int32_t GetLightHighWater() { return g_LightTable.highWater; }

// The copy in g_DrawState is kept even with no 3D device, so the matrix is still there afterwards;
// flag goes to the renderer unchanged.
int StoreWorldMatrix(const Matrix4* matrix, int32_t flag) {
  g_DrawState.world = *matrix;
  if (g_Renderer3D.is3DAvailable()) g_Renderer3D.setWorldTransform3D(matrix, flag);
  return 0;
}

int StoreViewMatrix(const Matrix4* matrix) {
  g_DrawState.view = *matrix;
  if (g_Renderer3D.is3DAvailable()) g_Renderer3D.setViewTransform3D(matrix);
  return 0;
}

int StoreProjectionMatrix(const Matrix4* matrix) {
  g_DrawState.projection = *matrix;
  if (g_Renderer3D.is3DAvailable()) g_Renderer3D.setProjectionTransform3D(matrix);
  return 0;
}

int GetIdentityMatrix(Matrix4* out) {
  *out = {};
  for (int i = 0; i < 4; i++) out->m[i][i] = 1.0f;
  return 0;
}

// The products are summed in double.
double DotProduct3(const float* a, const float* b) {
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// z is the view direction, x = up × z and y = z × x, and the last row moves the eye to the origin.
// For eye (0,0,-5), target at the origin and up (0,1,0): z = (0,0,5), x = (5,0,0), y = (0,25,0),
// which normalise to the unit axes, and the last row becomes (0,0,5). An up parallel to the view
// gives a zero x, which Normalise leaves at zero.
int BuildLookAtMatrix(Matrix4* out, const float* eye, const float* target, const float* up) {
  float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  float x[3], y[3];
  Cross(up, z, x);
  Cross(z, x, y);
  Normalise(x);
  Normalise(y);
  Normalise(z);
  *out = {{{x[0], y[0], z[0], 0.0f},
           {x[1], y[1], z[1], 0.0f},
           {x[2], y[2], z[2], 0.0f},
           {float(-DotProduct3(x, eye)), float(-DotProduct3(y, eye)), float(-DotProduct3(z, eye)),
            1.0f}}};
  return 0;
}

int BuildPerspectiveMatrix(Matrix4* out, float fov, float nearZ, float farZ, float aspect) {
  // A negative aspect means height over width of the screen, with 640×480 (giving 0.75) wherever
  // the query leaves the values unchanged.
  if (aspect < 0.0f) {
    int32_t width = 640, height = 480;
    QueryScreenSize(&width, &height);
    aspect = float(height) / float(width);
  }
  const double s = std::sin(fov * 0.5), c = std::cos(fov * 0.5);
  // Refuses near and far planes less than 0.01 apart, and a field of view whose half-angle sine is
  // under 0.01.
  if (std::fabs(farZ - nearZ) < 0.01 || std::fabs(s) < 0.01) return -1;
  const double cot = c / s;
  // With fov π/2, near 1 and far 100: cot = 1 and q ≈ 1.0101, so a depth of 1 maps to 0 and a
  // depth of 100 maps to 1 after the divide by w, which m[2][3] sets to z.
  const double q = farZ / (farZ - nearZ);
  *out = {};
  out->m[0][0] = float(aspect * cot);
  out->m[1][1] = float(cot);
  out->m[2][2] = float(q);
  out->m[2][3] = 1.0f;
  out->m[3][2] = float(-q * nearZ);
  return 0;
}
