// The recording fake of the Direct3D-style device: scripted enumerations, injected
// failures, recorded calls with their vertices, and forwarding to the soft device.
#include "d3dfixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the shared Direct3D test fixture with its back end named "fake", so every call in these
// cases goes through the recording fake.
class D3DFake : public D3DTest {
 protected:
  const char* Backend() override { return "fake"; }
};

// Uses the name as both strings of the device, zeroes the rest of the description, then sets only
// the device type and 16- and 32-bit render depths; that is enough for the enumeration and
// creation checks below.
PlatD3DFakeDevice ScriptedDevice(const char* name, PlatD3DDeviceType type) {
  PlatD3DFakeDevice d{name, name, {}};
  d.desc.deviceType = type;
  d.desc.deviceRenderBitDepth = PLAT_DDBD_16 | PLAT_DDBD_32;
  return d;
}

// Records each device as "name:type", with the type printed as its number, and returns OK so the
// walk goes on to the next scripted device.
int CollectDevices(const char*, const char* name, const PlatD3DDeviceDesc* desc, void* context) {
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(std::string(name) + ":" + std::to_string(desc->deviceType));
  return PLAT_D3DENUMRET_OK;
}

// Returns CANCEL after recording the first name, so the enumeration should stop after one
// callback.
int StopAtFirst(const char*, const char* name, const PlatD3DDeviceDesc*, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
  return PLAT_D3DENUMRET_CANCEL;
}

}  // namespace

TEST_F(D3DFake, ScriptedDevicesAreSeenInOrderAndACancelStopsTheWalk) {
  PlatD3DFakeSetDevices({ScriptedDevice("hal", PLAT_D3DDEVTYPE_HAL), ScriptedDevice("tnl", PLAT_D3DDEVTYPE_TNLHAL),
                         ScriptedDevice("rgb", PLAT_D3DDEVTYPE_SOFTWARE)});
  std::vector<std::string> seen;
  ASSERT_EQ(PlatD3DEnumDevices(d3d, CollectDevices, &seen), PLAT_D3D_OK);
  // Devices come back in the order they were scripted, each with the type number that
  // ScriptedDevice gave it.
  EXPECT_EQ(seen, (std::vector<std::string>{"hal:2", "tnl:3", "rgb:1"}));
  seen.clear();
  // A callback that cancels still leaves the enumeration itself returning OK.
  ASSERT_EQ(PlatD3DEnumDevices(d3d, StopAtFirst, &seen), PLAT_D3D_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"hal"}));

  // A device of a scripted type is made (on soft underneath); an unscripted type is not.
  PlatDDSurface target = Target(Format565(), 8, 8);
  PlatD3DDevice device = 0;
  EXPECT_EQ(PlatD3DCreateDevice(d3d, PLAT_D3DDEVTYPE_TNLHAL, target, &device), PLAT_D3D_OK);
  EXPECT_NE(device, 0u);
  // Rescripting replaces the whole list, so TNLHAL is no longer offered and creating it fails with
  // an invalid device type.
  PlatD3DFakeSetDevices({ScriptedDevice("hal", PLAT_D3DDEVTYPE_HAL)});
  PlatD3DDevice other = 0;
  EXPECT_EQ(PlatD3DCreateDevice(d3d, PLAT_D3DDEVTYPE_TNLHAL, target, &other), PLAT_D3DERR_INVALIDDEVICETYPE);
}

