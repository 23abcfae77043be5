// The soft Direct3D-style device as an object: the caps and formats it reports, the switches
// that leave a machine without a 3D device, loads of a rectangle and their refusals, stale
// ids refused, and scenes that pair up and upload the primary at their end.
#include "d3dfixture.h"

#include "platform/display/display.h"

// Counting every callback as well as keeping the last descriptor lets the checks below see that
// exactly one device is reported and that the descriptor kept is its own.
TEST_F(D3DTest, TheSoftDeviceReportsItsCapsAndFormats) {
  struct Seen {
    int devices = 0;
    PlatD3DDeviceDesc desc{};
  } seen;
  ASSERT_EQ(PlatD3DEnumDevices(
                d3d,
                [](const char*, const char*, const PlatD3DDeviceDesc* desc, void* c) {
                  static_cast<Seen*>(c)->devices++;
                  static_cast<Seen*>(c)->desc = *desc;
                  return int(PLAT_D3DENUMRET_OK);
                },
                &seen),
            PLAT_D3D_OK);
  EXPECT_EQ(seen.devices, 1);
  EXPECT_EQ(seen.desc.deviceType, PLAT_D3DDEVTYPE_HAL);
  // The render depths must be exactly 16 and 32 bits together; any other bit in the mask fails the
  // equality.
  EXPECT_EQ(seen.desc.deviceRenderBitDepth, uint32_t(PLAT_DDBD_16 | PLAT_DDBD_32));
  // Neither the power-of-two bit nor the square-only bit may be set, so textures of any side are
  // accepted.
  EXPECT_EQ(seen.desc.triCaps.textureCaps & (PLAT_D3DPTEXTURECAPS_POW2 | PLAT_D3DPTEXTURECAPS_SQUAREONLY), 0u);
  EXPECT_EQ(seen.desc.minTextureWidth, 1u);
  EXPECT_EQ(seen.desc.maxTextureHeight, 2048u);
  EXPECT_EQ(seen.desc.maxTextureBlendStages, 8);
  EXPECT_EQ(seen.desc.maxSimultaneousTextures, 8);

  std::vector<PlatDDPixelFormat> z;
  // Shared by the Z-buffer and texture enumerations: it appends each reported format to the vector
  // passed as the context and returns OK for every one.
  auto collect = [](const PlatDDPixelFormat* f, void* c) {
    static_cast<std::vector<PlatDDPixelFormat>*>(c)->push_back(*f);
    return int(PLAT_D3DENUMRET_OK);
  };
  ASSERT_EQ(PlatD3DEnumZBufferFormats(d3d, PLAT_D3DDEVTYPE_HAL, collect, &z), PLAT_D3D_OK);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].flags, uint32_t(PLAT_DDPF_ZBUFFER));
  EXPECT_EQ(z[0].bitCount, 16u);

  std::vector<PlatDDPixelFormat> t;
  // Texture formats are enumerated through a device, so one is first made over a small 565 target.
  PlatD3DDevice d = Device(Target(Format565(), 4, 4));
  ASSERT_EQ(PlatD3DDeviceEnumTextureFormats(d, collect, &t), PLAT_D3D_OK);
  // The order is checked position by position, but only the bit count, red mask and alpha mask are
  // compared, so formats with the same bit count are told apart by those two masks.
  const PlatDDPixelFormat order[] = {Format565(), Format555(), Format4444(), Format1555(), Format888(), Format8888()};
  ASSERT_EQ(t.size(), 6u);
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(t[i].bitCount, order[i].bitCount) << i;
    EXPECT_EQ(t[i].rMask, order[i].rMask) << i;
    EXPECT_EQ(t[i].aMask, order[i].aMask) << i;
  }
}

// The switch is put back to 1 before the environment variable is set, so the second refusal comes
// from KR_D3D=0 alone, and unsetting it restores the device. The last call passes an id offset
// from the live one, which names no object.
TEST_F(D3DTest, KR_D3D0OrTheSwitchMakesAMachineWithoutA3DDevice) {
  PlatD3D other = 0;
  PlatD3DSetAvailable(0);
  EXPECT_EQ(PlatDDrawQueryDirect3D(dd, &other), PLAT_D3DERR_NODIRECT3D);
  PlatD3DSetAvailable(1);
  setenv("KR_D3D", "0", 1);
  EXPECT_EQ(PlatDDrawQueryDirect3D(dd, &other), PLAT_D3DERR_NODIRECT3D);
  unsetenv("KR_D3D");
  EXPECT_EQ(PlatDDrawQueryDirect3D(dd, &other), PLAT_D3D_OK);
  EXPECT_EQ(PlatDDrawQueryDirect3D(dd + 12345, &other), PLAT_DDERR_INVALIDOBJECT);
}

