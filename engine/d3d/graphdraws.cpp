// Texture graphs drawn unscaled and stretched: every tile of the graph becomes a quad in
// the current device's batch (one PlatD3DQuad in a batch of kind 1, else two triangles'
// vertices), placed from the tile's corner template and clipped to the draw area vertex by
// vertex, the texture coordinates moving with the clipped positions so that every pixel
// samples the texel it would have unclipped.
#include "engine/d3d/direct3d.h"
#include "engine/d3d/quadpixels.h"
#include "engine/d3d/texture3d.h"
#include "engine/graphics/graphrecord.h"
#include "engine/graphics/surfacedata.h"
#include "engine/pixel/drawstate.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// One corner of a tile quad, as the vertex lists take it.
struct Corner {
  float x, y;    // screen position
  float u, v;    // the tile texture's coordinates
  float bu, bv;  // the blend texture's coordinates (kind 2 only)
};

// A tile quad while it is placed and clipped: its corners are (x[i], y[j]) with the
// coordinates (u[i], v[j]) and (bu[i], bv[j]). Clipping moves a side with its coordinates,
// so corners sharing a side stay alike and the quad stays a grid of two values an axis.
struct TileGrid {
  float x[2], y[2];
  float u[2], v[2];
  float bu[2], bv[2];
};

// How a tile's texture coordinates follow a move of its positions, and the clip bounds.
struct ClipRule {
  float left, top, right, bottom;
  float uPerX, vPerY;    // own coordinates per pixel moved
  float buPerX, bvPerY;  // blend coordinates per pixel moved
};

// One axis: a side past an edge moves onto it, its coordinates by as much as it moved.
void ClipAxis(float& p, float& t, float& bt, float low, float high, float tPer, float btPer) {
  if (p < low) {
    const float d = low - p;
    t += d * tPer;
    bt += d * btPer;
    p = low;
  } else if (p > high) {
    const float d = p - high;
    t -= d * tPer;
    bt -= d * btPer;
    p = high;
  }
}

void ClipGrid(TileGrid& g, const ClipRule& k) {
  for (int i = 0; i < 2; i++) {
    ClipAxis(g.x[i], g.u[i], g.bu[i], k.left, k.right, k.uPerX, k.buPerX);
    ClipAxis(g.y[i], g.v[i], g.bv[i], k.top, k.bottom, k.vPerY, k.bvPerY);
  }
}

// The six list vertices of a quad in the layout of the batch kind: (top-left, top-right,
// bottom-left) and (bottom-right, bottom-left, top-right). Only the first vertex of each
// triangle takes the colour (flat shading); rhw and specular stay as the buffer holds them.
template <typename Vertex>
void WriteQuad(Vertex* q, const TileGrid& g, float z, uint32_t colour) {
  static constexpr int kCorner[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; i++) {
    const int c = kCorner[i], a = c & 1, b = c >> 1;
    const Corner k{g.x[a], g.y[b], g.u[a], g.v[b], g.bu[a], g.bv[b]};
    q[i].x = k.x;
    q[i].y = k.y;
    q[i].z = z;
    if constexpr (sizeof(Vertex) == sizeof(PlatD3DBlendVertex)) {
      q[i].u0 = k.bu;
      q[i].v0 = k.bv;
      q[i].u1 = k.u;
      q[i].v1 = k.v;
    } else {
      q[i].u = k.u;
      q[i].v = k.v;
    }
  }
  q[0].diffuse = colour;
  q[3].diffuse = colour;
}

// Whether the quad is a rectangle with its sides along the axes, the texture's too, so that
// one PlatD3DQuad stands for the six vertices WriteQuad makes of it: a grid is, but for a
// NaN anywhere, where the corners sharing a side would not compare equal. (The eight
// values in one unordered compare, the positions beside the coordinates; gathered lane by
// lane, as they were just written one by one: a load of the four at once would wait for
// the writes to land.)
bool LinedUp(const TileGrid& g) {
  const __m128 sides = _mm_setr_ps(g.x[0], g.x[1], g.y[0], g.y[1]), uv = _mm_setr_ps(g.u[0], g.u[1], g.v[0], g.v[1]);
  return _mm_movemask_ps(_mm_cmpunord_ps(sides, uv)) == 0;
}

