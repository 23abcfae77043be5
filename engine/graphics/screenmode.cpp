// The screen mode change: tear down what depends on the display, set the cooperative
// level and the display mode (falling back to 640 x 480 x 16), build the screen again,
// choose the surface copy method by timing and measure the display's frame.
#include "engine/base/log.h"
#include "engine/base/strutil.h"
#include "engine/graphics/clients.h"
#include "engine/graphics/drawsettings.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/rasterpoll.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/state/fatal.h"
#include "engine/state/hooks.h"
#include "engine/state/state.h"
#include "engine/state/sysdata.h"
#include "engine/state/sysinfo.h"
#include "platform/display/display.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

namespace {

// A display mode as the screen state holds it; the defaulted equality compares all four fields,
// the rate included.
struct Mode {
  uint32_t width, height, depth, rate;
  bool operator==(const Mode&) const = default;
};

Mode CurrentMode() {
  const ScreenState& s = g_ScreenState;
  return {s.width, s.height, s.depth, s.refreshRate};
}

void StoreMode(const Mode& m) {
  ScreenState& s = g_ScreenState;
  s.width = m.width;
  s.height = m.height;
  s.depth = m.depth;
  s.refreshRate = m.rate;
}

// -1 keeps the current value; any other value, a negative one included, is taken as unsigned.
uint32_t Keep(int32_t value, uint32_t current) { return value == -1 ? current : uint32_t(value); }

// Rate 0 asks for no refresh rate: ChangeSettings then leaves the frequency field out.
constexpr Mode kFallbackMode = {640, 480, 16, 0};

const char kCooperativeFatal[] = "DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します";
const char kCooperativeWhy[] = "The display could not be taken for the game's window: the game ends.";

// Full screen and exclusive; another object or window already holding the display is
// taken as success.
void SetExclusiveCooperative(PlatDDraw object, PlatWnd window) {
  const int32_t r =
      PlatDDrawSetCooperativeLevel(object, window, PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE);
  if (r != PLAT_DD_OK && r != PLAT_DDERR_EXCLUSIVEMODEALREADYSET && r != PLAT_DDERR_HWNDALREADYSET &&
      r != PLAT_DDERR_HWNDSUBCLASSED)
    FatalEngineExit(kCooperativeFatal, kCooperativeWhy);
}

void SetNormalCooperative(PlatDDraw object, PlatWnd window) {
  if (PlatDDrawSetCooperativeLevel(object, window, PLAT_DDSCL_NORMAL) != PLAT_DD_OK)
    FatalEngineExit(kCooperativeFatal, kCooperativeWhy);
}

// Sets only width, height and depth, plus the frequency when a rate is given; true only when the
// change reports success.
bool ChangeSettings(const Mode& m, uint32_t flags) {
  PlatDevMode dm{};
  dm.size = sizeof dm;
  dm.fields = PLAT_DM_BITSPERPEL | PLAT_DM_PELSWIDTH | PLAT_DM_PELSHEIGHT;
  dm.bitsPerPel = m.depth;
  dm.pelsWidth = m.width;
  dm.pelsHeight = m.height;
  if (m.rate) {
    dm.fields |= PLAT_DM_DISPLAYFREQUENCY;
    dm.displayFrequency = m.rate;
  }
  return PlatChangeDisplaySettings(&dm, flags) == PLAT_DISP_CHANGE_SUCCESSFUL;
}

// One try of a full-screen mode on the road in force.
bool TryFullScreenMode(const Mode& m) {
  const ScreenState& s = g_ScreenState;
  // Without DirectDraw the display settings are changed directly; otherwise the mode goes through
  // the DirectDraw object.
  if (s.noDirectDraw) return ChangeSettings(m, PLAT_CDS_FULLSCREEN);
  return PlatDDrawSetDisplayMode(s.ddraw, m.width, m.height, m.depth, m.rate) == PLAT_DD_OK;
}

// The four tries of a later change: as asked, without the rate, the previous mode, and
// 640 x 480 x 16. -2 for the last; the process ends when none can be set.
int SetFullScreenWithFallbacks(const Mode& asked, const Mode& previous) {
  ScreenState& s = g_ScreenState;
  int result = 0;
  // The second try drops the rate; the third keeps the previous rate only without DirectDraw. With
  // DirectDraw, asked 1024 x 768 x 32 at 75 and previous 800 x 600 x 16 at 60 give 1024x768x32@75,
  // 1024x768x32@0, 800x600x16@0, then 640x480x16@0.
  Mode tries[4] = {asked, {asked.width, asked.height, asked.depth, 0},
                   {previous.width, previous.height, previous.depth, s.noDirectDraw ? previous.rate : 0},
                   kFallbackMode};
  int i = 0;
  for (; i < 4; i++) {
    // Each fallback is written to the screen state before it is tried, so the state ends on the
    // mode that was set; the first try is already stored by ApplyScreenMode.
    if (i > 0) StoreMode(tries[i]);
    if (TryFullScreenMode(tries[i])) break;
  }
  if (i == 4)
    FatalEngineExit("予期せぬ画面モード変更不能現象が起きました2\n",
                    "The screen mode could not be changed, nor set back: the game ends.");
  // Only success at 640 x 480 x 16 gives -2; success on the second or third try still returns 0.
  if (i == 3) result = -2;
  s.displayModeChanged = 1;
  WriteLog("成功しました\n");
  return result;
}

// The road of a change after the start: the DirectDraw object made again with its
// cooperative level, or the display settings of the no-DirectDraw mode.
int ChangeDisplayAfterStart(const Mode& asked, const Mode& previous) {
  ScreenState& s = g_ScreenState;
  const bool windowed = IsWindowedMode();
  // The 2D surfaces are deleted while the object they came from still exists.
  DeleteAllSurfaces2D();
  s.displayModeChanged = 0;
  if (!s.noDirectDraw) {
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    // The level is set back to normal and recorded before the object is released and acquired
    // again.
    PlatDDrawSetCooperativeLevel(s.ddraw, s.window, PLAT_DDSCL_NORMAL);
    s.cooperativeFlags = PLAT_DDSCL_NORMAL;
    PlatDDrawRelease(s.ddraw);
    s.ddraw = 0;
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    // A failed acquisition returns -1, which ApplyScreenMode handles like a surface failure,
    // releasing everything.
    if (AcquireDirectDraw(&s.ddraw) != 0) return -1;
    // Windowed mode sets no display mode; the new object only gets the normal level.
    if (windowed) {
      SetNormalCooperative(s.ddraw, s.window);
      s.cooperativeFlags = PLAT_DDSCL_NORMAL;
      return 0;
    }
    SetExclusiveCooperative(s.ddraw, s.window);
    s.cooperativeFlags = PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE;
    WriteLog("画面解像度を変更します... ");
    return SetFullScreenWithFallbacks(asked, previous);
  }
  if (windowed) {
    // Null settings with no flags are the same call the restore paths below use to return the
    // display to its own mode.
    PlatChangeDisplaySettings(nullptr, 0);
    return 0;
  }
  return SetFullScreenWithFallbacks(asked, previous);
}

// The display mode at the first start: the requested mode, the previous one, then
// 640 x 480 x 16; -2 for the last, and the end of the process when it fails too.
int ChangeDisplayAtStart(const Mode& previous) {
  ScreenState& s = g_ScreenState;
  const bool windowed = IsWindowedMode();
  // Full screen applies the window style before the first switch and again before the previous
  // mode; for 640 x 480 x 16 it is applied only when windowed.
  if (!windowed) g_SystemHooks.applyWindowStyle();
  int32_t desktopWidth = 0, desktopHeight = 0;
  GetDesktopSizeAndDepth(&desktopWidth, &desktopHeight, nullptr);
  // Zero fields in the state become 640, 480 and 16 before the first try.
  if (!s.width) s.width = 640;
  if (!s.height) s.height = 480;
  if (!s.depth) s.depth = 16;
  // Reads s.width, s.height and s.depth at each call, so StoreMode between calls changes what is
  // tried; the depth, cooperative level and changed flag are written back into the state.
  auto Switch = [&]() {
    return SwitchDisplayMode(s.ddraw, desktopWidth, desktopHeight, int32_t(s.width), int32_t(s.height),
                             int32_t(s.depth), &s.depth, &s.cooperativeFlags, windowed ? 1 : 0,
                             &s.displayModeChanged, s.window);
  };
  const Mode asked = CurrentMode();
  if (Switch() == 0) return 0;
  Mode back = previous;
  if (!back.width) back.width = 640;
  if (!back.height) back.height = 480;
  if (!back.depth) back.depth = 16;
  StoreMode(back);
  if (!windowed) g_SystemHooks.applyWindowStyle();
  // The previous mode is skipped when, after the defaults, it equals the asked size and depth at
  // rate 0, since that try would repeat the first.
  const bool sameAsAsked = back.width == asked.width && back.height == asked.height &&
                           back.depth == asked.depth && back.rate == 0;
  if (!sameAsAsked && Switch() == 0) return 0;
  StoreMode(kFallbackMode);
  if (windowed) g_SystemHooks.applyWindowStyle();
  // If 640 x 480 x 16 fails too, the process ends, so the function returns only 0 or -2.
  if (Switch() != 0)
    FatalEngineExit("予期せぬ画面モード変更不能現象が起きました\n",
                    "The screen mode could not be changed: the game ends.");
  return -2;
}

void ChooseCopyMethod() {
  ScreenState& s = g_ScreenState;
  const PlatDDSurface source = GetFrontSurface();
  // These defaults remain only if QueryScreenSize leaves the values unchanged.
  int32_t width = 640, height = 480;
  QueryScreenSize(&width, &height);
  // Both copy methods move the top-left quarter of the front surface into work1 twice: first by
  // BltFast, then by GDI BitBlt through surface DCs.
  const PlatRect quarter{0, 0, width / 2, height / 2};
  const uint64_t t0 = GetTimeMicroseconds(0);
  for (int i = 0; i < 2; i++) PlatDDSurfaceBltFast(s.work1, 0, 0, source, &quarter, PLAT_DDBLTFAST_NOCOLORKEY);
  const uint64_t t1 = GetTimeMicroseconds(0);
  for (int i = 0; i < 2; i++) {
    PlatDC from = 0, to = 0;
    // A DC that cannot be obtained skips that copy, but its time still counts.
    if (PlatGdiGetSurfaceDC(source, &from) == PLAT_DD_OK) {
      if (PlatGdiGetSurfaceDC(s.work1, &to) == PLAT_DD_OK) {
        PlatGdiBitBlt(to, 0, 0, quarter.right, quarter.bottom, from, 0, 0, PLAT_SRCCOPY);
        PlatGdiReleaseSurfaceDC(s.work1, to);
      }
      PlatGdiReleaseSurfaceDC(source, from);
    }
  }
  const uint64_t t2 = GetTimeMicroseconds(0);
  const double bltFast = double(t1 - t0), bitBlt = double(t2 - t1);
  // BltFast (0) only when strictly faster; a tie picks BitBlt (1).
  s.copyMethod = bltFast < bitBlt ? 0 : 1;
  WriteLogFmt("サーフェス間転送には %s を使用します", s.copyMethod == 0 ? "BltFast" : "BitBlt");
  WriteLogFmt("BitBlt:%.0lfμs   BltFast:%.0lfμs", bitBlt, bltFast);
}

// A read of the raster more than 1 ms after the one before it: the program stood
// meanwhile (a busy machine ran others), long enough to miss the begin of a blank
// (about 1.4 ms long up to 75 Hz) and take a later one for it. A pass it fell in measured
// the machine, not the display, and is never searched: a display that reports its rate
// settles the frame time then; one that reports none is measured again once the program
// keeps up, as long as 1 s from the first sample.
constexpr int64_t kStoodNs = 1000000;
constexpr uint32_t kRetakeMs = 1000;

void MeasureFrame() {
  ScreenState& s = g_ScreenState;
  // The display's own rate, 60 Hz or more, or -1 (none reported, or one under 60).
  const int32_t reported = s.measuredRate;
  // A reported rate takes 4 samples a pass; without one, 20 samples, the size of samples.
  const int32_t count = reported > 0 ? 4 : 20;
  int32_t desktopHeight = 0;
  PlatGetDesktopSize(nullptr, &desktopHeight);
  s.scanLines = desktopHeight;
  WriteLogFmt("スキャンラインの数:%d\n", s.scanLines);

  // A stand within the synchronisation counts for the first pass: one that made a wait
  // of it give up leaves the samples no blank to start from.
  RasterPoll poll{s.ddraw};
  // Three rounds of reaching a wrap or blank and then leaving it, then a wait into a blank, so the
  // first sample starts at the begin of a blank.
  for (int i = 0; i < 3; i++) {
    poll.UntilWrapOrBlank();
    poll.Until([&] { return !poll.InBlank(); });
  }
  poll.Until([&] { return poll.InBlank(); });

  int32_t samples[20] = {};
  int64_t totalMicroseconds = 0, totalSamples = 0;
  int32_t frameTime = -1;
  bool stood = false;
  const uint32_t began = PlatTimeMs();
  for (int pass = 0; pass < 5;) {
    int64_t passMicroseconds = 0;
    for (int i = 0; i < count && !poll.timedOut; i++) {
      const uint32_t ms = PlatTimeMs();
      const uint64_t us = GetTimeMicroseconds(0);
      poll.Until([&] { return !poll.InBlank(); });
      poll.UntilWrapOrBlank();
      // Each sample is the whole milliseconds from one blank's begin to the next wrap or blank,
      // which is one frame.
      samples[i] = int32_t(PlatTimeMs() - ms);
      passMicroseconds += int64_t(GetTimeMicroseconds(0) - us);
    }
    // A stood pass adds nothing to the totals and is not searched; pass is not incremented, so
    // stood passes do not count toward the five.
    stood = poll.longestGapNs > kStoodNs;
    if (stood) {
      // With a reported rate a stood pass ends the measuring at once; without one it is retaken
      // until 1000 ms after the start.
      if (reported > 0 || PlatTimeMs() - began >= kRetakeMs) break;
      WriteLogFmt("計測中に処理が %d msec 止まっていたので測り直します\n", int(poll.longestGapNs / 1000000));
      // From the begin of a blank again, as the first pass.
      poll.timedOut = false;
      poll.StartGaps();
      poll.Until([&] { return !poll.InBlank(); });
      poll.Until([&] { return poll.InBlank(); });
      continue;
    }
    // A wait that gave up ends the measuring; the frame time is then forced to -1 below.
    if (poll.timedOut) break;
    totalMicroseconds += passMicroseconds;
    totalSamples += count;
    // Only passes 0 to 3 are searched; pass 4 only adds its totals. An unknown rate is computed
    // again from the growing totals on each searched pass.
    if (pass < 4) {
      // Samples 17, 16, 17 give 17, the first value that repeats.
      frameTime = FindRepeatedSample(samples, count);
      if (s.measuredRate < 0) s.measuredRate = RefreshRateFromTotals(totalMicroseconds, totalSamples);
      if (frameTime >= 0) break;
    }
    pass++;
  }
  if (poll.timedOut) frameTime = -1;
  // A stood end always finds frameTime at -1, because a pass that found a frame time had already
  // left the loop; a reported rate then supplies it.
  if (stood && reported > 0) {
    WriteLogFmt("計測中に処理が %d msec 止まっていたので、画面のリフレッシュレート %d Hz から求めます\n",
                int(poll.longestGapNs / 1000000), reported);
    frameTime = DisplayFrameTimeFor(reported);
  } else if (stood) {
    WriteLog("計測中に処理が止まり続けたので測れませんでした\n");
  } else if (frameTime >= 0 && reported > 0 && !FrameTimeAgrees(frameTime, reported)) {
    WriteLogFmt("計測した %d msec は画面のリフレッシュレート %d Hz と合わないので、そこから求めます\n", frameTime,
                reported);
    frameTime = DisplayFrameTimeFor(reported);
  }
  if (frameTime < 0) WriteLog("１フレームの時間を正常に取得できませんでした\n");
  else WriteLogFmt("１フレーム当たりの時間は %d msecです", frameTime);
  if (!poll.timedOut)
    for (int i = 0; i < count; i++) WriteLogFmt("\tTri%02d:%d msec", i, samples[i]);
  s.frameTimeMs = frameTime;
  // A frame of 16 ms gives a budget of (32 - 4) / 3 = 9; -1 stays -1.
  s.pacingBudgetMs = PacingBudgetFor(frameTime);
}

void MeasureDisplay() {
  ScreenState& s = g_ScreenState;
  s.measuredRate = -1;
  // The device's refresh rate is read only when osCode is 260 or more; any value under 60 counts
  // as unknown.
  if (g_System.settings.osCode >= 260) {
    const PlatDC dc = PlatGdiGetDC(s.window);
    const int rate = PlatGdiGetDeviceCaps(dc, PLAT_VREFRESH);
    if (dc) PlatGdiReleaseDC(s.window, dc);
    s.measuredRate = rate < 60 ? -1 : rate;
  }
  // Without DirectDraw or without the object the raster is not polled: the rate becomes 60 and
  // there is no pacing budget.
  if (s.noDirectDraw || !s.ddraw) {
    s.measuredRate = 60;
    s.pacingBudgetMs = -1;
    return;
  }
  MeasureFrame();
}

}  // namespace

