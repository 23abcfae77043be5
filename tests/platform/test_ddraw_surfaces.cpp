// DirectDraw-style surfaces and their locks: bad rectangles refused whole and single locks,
// loss and restore, locked memory outliving mode changes and the object, video memory that
// runs out, attached Z buffers, 24-bit surfaces, and the content version that moves with
// every change of the pixels.
#include "ddrawformatfixture.h"

#include "platform/display/display.h"

#include <cstdint>
#include <functional>
#include <vector>

TEST_F(DDrawTest, BadRectanglesAreRefusedWholeAndLocksAreSingle) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  PlatDDSurface dst = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 8, 6, &f16);
  PlatDDSurface src = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4, &f16);
  // Size first, then the fill colour 0x1234; the last field stays 0.
  PlatDDBltFx fx{sizeof fx, 0x1234, 0};
  // src is filled with 0x1234 so that any copy out of it that slipped through would show as a
  // change in dst at the final comparison with before.
  ASSERT_EQ(PlatDDSurfaceBlt(src, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  const std::vector<uint32_t> before = Pixels(dst);
  // Against the 8 x 6 dst these are, in order: a negative left, a right of 9 past width 8, a
  // bottom of 7 past height 6, an empty one (left equals right) and an inverted one (left 5, right
  // 2); each is also bad as a source rectangle on the 4 x 4 src.
  const PlatRect bad[] = {{-1, 0, 4, 4}, {0, 0, 9, 6}, {0, 0, 8, 7}, {3, 3, 3, 4}, {5, 0, 2, 4}};
  for (const PlatRect& r : bad) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    PlatDDSurfaceDesc d{};
    EXPECT_EQ(PlatDDSurfaceLock(dst, &r, &d, 0), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(dst, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(dst, &r, src, nullptr, 0, nullptr), PLAT_DDERR_INVALIDRECT);
    EXPECT_EQ(PlatDDSurfaceBlt(dst, nullptr, src, &r, 0, nullptr), PLAT_DDERR_INVALIDRECT);  // off the source
    // The same rectangles as the source of a fast copy within dst itself.
    EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, dst, &r, 0), PLAT_DDERR_INVALIDRECT);
  }
  // Placing the whole 4 x 4 src at these points: x -1 or y -1 starts off dst, x 5 gives a right
  // edge of 9 past 8, y 3 a bottom of 7 past 6, and x 0x7FFFFFFF overflows int32 once 4 is added,
  // so the check must not wrap to a small value.
  const int32_t at[][2] = {{-1, 0}, {0, -1}, {5, 0}, {0, 3}, {0x7FFFFFFF, 0}};
  for (const auto& p : at) EXPECT_EQ(PlatDDSurfaceBltFast(dst, p[0], p[1], src, nullptr, 0), PLAT_DDERR_INVALIDRECT);
  // No refused call wrote anything, not even the part of a rectangle that lay inside the surface.
  EXPECT_EQ(Pixels(dst), before);

  PlatDDSurfaceDesc d{};
  const PlatRect part{2, 1, 4, 3};
  // Locks the 2 x 2 block from (2, 1); it stays locked until the unlock below, so the two calls in
  // between find it busy.
  ASSERT_EQ(PlatDDSurfaceLock(dst, &part, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
  PlatDDSurfaceDesc again{};
  // A second lock is refused even for the whole surface, not only for one overlapping the first.
  EXPECT_EQ(PlatDDSurfaceLock(dst, nullptr, &again, PLAT_DDLOCK_WAIT), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, src, nullptr, 0), PLAT_DDERR_SURFACEBUSY);
  static_cast<uint16_t*>(d.surface)[0] = 0xBEEF;  // the rectangle's top-left
  EXPECT_EQ(PlatDDSurfaceUnlock(dst, nullptr), PLAT_DD_OK);
  // The unlock takes nullptr though the lock named a rectangle; a second unlock finds nothing to
  // release.
  EXPECT_EQ(PlatDDSurfaceUnlock(dst, nullptr), PLAT_DDERR_NOTLOCKED);
  // Rows are 8 wide, so index 1 * 8 + 2 is (2, 1): the locked pointer was offset to the rectangle,
  // not left at the surface's start.
  EXPECT_EQ(Pixels(dst)[1 * 8 + 2], 0xBEEFu);
  // Handles are checked.
  EXPECT_EQ(PlatDDSurfaceLock(dst ^ 0x00800000u, nullptr, &d, 0), PLAT_DDERR_INVALIDOBJECT);
  // The DirectDraw object's handle is refused where a surface is expected.
  EXPECT_EQ(PlatDDSurfaceLock(dd, nullptr, &d, 0), PLAT_DDERR_INVALIDOBJECT);
  // A handle never issued, as the source of a copy.
  EXPECT_EQ(PlatDDSurfaceBltFast(dst, 0, 0, 0x03FFFFFF, nullptr, 0), PLAT_DDERR_INVALIDOBJECT);
}

