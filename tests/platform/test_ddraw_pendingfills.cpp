// DirectDraw-style whole fills kept pending: repeated whole depth fills, whole depth and colour
// fills seen by every use of the memory, plain copies out of a fill still pending, and the
// block map of a pending fill against a model of a flag a block.
#include "ddrawformatfixture.h"

#include "platform/display/headless/headlessdisplay.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// Whole fills of a Z buffer, which the surface may put off or leave out, against every
// other road to its memory between two of them: a lock, a device context, the device's
// memory, copies into it, a partial fill and a restore after loss each change it, and the
// whole fill after gives the value everywhere.
TEST_F(DDrawTest, RepeatedWholeDepthFillsSeeEveryWriteBetween) {
  const PlatDDPixelFormat format = PlatDDDepthFormat16();
  const uint32_t caps = PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY;
  static constexpr uint32_t kFar = 0xFFFF, kNear = 0x1234;
  PlatDDSurface z = Make(caps, 5, 3, &format), other = Make(caps, 5, 3, &format);
  ASSERT_NE(z, 0u);
  ASSERT_NE(other, 0u);
  PlatDDBltFx nearFx{sizeof nearFx, kNear, kNear};
  ASSERT_EQ(PlatDDSurfaceBlt(other, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &nearFx), PLAT_DD_OK);
  using Through = void (*)(const PlatDDSurfaceDesc&);
  const Through writeThrough = [](const PlatDDSurfaceDesc& d) { std::memcpy(d.surface, &kNear, 2); };
  struct Touch {
    const char* name;
    void (*write)(PlatDDSurface z, PlatDDSurface other, Through through);
  };
  const Touch touches[] = {
      {"lock", [](PlatDDSurface s, PlatDDSurface, Through through) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
         through(d);
         PlatDDSurfaceUnlock(s, nullptr);
       }},
      {"device context", [](PlatDDSurface s, PlatDDSurface, Through through) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         through(d);
         PlatDDSurfaceReleaseDC(s);
       }},
      {"device memory", [](PlatDDSurface s, PlatDDSurface, Through) {
         PlatDDSurfaceMemory m{};
         ASSERT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
         std::memcpy(m.bits + m.pitch + 2, &kNear, 2);
       }},
      {"BltFast", [](PlatDDSurface s, PlatDDSurface from, Through) {
         const PlatRect one{0, 0, 1, 1};
         ASSERT_EQ(PlatDDSurfaceBltFast(s, 4, 2, from, &one, 0), PLAT_DD_OK);
       }},
      {"Blt", [](PlatDDSurface s, PlatDDSurface from, Through) {
         const PlatRect one{1, 1, 3, 2};
         ASSERT_EQ(PlatDDSurfaceBlt(s, &one, from, &one, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
       }},
      {"partial fill", [](PlatDDSurface s, PlatDDSurface, Through) {
         const PlatRect part{0, 0, 2, 3};
         PlatDDBltFx fx{sizeof fx, kNear, kNear};
         ASSERT_EQ(PlatDDSurfaceBlt(s, &part, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
       }},
      {"restore", [](PlatDDSurface s, PlatDDSurface, Through) {
         PlatDDrawFakeLoseSurface(s);
         ASSERT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
       }},
  };
  PlatDDBltFx farFx{sizeof farFx, kFar, kFar};
  for (const Touch& t : touches) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    t.write(z, other, writeThrough);
    ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &farFx), PLAT_DD_OK);
    EXPECT_EQ(Pixels(z), std::vector<uint32_t>(15, kFar));
  }
  // Another value fills whole too.
  ASSERT_EQ(PlatDDSurfaceBlt(z, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &nearFx), PLAT_DD_OK);
  EXPECT_EQ(Pixels(z), std::vector<uint32_t>(15, kNear));
  PlatDDSurfaceRelease(other);
  PlatDDSurfaceRelease(z);
}