// ---- pieces of the timing ----------------------------------------------------------------

uint32_t SpaceModeChange() {
  ScreenState& s = g_ScreenState;
  const uint32_t now = PlatTimeMs();
  const uint32_t since = now - s.lastModeChangeMs;
  // A change 500 ms ago sleeps 1560 ms, placing this one 2060 ms after it; no earlier change (0),
  // or one 2000 ms or more ago, sleeps 60. A clock that went back wraps since to a large value and
  // also sleeps 60.
  const uint32_t sleep = s.lastModeChangeMs != 0 && since < 2000 ? 2060 - since : 60;
  PlatSleep(sleep);
  // The time is taken after the sleep, so the next spacing counts from the end of this wait.
  s.lastModeChangeMs = PlatTimeMs();
  return sleep;
}

int32_t FindRepeatedSample(const int32_t* samples, int32_t count) {
  // Scans in sample order for a value that occurs again later: 18, 16, 17, 16, 18 gives 18,
  // because index 0 is checked first.
  for (int32_t i = 0; i < count; i++)
    for (int32_t j = i + 1; j < count; j++)
      if (samples[j] == samples[i]) return samples[i];
  return -1;
}

int32_t RefreshRateFromTotals(int64_t totalMicroseconds, int64_t totalSamples) {
  if (totalSamples <= 0) return -1;
  const int64_t average = totalMicroseconds / totalSamples;
  if (average <= 0) return -1;
  // x is the rate in tenths of a hertz, truncated: an average of 16667 µs gives 599, then 59 plus
  // 1 for a tenth above 5, so 60; a tenth of exactly 5 rounds down.
  const int64_t x = 10000000 / average;
  return int32_t(x / 10 + (x % 10 > 5 ? 1 : 0));
}