TEST_F(DDrawTest, RestoreKeepsTheMemoryAndPoisonsIt) {
  const PlatDDPixelFormat f32 = kFormats[2].format;
  // Both 4 x 2 in video memory; other shows that losing s alone touches nothing else.
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurface other = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurfaceDesc d{};
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  // Kept to check that restore reuses the same memory.
  void* address = d.surface;
  PlatDDSurfaceUnlock(s, nullptr);
  PlatDDrawFakeLoseSurface(s);
  EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceIsLost(other), PLAT_DD_OK);
  // The restored surface locks at the same address, but all 4 x 2 = 8 pixels then read as the
  // poison value, not what was there before.
  EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  EXPECT_EQ(d.surface, address);
  PlatDDSurfaceUnlock(s, nullptr);
  EXPECT_EQ(Pixels(s), std::vector<uint32_t>(8, PLAT_DD_POISON));
  // Loses every surface at once, other included, unlike the single loss above.
  PlatDDrawFakeLoseAll();
  EXPECT_EQ(PlatDDSurfaceIsLost(other), PLAT_DDERR_SURFACELOST);
}

// A lock's pointer outlives a mode change and the object's release; the surface of a
// released object answers surface-lost to all but its release.
TEST_F(DDrawTest, LockedMemoryOutlivesModeChangesAndTheObject) {
  PlatShowWindow(window, PLAT_SW_SHOW);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  PlatDDSurface back = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 64, 64);
  PlatDDSurfaceDesc p{}, b{};
  // Both locks are held through the mode change and the release below; their pointers are written
  // afterwards.
  ASSERT_EQ(PlatDDSurfaceLock(primary, nullptr, &p, 0), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &b, 0), PLAT_DD_OK);
  PlatDDClipper clipper = 0;
  ASSERT_EQ(PlatDDrawCreateClipper(dd, 0, &clipper), PLAT_DD_OK);
  ASSERT_EQ(PlatDDClipperSetHWnd(clipper, 0, window), PLAT_DD_OK);
  const PlatDDPixelFormat zf = PlatDDDepthFormat16();
  // Attached to back so that the object's release meets an attachment, whose later detach then
  // answers surface-lost.
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_SYSTEMMEMORY, 64, 64, &zf);
  ASSERT_EQ(PlatDDSurfaceAddAttachedSurface(back, depth), PLAT_DD_OK);
  // A mode change while two locks are held must not free their memory.
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 320, 240, 8, 0), PLAT_DD_OK);
  // Released with surfaces, a clipper and locks still outstanding.
  ASSERT_EQ(PlatDDrawRelease(dd), PLAT_DD_OK);
  PlatWnd bound = 0;  // a clipper is not tied to the object that made it
  EXPECT_EQ(PlatDDClipperGetHWnd(clipper, &bound), PLAT_DD_OK);
  EXPECT_EQ(bound, window);
  std::memset(p.surface, 0x5A, size_t(p.pitch) * p.height);  // still ours (ASan watches)
  std::memset(b.surface, 0x5A, size_t(b.pitch) * b.height);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);  // the exclusive object gave the display back
  // back is still locked, yet unlock, restore and detach all get surface-lost; only the releases
  // still succeed, one for each of the three surfaces.
  EXPECT_EQ(PlatDDSurfaceUnlock(back, nullptr), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRestore(back), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceIsLost(back), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceDeleteAttachedSurface(back, depth), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRelease(back), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceRelease(depth), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceRelease(primary), PLAT_DD_OK);
  // The first release dropped the primary's last reference, so its handle is no longer known.
  EXPECT_EQ(PlatDDSurfaceRelease(primary), PLAT_DDERR_INVALIDOBJECT);
}

