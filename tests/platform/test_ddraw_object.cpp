// The DirectDraw-style object itself: the failure hook and the call log, modes, the device
// identifier and caps with the overlay probe, the store dumped as PNG, older generations as
// views of the same objects, and overlays placed on the primary.
#include "ddrawformatfixture.h"

#include "platform/backend/fakejournal.h"
#include "platform/display/display.h"
#include "platform/display/headless/headlessdisplay.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// Arms a failure for a named call, then checks that the armed count is used up one call at a time
// and that the log records failed calls as well as successful ones, in call order.
TEST_F(DDrawTest, TheFailureHookAndTheCallLog) {
  PlatDDSurface s = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4);
  PlatDDrawFakeLogCalls(1);
  // A count of 2 means exactly the next two Lock calls fail; the third reaches the real lock,
  // which is why the Unlock after it must succeed.
  PlatDDrawFakeFailNext("Lock", 2, PLAT_DDERR_SURFACEBUSY);
  PlatDDSurfaceDesc d{};
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DDERR_SURFACEBUSY);
  EXPECT_EQ(PlatDDSurfaceLock(s, nullptr, &d, 0), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceUnlock(s, nullptr), PLAT_DD_OK);
  // An injected CreateSurface failure must leave the out handle at zero, as checked below, so a
  // failed creation cannot be mistaken for a surface.
  PlatDDrawFakeFailNext("CreateSurface", 1, PLAT_DDERR_OUTOFMEMORY);
  PlatDDSurfaceDesc desc = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN, 4, 4);
  PlatDDSurface t = 0;
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &desc, &t), PLAT_DDERR_OUTOFMEMORY);
  EXPECT_EQ(t, 0u);
  // The log holds bare call names with no arguments or results, so the two failed Locks look the
  // same as the successful one.
  EXPECT_EQ(PlatDDrawFakeCalls(),
            (std::vector<std::string>{"Lock", "Lock", "Lock", "Unlock", "CreateSurface"}));
}

// Display modes are matched against the headless mode list, and overlay creation depends on
// whether an overlay format has been set in the fake.
TEST_F(DDrawTest, ModesIdentifierCapsAndTheOverlayProbe) {
  // Before the mode list is replaced, both a 24-bit mode and a 16-bit mode asking for a refresh of
  // 75 are refused.
  EXPECT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 24, 0), PLAT_DDERR_UNSUPPORTEDMODE);
  EXPECT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 75), PLAT_DDERR_UNSUPPORTEDMODE);
  // A single 16-bit mode with 5-5-5 masks; once it is installed, a refresh of 0 matches it. The
  // expected pitch of 1280 is 640 pixels times 2 bytes.
  const PlatDisplayMode only555 = {640, 480, 16, 0x7C00, 0x03E0, 0x001F, 60};
  PlatDisplayHeadlessSetModes(&only555, 1);
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 0), PLAT_DD_OK);
  PlatDDSurfaceDesc mode{};
  ASSERT_EQ(PlatDDrawGetDisplayMode(dd, &mode), PLAT_DD_OK);
  EXPECT_EQ(mode.width, 640u);
  EXPECT_EQ(mode.pitch, 1280);
  EXPECT_EQ(mode.pixelFormat.flags, uint32_t(PLAT_DDPF_RGB));
  EXPECT_EQ(mode.pixelFormat.gMask, 0x03E0u);
  // Restoring returns to a 32-bit mode even though the installed list holds only the 16-bit one.
  ASSERT_EQ(PlatDDrawRestoreDisplayMode(dd), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawGetDisplayMode(dd, &mode), PLAT_DD_OK);
  EXPECT_EQ(mode.pixelFormat.bitCount, 32u);

  PlatDDDeviceIdentifier id;
  ASSERT_EQ(PlatDDrawGetDeviceIdentifier(dd, &id), PLAT_DD_OK);
  EXPECT_STREQ(id.driver, "headless");
  EXPECT_EQ(id.driverVersion, 0u);

  // The first-generation view is released separately at the end, and after that it answers
  // INVALIDOBJECT.
  PlatDDraw first = 0;
  ASSERT_EQ(PlatDDrawQueryFirstGeneration(dd, &first), PLAT_DD_OK);
  PlatDDCaps caps;
  ASSERT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DD_OK);
  EXPECT_EQ(caps.size, 380u);
  // With no overlay format set, the stretch limits read 1000 and 2000 and overlay creation fails
  // with NOOVERLAYHW.
  EXPECT_EQ(caps.minOverlayStretch, 1000u);
  EXPECT_EQ(caps.maxOverlayStretch, 2000u);
  const PlatDDPixelFormat yuy2{32, PLAT_DDPF_FOURCC, 0x32595559, 0, 0, 0, 0, 0};
  PlatDDSurfaceDesc overlay = Desc(PLAT_DDSCAPS_OVERLAY | PLAT_DDSCAPS_VIDEOMEMORY, 16, 16, &yuy2);
  PlatDDSurface s = 0;
  EXPECT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DDERR_NOOVERLAYHW);
  // Once this is the fake's overlay format, caps report a smaller minimum stretch and an overlay
  // of exactly this format can be made in video memory; an RGB format is still refused.
  PlatDDrawFakeSetOverlayFormat(&yuy2);
  ASSERT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DD_OK);
  EXPECT_LT(caps.minOverlayStretch, 1000u);
  ASSERT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DD_OK);
  uint32_t surfaceCaps = 0;
  PlatDDSurfaceGetCaps(s, &surfaceCaps);
  EXPECT_NE(surfaceCaps & PLAT_DDSCAPS_VIDEOMEMORY, 0u);
  const PlatDDPixelFormat rgb555 = kFormats[1].format;
  overlay.pixelFormat = rgb555;
  EXPECT_EQ(PlatDDrawCreateSurface(first, &overlay, &s), PLAT_DDERR_NOOVERLAYHW);
  EXPECT_EQ(PlatDDrawRelease(first), PLAT_DD_OK);
  EXPECT_EQ(PlatDDrawGetCaps(first, &caps, nullptr), PLAT_DDERR_INVALIDOBJECT);
}