// The values are 0x100 + y x 4 + x, and the rectangle is read as left, top, right, bottom with the
// far sides excluded. Columns 1 to 2 of rows 1 to 3 (0x105 0x106, 0x109 0x10A, 0x10D 0x10E)
// therefore land at columns 2 to 3 of rows 0 to 2, and the rest stays 0.
TEST_F(D3DTest, LoadCopiesARectangleAndRefusesBadOnes) {
  PlatDDSurface src = Texture(Format565(), 4, 4), dst = Texture(Format565(), 4, 4);
  std::vector<uint32_t> values(16);
  for (uint32_t k = 0; k < 16; k++) values[k] = 0x100 + k;
  SetPixels(src, values);
  PlatD3DDevice d = Device(Target(Format565(), 4, 4));
  const PlatRect r{1, 1, 3, 4};
  const PlatPoint at{2, 0};
  ASSERT_EQ(PlatD3DDeviceLoad(d, dst, &at, src, &r, 0), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0, 0, 0x105, 0x106,  //
                                                0, 0, 0x109, 0x10A,  //
                                                0, 0, 0x10D, 0x10E,  //
                                                0, 0, 0, 0}));
  // Each refusal has one cause: a right side of 5 past the width of 4, a zero width, a negative
  // left, and a 2 x 3 rectangle placed at (3, 3), which runs off the 4 x 4 destination.
  const PlatRect outside{2, 2, 5, 3}, empty{1, 1, 1, 3}, negative{-1, 0, 2, 2};
  const PlatPoint far{3, 3};
  EXPECT_EQ(PlatD3DDeviceLoad(d, dst, nullptr, src, &outside, 0), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatD3DDeviceLoad(d, dst, nullptr, src, &empty, 0), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatD3DDeviceLoad(d, dst, nullptr, src, &negative, 0), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatD3DDeviceLoad(d, dst, &far, src, &r, 0), PLAT_DDERR_INVALIDRECT);
  // Without rectangles both whole surfaces are meant; a 555 destination against a 565 source is
  // refused for its format, not its size.
  PlatDDSurface other = Texture(Format555(), 4, 4);
  EXPECT_EQ(PlatD3DDeviceLoad(d, other, nullptr, src, nullptr, 0), PLAT_DDERR_INVALIDPIXELFORMAT);
  // Whole surfaces by default.
  ASSERT_EQ(PlatD3DDeviceLoad(d, dst, nullptr, src, nullptr, 0), PLAT_D3D_OK);
  EXPECT_EQ(Pixels(dst), values);
}

// Once the bound texture is released, the draw fails rather than drawing untextured. Unbinding
// with 0 clears that, so the next refusal comes from the released target alone.
TEST_F(D3DTest, StaleIdsAreRefused) {
  PlatDDSurface target = Target(Format565(), 4, 4);
  PlatDDSurface texture = Texture(Format565(), 2, 2);
  PlatD3DDevice d = Device(target);
  TextureStates(d, texture);
  ASSERT_EQ(PlatDDSurfaceRelease(texture), PLAT_DD_OK);
  EXPECT_EQ(DrawList(d, Quad(0, 0, 4, 4)), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatD3DDeviceSetTexture(d, 1, texture), PLAT_DDERR_INVALIDOBJECT);
  ASSERT_EQ(PlatD3DDeviceSetTexture(d, 0, 0), PLAT_D3D_OK);
  ASSERT_EQ(PlatDDSurfaceRelease(target), PLAT_DD_OK);
  EXPECT_EQ(DrawList(d, Quad(0, 0, 4, 4)), PLAT_DDERR_INVALIDOBJECT);

  ASSERT_EQ(PlatD3DDeviceRelease(d), PLAT_D3D_OK);
  EXPECT_EQ(PlatD3DDeviceRelease(d), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZENABLE, 0), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatD3DDeviceBeginScene(d), PLAT_DDERR_INVALIDOBJECT);
  // A new device in the same slot does not answer to the old id.
  PlatD3DDevice again = Device(Target(Format565(), 4, 4));
  EXPECT_NE(again, d);
  // The old id keeps failing even while a new device is live.
  EXPECT_EQ(PlatD3DDeviceSetRenderState(d, PLAT_D3DRS_ZENABLE, 0), PLAT_DDERR_INVALIDOBJECT);
  ASSERT_EQ(PlatD3DRelease(d3d), PLAT_D3D_OK);
  PlatD3DDevice none = 0;
  // Creating a device through the released Direct3D object is refused.
  EXPECT_EQ(PlatD3DCreateDevice(d3d, PLAT_D3DDEVTYPE_HAL, target, &none), PLAT_DDERR_INVALIDOBJECT);
  d3d = 0;
}

// EndScene before any BeginScene is refused, and so is a second BeginScene. The draw leaves the
// upload count as it was, and only EndScene on the primary raises it. The quad covers pixels 100
// to 103, so (104, 100) lies past its right edge and reads white.
TEST_F(D3DTest, ScenesPairUpAndEndSceneOnThePrimaryUploadsIt) {
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  PlatD3DDevice d = Device(primary);
  PlainStates(d);
  EXPECT_EQ(PlatD3DDeviceEndScene(d), PLAT_D3DERR_SCENENOTINSCENE);
  ASSERT_EQ(PlatD3DDeviceBeginScene(d), PLAT_D3D_OK);
  EXPECT_EQ(PlatD3DDeviceBeginScene(d), PLAT_D3DERR_SCENEINSCENE);
  const uint32_t before = PlatDisplayUploadCount();
  ASSERT_EQ(DrawList(d, Quad(100, 100, 104, 104, 0xFF00FF00)), PLAT_D3D_OK);
  EXPECT_EQ(PlatDisplayUploadCount(), before);  // drawn, not yet shown
  ASSERT_EQ(PlatD3DDeviceEndScene(d), PLAT_D3D_OK);
  EXPECT_GT(PlatDisplayUploadCount(), before);
  EXPECT_EQ(PlatDisplayReadRgb(100, 100) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(PlatDisplayReadRgb(104, 100) & 0xFFFFFF, 0xFFFFFFu);
}