// A Z buffer filled whole takes the value when its memory is first used, and each way in
// to its memory sees the fill, as though it had been written at once; a fill of part of it
// after a whole one keeps both, and a restore's poison replaces a fill still waiting.
TEST_F(DDrawTest, AWholeDepthFillIsSeenByEveryUseOfTheMemory) {
  const PlatDDPixelFormat z = PlatDDDepthFormat16();
  struct Case {
    const char* name;
    // The pixels as the use sees them.
    std::function<std::vector<uint32_t>(PlatDDSurface depth)> use;
    std::vector<uint32_t> want;
  };
  const std::vector<uint32_t> filled(24, 0x5A5A);
  // The poison's bytes over 2-byte pixels in rows of 12 bytes.
  std::vector<uint32_t> poisoned;
  for (int32_t i = 0; i < 24; i++) poisoned.push_back(i % 2 ? PLAT_DD_POISON >> 16 : PLAT_DD_POISON & 0xFFFF);
  const auto read16 = [](const uint8_t* bits, int32_t pitch) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 4; y++)
      for (int32_t x = 0; x < 6; x++) {
        uint16_t v;
        std::memcpy(&v, bits + y * pitch + x * 2, 2);
        out.push_back(v);
      }
    return out;
  };
  const Case cases[] = {
      {"a lock", [](PlatDDSurface depth) { return Pixels(depth); }, filled},
      {"a device context",
       [&](PlatDDSurface depth) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDC(depth, &d), PLAT_DD_OK);
         const std::vector<uint32_t> out = read16(static_cast<const uint8_t*>(d.surface), d.pitch);
         PlatDDSurfaceReleaseDC(depth);
         return out;
       },
       filled},
      {"the device's memory",
       [&](PlatDDSurface depth) {
         PlatDDSurfaceMemory m{};
         EXPECT_EQ(PlatDDSurfaceGetMemory(depth, &m), PLAT_DD_OK);
         return read16(m.bits, m.pitch);
       },
       filled},
      {"a copy out of it",
       [&](PlatDDSurface depth) {
         PlatDDSurface to = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 6, 4, &z);
         EXPECT_EQ(PlatDDSurfaceBltFast(to, 0, 0, depth, nullptr, 0), PLAT_DD_OK);
         const std::vector<uint32_t> out = Pixels(to);
         PlatDDSurfaceRelease(to);
         return out;
       },
       filled},
      {"a second whole fill", [&](PlatDDSurface depth) {
         PlatDDBltFx fx{sizeof fx, 0, 0x1234};
         EXPECT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
         return Pixels(depth);
       },
       std::vector<uint32_t>(24, 0x1234)},
      {"a restore",
       [](PlatDDSurface depth) {
         PlatDDrawFakeLoseSurface(depth);
         EXPECT_EQ(PlatDDSurfaceRestore(depth), PLAT_DD_OK);
         return Pixels(depth);
       },
       poisoned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 6, 4, &z);
    SetPixels(depth, std::vector<uint32_t>(24, 0x0101));
    PlatDDBltFx fx{sizeof fx, 0, 0x5A5A};
    ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &fx), PLAT_DD_OK);
    EXPECT_EQ(c.use(depth), c.want);
    PlatDDSurfaceRelease(depth);
  }

  // A fill of part after a whole one: the part takes its value, the rest the whole one's.
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 6, 4, &z);
  PlatDDBltFx whole{sizeof whole, 0, 0xBEEF}, part{sizeof part, 0, 0x0F0F};
  ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &whole), PLAT_DD_OK);
  const PlatRect box{1, 1, 4, 3};
  ASSERT_EQ(PlatDDSurfaceBlt(depth, &box, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &part), PLAT_DD_OK);
  std::vector<uint32_t> want(24, 0xBEEF);
  for (int32_t y = box.top; y < box.bottom; y++)
    for (int32_t x = box.left; x < box.right; x++) want[size_t(y * 6 + x)] = 0x0F0F;
  EXPECT_EQ(Pixels(depth), want);
  // A copy into it lands on the whole fill.
  PlatDDSurface from = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 2, 1, &z);
  SetPixels(from, {0x0A0A, 0x0B0B});
  ASSERT_EQ(PlatDDSurfaceBlt(depth, nullptr, 0, nullptr, PLAT_DDBLT_DEPTHFILL, &whole), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceBltFast(depth, 4, 3, from, nullptr, 0), PLAT_DD_OK);
  want.assign(24, 0xBEEF);
  want[22] = 0x0A0A;
  want[23] = 0x0B0B;
  EXPECT_EQ(Pixels(depth), want);
}