// Integer division truncates: 16 gives 9, 1 gives 0.
int32_t PacingBudgetFor(int32_t frameTimeMs) { return frameTimeMs < 0 ? -1 : (2 * frameTimeMs - 4) / 3; }

// Truncated: 60 Hz gives 16, 75 Hz gives 13.
int32_t DisplayFrameTimeFor(int32_t rate) { return rate > 0 ? 1000 / rate : -1; }

bool FrameTimeAgrees(int32_t frameTimeMs, int32_t rate) {
  if (rate <= 0) return true;
  // The low bound is the truncated frame minus 1, the high bound the rounded-up frame plus 1: at
  // 60 Hz 15 to 18, at 75 Hz 12 to 15.
  return frameTimeMs >= 1000 / rate - 1 && frameTimeMs <= (1000 + rate - 1) / rate + 1;
}

// ---- the display mode ------------------------------------------------------------------

int SwitchDisplayMode(PlatDDraw object, int32_t desktopWidth, int32_t desktopHeight, int32_t width,
                      int32_t height, int32_t depth, uint32_t* outDepth, uint32_t* outCooperative,
                      int32_t windowed, int32_t* displayModeChanged, PlatWnd window) {
  ScreenState& s = g_ScreenState;
  WriteLogFmt("画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(width), unsigned(height),
              unsigned(depth));
  LogIndentIn();
  if (windowed) {
    WriteLog("ウインドウモードにします\n");
    // The window needs a desktop at least as large in both directions.
    if (width > desktopWidth || height > desktopHeight) {
      LogIndentOut();
      // Full screen scales the screen to any desktop: only the window cannot fit.
      char why[512];
      FormatText(why, sizeof why,
                 "%s is %d x %d, too small for the game's %d x %d window: the game ends. Full screen fits "
                 "it: start the game full screen instead.",
                 PlatWindowDisplayName(), int(desktopWidth), int(desktopHeight), int(width), int(height));
      FatalEngineExit("デスクトップ画面のサイズが足りません、ソフトを終了します", why);
    }
    // Leaving a full screen set earlier first restores the display, by the road that set it.
    if (displayModeChanged && *displayModeChanged == 1) {
      WriteLog("フルスクリーンモードから抜けます\n");
      if (s.noDirectDraw) PlatChangeDisplaySettings(nullptr, 0);
      else PlatDDrawRestoreDisplayMode(object);
      *displayModeChanged = 0;
    }
    const PlatDC screen = PlatGdiGetDC(0);
    // The desktop depth is bits per pixel times planes.
    const int desktopDepth = PlatGdiGetDeviceCaps(screen, PLAT_BITSPIXEL) * PlatGdiGetDeviceCaps(screen, PLAT_PLANES);
    if (screen) PlatGdiReleaseDC(0, screen);
    // A 24-bit desktop is refused with -1 before the level or any output is set.
    if (desktopDepth == 24) {
      LogIndentOut();
      return -1;
    }
    if (outDepth) *outDepth = uint32_t(desktopDepth);
    if (!s.noDirectDraw) SetNormalCooperative(object, window);
    if (outCooperative) *outCooperative = PLAT_DDSCL_NORMAL;
    LogIndentOut();
    WriteLog("画面モードの変更は正常に終了しました \n");
    return 0;
  }
  // Full screen also refuses 24-bit before the cooperative level is touched.
  if (depth == 24) {
    LogIndentOut();
    return -1;
  }
  WriteLog("画面解像度を変更します... ");
  if (!s.noDirectDraw) SetExclusiveCooperative(object, window);
  if (outCooperative) *outCooperative = PLAT_DDSCL_FULLSCREEN | PLAT_DDSCL_EXCLUSIVE;
  // The rate comes from the screen state, not from an argument; a failed first try clears
  // s.refreshRate, so the state records rate 0 for the retry.
  const Mode asked{uint32_t(width), uint32_t(height), uint32_t(depth), s.refreshRate};
  bool set;
  if (s.noDirectDraw) {
    set = ChangeSettings(asked, PLAT_CDS_FULLSCREEN);
    if (!set) {
      s.refreshRate = 0;
      set = ChangeSettings({asked.width, asked.height, asked.depth, 0}, 0);
    }
  } else {
    set = PlatDDrawSetDisplayMode(object, asked.width, asked.height, asked.depth, asked.rate) == PLAT_DD_OK;
    if (!set) {
      s.refreshRate = 0;
      set = PlatDDrawSetDisplayMode(object, asked.width, asked.height, asked.depth, 0) == PLAT_DD_OK;
    }
  }
  if (!set) {
    WriteLog("画面モードの変更に失敗しました\n");
    LogIndentOut();
    return -1;
  }
  // On success outDepth takes the asked depth, unlike windowed mode, which reports the desktop's.
  if (outDepth) *outDepth = uint32_t(depth);
  if (displayModeChanged) *displayModeChanged = 1;
  WriteLog("成功しました\n");
  LogIndentOut();
  WriteLog("画面モードの変更は正常に終了しました \n");
  return 0;
}

