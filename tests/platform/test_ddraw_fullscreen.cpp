// DirectDraw-style full screen: a flipping chain on the raster, the scan line and the blank,
// mode changes that lose surfaces, leaving the exclusive window and coming back to it, the
// cooperative levels, and a palette on the primary of an 8-bit mode.
#include "ddrawformatfixture.h"

#include "platform/display/display.h"
#include "platform/display/headless/headlessdisplay.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Full screen at 640 x 480 x 16: a flipping chain whose front is the store.
class DDrawFullScreen : public DDrawTest {
 protected:
  // Both ends of the flipping chain: front comes from MakePrimary, and back is the surface
  // attached to it that fills and locks go to.
  PlatDDSurface front = 0, back = 0;
  void SetUp() override {
    DDrawTest::SetUp();
    PlatShowWindow(window, PLAT_SW_SHOW);
    // The exclusive full-screen level is set before the mode change and before the flipping
    // primary is made; a flipping chain made at the normal level is refused, as the
    // cooperative-levels test shows.
    ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
    ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, 60), PLAT_DD_OK);
    // FLIP with COMPLEX asks for a primary with one attached back buffer, which the next call
    // fetches.
    front = MakePrimary(PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_COMPLEX | PLAT_DDSCAPS_3DDEVICE);
    ASSERT_EQ(PlatDDSurfaceGetAttachedSurface(front, PLAT_DDSCAPS_BACKBUFFER, &back), PLAT_DD_OK);
    PumpAll();
  }
  // Fills the whole back buffer with one raw 16-bit value; fillDepth is unused by a colour fill.
  void FillBack(uint32_t value) {
    PlatDDBltFx fx{sizeof fx, value, 0};
    ASSERT_EQ(PlatDDSurfaceBlt(back, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  }
};

TEST_F(DDrawFullScreen, FlipShowsTheBackBufferAtTheNextBlankUnlessNoVSync) {
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.depth, 16);
  EXPECT_EQ(PlatDisplayIsOwnerModeSet(), 1);

  PlatClockSetManual(1, 0);
  PlatClockAdvanceNs(3000000);  // line 94 of 525
  FillBack(0xF800);
  const int64_t before = PlatPerfCounter();
  // With WAIT and no NOVSYNC, the flip waits on the manual clock until the blank begins, so the
  // counter jumps from about 3 ms to the blank's start.
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT), PLAT_DD_OK);
  const int64_t frame = 1000000000 / 60, blank = (480 * frame + 524) / 525;
  EXPECT_EQ(PlatPerfCounter(), blank);
  EXPECT_GT(PlatPerfCounter(), before);
  // A fill of 0xF800 in this 16-bit mode reads back from the display as 0xFF0000.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFF0000u);

  FillBack(0x001F);
  const int64_t at = PlatPerfCounter();
  // NOVSYNC shows the back buffer at once, so the clock does not move.
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT | PLAT_DDFLIP_NOVSYNC), PLAT_DD_OK);
  EXPECT_EQ(PlatPerfCounter(), at);
  EXPECT_EQ(PlatDisplayReadRgb(0, 0), 0x0000FFu);
  // The red frame went to the back buffer.
  EXPECT_EQ(Pixels(back)[0], 0xF800u);

  PlatDDSurfaceDesc d{};
  ASSERT_EQ(PlatDDSurfaceLock(back, nullptr, &d, 0), PLAT_DD_OK);
  // While the back buffer is locked, a flip is refused as busy; it is unlocked again before the
  // next call.
  EXPECT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_WAIT), PLAT_DDERR_SURFACEBUSY);
  PlatDDSurfaceUnlock(back, nullptr);
  // Only the front of the chain flips; flipping the back buffer itself is refused.
  EXPECT_EQ(PlatDDSurfaceFlip(back, 0, 0), PLAT_DDERR_NOTFLIPPABLE);
  PlatDDSurfaceRelease(back);
}