// Fills a 4x4 corner of the display store and writes it as PNG into the temp directory, under a
// name that carries the process id. Only the file's eight-byte PNG signature is checked, and a
// path in a missing directory returns -1.
TEST_F(DDrawTest, TheStoreDumpsAsPng) {
  const PlatRect r{0, 0, 4, 4};
  PlatDisplayFillRgb(r, 0x102030);
  const std::string path = std::string(P_tmpdir) + "/kr_store_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(PlatDisplayWritePng(path.c_str()), 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
  std::fclose(f);
  // The file is removed before the signature comparison so that a failing expectation does not
  // leave it behind.
  std::remove(path.c_str());
  EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(PlatDisplayWritePng("/nonexistent-dir/x.png"), -1);
}

// Generations of the draw object and of a surface are distinct handles over one object; each
// handle is released on its own, and the pixels live until the last release.
TEST_F(DDrawTest, OlderGenerationsAreViewsOfTheSameObjects) {
  // The object's fourth generation makes surfaces of the object and goes with it.
  PlatDDraw fourth = 0;
  ASSERT_EQ(PlatDDrawQueryFourthGeneration(dd, &fourth), PLAT_DD_OK);
  EXPECT_NE(fourth, dd);
  const PlatDDPixelFormat rgb = kFormats[2].format;
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 4, 2, &rgb);
  PlatDDSurface s = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(fourth, &d, &s), PLAT_DD_OK);

  // A surface's fourth and seventh generations: the same pixels, released on their own.
  PlatDDSurface s4 = 0, s7 = 0;
  // A surface generation of 5 is refused, while 4 and 7 are accepted.
  EXPECT_EQ(PlatDDSurfaceQueryGeneration(s, 5, &s4), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceQueryGeneration(s, 4, &s4), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceQueryGeneration(s4, 7, &s7), PLAT_DD_OK);
  EXPECT_TRUE(s4 != s && s7 != s && s4 != s7);
  // Pixels written through the seventh generation read back through the first, since every view
  // shares the memory.
  SetPixels(s7, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Journaling starts here, so the expected list holds only the calls from this point on; each
  // Pixels read appears as a Lock and Unlock pair.
  PlatFakeJournal(1);
  ASSERT_EQ(PlatDDSurfaceRelease(s), PLAT_DD_OK);
  EXPECT_EQ(Pixels(s4).size(), 8u) << "the views keep the surface";
  ASSERT_EQ(PlatDDSurfaceRelease(s4), PLAT_DD_OK);
  // Losing and restoring through s7 still works while it is the only live view.
  PlatDDrawFakeLoseSurface(s7);
  EXPECT_EQ(PlatDDSurfaceIsLost(s7), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRestore(s7), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceRelease(s7), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceIsLost(s7), PLAT_DDERR_INVALIDOBJECT);
  // Once all three views are released, the original handle is invalid too.
  EXPECT_EQ(PlatDDSurfaceRelease(s), PLAT_DDERR_INVALIDOBJECT) << "the last reference freed it";
  ASSERT_EQ(PlatDDrawRelease(fourth), PLAT_DD_OK);
  const std::vector<std::string> releases = PlatFakeJournalEntries();
  PlatFakeJournal(0);
  EXPECT_EQ(releases, (std::vector<std::string>{"ddraw.SurfaceRelease", "ddraw.Lock", "ddraw.Unlock",
                                                "ddraw.SurfaceRelease4", "ddraw.IsLost", "ddraw.Restore",
                                                "ddraw.SurfaceRelease7", "ddraw.IsLost", "ddraw.SurfaceRelease",
                                                "ddraw.Release4"}));
  // Views of a released object answer as the object does.
  ASSERT_EQ(PlatDDrawQueryFourthGeneration(dd, &fourth), PLAT_DD_OK);
  // Releasing dd also invalidates its fourth-generation view; dd is then zeroed so that it is not
  // released again.
  ASSERT_EQ(PlatDDrawRelease(dd), PLAT_DD_OK);
  EXPECT_EQ(PlatDDrawCreateSurface(fourth, &d, &s), PLAT_DDERR_INVALIDOBJECT);
  EXPECT_EQ(PlatDDrawRelease(fourth), PLAT_DDERR_INVALIDOBJECT);
  dd = 0;
}

