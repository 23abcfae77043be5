/*
 * Tests of the headless window backend's geometry, activation and client-area drawing, plus the
 * letterbox arithmetic for showing a 640 x 480 picture in a window of another size. Each fixture
 * test starts from the HeadlessWindow fixture's `window`, which the restore and move checks show
 * sits at 100, 100 with a 200 x 150 client area. Messages the window's procedure gets are recorded
 * by the fixture and read back through Received and Messages. Clear empties the record between
 * steps, and Handler replaces the procedure for a test. Messages posted from other threads reach
 * the record only when the test pumps the queue with PumpAll.
 */
#include "windowfixture.h"

#include "platform/display/headless/headlessdisplay.h"
#include "platform/gdi/gdi.h"
#include "platform/window/letterbox.h"

namespace {

using WindowGeometry = HeadlessWindow;

constexpr uint32_t kWindowedStyle = 0x80CA0000u;  // popup, caption, system menu, minimise box
constexpr uint32_t kWindowedEx = 0x300u;          // window edge, client edge

bool Same(const PlatRect& a, const PlatRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The frames these cases show: the windowed style adds 5 on the left, right and bottom and 25 on
// top. A plain border adds 1 on every side. Caption with thick frame and a menu adds 4 on the
// sides and bottom and 44 on top. A popup, topmost or not, adds nothing.
TEST_F(WindowGeometry, FrameOfOurOwnAroundTheClientArea) {
  struct Case {
    uint32_t style, exStyle;
    int menu;
    PlatRect window;  // for the client rectangle 0, 0, 640, 480
  };
  const Case cases[] = {
      {kWindowedStyle, kWindowedEx, 0, {-5, -25, 645, 485}},
      {PLAT_WS_POPUP, 0, 0, {0, 0, 640, 480}},
      {PLAT_WS_POPUP, PLAT_WS_EX_TOPMOST, 0, {0, 0, 640, 480}},
      {PLAT_WS_BORDER, 0, 0, {-1, -1, 641, 481}},
      {PLAT_WS_CAPTION | PLAT_WS_THICKFRAME, 0, 1, {-4, -44, 644, 484}},
  };
  for (const Case& c : cases) {
    PlatRect r{0, 0, 640, 480};
    PlatAdjustWindowRectEx(&r, c.style, c.menu, c.exStyle);
    EXPECT_TRUE(Same(r, c.window)) << std::hex << c.style << " " << r.left << "," << r.top << ","
                                   << r.right << "," << r.bottom;
  }
}

TEST_F(WindowGeometry, RectanglesOfAFramedWindow) {
  // The window rectangle runs from 187, 129 to 187 + 650, 129 + 510. Taking the 10-pixel-wide and
  // 30-pixel-tall frame off leaves a 640 x 480 client area.
  PlatWnd w = Create(187, 129, 650, 510, kWindowedStyle, kWindowedEx);
  PlatRect r;
  PlatGetWindowRect(w, &r);
  EXPECT_TRUE(Same(r, {187, 129, 837, 639}));
  PlatGetClientRect(w, &r);
  EXPECT_TRUE(Same(r, {0, 0, 640, 480}));
  PlatPoint p{0, 0};
  // The client origin on screen is the window corner plus the left and top frame: 187 + 5 = 192
  // and 129 + 25 = 154.
  PlatClientToScreen(w, &p);
  EXPECT_EQ(p.x, 192);
  EXPECT_EQ(p.y, 154);
  PlatScreenToClient(w, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(PlatGetWindowLong(w, PLAT_GWL_STYLE), kWindowedStyle);
  EXPECT_EQ(PlatGetWindowLong(w, PLAT_GWL_EXSTYLE), kWindowedEx);
}

TEST_F(WindowGeometry, MoveAndSizeAreReportedOnlyWhenTheyChange) {
  // These are the fixture window's own position and size, so nothing changes and no message is
  // sent.
  PlatSetWindowPos(window, 0, 100, 100, 200, 150, PLAT_SWP_NOZORDER);
  EXPECT_TRUE(Received().empty());
  PlatSetWindowPos(window, 0, -5, 20, 0, 0, PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER);
  ASSERT_EQ(Messages(), (std::vector<uint32_t>{PLAT_WM_MOVE}));
  EXPECT_EQ(uint32_t(Received()[0].lParam), 0x0014FFFBu);  // (-5, 20) as two 16-bit words
  Clear();
  // Only the size differs from the previous call, so WM_SIZE comes without WM_MOVE.
  PlatMoveWindow(window, -5, 20, 320, 240, 1);
  ASSERT_EQ(Messages(), (std::vector<uint32_t>{PLAT_WM_SIZE}));
  EXPECT_EQ(Received()[0].wParam, PLAT_SIZE_RESTORED);
  EXPECT_EQ(Received()[0].lParam, 320 | (240 << 16));
}

TEST_F(WindowGeometry, PlacingTheWindowFromItsSizeMessageEnds) {
  // A procedure that keeps the client area at 640 x 480 whenever the size changes.
  int sizes = 0;
  Handler() = [&](PlatWnd w, uint32_t m, PlatWParam wp, PlatLParam lp) -> PlatLResult {
    // The count bounds the recursion if the sizes never settled. In this test the first WM_SIZE
    // moves the window to 640 x 480, which sends a second one. That second pass asks for the same
    // size again, which changes nothing and sends no third message.
    if (m == PLAT_WM_SIZE && ++sizes < 10) {
      PlatRect wr, cr;
      PlatGetWindowRect(w, &wr);
      PlatGetClientRect(w, &cr);
      // New width is the frame width (window width minus client width) plus 640, and likewise for
      // the height. Under the fixture's popup style the frame is 0, so 300 becomes 640.
      PlatMoveWindow(w, wr.left, wr.top, wr.right - wr.left - cr.right + 640,
                     wr.bottom - wr.top - cr.bottom + 480, 1);
    }
    return PlatDefWindowProc(w, m, wp, lp);
  };
  PlatMoveWindow(window, 0, 0, 300, 300, 1);
  EXPECT_EQ(sizes, 2);  // the size asked for, then the one the procedure set
  PlatRect r;
  PlatGetClientRect(window, &r);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
}

TEST_F(WindowGeometry, MinimiseDeactivatesAndRestoreActivatesAgain) {
  PlatShowWindow(window, PLAT_SW_SHOW);
  ASSERT_EQ(PlatGetActiveWindow(), window);
  Clear();
  PlatShowWindow(window, PLAT_SW_MINIMIZE);
  std::vector<Got> got = Received();
  // Minimising sends three messages in order: deactivation flagged as minimised, then the program
  // losing activation, then the size change.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, PLAT_WM_ACTIVATE);
  EXPECT_EQ(got[0].wParam, PLAT_WA_INACTIVE | (1u << 16));  // inactive, minimised
  EXPECT_EQ(got[1].message, PLAT_WM_ACTIVATEAPP);
  EXPECT_EQ(got[1].wParam, 0u);
  EXPECT_EQ(got[2].message, PLAT_WM_SIZE);
  EXPECT_EQ(got[2].wParam, PLAT_SIZE_MINIMIZED);
  EXPECT_EQ(PlatIsIconic(window), 1);
  PlatRect r;
  PlatGetClientRect(window, &r);
  EXPECT_EQ(r.right, 0);
  Clear();
  PlatShowWindow(window, PLAT_SW_RESTORE);
  EXPECT_EQ(Messages({PLAT_WM_SIZE, PLAT_WM_ACTIVATEAPP, PLAT_WM_ACTIVATE}),
            (std::vector<uint32_t>{PLAT_WM_SIZE, PLAT_WM_ACTIVATEAPP, PLAT_WM_ACTIVATE}));
  // Restoring reports the client size the window had before it was minimised, 200 x 150.
  EXPECT_EQ(Received()[0].lParam, 200 | (150 << 16));
  EXPECT_EQ(PlatGetActiveWindow(), window);
}

TEST_F(WindowGeometry, ActivationMovesBetweenWindowsAndLeavesTheProgram) {
  PlatWnd second = Create(0, 0, 10, 10);
  Clear();
  PlatSetActiveWindow(window);
  PlatSetActiveWindow(second);
  PlatSetActiveWindow(0);
  std::vector<std::pair<PlatWnd, uint32_t>> seen;
  for (const Got& g : Received()) seen.push_back({g.window, g.message});
  using P = std::pair<PlatWnd, uint32_t>;
  // From no active window, the first activation also tells the window the program became active.
  // Moving to `second` deactivates `window` before activating `second`. Activating nothing
  // deactivates `second`, then reports that the program is no longer active.
  EXPECT_EQ(seen, (std::vector<P>{{window, PLAT_WM_ACTIVATEAPP}, {window, PLAT_WM_ACTIVATE},
                                  {window, PLAT_WM_ACTIVATE}, {second, PLAT_WM_ACTIVATE},
                                  {second, PLAT_WM_ACTIVATE}, {second, PLAT_WM_ACTIVATEAPP}}));
}

// Bringing a window to the front activates it in the record and asks the desktop for its
// focus too, which a window manager may have given to another window; activating it
// alone, as showing it does, keeps to the record.
TEST_F(WindowGeometry, BringingAWindowToTheFrontAsksTheDesktopToActivateIt) {
  PlatWnd second = Create(0, 0, 10, 10);
  PlatShowWindow(window, PLAT_SW_SHOWNORMAL);
  PlatShowWindow(second, PLAT_SW_SHOWNORMAL);
  // Empties the requests that the two ShowWindow calls made, so each case sees only its own.
  PlatHeadlessTakeActivationsAsked();
  struct Case {
    const char* what;
    int (*bring)(PlatWnd);
    PlatWnd to;
    int result;
    std::vector<PlatWnd> asked;
  };
  const Case cases[] = {
      {"BringWindowToTop", PlatBringWindowToTop, window, 1, {window}},
      {"SetForegroundWindow", PlatSetForegroundWindow, second, 1, {second}},
      {"again, already active", PlatSetForegroundWindow, second, 1, {second}},
      {"a window that is none", PlatBringWindowToTop, 0x7FFF0001u, 0, {}},
      {"SetActiveWindow", [](PlatWnd w) { return PlatSetActiveWindow(w) != 0 ? 1 : 0; }, window, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bring(c.to), c.result);
    EXPECT_EQ(PlatHeadlessTakeActivationsAsked(), c.asked);
    // The active window is checked only where bringing succeeded. The handle that names no window
    // returns 0 and leaves activation as it was.
    if (c.result) {
      EXPECT_EQ(PlatGetActiveWindow(), c.to);
    }
  }
}

TEST_F(WindowGeometry, UserActivationFromAnotherThreadIsQueuedForTheOwner) {
  TestThread user{[&] {
    // Called on another thread, so the activations are queued for the window's owner. Nothing
    // reaches the procedure until PumpAll runs on this thread.
    PlatHeadlessActivate(window, 1);
    PlatHeadlessActivate(window, 0);
  }};
  user.RunToEnd();
  EXPECT_TRUE(Received().empty());
  std::vector<PlatMsg> taken = PumpAll();
  std::vector<std::pair<uint32_t, PlatWParam>> seen;
  for (const PlatMsg& m : taken) seen.push_back({m.message, m.wParam});
  using P = std::pair<uint32_t, PlatWParam>;
  EXPECT_EQ(seen, (std::vector<P>{{PLAT_WM_ACTIVATEAPP, 1}, {PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE},
                                  {PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE}, {PLAT_WM_ACTIVATEAPP, 0}}));
}

TEST_F(WindowGeometry, StylesShowHideAndTakeTheirFrameAtTheNextMove) {
  // Setting the style returns the previous one, popup. Including WS_VISIBLE in the new style shows
  // the window at once.
  EXPECT_EQ(PlatSetWindowLong(window, PLAT_GWL_STYLE, kWindowedStyle | PLAT_WS_VISIBLE), PLAT_WS_POPUP);
  EXPECT_EQ(PlatIsWindowVisible(window), 1);
  PlatRect r;
  PlatGetClientRect(window, &r);
  EXPECT_EQ(r.right, 200);  // the client area keeps its size until the window moves
  PlatSetWindowLong(window, PLAT_GWL_EXSTYLE, kWindowedEx);
  // The move recomputes the client area through the new frame: 650 x 510 minus 10 x 30 gives 640 x
  // 480. HWND_TOPMOST also sets the topmost extended bit.
  PlatSetWindowPos(window, PLAT_HWND_TOPMOST, 0, 0, 650, 510, 0);
  PlatGetClientRect(window, &r);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  EXPECT_NE(PlatGetWindowLong(window, PLAT_GWL_EXSTYLE) & PLAT_WS_EX_TOPMOST, 0u);
  // Leaving WS_VISIBLE out of the new style hides the window.
  PlatSetWindowLong(window, PLAT_GWL_STYLE, PLAT_WS_POPUP);
  EXPECT_EQ(PlatIsWindowVisible(window), 0);
}

TEST_F(WindowGeometry, FillingTheClientAreaIsKeptForTheTest) {
  PlatShowWindow(window, PLAT_SW_SHOWNA);
  // The client area is 200 x 150, so the fill covers x from 0 to 199 and y from 140 to 149. The
  // four probes sit just inside and just outside that edge.
  const PlatRect r{-10, 140, 500, 500};  // clipped to the client area
  EXPECT_EQ(PlatFillRect(window, &r, 0x123456), 1);
  EXPECT_EQ(PlatHeadlessClientPixel(window, 0, 149), 0x123456u);
  EXPECT_EQ(PlatHeadlessClientPixel(window, 199, 140), 0x123456u);
  EXPECT_EQ(PlatHeadlessClientPixel(window, 0, 139), 0xFFFFFFFFu);
  EXPECT_EQ(PlatHeadlessClientPixel(window, 200, 140), 0xFFFFFFFFu);
}

// A client area shown scaled into a window of another size: where the picture lies, and
// where a point of the window lands on it (off it on the bars).
TEST(Letterbox, ThePictureLiesCentredAtItsAspectAndPointsLandBackOnIt) {
  struct Case {
    int32_t areaW, areaH;
    PlatRect shown;
    PlatPoint at, on;
  };
  // The cases show the picture scaled by the ratio of the side it fills, centred on the other
  // side. For 1920 x 1080 the width is 1080 x 4 / 3 = 1440, which starts at (1920 - 1440) / 2 =
  // 240. For 320 x 200 the width is 266, which starts at 27.
  const Case cases[] = {
      // wider than 4:3, the height filled
      {1920, 1080, {240, 0, 1680, 1080}, {240, 0}, {0, 0}},
      {1920, 1080, {240, 0, 1680, 1080}, {1679, 1079}, {639, 479}},
      {1920, 1080, {240, 0, 1680, 1080}, {100, 540}, {-63, 240}},  // on the left bar
      // taller, the width filled; the scaled height rounded down and centred
      {1272, 1000, {0, 23, 1272, 977}, {636, 500}, {320, 240}},
      {1272, 1000, {0, 23, 1272, 977}, {1271, 976}, {639, 479}},
      {1272, 1000, {0, 23, 1272, 977}, {10, 5}, {5, -10}},  // on the top bar
      {1272, 1000, {0, 23, 1272, 977}, {10, 990}, {5, 486}},  // on the bottom bar
      {1280, 1024, {0, 32, 1280, 992}, {1279, 32}, {639, 0}},
      // the same aspect, no bars
      {1280, 960, {0, 0, 1280, 960}, {1279, 959}, {639, 479}},
      {640, 480, {0, 0, 640, 480}, {123, 456}, {123, 456}},
      // smaller than the picture
      {320, 200, {27, 0, 293, 200}, {292, 199}, {636, 477}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.areaW << " x " << c.areaH << " at (" << c.at.x << ", " << c.at.y << ")");
    EXPECT_EQ(PlatLetterbox(c.areaW, c.areaH, 640, 480), c.shown);
    // Points map back by the same filled-side ratio, rounded down even below zero. For example,
    // (100 - 240) x 480 / 1080 = -62.2 gives -63, and (292 - 27) x 480 / 200 = 636 lands inside
    // the picture.
    const PlatPoint on = PlatPointOnPicture(c.areaW, c.areaH, 640, 480, c.at);
    EXPECT_EQ(on.x, c.on.x);
    EXPECT_EQ(on.y, c.on.y);
  }
  // Nothing to show in, or nothing to show.
  EXPECT_EQ(PlatLetterbox(0, 1000, 640, 480), (PlatRect{0, 0, 0, 0}));
  EXPECT_EQ(PlatLetterbox(1272, 1000, 0, 480), (PlatRect{0, 0, 0, 0}));
}

}  // namespace