TEST_F(DDrawTest, VideoMemoryRunsOutWhereSystemMemoryDoesNot) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  // Room for exactly one 64 x 64 surface at 2 bytes a pixel (8192 bytes) plus 100 bytes.
  PlatDDrawFakeSetVideoMemory(64 * 64 * 2 + 100);
  uint32_t total = 0, free = 0;
  ASSERT_EQ(PlatDDrawGetAvailableVidMem(dd, nullptr, &total, &free), PLAT_DD_OK);
  EXPECT_EQ(free, 64u * 64 * 2 + 100);
  // Takes 8192 of the 8292 bytes, leaving 100.
  PlatDDSurface first = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 64, 64, &f16);
  uint32_t caps = 0;
  PlatDDSurfaceGetCaps(first, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 64, 64, &f16);
  PlatDDSurface second = 0;
  // With video memory named, 8192 bytes do not fit in the 100 left and creation fails rather than
  // falling back.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DDERR_OUTOFVIDEOMEMORY);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
  // With system memory named, the same size succeeds whatever the budget.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(second, &caps);
  EXPECT_EQ(caps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  // Unasked, a surface that no longer fits goes to system memory; a release gives back.
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE;
  PlatDDSurface third = 0;
  // With neither memory named, 8192 bytes still do not fit, so the surface lands in system memory.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &third), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(third, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  PlatDDSurfaceRelease(first);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY;
  // Releasing first gave its 8192 bytes back, so video memory fits again.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  // The switch for the software device's tests.
  PlatDDrawFakeForceSystemMemory(1);
  d.width = d.height = 1;
  // d still names video memory and 2 bytes would fit in the 100 left, yet the switch sends the
  // surface to system memory.
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DD_OK);
  PlatDDSurfaceGetCaps(second, &caps);
  EXPECT_NE(caps & PLAT_DDSCAPS_SYSTEMMEMORY, 0u);
  // A budget cut below what is in use leaves nothing free.
  PlatDDrawFakeForceSystemMemory(0);
  // 16 bytes against the 8192 still held: free comes out 0, not a wrapped-around difference.
  PlatDDrawFakeSetVideoMemory(16);
  ASSERT_EQ(PlatDDrawGetAvailableVidMem(dd, nullptr, &total, &free), PLAT_DD_OK);
  EXPECT_EQ(free, 0u);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY;
  // Even the 1 x 1 surface of 2 bytes is refused while nothing is free.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &second), PLAT_DDERR_OUTOFVIDEOMEMORY);
}