int RestoreDesktopDisplayMode() {
  ScreenState& s = g_ScreenState;
  if (s.noDirectDraw) {
    PlatChangeDisplaySettings(nullptr, 0);
  } else {
    if (!s.ddraw) {
      // Releasing the object gave the display back already.
      s.displayModeChanged = 0;
      return -1;
    }
    // The display is restored only when the recorded level includes exclusive.
    if (s.cooperativeFlags & PLAT_DDSCL_EXCLUSIVE) {
      PlatDDrawSetCooperativeLevel(s.ddraw, s.window, PLAT_DDSCL_NORMAL);
      PlatDDrawRestoreDisplayMode(s.ddraw);
    }
  }
  s.displayModeChanged = 0;
  WriteLog("画面モードを元に戻す処理は正常に終了しました\n");
  return 0;
}

int LeaveFullScreenDisplayMode() {
  ScreenState& s = g_ScreenState;
  if (IsWindowedMode() || !s.displayModeChanged) return 0;
  if (s.noDirectDraw) {
    PlatChangeDisplaySettings(nullptr, 0);
    return 0;
  }
  if (s.ddraw) {
    PlatDDrawSetCooperativeLevel(s.ddraw, s.window, PLAT_DDSCL_NORMAL);
    PlatDDrawRestoreDisplayMode(s.ddraw);
  }
  s.displayModeChanged = 0;
  return 0;
}