TEST_F(DDrawTest, ScanLineAndBlankAcrossOneFrame) {
  const PlatDisplayMode modes[] = {PlatDisplayModeOf(640, 480, 16, 60), PlatDisplayModeOf(640, 480, 16, 59)};
  // Both modes are offered so that each rate below can be set.
  PlatDisplayHeadlessSetModes(modes, 2);
  for (int32_t rate : {60, 59}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 640, 480, 16, uint32_t(rate)), PLAT_DD_OK);
    const int64_t frame = 1000000000LL / rate;
    const int64_t blank = (480 * frame + 524) / 525;
    struct Sample {
      int64_t at;
      uint32_t line;
      int inBlank;
    };
    const Sample samples[] = {{0, 0, 0},          {frame / 2, 262, 0}, {blank - 1, 479, 0},
                              {blank, 480, 1},    {frame - 1, 524, 1}, {frame, 0, 0},
                              {frame + blank, 480, 1}};
    for (const Sample& s : samples) {
      SCOPED_TRACE(s.at);
      // The manual clock is set again for each sample, which restarts it at zero, as the expected
      // counter of s.at + 50000 bears out.
      PlatClockSetManual(1, 0);
      PlatClockAdvanceNs(uint64_t(s.at));
      uint32_t line = 0;
      // A scan-line query inside the blank still reports the line but returns
      // VERTICALBLANKINPROGRESS instead of PLAT_DD_OK.
      EXPECT_EQ(PlatDDrawGetScanLine(dd, &line), s.inBlank ? PLAT_DDERR_VERTICALBLANKINPROGRESS : PLAT_DD_OK);
      EXPECT_EQ(line, s.line);
      EXPECT_EQ(PlatPerfCounter(), s.at + 50000);  // each query costs 50 us
    }
    // A poll for the blank ends, on the manual clock, within one query of it.
    PlatClockSetManual(1, 0);
    int inBlank = 0, polls = 0;
    while (!inBlank && polls < 1000) {
      ASSERT_EQ(PlatDDrawGetVerticalBlankStatus(dd, &inBlank), PLAT_DD_OK);
      polls++;
    }
    // Each poll reads the clock before charging its 50 µs. At 60 Hz, 305 polls land before
    // 15,238,095 ns, and the 306th, at 15,250,000 ns, is the first to see the blank. The count is
    // ceil(blank / 50000) + 1.
    EXPECT_EQ(polls, int(blank / 50000) + 1 + (blank % 50000 ? 1 : 0));
    ASSERT_EQ(PlatDDrawWaitForVerticalBlank(dd, PLAT_DDWAITVB_BLOCKBEGIN), PLAT_DD_OK);
    // The last poll already saw the blank, so waiting for a blank to begin goes on to the next
    // frame's blank, at frame + blank.
    EXPECT_EQ(PlatPerfCounter(), frame + blank);
  }
}

TEST_F(DDrawFullScreen, AModeChangeLosesVideoSurfacesAndPrimariesAndPostsDisplayChange) {
  const PlatDDPixelFormat f16 = kFormats[0].format;
  // Video memory, system memory and a managed texture are made so the mode change can be seen to
  // treat each kind of memory differently.
  PlatDDSurface video = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_VIDEOMEMORY, 16, 16, &f16);
  PlatDDSurface system = Make(PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY, 16, 16, &f16);
  PlatDDSurfaceDesc managedDesc = Desc(PLAT_DDSCAPS_TEXTURE, 16, 16, &f16);
  managedDesc.caps2 = PLAT_DDSCAPS2_TEXTUREMANAGE;
  PlatDDSurface managed = 0;
  ASSERT_EQ(PlatDDrawCreateSurface(dd, &managedDesc, &managed), PLAT_DD_OK);

  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 800, 600, 16, 0), PLAT_DD_OK);
  std::vector<uint32_t> seen;
  for (const PlatMsg& m : PumpAll()) seen.push_back(m.message);
  EXPECT_NE(std::find(seen.begin(), seen.end(), PLAT_WM_DISPLAYCHANGE), seen.end());
  // After the change to 800 × 600, the chain and the video surface are lost, while system-memory
  // and managed surfaces survive.
  for (PlatDDSurface s : {front, back, video}) EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DDERR_SURFACELOST);
  for (PlatDDSurface s : {system, managed}) EXPECT_EQ(PlatDDSurfaceIsLost(s), PLAT_DD_OK);
  PlatDDSurfaceDesc d{};
  EXPECT_EQ(PlatDDSurfaceLock(video, nullptr, &d, 0), PLAT_DDERR_SURFACELOST);
  // A lost source fails a blit even though the destination is fine.
  EXPECT_EQ(PlatDDSurfaceBltFast(system, 0, 0, video, nullptr, 0), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceFlip(front, 0, 0), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceGetDC(video, &d), PLAT_DDERR_SURFACELOST);

  // The primary's mode has gone; the video surface comes back with its memory poisoned.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DDERR_WRONGMODE);
  EXPECT_EQ(PlatDDSurfaceRestore(video), PLAT_DD_OK);
  // A restored surface holds poison, not its old pixels; only the low 16 bits appear because each
  // pixel here is 16-bit.
  EXPECT_EQ(Pixels(video)[0], PLAT_DD_POISON & 0xFFFF);
  PlatDDSurfaceRelease(back);
}

