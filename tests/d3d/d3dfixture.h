// The Direct3D renderer over the headless display: graphics started full screen
// (640 x 480, 5:6:5) with Direct3D left off, the Direct3D-style layer on its recording
// fake (which forwards nothing unless a test asks), and the log captured. Tests bring
// Direct3D up themselves with Up().
#pragma once

#include "engine/base/log.h"
#include "engine/d3d/direct3d.h"
#include "engine/d3d/texture3d.h"
#include "engine/d3d/texture3dtest.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graphrecord.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surfacedata.h"
#include "engine/pixel/drawstate.h"
#include "engine/state/sysdata.h"
#include "graphics/screenfixture.h"
#include "platform/d3d/fake/d3dfake.h"
#include "platform/ddraw/fake/ddrawfake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

inline PlatDDPixelFormat F565() { return PlatDDRgbFormat(16, 0xF800, 0x07E0, 0x001F); }
inline PlatDDPixelFormat F555() { return PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F); }
inline PlatDDPixelFormat F1555() { return PlatDDRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
inline PlatDDPixelFormat F4444() { return PlatDDRgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
inline PlatDDPixelFormat F888() { return PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF); }
inline PlatDDPixelFormat F8888() { return PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }

inline PlatD3DFakeDevice FakeDevice(PlatD3DDeviceType type, const char* name) {
  PlatD3DFakeDevice d;
  d.description = name;
  d.name = name;
  d.desc = PlatD3DDeviceDesc{};
  d.desc.deviceType = type;
  d.desc.deviceRenderBitDepth = PLAT_DDBD_16 | PLAT_DDBD_32;
  d.desc.minTextureWidth = d.desc.minTextureHeight = 8;
  d.desc.maxTextureWidth = d.desc.maxTextureHeight = 1024;
  d.desc.maxTextureBlendStages = 8;
  d.desc.maxSimultaneousTextures = 8;
  return d;
}

// One call as the tests compare it: "SetRenderState(10,1)", "DrawPrimitive(...)" with the
// device argument left out.
inline std::string CallText(const PlatD3DFakeCall& c) {
  std::string s = c.operation + "(";
  static const std::vector<std::string> kWithDevice = {
      "SetRenderState", "SetTextureStageState", "SetTexture", "SetTransform", "SetViewport", "SetRenderTarget",
      "BeginScene", "EndScene", "DrawPrimitive", "DrawIndexedPrimitive", "DeviceRelease", "EnumTextureFormats"};
  size_t first = 0;
  for (const std::string& n : kWithDevice)
    if (n == c.operation) first = 1;
  // SetTransform's matrix and SetViewport's floats would make the text unreadable.
  size_t last = c.args.size();
  if (c.operation == "SetTransform") last = std::min<size_t>(last, 2);
  if (c.operation == "SetViewport") last = std::min<size_t>(last, 5);
  for (size_t i = first; i < last; i++) {
    if (i > first) s += ',';
    s += std::to_string(c.args[i]);
  }
  return s + ")";
}
// The six kind-1 list vertices each quad stands for: (left, top), (right, top),
// (left, bottom) and (right, bottom), (left, bottom), (right, top).
inline std::vector<PlatD3DTexturedVertex> ListedVertices(const PlatD3DQuad* quads, size_t count) {
  std::vector<PlatD3DTexturedVertex> out;
  for (size_t i = 0; i < count; i++) {
    const PlatD3DQuad& q = quads[i];
    const PlatD3DTexturedVertex tl{q.left, q.top, q.z, 1.0f, q.diffuse, q.u0, q.v0},
        tr{q.right, q.top, q.z, 1.0f, q.diffuse, q.u1, q.v0}, bl{q.left, q.bottom, q.z, 1.0f, q.diffuse, q.u0, q.v1},
        br{q.right, q.bottom, q.z, 1.0f, q.diffuse, q.u1, q.v1};
    out.insert(out.end(), {tl, tr, bl, br, bl, tr});
  }
  return out;
}
// A recorded DrawQuads as the DrawPrimitive of the list it stands for, so that checks of
// what was drawn hold for either; any other call as it is.
inline PlatD3DFakeCall AsListed(const PlatD3DFakeCall& c) {
  if (c.operation != "DrawQuads") return c;
  PlatD3DFakeCall out;
  out.operation = "DrawPrimitive";
  out.args = {c.args[0], uint32_t(PLAT_D3DPT_TRIANGLELIST), PLAT_D3DFVF_TEXTUREDVERTEX, c.args[1] * 6, c.args[2]};
  std::vector<PlatD3DQuad> quads(c.vertices.size() / sizeof(PlatD3DQuad));
  std::memcpy(quads.data(), c.vertices.data(), quads.size() * sizeof(PlatD3DQuad));
  const std::vector<PlatD3DTexturedVertex> v = ListedVertices(quads.data(), quads.size());
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.data());
  out.vertices.assign(bytes, bytes + v.size() * sizeof(PlatD3DTexturedVertex));
  out.result = c.result;
  return out;
}
inline std::string RS(uint32_t state, uint32_t value) {
  return "SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
}
inline std::string TSS(uint32_t stage, uint32_t state, uint32_t value) {
  return "SetTextureStageState(" + std::to_string(stage) + "," + std::to_string(state) + "," + std::to_string(value) +
         ")";
}

