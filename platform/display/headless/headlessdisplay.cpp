// Headless back end of the display: a desktop and a list of modes set by the test, and
// what the uploads show each window where the test keeps it.
#include "platform/display/headless/headlessdisplay.h"

#include "platform/display/backend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// What a window was shown at its last upload, 0xRRGGBB row by row.
struct Shown {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

// One shared instance, guarded by mu. The desktop defaults to 1024x768, 32 bits at 60 Hz. While
// keepShown is false, uploads record nothing, so shown stays empty.
struct Headless {
  std::mutex mu;
  PlatDisplayMode desktop = PlatDisplayModeOf(1024, 768, 32, 60);
  std::vector<PlatDisplayMode> modes;  // empty: the default ranges
  bool keepShown = false;
  std::map<PlatWnd, Shown> shown;
};

// The instance is allocated once and never freed, so it stays usable whatever the order of static
// destruction.
Headless& H() {
  static Headless* h = new Headless;
  return *h;
}

void Desktop(PlatDisplayMode* mode) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  *mode = h.desktop;
}

int Accepts(const PlatDisplayMode& mode) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  // With no list set, any size from 320x200 to 2048x1536 passes at rate 0 or 60. Depth is not
  // checked here. For example, 640x480 at 0 gives 1, and 640x480 at 75 gives 0.
  if (h.modes.empty()) {
    const bool sized = mode.width >= 320 && mode.height >= 200 && mode.width <= 2048 && mode.height <= 1536;
    return sized && (mode.refreshRate == 0 || mode.refreshRate == 60) ? 1 : 0;
  }
  // With a list, the mode needs an entry of the same size, depth and masks. A requested rate of 0
  // matches any entry's rate.
  for (const PlatDisplayMode& m : h.modes)
    if (PlatDisplaySameFormat(m, mode) && (mode.refreshRate == 0 || mode.refreshRate == m.refreshRate))
      return 1;
  return 0;
}

// The part of the frame a window shows: the whole of it in full screen, else its client
// area on the store; 0xFFFFFFFF off the store.
Shown ShownOf(const PlatDisplayFrame& f, PlatWnd window) {
  // The full-screen window sees the whole frame. Any other window reads its client rectangle in
  // desktop coordinates: a 100x50 client at screen (10,20) reads {10,20,110,70}.
  PlatRect src{0, 0, f.mode.width, f.mode.height};
  if (f.fullScreenWindow != window) {
    PlatRect client;
    PlatPoint origin{0, 0};
    if (!PlatGetClientRect(window, &client) || !PlatClientToScreen(window, &origin)) return {};
    src = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  }
  Shown shown{src.right - src.left, src.bottom - src.top, {}};
  if (shown.width <= 0 || shown.height <= 0) return {};
  // Pixels the clipped loops do not reach stay 0xFFFFFFFF. With an origin at x = -5, for example,
  // the first 5 columns keep it.
  shown.rgb.assign(size_t(shown.width) * size_t(shown.height), 0xFFFFFFFFu);
  // Depth 32 gives 4 bytes per pixel, 16 gives 2 and 8 gives 1.
  const size_t bytes = size_t(f.mode.depth / 8);
  for (int32_t y = std::max(src.top, 0); y < std::min(src.bottom, f.mode.height); y++)
    for (int32_t x = std::max(src.left, 0); x < std::min(src.right, f.mode.width); x++)
      shown.rgb[size_t(y - src.top) * size_t(shown.width) + size_t(x - src.left)] =
          PlatPixelToRgb(f.pixels + size_t(y) * size_t(f.pitch) + size_t(x) * bytes, f.mode, f.palette);
  return shown;
}

void Upload(const PlatDisplayFrame& f) {
  Headless& h = H();
  {
    std::lock_guard<std::mutex> l(h.mu);
    // When nothing is kept, the upload returns before the feed is written.
    if (!h.keepShown) return;
  }
  // The store is read only once the feed has written its rows.
  if (f.feed) f.feed->Write(nullptr);
  // ShownOf runs without mu. The lock is held only to replace the window's previous record.
  for (int i = 0; i < f.windowCount; i++) {
    Shown shown = ShownOf(f, f.windows[i]);
    std::lock_guard<std::mutex> l(h.mu);
    h.shown[f.windows[i]] = std::move(shown);
  }
}

void Forget(PlatWnd window) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.shown.erase(window);
}

const PlatDisplayBackend kHeadless = {
    .name = "headless",
    .description = "Display in host memory, shown nowhere",
    .desktop = Desktop,
    .accepts = Accepts,
    .upload = Upload,
    .forget = Forget,
    .recall = nullptr,
};

}  // namespace

const PlatDisplayBackend* PlatDisplayHeadlessBackend() { return &kHeadless; }

// mu is released before PlatDisplayDesktopChanged, so a call from there back into Desktop or
// Accepts does not find it held.
void PlatDisplayHeadlessSetDesktop(const PlatDisplayMode& mode, int notify) {
  {
    Headless& h = H();
    std::lock_guard<std::mutex> l(h.mu);
    h.desktop = mode;
  }
  PlatDisplayDesktopChanged(notify);
}

void PlatDisplayHeadlessSetModes(const PlatDisplayMode* modes, int count) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  // A negative count stores an empty list, which brings back the default ranges.
  h.modes.assign(modes, modes + (count > 0 ? count : 0));
}

void PlatHeadlessSetDesktop(int32_t width, int32_t height, int32_t depth, int notify) {
  PlatDisplayHeadlessSetDesktop(PlatDisplayModeOf(width, height, depth, 60), notify);
}

// Reads the store, not the last upload, by turning client coordinates into desktop coordinates. A
// point outside the client area gives 0xFFFFFFFF.
uint32_t PlatHeadlessClientPixel(PlatWnd window, int32_t x, int32_t y) {
  PlatRect client;
  PlatPoint origin{0, 0};
  if (!PlatGetClientRect(window, &client) || !PlatClientToScreen(window, &origin)) return 0xFFFFFFFFu;
  if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return 0xFFFFFFFFu;
  return PlatDisplayReadRgb(origin.x + x, origin.y + y);
}

void PlatDisplayHeadlessKeepShown(int on) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.keepShown = on != 0;
  // Turning keeping off drops every recorded frame.
  if (!on) h.shown.clear();
}

uint32_t PlatDisplayHeadlessShownPixel(PlatWnd window, int32_t x, int32_t y) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  auto it = h.shown.find(window);
  // An unknown window or a point outside the recorded size gives 0xFFFFFFFF.
  if (it == h.shown.end() || x < 0 || y < 0 || x >= it->second.width || y >= it->second.height) return 0xFFFFFFFFu;
  return it->second.rgb[size_t(y) * size_t(it->second.width) + size_t(x)];
}