TEST_F(DDrawFullScreen, LeavingTheExclusiveWindowReturnsToTheDesktopSilently) {
  // The window is activated and the queue cleared first, so only the deactivation's messages are
  // checked.
  PlatHeadlessActivate(window, 1);
  PumpAll();
  Clear();
  // Deactivation puts back the desktop's 1024-wide, 32-bit mode and loses the primary, yet it
  // posts no DISPLAYCHANGE.
  PlatHeadlessActivate(window, 0);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);
  EXPECT_EQ(mode.depth, 32);
  EXPECT_EQ(PlatDDSurfaceIsLost(front), PLAT_DDERR_SURFACELOST);
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DDERR_WRONGMODE);
  PumpAll();
  EXPECT_EQ(Messages({PLAT_WM_DISPLAYCHANGE}), std::vector<uint32_t>{});
  int32_t w = 0;
  PlatGetDesktopSize(&w, nullptr);
  EXPECT_EQ(w, 1024);

  // Back in the window, the program's mode returns and its surfaces can be restored.
  PlatHeadlessActivate(window, 1);
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 640);
  // Restoring the front in the program's mode also brings back the attached back buffer, with
  // poisoned contents.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DD_OK);
  EXPECT_EQ(PlatDDSurfaceIsLost(back), PLAT_DD_OK);
  EXPECT_EQ(Pixels(back)[0], PLAT_DD_POISON & 0xFFFF);
  PumpAll();
  EXPECT_EQ(Messages({PLAT_WM_DISPLAYCHANGE}), std::vector<uint32_t>{});
  PlatDDSurfaceRelease(back);
}

// The desktop's mode comes back in a store made anew while the program is in the
// background, but its window goes on showing the frame it showed last, also when shown
// again (an exposure) and when the desktop's store changes; back in the window, the
// program's mode starts from that frame until the restore.
TEST_F(DDrawFullScreen, ALeftWindowShowsItsLastFrameUntilItsProgramDrawsAgain) {
  PlatHeadlessActivate(window, 1);
  PumpAll();
  // Keeps the window's last frame shown after it loses activation, which is what the checks below
  // rely on.
  PlatDisplayHeadlessKeepShown(1);
  FillBack(0xF800);
  ASSERT_EQ(PlatDDSurfaceFlip(front, 0, PLAT_DDFLIP_NOVSYNC), PLAT_DD_OK);
  // Red, and a blue corner the scaling keeps in its place.
  PlatDDBltFx fx{sizeof fx, 0x001F, 0};
  const PlatRect corner{600, 440, 640, 480};
  // The blue corner lies in the last 40 × 40 pixels of the 640 × 480 frame, so the spots at (599,
  // 439) and (639, 479) tell where any scaling puts the corner.
  ASSERT_EQ(PlatDDSurfaceBlt(front, &corner, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  struct Spot {
    int32_t x, y;
    uint32_t rgb;
  };
  const Spot frame[] = {{0, 0, 0xFF0000}, {320, 240, 0xFF0000}, {599, 439, 0xFF0000}, {639, 479, 0x0000FF}};
  auto expectShown = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Spot& s : frame) EXPECT_EQ(PlatDisplayHeadlessShownPixel(window, s.x, s.y), s.rgb) << s.x << ", " << s.y;
    // A pixel just past the frame's 640 columns reads as 0xFFFFFFFF.
    EXPECT_EQ(PlatDisplayHeadlessShownPixel(window, 640, 0), 0xFFFFFFFFu);
  };
  expectShown("active");

  const uint32_t uploads = PlatDisplayUploadCount();
  PlatHeadlessActivate(window, 0);
  PlatDisplayMode mode;
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 1024);
  // The desktop's store after leaving is new: the red frame does not show through it, yet the
  // upload count rises and the window still shows its frame.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFFFFFFFFu);  // the desktop's store, new
  EXPECT_GT(PlatDisplayUploadCount(), uploads);
  expectShown("left");
  PlatDisplayChanged();  // as an exposure while the program stands
  expectShown("shown again");
  PlatDisplayFillRgb({0, 0, 1024, 768}, 0x00FF00);
  expectShown("after a fill of the desktop's store");
  PumpAll();
  expectShown("after the messages");

  PlatHeadlessActivate(window, 1);
  PlatDisplayGetMode(&mode);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.depth, 16);
  // On return, the program's mode starts from the last frame shown, before any restore.
  EXPECT_EQ(PlatDisplayReadRgb(320, 240), 0xFF0000u);
  EXPECT_EQ(PlatDisplayReadRgb(639, 479), 0x0000FFu);
  expectShown("active again");
  // The program's restore then makes the surfaces its own again.
  EXPECT_EQ(PlatDDSurfaceRestore(front), PLAT_DD_OK);
  // The restore replaces that frame with poison in the front buffer.
  EXPECT_EQ(Pixels(front)[0], PLAT_DD_POISON & 0xFFFF);
  // Turning this back off keeps later tests from seeing the kept frame.
  PlatDisplayHeadlessKeepShown(0);
  PlatDDSurfaceRelease(back);
}