TEST_F(D3DFake, TheNthCallFailsWithTheChosenResultAndChangesNothing) {
  PlatD3DDevice d = Device(Target(Format565(), 8, 8));
  // Only the second SetRenderState call fails; the counter does not restart, so the third call,
  // with a different state, succeeds.
  PlatD3DFakeFailNth("SetRenderState", 2, PLAT_D3DERR_INVALIDSTATE);
  EXPECT_EQ(PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, 10), PLAT_D3D_OK);
  EXPECT_EQ(PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ALPHAREF, 20), PLAT_D3DERR_INVALIDSTATE);
  EXPECT_EQ(PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZFUNC, PLAT_D3DCMP_LESS), PLAT_D3D_OK);
  // The failed call left ALPHAREF at 10, which shows that an injected failure changes no state.
  uint32_t ref = 0;
  ASSERT_EQ(PlatD3DDeviceGetRenderState(d, PLAT_D3DRS_ALPHAREF, &ref), PLAT_D3D_OK);
  EXPECT_EQ(ref, 10u);

  // The next two Load calls report a busy surface and the one after them goes through.
  PlatD3DFakeLoadBusy(2);
  PlatDDSurface a = Texture(Format565(), 4, 4), b = Texture(Format565(), 4, 4);
  EXPECT_EQ(PlatD3DDeviceLoad(d, a, nullptr, b, nullptr, 0), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatD3DDeviceLoad(d, a, nullptr, b, nullptr, 0), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatD3DDeviceLoad(d, a, nullptr, b, nullptr, 0), PLAT_D3D_OK);
}

TEST_F(D3DFake, CallsAreRecordedWithTheirVerticesAndForwardingDraws) {
  PlatDDSurface target = Target(Format565(), 8, 8);
  PlatD3DDevice d = Device(target);
  PlainStates(d);
  // Clears what the device setup and PlainStates recorded, so only the three draws below are left
  // in the list.
  PlatD3DFakeClearCalls();
  const std::vector<PlatD3DTexturedVertex> quad = Quad(0, 0, 4, 4, 0xFFFF0000);
  ASSERT_EQ(DrawList(d, quad), PLAT_D3D_OK);
  // The strip indexes four of the quad's six vertices.
  const uint16_t strip[] = {0, 1, 2, 4};
  ASSERT_EQ(PlatD3DDeviceDrawIndexedPrimitive(d, PLAT_D3DPT_TRIANGLESTRIP, PLAT_D3DFVF_TEXTUREDVERTEX, quad.data(),
                                              6, strip, 4, 0),
            PLAT_D3D_OK);
  const PlatD3DQuad quads[2] = {{0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFF0000}, {4, 4, 8, 8, 0, 0, 1, 1, 0, 0xFF00FF00}};
  ASSERT_EQ(PlatD3DDeviceDrawQuads(d, quads, 2, 0), PLAT_D3D_OK);
  const std::vector<PlatD3DFakeCall>& calls = PlatD3DFakeCalls();
  // The helper DrawList is recorded as one DrawPrimitive call, with device, primitive type, vertex
  // format, count and flags as its arguments.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].operation, "DrawPrimitive");
  EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{d, PLAT_D3DPT_TRIANGLELIST, PLAT_D3DFVF_TEXTUREDVERTEX, 6, 0}));
  // Vertices are kept as raw bytes, so they are compared with memcmp rather than field by field.
  ASSERT_EQ(calls[0].vertices.size(), quad.size() * sizeof quad[0]);
  EXPECT_EQ(std::memcmp(calls[0].vertices.data(), quad.data(), calls[0].vertices.size()), 0);
  EXPECT_EQ(calls[1].indices, (std::vector<uint16_t>{0, 1, 2, 4}));
  // The indexed draw records all six vertices passed to it, not only the four that are indexed.
  EXPECT_EQ(calls[1].vertices.size(), 6 * sizeof quad[0]);
  EXPECT_EQ(calls[2].operation, "DrawQuads");
  EXPECT_EQ(calls[2].args, (std::vector<uint32_t>{d, 2, 0}));
  ASSERT_EQ(calls[2].vertices.size(), sizeof quads);
  EXPECT_EQ(std::memcmp(calls[2].vertices.data(), quads, sizeof quads), 0);
  // Not forwarded: nothing drawn.
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(64, 0));

  // Once forwarding is on, calls are still recorded and also reach the soft device, which draws
  // them into the target.
  PlatD3DFakeForward(1);
  ASSERT_EQ(DrawList(d, quad), PLAT_D3D_OK);
  // Red in the 5-6-5 target packs to 0xF800; pixel 4, at x = 4 just past the first quad, stays 0.
  EXPECT_EQ(Pixels(target)[0], 0xF800u);
  EXPECT_EQ(Pixels(target)[4], 0u);
  EXPECT_EQ(PlatD3DFakeCallNames().back(), "DrawPrimitive");
  ASSERT_EQ(PlatD3DDeviceDrawQuads(d, quads, 2, 0), PLAT_D3D_OK);
  // Row 5, column 5 lies inside the second, green quad (4 to 8), and green packs to 0x07E0.
  EXPECT_EQ(Pixels(target)[8 * 5 + 5], 0x07E0u);
  EXPECT_EQ(PlatD3DFakeCallNames().back(), "DrawQuads");
}