TEST_F(DDrawTest, AttachedZBuffersAndTheirEnumeration) {
  PlatDDSurface target = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_3DDEVICE, 32, 16);
  const PlatDDPixelFormat z = PlatDDDepthFormat16();
  PlatDDSurface depth = Make(PLAT_DDSCAPS_ZBUFFER | PLAT_DDSCAPS_VIDEOMEMORY, 32, 16, &z);
  // 8 x 8 does not match the 32 x 16 target, so attaching it is refused as bad parameters.
  PlatDDSurface small = Make(PLAT_DDSCAPS_ZBUFFER, 8, 8, &z);
  EXPECT_EQ(PlatDDSurfaceAddAttachedSurface(target, small), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceAddAttachedSurface(target, depth), PLAT_DD_OK);
  // Attaching the same Z buffer twice is refused.
  EXPECT_EQ(PlatDDSurfaceAddAttachedSurface(target, depth), PLAT_DDERR_ALREADYATTACHED);
  PlatDDSurface found = 0;
  // The lookup hands back a reference of its own, released next; without that release depth would
  // outlive the detach below.
  ASSERT_EQ(PlatDDSurfaceGetAttachedSurface(target, PLAT_DDSCAPS_ZBUFFER, &found), PLAT_DD_OK);
  EXPECT_EQ(found, depth);
  PlatDDSurfaceRelease(found);
  std::vector<PlatDDSurface> listed;
  // Collects each attached surface through the context vector and releases the reference passed
  // with it, keeping the counts the later checks rely on.
  auto collect = [](PlatDDSurface s, const PlatDDSurfaceDesc*, void* context) {
    static_cast<std::vector<PlatDDSurface>*>(context)->push_back(s);
    PlatDDSurfaceRelease(s);
    return 1;
  };
  ASSERT_EQ(PlatDDSurfaceEnumAttachedSurfaces(target, &listed, collect), PLAT_DD_OK);
  EXPECT_EQ(listed, std::vector<PlatDDSurface>{depth});
  // The attachment holds a reference: the creator's release leaves the Z buffer attached.
  ASSERT_EQ(PlatDDSurfaceRelease(depth), PLAT_DD_OK);
  // Still valid after its creator's release because the attachment keeps a reference.
  EXPECT_EQ(PlatDDSurfaceIsLost(depth), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceDeleteAttachedSurface(target, depth), PLAT_DD_OK);
  // Detaching dropped the last reference, so the handle is gone.
  EXPECT_EQ(PlatDDSurfaceIsLost(depth), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatDDSurfaceGetAttachedSurface(target, PLAT_DDSCAPS_ZBUFFER, &found), PLAT_DDERR_NOTFOUND);
}

TEST_F(DDrawTest, TwentyFourBitSurfacesLiveInSystemMemoryOnly) {
  const PlatDDPixelFormat rgb24 = PlatDDRgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 5, 3, &rgb24);
  PlatDDSurface s = 0;
  // A 24-bit format is refused in video memory as a bad pixel format, not as lack of memory.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DDERR_INVALIDPIXELFORMAT);
  d.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DD_OK);
  PlatDDSurfaceDesc got{};
  // The size is set before GetDesc, as for every description passed in here.
  got.size = sizeof got;
  ASSERT_EQ(PlatDDSurfaceGetDesc(s, &got), PLAT_DD_OK);
  EXPECT_EQ(got.pitch, 16) << "3 x 5 bytes, rounded up to 4";
  PlatDDSurfaceRelease(s);
}