void PixelsOf(const TileGrid& g, int32_t (&rect)[4]) {
  QuadPixelsOfSides(_mm_setr_ps(g.x[0], g.x[1], g.y[0], g.y[1]), rect);
}

// Quads are cut to the draw area at their vertices, so the device's viewport has only to
// cover the part of the area they reach: an area narrowed without a viewport of its own
// (DrawGraphSubRect on the device) leaves the wider one standing, and the glyphs of a line
// go out in one batch. Where it does not cover that part, the area's viewport goes out
// first.
[[gnu::always_inline]] inline void CoverWithViewport(const Device3DRecord& r, int64_t left, int64_t top, int64_t right,
                                                     int64_t bottom) {
  const DrawState& d = g_DrawState;
  const Rect& a = d.drawArea;
  const int64_t ox = d.targetRect.left, oy = d.targetRect.top;
  const PlatD3DViewport& v = r.viewport;
  // The usual case first: a viewport over the whole area covers any part of it.
  const int64_t vr = int64_t(v.x) + v.width, vb = int64_t(v.y) + v.height;
  if (a.left + ox >= v.x && a.top + oy >= v.y && a.right + ox <= vr && a.bottom + oy <= vb) return;
  const int64_t l = std::max<int64_t>(left, a.left) + ox, t = std::max<int64_t>(top, a.top) + oy;
  const int64_t rr = std::min<int64_t>(right, a.right) + ox, b = std::min<int64_t>(bottom, a.bottom) + oy;
  if (l >= rr || t >= b || (l >= v.x && t >= v.y && rr <= vr && b <= vb)) return;
  SetViewportFromRect(&a);
}

// The draws' common road, on the current device's record r (live). kStretched false: the
// unscaled draw, scaleX and scaleY 1; else the scale, negative for a mirrored axis. originX,
// originY: where the graph's (0, 0) lands (the half-pixel shift and the draw origin
// included). rect: the integer rectangle the graph covers, ordered, in 64 bits so that no
// sum overflows.
template <bool kStretched>
int DrawTiles(Device3DRecord* r, GraphRecord* graph, int32_t transparent, uint32_t flags, float originX, float originY,
              float scaleX, float scaleY, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  const int32_t device = g_Direct3D.currentDevice;
  // Before the scene opens: a viewport sent ends the scene.
  CoverWithViewport(*r, left, top, right, bottom);
  if (!r->sceneOpen) BeginSceneOnDevice(device);
  const SurfaceData* firstTexture = nullptr;
  const Surface3DData* first = FirstTile(graph, &firstTexture);
  if (!first) return -1;
  // Cells of two sheets in turn: each sheet's quads batched beside the other's. (A cell of
  // the batch's own sheet has no lane to take.)
  if (firstTexture->surface != r->texture) TakeBatchLane(r, firstTexture->surface);
  ChooseSurfaceStates(*r, firstTexture, flags | (transparent ? uint32_t(DRAW_STATE_TEXTURE_ALPHA) : 0u));

  const DrawState& d = g_DrawState;
  const uint32_t colour = g_Direct3D.vertexColor;
  const float z = d.direct3DDepth2D;
  const Rect& area = d.drawArea;
  if (right <= area.left || bottom <= area.top || left >= area.right || top >= area.bottom) return 0;
  const bool clip = !(left >= area.left && top >= area.top && right <= area.right && bottom <= area.bottom);

  if (r->batchKind == VERTEX_KIND_TEXTURED || r->batchKind == VERTEX_KIND_BLEND) {
    const float shift = kStretched ? -0.5f : 0.0f;
    const float ox = float(d.targetRect.left), oy = float(d.targetRect.top);
    const float rbw = g_Direct3D.blendTextureReciprocal[0], rbh = g_Direct3D.blendTextureReciprocal[1];
    const bool blendKind = r->batchKind == VERTEX_KIND_BLEND;
    for (int32_t i = 0; i < graph->surfaceCount; i++) {
      const Surface3DData* tile = i == 0 ? first : LookupTexture3D(graph->surfaces[i]);
      const SurfaceData* texture = i == 0 ? firstTexture : tile ? LookupSurfaceData(tile->surface) : nullptr;
      if (!texture) return -1;
      if (r->texture != texture->surface) SetDeviceTexture(device, texture->surface);
      if (r->statesDirty || r->textureDirty) ApplyDrawStates(device);

      const PlatD3DTexturedVertex* t = tile->vertices;  // TL, TR, BL, BR
      TileGrid g{{originX + scaleX * t[0].x, originX + scaleX * t[1].x},
                 {originY + scaleY * t[0].y, originY + scaleY * t[2].y},
                 {t[0].u, t[1].u},
                 {t[0].v, t[2].v},
                 {},
                 {}};
      // Only the blend kind's vertices carry the blend texture's coordinates.
      if (blendKind) g.bu[0] = t[0].x * rbw, g.bu[1] = t[1].x * rbw, g.bv[0] = t[0].y * rbh, g.bv[1] = t[2].y * rbh;
      if (clip) {
        const float tw = 1.0f / float(texture->width), th = 1.0f / float(texture->height);
        const ClipRule rule{d.drawAreaF[0] + shift + ox,
                            d.drawAreaF[1] + shift + oy,
                            d.drawAreaF[2] + shift + ox,
                            d.drawAreaF[3] + shift + oy,
                            kStretched ? 1.0f / (float(texture->width) * scaleX) : tw,
                            kStretched ? 1.0f / (float(texture->height) * scaleY) : th,
                            kStretched ? rbw / scaleX : rbw,
                            kStretched ? rbh / scaleY : rbh};
        ClipGrid(g, rule);
      }
      int32_t pixels[4];
      PixelsOf(g, pixels);
      const bool asQuad = !blendKind && LinedUp(g);
      void* at = ReserveBatchQuad(*r, pixels, asQuad);
      if (!at) return -1;
      if (asQuad)
        *static_cast<PlatD3DQuad*>(at) = {g.x[0], g.y[0], g.x[1], g.y[1], g.u[0], g.v[0], g.u[1], g.v[1], z, colour};
      else if (blendKind) WriteQuad(static_cast<PlatD3DBlendVertex*>(at), g, z, colour);
      else WriteQuad(static_cast<PlatD3DTexturedVertex*>(at), g, z, colour);
    }
  }
  if (g_Direct3D.endSceneAfterDraw) EndSceneOnDevice(device);
  return 0;
}

}  // namespace