TEST_F(D3DFake, ArgumentsAreRecordedByTheirFieldsAndOutParametersAreNot) {
  PlatD3DDevice d = Device(Target(Format565(), 8, 8));
  PlatDDSurface a = Texture(Format565(), 4, 4), b = Texture(Format565(), 4, 4);
  PlatD3DFakeClearCalls();
  PlatD3DMatrix matrix{};
  matrix.m[0][0] = 1.0f;
  matrix.m[3][3] = -2.5f;
  ASSERT_EQ(PlatD3DDeviceSetTransform(d, PLAT_D3DTRANSFORMSTATE_VIEW, &matrix), PLAT_D3D_OK);
  ASSERT_EQ(PlatD3DDeviceGetTransform(d, PLAT_D3DTRANSFORMSTATE_VIEW, &matrix), PLAT_D3D_OK);
  const PlatD3DViewport viewport{1, 2, 3, 4, 0.0f, 1.0f};
  ASSERT_EQ(PlatD3DDeviceSetViewport(d, &viewport), PLAT_D3D_OK);
  uint32_t value = 0;
  ASSERT_EQ(PlatD3DDeviceGetRenderState(d, PLAT_D3DRS_ALPHAREF, &value), PLAT_D3D_OK);
  const PlatPoint point{1, 2};
  const PlatRect rect{0, 1, 2, 3};
  ASSERT_EQ(PlatD3DDeviceLoad(d, a, &point, b, &rect, 0), PLAT_D3D_OK);
  ASSERT_EQ(PlatD3DDeviceLoad(d, a, nullptr, b, nullptr, 0), PLAT_D3D_OK);
  ASSERT_EQ(PlatD3DEnumZBufferFormats(
                d3d, PLAT_D3DDEVTYPE_HAL, [](const PlatDDPixelFormat*, void*) { return 1; }, nullptr),
            PLAT_D3D_OK);

  // Floats are recorded by their bit patterns in row order: 0x3F800000 is 1.0f for m[0][0], the
  // resize fills the 14 zero entries, and the last word is m[3][3].
  std::vector<uint32_t> transform{d, PLAT_D3DTRANSFORMSTATE_VIEW, 0x3F800000u};
  transform.resize(2 + 15);
  transform.push_back(0xC0200000u);  // -2.5
  // Get calls record only their inputs. A Load with a point and rect records their fields inline,
  // while a Load with null pointers records nothing in their place, not zeros.
  const std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {
      {"SetTransform", transform},
      {"GetTransform", {d, PLAT_D3DTRANSFORMSTATE_VIEW}},
      {"SetViewport", {d, 1, 2, 3, 4, 0, 0x3F800000u}},
      {"GetRenderState", {d, PLAT_D3DRS_ALPHAREF}},
      {"Load", {d, a, 1, 2, b, 0, 1, 2, 3, 0}},
      {"Load", {d, a, b, 0}},
      {"EnumZBufferFormats", {d3d, PLAT_D3DDEVTYPE_HAL}},
  };
  const std::vector<PlatD3DFakeCall>& calls = PlatD3DFakeCalls();
  ASSERT_EQ(calls.size(), want.size());
  // Mismatches are labelled with the index or the operation name, so a failure shows which
  // recorded call differs.
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(calls[i].operation, want[i].first) << i;
    EXPECT_EQ(calls[i].args, want[i].second) << want[i].first;
  }
}