// A whole colour fill of a surface off the screen is kept pending by blocks; every use of
// its memory sees it written, in each format (rows and columns of cut blocks included).
TEST_F(DDrawTest, AWholeColourFillIsSeenByEveryUseOfTheMemory) {
  constexpr int32_t kW = 40, kH = 20;
  constexpr uint32_t kValue = 0x00C3A5E1u, kOther = 0x005A0F3Cu;
  const PlatRect part{5, 3, 27, 17};
  struct Case {
    const char* name;
    // The pixels as the use sees them, and those it should see, of the fill's value.
    std::function<std::vector<uint32_t>(PlatDDSurface s)> use;
    std::function<std::vector<uint32_t>(uint32_t filled)> want;
  };
  const PlatDDPixelFormat* format = nullptr;
  uint32_t bytes = 0;
  const auto read = [&](const uint8_t* bits, int32_t pitch) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        uint32_t v = 0;
        std::memcpy(&v, bits + y * pitch + x * int32_t(bytes), bytes);
        out.push_back(v);
      }
    return out;
  };
  const auto whole = [](uint32_t filled) { return std::vector<uint32_t>(size_t(kW) * kH, filled); };
  // A surface of the format filled whole with the other value, for copies out of it.
  const auto other = [&] {
    PlatDDSurface to = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, kW, kH, format);
    PlatDDBltFx fx{sizeof fx, kOther, 0};
    EXPECT_EQ(PlatDDSurfaceBlt(to, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
    return to;
  };
  const auto through = [&](PlatDDSurface s, auto copy) {
    PlatDDSurface to = other();
    copy(to, s);
    const std::vector<uint32_t> out = Pixels(to);
    PlatDDSurfaceRelease(to);
    return out;
  };
  const Case cases[] = {
      {"a lock", [](PlatDDSurface s) { return Pixels(s); }, whole},
      {"a device context",
       [&](PlatDDSurface s) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         const std::vector<uint32_t> out = read(static_cast<const uint8_t*>(d.surface), d.pitch);
         PlatDDSurfaceReleaseDC(s);
         return out;
       },
       whole},
      {"the memory as a texture",
       [&](PlatDDSurface s) {
         PlatDDSurfaceMemory m{};
         EXPECT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
         EXPECT_EQ(m.pending, nullptr);
         return read(m.bits, m.pitch);
       },
       whole},
      {"the memory as a target, settled by the device",
       [&](PlatDDSurface s) {
         PlatDDSurfaceMemory m{};
         EXPECT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
         EXPECT_TRUE(m.pending && m.pending->count == 3 * 2);
         if (m.pending) PlatDDSettleBlocks(*m.pending, m.bits, m.pitch, {0, 0, kW, kH});
         return Pixels(s);
       },
       whole},
      {"a stretched copy out of it",
       [&](PlatDDSurface s) {
         return through(s, [](PlatDDSurface to, PlatDDSurface from) {
           const PlatRect half{0, 0, kW / 2, kH / 2};
           EXPECT_EQ(PlatDDSurfaceBlt(to, nullptr, from, &half, 0, nullptr), PLAT_DD_OK);
         });
       },
       whole},
      {"a copy of part out of it",
       [&](PlatDDSurface s) {
         return through(s, [&](PlatDDSurface to, PlatDDSurface from) {
           EXPECT_EQ(PlatDDSurfaceBltFast(to, part.left, part.top, from, &part, 0), PLAT_DD_OK);
         });
       },
       [&](uint32_t filled) {
         std::vector<uint32_t> want = whole(kOther & (bytes == 2 ? 0xFFFFu : ~0u));
         for (int32_t y = part.top; y < part.bottom; y++)
           for (int32_t x = part.left; x < part.right; x++) want[size_t(y * kW + x)] = filled;
         return want;
       }},
      {"a fill of part",
       [&](PlatDDSurface s) {
         PlatDDBltFx fx{sizeof fx, kOther, 0};
         EXPECT_EQ(PlatDDSurfaceBlt(s, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
         return Pixels(s);
       },
       [&](uint32_t filled) {
         std::vector<uint32_t> want = whole(filled);
         for (int32_t y = part.top; y < part.bottom; y++)
           for (int32_t x = part.left; x < part.right; x++)
             want[size_t(y * kW + x)] = kOther & (bytes == 2 ? 0xFFFFu : ~0u);
         return want;
       }},
      {"a keyed copy into part of it",
       [&](PlatDDSurface s) {
         PlatDDSurface from = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 3, 1, format);
         SetPixels(from, {7, 0, 9});
         const PlatDDColorKey key{0, 0};
         EXPECT_EQ(PlatDDSurfaceSetColorKey(from, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceBltFast(s, kW - 3, kH - 1, from, nullptr, PLAT_DDBLTFAST_SRCCOLORKEY), PLAT_DD_OK);
         PlatDDSurfaceRelease(from);
         return Pixels(s);
       },
       [&](uint32_t filled) {
         std::vector<uint32_t> want = whole(filled);
         want[size_t(kW * kH - 3)] = 7;
         want[size_t(kW * kH - 1)] = 9;
         return want;
       }},
      {"a restore",
       [](PlatDDSurface s) {
         PlatDDrawFakeLoseSurface(s);
         EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
         return Pixels(s);
       },
       [&](uint32_t) {
         std::vector<uint32_t> poisoned;
         for (int32_t i = 0; i < kW * kH; i++)
           poisoned.push_back(bytes == 2 ? (i % 2 ? PLAT_DD_POISON >> 16 : PLAT_DD_POISON & 0xFFFF) : PLAT_DD_POISON);
         return poisoned;
       }},
  };
  for (const int f : {0, 2}) {
    format = &kFormats[f].format;
    bytes = format->bitCount / 8;
    const uint32_t filled = kValue & (bytes == 2 ? 0xFFFFu : ~0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kFormats[f].name << ", " << c.name);
      PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, kW, kH, format);
      SetPixels(s, whole(0x0101));
      const uint64_t version = PlatDDSurfaceContentVersion(s);
      PlatDDBltFx fx{sizeof fx, kValue, 0};
      ASSERT_EQ(PlatDDSurfaceBlt(s, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      EXPECT_NE(PlatDDSurfaceContentVersion(s), version);
      EXPECT_EQ(c.use(s), c.want(filled));
      PlatDDSurfaceRelease(s);
    }
  }
}

// A plain copy out of a surface whose whole fill is still pending on some blocks (others
// drawn over) gives the pixels of the copy out of the same surface settled first (the
// general copy settles its source first), onto the screen and into other surfaces, from
// rectangles on and off block sides, across more than 64 columns of blocks and cut by the
// window; the source's blocks stay pending as they were and read back as the fill.
TEST_F(DDrawTest, APlainCopyOutOfAPendingFillGivesWhatTheSettledSourceWould) {
  constexpr int32_t kW = 1090, kH = 150;  // 69 x 10 blocks, the last column and row cut
  const std::vector<DesktopCase> desktops = Desktops();
  struct Copy {
    const char* name;
    bool primary;  // onto the screen, else into a surface of 1100 x 160
    bool clipped;  // the primary cut by a window partly off the desktop
    bool fast;
    PlatRect to, from;
  };
  const Copy copies[] = {
      {"the whole source into a surface", false, false, false, {4, 6, 4 + kW, 6 + kH}, {0, 0, kW, kH}},
      {"part onto the screen off block sides", true, false, false, {21, 203, 1021, 314}, {70, 9, 1070, 120}},
      {"onto the screen cut by the window", true, true, false, {-50, 700, 150, 850}, {880, 0, 1080, 150}},
      {"BltFast of part into a surface", false, false, true, {5, 3, 0, 0}, {3, 1, kW - 1, kH - 1}},
  };
  // Drawn over the fill before the copy: patches on a block, across blocks, across the
  // 64th column of blocks and on the cut corner block, and a fill of part.
  const PlatRect patches[] = {{16, 16, 32, 32}, {40, 5, 70, 25}, {1010, 60, 1030, 100}, {1080, 140, kW, kH}};
  const PlatRect part{500, 100, 600, 120};
  PlatMoveWindow(window, -50, 700, 200, 150, 0);
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  // The pending blocks' bits and count, through the device's view of the surface.
  const auto pendingOf = [](PlatDDSurface s) {
    PlatDDSurfaceMemory m{};
    EXPECT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
    std::vector<uint64_t> bits = m.pending ? m.pending->bits : std::vector<uint64_t>{};
    bits.push_back(m.pending ? uint64_t(m.pending->count) : 0);
    return bits;
  };
  for (const auto& d : desktops) {
    PlatDisplayHeadlessSetDesktop(d.desktop, 0);
    for (const Copy& c : copies) {
      SCOPED_TRACE(testing::Message() << d.name << ", " << c.name);
      std::vector<uint32_t> copied[2], source[2];
      for (int general = 0; general < 2; general++) {
        PlatDDrawFakeGeneralCopies(general);
        PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, kW, kH);
        PlatDDSurface patch = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 30, 40);
        PlatDDSurface dst = c.primary ? MakePrimary() : Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 1100, 160);
        ASSERT_TRUE(back && patch && dst);
        // Stale memory under the fill, which the copy must never show.
        std::vector<uint32_t> values(size_t(kW) * kH);
        for (size_t i = 0; i < values.size(); i++) values[i] = uint32_t(i * 0x10101u + 7) & d.mask;
        SetPixels(back, values);
        values.assign(30 * 40, 0);
        for (size_t i = 0; i < values.size(); i++) values[i] = uint32_t(i * 0x3F1Du + 0x80) & d.mask;
        SetPixels(patch, values);
        PlatDDBltFx fx{sizeof fx, 0x5A & d.mask, 0};
        ASSERT_EQ(PlatDDSurfaceBlt(dst, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        fx.fillColor = 0xC3A5E1 & d.mask;
        ASSERT_EQ(PlatDDSurfaceBlt(back, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        for (const PlatRect& r : patches) {
          const PlatRect of{0, 0, r.right - r.left, r.bottom - r.top};
          ASSERT_EQ(PlatDDSurfaceBltFast(back, r.left, r.top, patch, &of, 0), PLAT_DD_OK);
        }
        fx.fillColor = 0x2B & d.mask;
        ASSERT_EQ(PlatDDSurfaceBlt(back, &part, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
        PlatDDClipper clipper = 0;
        if (c.clipped) {
          ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
          ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
          ASSERT_EQ(PlatDDSurfaceSetClipper(dst, clipper), PLAT_DD_OK);
        }
        const std::vector<uint64_t> pending = pendingOf(back);
        ASSERT_GT(pending.back(), 0u);
        ASSERT_LT(pending.back(), 69u * 10u);
        if (c.fast) {
          ASSERT_EQ(PlatDDSurfaceBltFast(dst, c.to.left, c.to.top, back, &c.from, 0), PLAT_DD_OK);
        } else {
          ASSERT_EQ(PlatDDSurfaceBlt(dst, &c.to, back, &c.from, PLAT_DDBLT_WAIT, nullptr), PLAT_DD_OK);
        }
        if (!general) {
          EXPECT_EQ(pendingOf(back), pending);
        }
        copied[general] = Pixels(dst);
        source[general] = Pixels(back);
        if (clipper) PlatDDClipperRelease(clipper);
        PlatDDSurfaceRelease(dst);
        PlatDDSurfaceRelease(patch);
        PlatDDSurfaceRelease(back);
      }
      PlatDDrawFakeGeneralCopies(0);
      EXPECT_TRUE(copied[0] == copied[1]);
      EXPECT_TRUE(source[0] == source[1]);
      // The fill's value reached the destination, so the copy took some pending blocks.
      EXPECT_NE(std::count(copied[0].begin(), copied[0].end(), 0xC3A5E1 & d.mask), 0);
    }
  }
}

// The block map of a pending fill against a model of a flag a block, on random rectangles
// (on block sides, on the surface's, anywhere, partly or wholly off it, cells of a few
// blocks about the ends of the words of a row of bits) over surfaces of more than 64
// columns of blocks whose sides are no whole number of blocks: each of the settle, the cell
// copy's take and an opaque draw's cover leaves the flags, the count, the pixels written and
// the blocks handed back as the model does.
TEST_F(DDrawTest, ThePendingBlocksGoAsAFlagABlockWould) {
  constexpr int32_t k = PlatDDPendingFill::kBlock;
  const PlatDDPixelFormat format = kFormats[0].format;
  constexpr uint16_t kStale = 0x5A5A;
  for (const auto& size : {std::pair{16 * 70 + 5, 16 * 3 + 9}, std::pair{16 * 130, 40}, std::pair{77, 16}}) {
    const int32_t width = size.first, height = size.second;
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const int32_t columns = (width + k - 1) / k, rows = (height + k - 1) / k;
    PlatDDSurface s =
        Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE | PLAT_DDSCAPS_SYSTEMMEMORY, width, height, &format);
    std::mt19937 random(uint32_t(width * 31 + height));
    auto pick = [&random](int32_t n) { return int32_t(random() % uint32_t(n)); };
    // A side: on a block's, on the surface's, or anywhere near it.
    auto side = [&](int32_t length) {
      switch (pick(4)) {
        case 0: return pick(length / k + 2) * k;
        case 1: return pick(2) ? 0 : length;
        default: return pick(length + 40) - 20;
      }
    };
    std::vector<uint8_t> pending;  // the model: a flag a block
    std::vector<uint16_t> pixels;  // and the memory
    uint16_t value = 0;
    PlatDDSurfaceMemory m{};
    // A whole fill of a new value over stale memory: every block pending, nothing written.
    auto fill = [&] {
      SetPixels(s, std::vector<uint32_t>(size_t(width) * height, kStale));
      value = uint16_t(random());
      PlatDDBltFx fx{sizeof fx, value, 0};
      ASSERT_EQ(PlatDDSurfaceBlt(s, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
      ASSERT_EQ(PlatDDSurfaceGetTargetMemory(s, &m), PLAT_DD_OK);
      ASSERT_TRUE(m.pending && m.pending->count == columns * rows);
      pending.assign(size_t(columns) * size_t(rows), 1);
      pixels.assign(size_t(width) * height, kStale);
    };
    auto block = [&](int32_t c, int32_t row) {
      return PlatRect{c * k, row * k, std::min((c + 1) * k, width), std::min((row + 1) * k, height)};
    };
    auto write = [&](int32_t c, int32_t row) {
      const PlatRect b = block(c, row);
      for (int32_t y = b.top; y < b.bottom; y++)
        for (int32_t x = b.left; x < b.right; x++) pixels[size_t(y) * width + size_t(x)] = value;
    };
    auto check = [&] {
      int32_t count = 0;
      for (int32_t row = 0; row < rows; row++)
        for (int32_t c = 0; c < columns; c++) {
          const bool want = pending[size_t(row) * size_t(columns) + size_t(c)] != 0;
          count += want;
          const bool got = !m.pending->bits.empty() &&
                           (m.pending->bits[size_t(row) * size_t(m.pending->words) + size_t(c / 64)] >> (c % 64) & 1);
          ASSERT_EQ(got, want) << "block " << c << ", " << row;
        }
      ASSERT_EQ(m.pending->count, count);
      for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
          uint16_t got;
          std::memcpy(&got, m.bits + size_t(y) * size_t(m.pitch) + size_t(x) * 2, 2);
          ASSERT_EQ(got, pixels[size_t(y) * width + size_t(x)]) << "pixel " << x << ", " << y;
        }
    };
    ASSERT_NO_FATAL_FAILURE(fill());
    for (int step = 0; step < 400; step++) {
      if (pick(16) == 0) {
        ASSERT_NO_FATAL_FAILURE(fill());
      }
      int32_t l = side(width), t = side(height), r = side(width), b = side(height);
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      if (pick(8) == 0) r = l + pick(3);  // narrow or empty
      const int what = pick(3);
      // Often a cell of a few blocks each way, about the ends of the words of a row of bits
      // as often as not: settled, it leaves a hole among the blocks pending; taken, it finds
      // them all pending more often than a large rectangle does. Else mostly on block sides
      // for a cell's copy, which takes its blocks only then.
      if (what < 2 && pick(2)) {
        const int32_t end = 64 * pick(columns / 64 + 1);  // of a word
        l = (pick(2) ? std::clamp(end - 2 + pick(5), 0, columns - 1) : pick(columns)) * k;
        t = pick(rows) * k;
        r = std::min(l + (1 + pick(3)) * k, width), b = std::min(t + (1 + pick(3)) * k, height);
      } else if (what == 1 && pick(4)) {
        l = l / k * k, t = t / k * k, r = std::min(r / k * k + k, width), b = std::min(b / k * k + k, height);
      }
      const PlatRect rect{l, t, r, b};
      SCOPED_TRACE(testing::Message() << "step " << step << ": " << l << "," << t << " to " << r << "," << b);
      // The blocks rect meets and those lying wholly inside it, cut at the surface's sides.
      std::vector<std::pair<int32_t, int32_t>> met, inside;
      for (int32_t row = 0; row < rows; row++)
        for (int32_t c = 0; c < columns; c++) {
          const PlatRect bl = block(c, row);
          if (std::max(bl.left, l) < std::min(bl.right, r) && std::max(bl.top, t) < std::min(bl.bottom, b))
            met.push_back({c, row});
          if (bl.left >= l && bl.right <= r && bl.top >= t && bl.bottom <= b) inside.push_back({c, row});
        }
      auto flag = [&](std::pair<int32_t, int32_t> at) -> uint8_t& {
        return pending[size_t(at.second) * size_t(columns) + size_t(at.first)];
      };
      auto settle = [&](const std::vector<std::pair<int32_t, int32_t>>& blocks) {
        for (auto at : blocks)
          if (flag(at)) flag(at) = 0, write(at.first, at.second);
      };
      if (what == 0) {
        PlatDDSettleBlocks(*m.pending, m.bits, m.pitch, rect);
        settle(met);
      } else if (what == 1) {
        bool all = !met.empty() && l >= 0 && t >= 0 && r <= width && b <= height && met.size() == inside.size();
        for (auto at : met) all = all && flag(at);
        if (m.pending->count == 0) all = false;
        EXPECT_EQ(PlatDDTakeBlocks(*m.pending, m.bits, m.pitch, rect), all);
        if (all) {
          for (auto at : met) flag(at) = 0;
        } else {
          settle(met);
        }
      } else {
        std::vector<PlatRect> dropped;
        PlatDDCoverBlocks(*m.pending, m.bits, m.pitch, rect, &dropped);
        // The blocks handed back: runs along a block row, in order, each as long as it can be.
        std::vector<uint8_t> handed(pending.size(), 0);
        for (size_t i = 0; i < dropped.size(); i++) {
          const PlatRect& d = dropped[i];
          ASSERT_TRUE(d.left % k == 0 && d.top % k == 0 && d.left < d.right && d.bottom == std::min(d.top + k, height));
          if (i > 0) {
            const PlatRect& e = dropped[i - 1];
            ASSERT_TRUE(e.top < d.top || (e.top == d.top && e.right < d.left)) << "run " << i;
          }
          for (int32_t c = d.left / k; c * k < d.right; c++)
            handed[size_t(d.top / k) * size_t(columns) + size_t(c)] = 1;
        }
        std::vector<uint8_t> want(pending.size(), 0);
        for (auto at : inside)
          if (flag(at)) flag(at) = 0, want[size_t(at.second) * size_t(columns) + size_t(at.first)] = 1;
        EXPECT_EQ(handed, want);
        settle(met);
      }
      ASSERT_NO_FATAL_FAILURE(check());
    }
    PlatDDSurfaceRelease(s);
  }
}