int ReapplyDisplayMode() {
  ScreenState& s = g_ScreenState;
  int32_t desktopWidth = 0, desktopHeight = 0;
  GetDesktopSizeAndDepth(&desktopWidth, &desktopHeight, nullptr);
  // The result of the switch is discarded and s.depth is left as it is, since outDepth is null.
  SwitchDisplayMode(s.ddraw, desktopWidth, desktopHeight, int32_t(s.width), int32_t(s.height), int32_t(s.depth),
                    nullptr, &s.cooperativeFlags, IsWindowedMode() ? 1 : 0, &s.displayModeChanged, s.window);
  return 0;
}

// ---- the mode change ---------------------------------------------------------------------

int ApplyScreenMode(int32_t width, int32_t height, int32_t depth, int32_t force, int32_t rate) {
  ScreenState& s = g_ScreenState;
  // Chooses the road: after the start the object is made again, while at the first start the
  // existing one is switched.
  const bool started = s.directDrawStarted != 0;
  // The transparent colour is saved before the rebuild and written back only on the after-start
  // road.
  const uint32_t transparent = g_DrawState.transparentColor;
  const Mode previous = CurrentMode();
  const Mode asked{Keep(width, s.width), Keep(height, s.height), Keep(depth, s.depth), Keep(rate, s.refreshRate)};
  // An unforced request equal to the current mode, with -1 arguments keeping fields, does nothing.
  if (!force && asked == previous) return 0;

  WriteLog("画面モード変更処理を開始します\n");
  LogIndentIn();
  int32_t fontSize = 0, fontThickness = 0;
  const int32_t font = g_GraphicsClients.queryDefaultFont();
  // The default font's size and thickness are read before the graphs go, then applied again after
  // the graph manager restarts.
  const bool fontKept = g_GraphicsClients.isFontHandleValid(font) && g_GraphicsClients.queryFontSettings(nullptr, &fontSize, &fontThickness, font) == 0;
  // Stored before the checks below, so a change that only gets recorded still leaves the asked
  // mode in the state.
  StoreMode(asked);
  const bool engineUp = g_System.settings.initialising || IsEngineInitialised();
  // Once the window has gone the program is ending: the mode is only recorded, since the
  // display objects could not be bound to the window again.
  if (!engineUp || (!s.noDirectDraw && !s.ddraw) || IsEndRequested() || !PlatIsWindow(s.window)) {
    LogIndentOut();
    return 0;
  }
  // The teardown order is graphs, graph manager, Direct3D, palette, then screen surfaces, all
  // before the display is touched.
  s.gdiSurfaceState = -1;
  SpaceModeChange();

  FreeAllGraphsCore(0);
  TerminateGraphManager();
  g_Renderer3D.terminateDirect3D();
  if (s.palette) PlatDDPaletteRelease(s.palette);
  s.palette = 0;
  ReleaseScreenSurfaces();

  // Either road gives -2 for the 640 x 480 x 16 fallback, which becomes this function's result on
  // success.
  int result = started ? ChangeDisplayAfterStart(asked, previous) : ChangeDisplayAtStart(previous);

  SetupScreenColorFormat();
  if (IsWindowedMode() || s.noDirectDraw) g_SystemHooks.applyWindowStyle();
  // -1 comes here only from the after-start road failing to acquire the object.
  if (result == -1 || CreateScreenSurfaces() != 0) {
    // Nothing half made stays behind: every surface and image pointer is null.
    ReleaseScreenSurfaces();
    LogIndentOut();
    WriteLog("DirectDrawSurface の初期化に失敗しました\n");
    return -1;
  }
  // Direct3D is started only with DirectDraw, 3D enabled and hardware rendering; a failure
  // releases the new surfaces.
  if (!s.noDirectDraw && !s.no3D && !s.softwareRender && g_Renderer3DStart() < 0) {
    LogIndentOut();
    ReleaseScreenSurfaces();
    return -1;
  }
  StartGraphManager();
  if (fontKept) g_GraphicsClients.applyDefaultFontSize(fontSize, fontThickness);
  g_SystemHooks.initScreenLog();
  CreateScreenPalette();
  // Copy timing needs surfaces, so it runs only when the screen is not drawn as images and an
  // object exists.
  if (!ScreenDrawnAsImages() && s.ddraw) ChooseCopyMethod();
  MeasureDisplay();

  if (started) g_DrawState.transparentColor = transparent;
  LogIndentOut();
  WriteLog("画面モード変更処理は正常に終了しました\n");
  g_SystemHooks.pumpMessages();
  ResetFrameCount();
  return result;
}