class Direct3DTest : public HeadlessScreenTest {
 protected:
  // The lines as written, without the carriage returns of the line ends.
  static void Sink(const char* text, void* context) {
    for (const char* p = text; *p; p++)
      if (*p != '\r') static_cast<Direct3DTest*>(context)->log += *p;
  }

  static void ForgetRenderer() {
    g_Direct3D = Direct3DState{};
    std::memset(static_cast<void*>(g_Device3D), 0, sizeof g_Device3D);
    g_Renderer3DState = Renderer3DState{};
    g_Renderer3D = kNoRenderer3D;
  }

  void SetUp() override {
    PlatD3DFakeReset();
    ASSERT_EQ(PlatD3DSelectBackend("fake"), 0);
    ForgetRenderer();
    // The tests start the device themselves (Up), under their own script.
    HeadlessScreenTest::SetUp();
    PlatSetDebugSink(Sink, this);
    ASSERT_EQ(StartGraphicsWithFallback(window), 0);
    ASSERT_EQ(g_Direct3D.direct3D, 0u) << "the engine's own path leaves Direct3D off";
    PlatD3DFakeClearCalls();
    log.clear();
  }

  void TearDown() override {
    Listed().clear();
    TerminateDirect3D();
    HeadlessScreenTest::TearDown();
    ForgetRenderer();
    PlatD3DFakeReset();
    PlatD3DSelectBackend("soft");
  }

  // Direct3D on, its calls forgotten.
  void Up() {
    ASSERT_EQ(InitializeDirect3D(), 0) << log;
    PlatD3DFakeClearCalls();
    log.clear();
  }

  int32_t Current() const { return g_Direct3D.currentDevice; }
  Device3DRecord& Record() { return g_Device3D[g_Direct3D.currentDevice & 0xFFFF]; }

  bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }

  // The helpers below see each DrawQuads as its list's DrawPrimitive (AsListed).
  static std::vector<std::string> CallTexts() {
    std::vector<std::string> out;
    for (const PlatD3DFakeCall& c : PlatD3DFakeCalls()) out.push_back(CallText(AsListed(c)));
    return out;
  }
  static const std::string& ListedName(const PlatD3DFakeCall& c) {
    static const std::string kDrawPrimitive = "DrawPrimitive";
    return c.operation == "DrawQuads" ? kDrawPrimitive : c.operation;
  }
  static int CountOf(const std::string& operation) {
    int n = 0;
    for (const PlatD3DFakeCall& c : PlatD3DFakeCalls()) n += ListedName(c) == operation;
    return n;
  }
  // The pointer stays good until the test ends.
  static const PlatD3DFakeCall* Last(const std::string& operation) {
    const PlatD3DFakeCall* found = nullptr;
    for (const PlatD3DFakeCall& c : PlatD3DFakeCalls())
      if (ListedName(c) == operation) found = &c;
    if (!found || found->operation != "DrawQuads") return found;
    Listed().push_back(AsListed(*found));
    return &Listed().back();
  }
  static std::deque<PlatD3DFakeCall>& Listed() {
    static std::deque<PlatD3DFakeCall> calls;
    return calls;
  }
  static int RecordsInUse() {
    int n = 0;
    for (const Device3DRecord& r : g_Device3D) n += r.inUse ? 1 : 0;
    return n;
  }
  // A 16-bit texture surface record (a draw target when drawValid is 1) with the colour
  // key 0x00RRGGBB; its handle.
  static int32_t TextureSurface(uint8_t drawValid, uint32_t colorKey = 0) {
    SurfaceCreateFlags f{};
    f.texture = 1;
    f.drawValid = drawValid;
    f.bitDepth = 16;
    return AddSurfaceData(1, 32, 32, colorKey, &f);
  }
  // A graph record drawn from these tiles: 3D texture handles when texture is 1, else 2D
  // surface handles.
  static int32_t GraphOf(const std::vector<int32_t>& tiles, uint8_t texture) {
    GraphRecord* g = nullptr;
    const int32_t graph = AllocGraphRecord(32, 32, 0, &g, 0, 0);
    g->flags.texture = texture;
    for (int32_t tile : tiles) g->surfaces[g->surfaceCount++] = tile;
    return graph;
  }
  // The first pixel of a surface of 16 bits.
  static uint32_t FirstPixel16(PlatDDSurface surface) {
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    if (PlatDDSurfaceLock(surface, nullptr, &desc, PLAT_DDLOCK_WAIT) != PLAT_DD_OK) return 0xDEADBEEF;
    const uint32_t value = *static_cast<const uint16_t*>(desc.surface);
    PlatDDSurfaceUnlock(surface, nullptr);
    return value;
  }

  // count rectangles of two triangles each, untextured or of the texture record.
  static void AddRectangles(int count, const Surface3DData* texture = nullptr) {
    for (int i = 0; i < count; i++) ASSERT_NE(AddBatchVertices(texture, 0, PLAT_D3DPT_TRIANGLELIST, 6), nullptr);
  }
  // A 3D texture record over a new texture surface of 32 bits (so that texels go through
  // unchanged), with an alpha channel, an alpha test or neither, and the colour key
  // (0x00RRGGBB); null when it cannot be made. Termination removes it.
  enum TexelKind { PLAIN_TEXELS, ALPHA_CHANNEL_TEXELS, ALPHA_TEST_TEXELS };
  static Surface3DData* NewTexture(TexelKind kind, int32_t width, int32_t height, uint32_t colorKey = 0) {
    SurfaceCreateFlags flags{};
    flags.texture = 1;
    flags.alpha = kind == ALPHA_CHANNEL_TEXELS ? 1 : 0;
    flags.alphaTest = kind == ALPHA_TEST_TEXELS ? 1 : 0;
    flags.bitDepth = 32;
    const int32_t surface = AddSurfaceData(1, width, height, colorKey, &flags);
    if (surface < 0) return nullptr;
    const int32_t handle = AddTexture3DForTest(surface);
    if (handle < 0) RemoveSurfaceData(surface);
    return handle < 0 ? nullptr : LookupTexture3D(handle);
  }
  // The texture surface of a record.
  static PlatDDSurface SurfaceOf(const Surface3DData* texture) {
    const SurfaceData* s = texture ? LookupSurfaceData(texture->surface) : nullptr;
    return s ? s->surface : 0;
  }
};