// The content version moves with every call that may change a surface's pixels, stays
// through those that only read them or their description, and is 0 while the surface
// cannot be read as it stands.
TEST_F(DDrawTest, TheContentVersionMovesWithEveryChangeOfThePixels) {
  const PlatDDPixelFormat f32 = kFormats[2].format;
  // name labels the failure trace, changes says whether the version must move, and act does the
  // step on s, with other as a spare 4 x 2 source.
  struct Case {
    const char* name;
    bool changes;
    std::function<void(PlatDDSurface s, PlatDDSurface other)> act;
  };
  // A 2 x 1 rectangle at the origin, inside both 4 x 2 surfaces.
  const PlatRect r{0, 0, 2, 1};
  const Case cases[] = {
      {"a colour fill", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDBltFx fx{};
         fx.size = sizeof fx;
         fx.fillColor = 7;
         EXPECT_EQ(PlatDDSurfaceBlt(s, &r, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
       }},
      {"a copy into it", true,
       [&](PlatDDSurface s, PlatDDSurface other) { EXPECT_EQ(PlatDDSurfaceBlt(s, &r, other, &r, 0, nullptr), PLAT_DD_OK); }},
      {"a fast copy into it", true,
       [&](PlatDDSurface s, PlatDDSurface other) { EXPECT_EQ(PlatDDSurfaceBltFast(s, 1, 1, other, &r, 0), PLAT_DD_OK); }},
      {"a lock given back", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_WAIT), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
       }},
      {"a read-only lock given back", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         // A read-only lock and its unlock leave the version alone, unlike the plain lock above.
         ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, PLAT_DDLOCK_READONLY), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
       }},
      {"a device context given back", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
         EXPECT_EQ(PlatDDSurfaceReleaseDC(s), PLAT_DD_OK);
       }},
      {"the device's memory", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceMemory m{};
         // Handing out the memory counts as a change even with no write seen.
         EXPECT_EQ(PlatDDSurfaceGetMemory(s, &m), PLAT_DD_OK);
       }},
      {"the device's draw", true, [&](PlatDDSurface s, PlatDDSurface) { PlatDDSurfaceDrawn(s); }},
      {"a loss and a restore", true,
       [&](PlatDDSurface s, PlatDDSurface) {
         // After a loss the restored pixels are poison, so the pair counts as a change.
         PlatDDrawFakeLoseSurface(s);
         EXPECT_EQ(PlatDDSurfaceRestore(s), PLAT_DD_OK);
       }},
      {"a copy out of it", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         // The copy writes only into to; s as its source keeps its version.
         PlatDDSurface to = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
         EXPECT_EQ(PlatDDSurfaceBltFast(to, 0, 0, s, &r, 0), PLAT_DD_OK);
         PlatDDSurfaceRelease(to);
       }},
      {"its description and colour key", false,
       [&](PlatDDSurface s, PlatDDSurface) {
         PlatDDSurfaceDesc d{};
         d.size = sizeof d;
         EXPECT_EQ(PlatDDSurfaceGetDesc(s, &d), PLAT_DD_OK);
         // A colour key of 1 to 1 for source blits; setting it changes no pixel.
         const PlatDDColorKey key{1, 1};
         EXPECT_EQ(PlatDDSurfaceSetColorKey(s, PLAT_DDCKEY_SRCBLT, &key), PLAT_DD_OK);
       }},
      {"a refused copy into it", false,
       [&](PlatDDSurface s, PlatDDSurface other) {
         // Right 6 runs past the 4-pixel width of other, so the copy is refused and writes
         // nothing.
         const PlatRect outside{3, 1, 6, 2};
         EXPECT_NE(PlatDDSurfaceBltFast(s, 3, 1, other, &outside, 0), PLAT_DD_OK);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair for each case, so one case's changes never carry into the next.
    PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
    PlatDDSurface other = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
    const uint64_t before = PlatDDSurfaceContentVersion(s), otherBefore = PlatDDSurfaceContentVersion(other);
    EXPECT_NE(before, 0u);
    EXPECT_NE(before, otherBefore) << "no two surfaces share a version";
    c.act(s, other);
    const uint64_t after = PlatDDSurfaceContentVersion(s);
    EXPECT_NE(after, 0u);
    // Only the direction is compared: a change must give a different nonzero value, a non-change
    // the same one.
    EXPECT_EQ(after != before, c.changes);
    // Even as the source of a copy, other's version stays as it was.
    EXPECT_EQ(PlatDDSurfaceContentVersion(other), otherBefore) << "the other surface is as it was";
    PlatDDSurfaceRelease(other);
    PlatDDSurfaceRelease(s);
  }

  // 0 while locked, with its device context out, lost, released, and for the primary.
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 4, 2, &f32);
  PlatDDSurfaceDesc d{};
  d.size = sizeof d;
  // A lock with no flags may write, so while it is held the version reads 0.
  ASSERT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceUnlock(s, nullptr);
  ASSERT_EQ(PlatDDSurfaceGetDC(s, &d), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceReleaseDC(s);
  // With the device context given back, the version is nonzero again.
  EXPECT_NE(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDrawFakeLoseSurface(s);
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  PlatDDSurfaceRelease(s);
  // The released handle still answers, with 0 rather than an error.
  EXPECT_EQ(PlatDDSurfaceContentVersion(s), 0u);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  // The primary made under the normal level reports 0 from the start.
  EXPECT_EQ(PlatDDSurfaceContentVersion(MakePrimary()), 0u);
}