int SetScreenModeCore(int32_t width, int32_t height, int32_t depth, int32_t rate) {
  ScreenState& s = g_ScreenState;
  // Every graph goes, whatever follows, also for arguments that are refused.
  FreeAllGraphsCore(0);
  const Mode before = CurrentMode();
  const Mode asked{Keep(width, s.width), Keep(height, s.height), Keep(depth, s.depth), Keep(rate, s.refreshRate)};
  const int32_t w = width == -1 ? int32_t(s.width) : width, h = height == -1 ? int32_t(s.height) : height;
  if (w <= 0 || h <= 0 || (asked.depth != 8 && asked.depth != 16 && asked.depth != 32)) return -1;
  s.requestedDepth = asked.depth;
  // Not forced, so a request equal to the current mode changes nothing.
  ApplyScreenMode(int32_t(asked.width), int32_t(asked.height), int32_t(asked.depth), 0, int32_t(asked.rate));
  const Mode now = CurrentMode();
  // The result is judged by the final state: asking 1024 x 768 x 32 at 75 and ending at 1024 x 768
  // x 32 at 0 matches neither asked, before nor fallback, and gives -1.
  if (now == asked) return 0;
  if (now == before) return -1;
  if (now == kFallbackMode) return -2;
  return -1;
}

int SetHardwareRendering(int32_t flag) {
  ScreenState& s = g_ScreenState;
  const bool wasNoDirectDraw = s.noDirectDraw != 0;
  // Once noDirectDraw is set, it is never cleared here, and every later call keeps software
  // rendering.
  if (wasNoDirectDraw || flag == 0) {
    EnableHardware3D(0);
    SetGraphSoftwareSurfaceMode(0);
    s.noDirectDraw = 1;
  }
  s.softwareRender = wasNoDirectDraw ? 1 : (flag ? 0 : 1);
  // Without an object only the flags change.
  if (!s.ddraw) return 0;
  const int32_t target = GetDrawTargetHandle();
  FreeAllGraphsCore(0);
  // A forced reapply with every field kept rebuilds the screen on the new rendering road.
  ApplyScreenMode(-1, -1, -1, 1, -1);
  // The draw target is set again only when it was the front or back screen.
  if (target == DRAW_SCREEN_FRONT || target == DRAW_SCREEN_BACK) SetDrawTargetCore(target);
  return 0;
}