// Overlay alignment set on the fake shows in caps only while an overlay format is set.
// UpdateOverlay checks the surface kind, destination, source bounds and flags before it records
// each accepted placement.
TEST_F(DDrawTest, OverlaysArePlacedOnThePrimaryAndEachPlacementIsKept) {
  const PlatDDPixelFormat uyvy{32, PLAT_DDPF_FOURCC, 0x59565955, 0, 0, 0, 0, 0};
  PlatDDrawFakeSetOverlayFormat(&uyvy);
  // Of the four numbers, the test reads the first back as alignBoundarySrc and the last as
  // alignSizeDest.
  PlatDDrawFakeSetOverlayAlignment(PLAT_DDCAPS_ALIGNSIZEDEST | PLAT_DDCAPS_ALIGNBOUNDARYSRC, 1, 2, 3, 4);
  PlatDDCaps caps{};
  ASSERT_EQ(PlatDDrawGetCaps(dd, &caps, nullptr), PLAT_DD_OK);
  EXPECT_EQ(caps.caps, uint32_t(PLAT_DDCAPS_ALIGNSIZEDEST | PLAT_DDCAPS_ALIGNBOUNDARYSRC));
  EXPECT_EQ(caps.alignBoundarySrc, 1u);
  EXPECT_EQ(caps.alignSizeDest, 4u);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  const PlatDDSurface primary = MakePrimary();
  const PlatDDSurface overlay = Make(PLAT_DDSCAPS_OVERLAY | PLAT_DDSCAPS_VIDEOMEMORY, 32, 16, &uyvy);
  const PlatDDSurface plain = Make(PLAT_DDSCAPS_OFFSCREENPLAIN, 32, 16);
  const PlatRect source{0, 0, 32, 16}, dest{100, 50, 164, 82}, outside{0, 0, 33, 16};
  // Each bad call here is refused: a non-overlay source, a non-primary destination, a source one
  // pixel wider than the 32-pixel overlay, and SHOW together with HIDE. None of them is recorded,
  // since only two calls appear below.
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(plain, &source, primary, &dest, PLAT_DDOVER_SHOW),
            PLAT_DDERR_NOTAOVERLAYSURFACE);
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, plain, &dest, PLAT_DDOVER_SHOW), PLAT_DDERR_INVALIDPARAMS);
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &outside, primary, &dest, PLAT_DDOVER_SHOW), PLAT_DDERR_INVALIDRECT);
  EXPECT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, primary, &dest, PLAT_DDOVER_SHOW | PLAT_DDOVER_HIDE),
            PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDSurfaceUpdateOverlay(overlay, &source, primary, &dest, PLAT_DDOVER_SHOW), PLAT_DD_OK);
  // Hiding accepts null rectangles, and the recorded call then holds a zeroed source rectangle.
  ASSERT_EQ(PlatDDSurfaceUpdateOverlay(overlay, nullptr, primary, nullptr, PLAT_DDOVER_HIDE), PLAT_DD_OK);
  const std::vector<PlatDDFakeOverlayCall> calls = PlatDDrawFakeOverlayCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].surface, overlay);
  EXPECT_EQ(calls[0].destination.right, 164);
  EXPECT_EQ(calls[1].flags, uint32_t(PLAT_DDOVER_HIDE));
  EXPECT_EQ(calls[1].source.right, 0);
  // Clearing the overlay format removes the alignment caps bits as well.
  PlatDDrawFakeSetOverlayFormat(nullptr);
  ASSERT_EQ(PlatDDrawGetCaps(dd, &caps, nullptr), PLAT_DD_OK);
  EXPECT_EQ(caps.caps, 0u) << "no overlay, no overlay limits";
}