int DrawGraphAt3D(int32_t x, int32_t y, float fx, float fy, GraphRecord* graph, int32_t transparent,
                  int32_t keepAlphaTest) {
  Device3DRecord* r = LiveDeviceRecord(g_Direct3D.currentDevice);
  if (!r || !graph) return -1;
  if (g_Renderer3DState.targetUnavailable) return 0;
  const DrawState& d = g_DrawState;
  const float originX = fx - 0.5f + float(d.targetRect.left), originY = fy - 0.5f + float(d.targetRect.top);
  return DrawTiles<false>(r, graph, transparent, keepAlphaTest ? uint32_t(DRAW_STATE_KEEP_ALPHA_TEST) : 0u, originX,
                          originY, 1.0f, 1.0f, x, y, int64_t(x) + graph->width, int64_t(y) + graph->height);
}

int DrawGraphStretched3D(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float fx1, float fy1, float fx2,
                         float fy2, GraphRecord* graph, int32_t transparent, int32_t keepAlphaTest) {
  Device3DRecord* r = LiveDeviceRecord(g_Direct3D.currentDevice);
  if (!r || !graph) return -1;
  if (g_Renderer3DState.targetUnavailable) return 0;
  if (x1 == x2 || y1 == y2 || graph->width <= 0 || graph->height <= 0) return -1;
  const DrawState& d = g_DrawState;
  const float scaleX = (fx2 - fx1) / float(graph->width), scaleY = (fy2 - fy1) / float(graph->height);
  const float originX = fx1 - 0.5f + float(d.targetRect.left), originY = fy1 - 0.5f + float(d.targetRect.top);
  const uint32_t flags = keepAlphaTest && d.filterMode != 1 ? uint32_t(DRAW_STATE_KEEP_ALPHA_TEST) : 0u;
  return DrawTiles<true>(r, graph, transparent, flags, originX, originY, scaleX, scaleY, std::min(x1, x2),
                         std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}
