// Window mode and placement.
#include "engine/system/placement.h"

#include "engine/base/log.h"
#include "engine/base/strutil.h"
#include "engine/graphics/services.h"
#include "engine/pixel/drawstate.h"
#include "engine/state/state.h"
#include "engine/state/sysdata.h"
#include "engine/system/calls.h"

namespace {

// Widths and heights are right minus left and bottom minus top, so {10, 20, 110, 220} is 100 wide
// and 200 high.
int32_t Width(const PlatRect& r) { return r.right - r.left; }
int32_t Height(const PlatRect& r) { return r.bottom - r.top; }

// Moves all four edges by the same amounts, so the rectangle keeps its size.
void OffsetRect(PlatRect* r, int32_t dx, int32_t dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// The client area in screen coordinates, as the window has it now.
PlatRect ClientRectOnScreen(PlatWnd window) {
  PlatRect r{};
  PlatGetClientRect(window, &r);
  // The client rectangle comes in client coordinates, so each corner is mapped to the screen on
  // its own and the result keeps the client size.
  PlatPoint topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
  PlatClientToScreen(window, &topLeft);
  PlatClientToScreen(window, &bottomRight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// The client rectangle is recorded as the screen's origin at the engine's screen size before the
// window is shown, placed topmost at 0,0 and made full screen; the cursor is then hidden through
// the system call table.
void ApplyFullScreenStyle(PlatWnd window, int32_t w, int32_t h) {
  WriteLog("ウインドウスタイルをフルスクリーンモード用に変更します... ");
  PlatSetWindowLong(window, PLAT_GWL_EXSTYLE, FULLSCREEN_EX_STYLE);
  PlatSetWindowLong(window, PLAT_GWL_STYLE, FULLSCREEN_STYLE);
  g_System.clientRectOnScreen = {0, 0, w, h};
  PlatShowWindow(window, PLAT_SW_SHOW);
  PlatUpdateWindow(window);
  PlatSetWindowPos(window, PLAT_HWND_TOPMOST, 0, 0, w, h, PLAT_SWP_NOREDRAW);
  PlatSetWindowFullScreen(window, 1);
  g_SystemCalls.setMouseCursorVisible(0);
}

void ApplyWindowedStyle(PlatWnd window, int32_t w, int32_t h) {
  WriteLog("ウインドウスタイルをウインドウモード用に変更します... ");
  const uint32_t style = uint32_t(WINDOWED_STYLE) | PLAT_WS_VISIBLE;
  const uint32_t exStyle = WINDOWED_EX_STYLE;
  // Full screen is left before the windowed styles are written.
  PlatSetWindowFullScreen(window, 0);
  PlatSetWindowLong(window, PLAT_GWL_EXSTYLE, exStyle);
  PlatSetWindowLong(window, PLAT_GWL_STYLE, style);

  const double scale = GetWindowScale();
  // The client area is the screen size times the window scale; with 640 x 480 and a scale of 1.5
  // it is 960 x 720.
  const int32_t cw = DoubleToInt(double(w) * scale);
  const int32_t ch = DoubleToInt(double(h) * scale);
  PlatRect r{0, 0, cw, ch};
  // The rectangle grows by the frame for these styles and is then centred on the desktop: on a
  // 1920-wide desktop a 976-wide frame moves right by (1920 - 976) / 2 = 472.
  PlatAdjustWindowRectEx(&r, style, 0, exStyle);
  OffsetRect(&r, (g_System.desktopWidth - Width(r)) / 2, (g_System.desktopHeight - Height(r)) / 2);
  PlatSetWindowPos(window, PLAT_HWND_TOP, r.left, r.top, Width(r), Height(r), 0);

  // The client rectangle is read back from the placed window rather than computed, since only the
  // platform knows where the frame put it.
  PlatRect client = ClientRectOnScreen(window);
  g_System.clientRectOnScreen = client;
  if (client.left < 0 || client.top < 0) {
    // Larger than the desktop: the client area's corner goes to the screen origin.
    OffsetRect(&r, -client.left, -client.top);
    g_System.clientRectOnScreen = {0, 0, Width(client), Height(client)};
    PlatSetWindowPos(window, PLAT_HWND_TOP, r.left, r.top, Width(r), Height(r), 0);
  }
  g_SystemCalls.setMouseCursorVisible(1);
}

}  // namespace

int ChangeWindowModeCore(int32_t mode) {
  WriteLog("ChangeWindowMode実行 \n");
  // Returns 0 either way; the flag only changes when the mode differs, and no style is applied
  // here.
  if (mode == LoadFlag(g_System.settings.windowed)) return 0;
  SetWindowModeFlag(mode);
  return 0;
}

int SetWindowModeFlag(int32_t mode) {
  StoreFlag(g_System.settings.windowed, mode);
  // Any nonzero mode is logged as the windowed flag being set.
  WriteLog(mode != 0 ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
  return 0;
}

int ApplyWindowStyle() {
  const PlatWnd window = GetEngineWindowHandle();
  // Without a window nothing is done and 0 is returned.
  if (!window) return 0;
  int32_t w = 640, h = 480;
  g_GraphicsServices.queryScreenSize(&w, &h);
  if (IsWindowedMode()) ApplyWindowedStyle(window, w, h);
  else ApplyFullScreenStyle(window, w, h);
  WriteLog("完了\n");
  PlatSetActiveWindow(window);
  // The posted cursor message lets the window set its cursor again for the new style.
  PlatPostMessage(window, PLAT_WM_SETCURSOR, window, 0);
  return 0;
}

int UpdateWindowPlacement() {
  const PlatWnd window = GetEngineWindowHandle();
  int32_t w = 640, h = 480;
  g_GraphicsServices.queryScreenSize(&w, &h);
  // Full screen ignores the window scale.
  const double scale = IsWindowedMode() ? GetWindowScale() : 1.0;
  const int32_t cw = DoubleToInt(double(w) * scale);
  const int32_t ch = DoubleToInt(double(h) * scale);
  PlatRect frame{}, client{};
  PlatGetWindowRect(window, &frame);
  if (!PlatGetClientRect(window, &client)) return 0;
  // The frame keeps its thickness; the client area gets cw x ch.
  const int32_t right = frame.right - Width(client) + cw;
  const int32_t bottom = frame.bottom - Height(client) + ch;
  PlatMoveWindow(window, frame.left, frame.top, right - frame.left, bottom - frame.top, 1);
  // Only the first windowed placement also applies the style; later calls just resize.
  if (IsWindowedMode() && g_System.styleApplied == 0) {
    g_System.styleApplied = 1;
    ApplyWindowStyle();
  }
  return 0;
}

int OnWindowMoved(PlatLParam lParam) {
  const PlatWnd window = GetEngineWindowHandle();
  PlatRect client{};
  if (!PlatGetClientRect(window, &client)) return 0;
  // The low 16 bits hold x and the high 16 bits hold y, each sign-extended through int16_t, so
  // 0xFFF6 gives -10 for a window left of the screen.
  const int32_t x = int16_t(uint32_t(lParam) & 0xFFFF);
  const int32_t y = int16_t((uint32_t(lParam) >> 16) & 0xFFFF);
  g_System.clientRectOnScreen = {x, y, x + Width(client), y + Height(client)};
  if (g_GraphicsServices.getDrawTargetHandle() == DRAW_SCREEN_FRONT) {
    // While the front screen is the draw target, the target rectangle follows the window; the mask
    // screen is switched off for the change and put back as it was.
    const int mask = IsMaskScreenEnabled();
    SwitchMaskScreen(0);
    const PlatRect& c = g_System.clientRectOnScreen;
    const Rect target = {c.left, c.top, c.right, c.bottom};
    if (!GetUseTemporaryPrimary()) SetTargetRect(&target);
    SwitchMaskScreen(mask);
  }
  const Rect& area = g_DrawState.drawArea;
  // The clip area is set again from the current draw area after every move.
  SetClipArea(area.left, area.top, area.right, area.bottom);
  return 0;
}

int BringToForeground(PlatWnd window, int32_t topmost) {
  // The platform lets any window take the foreground; the system's refusal time is
  // still lifted for the moment and put back, as the window system expects.
  const uint32_t saved = PlatGetForegroundLockTimeout();
  PlatSetForegroundLockTimeout(0);
  PlatSetForegroundWindow(window);
  PlatSetForegroundLockTimeout(saved);
  // Only a topmost of exactly 1 raises a window, and it is the engine's main window that is
  // raised.
  if (topmost == 1)
    PlatSetWindowPos(GetEngineWindowHandle(), PLAT_HWND_TOPMOST, 0, 0, 0, 0,
                     PLAT_SWP_NOSIZE | PLAT_SWP_NOMOVE | PLAT_SWP_NOREDRAW);
  return 0;
}

int RefreshFullScreenState() {
  // Only full screen is refreshed, with the current GDI surface mode and the cursor visibility
  // kept in cursorShown.
  if (IsWindowedMode()) return 0;
  SetGdiSurfaceMode(GetGdiSurfaceMode());
  g_SystemCalls.setMouseCursorVisible(g_System.cursorShown);
  return 0;
}

int SetMouseCursorVisible(int32_t visible) {
  // The raw value is kept, but only 1 counts as shown; an unchanged result returns early through
  // cursorState.
  g_System.cursorShown = visible;
  const int32_t show = visible == 1 ? 1 : 0;
  if (show == g_System.cursorState) return 0;
  if (show) {
    // The loops step the platform's display count until it crosses zero, at least 0 to show and
    // below 0 to hide, however many calls came before.
    while (PlatShowCursor(1) < 0) {
    }
  } else {
    while (PlatShowCursor(0) >= 0) {
    }
  }
  PlatWnd window = GetEngineWindowHandle();
  PlatPostMessage(window, PLAT_WM_SETCURSOR, window, 0);
  g_System.cursorState = show;
  return 0;
}

int GetMousePosition(int32_t* x, int32_t* y) {
  PlatPoint p{};
  PlatGetCursorPos(&p);
  int32_t mx = p.x, my = p.y;
  if (IsWindowedMode()) {
    // Through GetWindowScale, which never leaves a scale of 0 to divide by.
    const double scale = GetWindowScale();
    // In a window the position is relative to the client area and divided by the scale: a cursor
    // at x 500 with the client at 200 and a scale of 2 gives 150.
    mx = DoubleToInt(double(p.x - g_System.clientRectOnScreen.left) / scale);
    my = DoubleToInt(double(p.y - g_System.clientRectOnScreen.top) / scale);
  }
  // Either pointer may be null and is then skipped.
  if (x) *x = mx;
  if (y) *y = my;
  return 0;
}