TEST_F(DDrawTest, CooperativeLevelsAndTheirRefusals) {
  PlatWnd other = Create(0, 0, 100, 100);
  PlatDDraw second = 0;
  ASSERT_EQ(PlatDDrawCreate(&second), PLAT_DD_OK);
  const uint32_t exclusive = PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE;
  // The flag value 0x3 is refused outright.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, window, 0x3), PLAT_DDERR_INVALIDPARAMS);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, exclusive), PLAT_DD_OK);
  EXPECT_EQ(PlatDisplayExclusiveOwner(), window);
  // Setting the same exclusive level on the same window again succeeds.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, window, exclusive), PLAT_DD_OK);
  // The same object may not switch to another window, and a second object may not take exclusive
  // mode while the first holds it or attach to the first's window.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(dd, other, exclusive), PLAT_DDERR_HWNDALREADYSET);
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, other, exclusive), PLAT_DDERR_EXCLUSIVEMODEALREADYSET);
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, window, PLAT_DDSCL_NORMAL), PLAT_DDERR_HWNDSUBCLASSED);
  // One primary per object; flipping needs the exclusive level.
  MakePrimary();
  PlatDDSurfaceDesc d = Desc(PLAT_DDSCAPS_PRIMARYSURFACE);
  PlatDDSurface s = 0;
  // Only one primary may exist per object.
  EXPECT_EQ(PlatDDrawCreateSurface(dd, &d, &s), PLAT_DDERR_PRIMARYSURFACEALREADYEXISTS);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(second, other, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  d.caps |= PLAT_DDSCAPS_FLIP | PLAT_DDSCAPS_COMPLEX;
  d.flags |= PLAT_DDSD_BACKBUFFERCOUNT;
  d.backBufferCount = 1;
  // A flipping chain needs the exclusive level, so the second object, at the normal level, is
  // refused.
  EXPECT_EQ(PlatDDrawCreateSurface(second, &d, &s), PLAT_DDERR_NOEXCLUSIVEMODE);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_NORMAL), PLAT_DD_OK);
  EXPECT_EQ(PlatDisplayExclusiveOwner(), 0u);
  // Once the first object drops to normal and no longer owns the display, the second can take
  // exclusive mode.
  EXPECT_EQ(PlatDDrawSetCooperativeLevel(second, other, exclusive), PLAT_DD_OK);
  PlatDDrawRelease(second);
}

TEST_F(DDrawTest, APaletteOnThePrimaryIsTheDisplays) {
  PlatShowWindow(window, PLAT_SW_SHOW);
  ASSERT_EQ(PlatDDrawSetCooperativeLevel(dd, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE), PLAT_DD_OK);
  ASSERT_EQ(PlatDDrawSetDisplayMode(dd, 320, 200, 8, 0), PLAT_DD_OK);
  PlatDDSurface primary = MakePrimary();
  PlatDDPaletteEntry entries[256] = {};
  entries[7] = {0x12, 0x34, 0x56, 0};
  PlatDDPalette palette = 0;
  ASSERT_EQ(PlatDDrawCreatePalette(dd, PLAT_DDPCAPS_8BIT, entries, &palette), PLAT_DD_OK);
  ASSERT_EQ(PlatDDSurfaceSetPalette(primary, palette), PLAT_DD_OK);
  PlatDDBltFx fx{sizeof fx, 7, 0};
  // Fills every pixel with palette index 7, so the display shows that entry's colour.
  ASSERT_EQ(PlatDDSurfaceBlt(primary, nullptr, 0, nullptr, PLAT_DDBLT_COLORFILL, &fx), PLAT_DD_OK);
  EXPECT_EQ(PlatDisplayReadRgb(319, 199), 0x123456u);
  const PlatDDPaletteEntry changed{0xAB, 0xCD, 0xEF, 0};
  ASSERT_EQ(PlatDDPaletteSetEntries(palette, 0, 7, 1, &changed), PLAT_DD_OK);
  // Changing the entry alone recolours the display, with no further blit.
  EXPECT_EQ(PlatDisplayReadRgb(0, 0), 0xABCDEFu);
  PlatDDPaletteEntry back[2];
  // Reading two entries from index 6 puts entry 7 in back[1].
  ASSERT_EQ(PlatDDPaletteGetEntries(palette, 0, 6, 2, back), PLAT_DD_OK);
  EXPECT_EQ(back[1].red, 0xAB);
  // Two entries starting at index 255 would run past the 256-entry palette, so the call is
  // refused.
  EXPECT_EQ(PlatDDPaletteSetEntries(palette, 0, 255, 2, entries), PLAT_DDERR_INVALIDPARAMS);
}
