// SDL back end of the display: SDL's desktop mode, and the upload of the store into one
// streaming texture per shown window, in the store's own format (8 bits are turned into
// XRGB8888 through the palette), presented at once; on SDL's software renderer, a window
// takes the store straight into its framebuffer instead, pixel for pixel, or scaled in
// full screen. No renderer vsync: the program paces itself on the raster.
#include "platform/display/backend.h"

#include "platform/display/pixelrows.h"
#include "platform/sdl/sdlstart.h"
#include "platform/window/letterbox.h"
#include "platform/window/sdl/sdlwindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Texture {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint32_t format = 0;
  int width = 0, height = 0;
};

// A window's frame of this many bytes or more is written around the cache: it does not
// stay there until the next frame anyway (the store's or the program's surface is as
// large), and stores that miss would first read in every line they overwrite. Smaller
// frames stay, and writing them through the cache is quicker: the last-level cache holds
// a 640 x 480 frame and the surface it comes from, where stores around it go all the way
// to memory (a 640 x 480 x 32 present took 15-20% longer streamed).
constexpr size_t kStreamedFrameBytes = size_t(2) << 20;

// The store's rows of a window shown pixel for pixel, and where they go in its framebuffer.
struct Mirror {
  uint8_t* to;
  size_t toPitch;
  const uint8_t* from;  // the window's first row of the store
  size_t fromPitch;
  int32_t firstRow, rows;  // the store row of `from`, and how many
  size_t rowBytes;
  bool stream;
  // The window's row y.
  void Copy(int32_t y) const {
    PlatCopyFrameRow(to + size_t(y) * toPitch, from + size_t(y) * fromPitch, rowBytes, stream);
  }
};

// The framebuffer of a window on SDL's software renderer, or null.
SDL_Surface* SoftwareFramebuffer(SDL_Renderer* renderer, PlatWnd window) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return nullptr;
  SDL_Window* sdlWindow = static_cast<SDL_Window*>(PlatSdlWindow(window));
  SDL_Surface* framebuffer = sdlWindow ? SDL_GetWindowSurface(sdlWindow) : nullptr;
  return framebuffer && !SDL_MUSTLOCK(framebuffer) ? framebuffer : nullptr;
}

// The framebuffer black where the picture does not go: the bands above and below it and
// its sides; all of it when the picture is empty.
void BlackAround(SDL_Surface* framebuffer, const SDL_Rect& picture) {
  const uint32_t black = SDL_MapRGB(framebuffer->format, 0, 0, 0);
  const int width = framebuffer->w, height = framebuffer->h;
  const bool none = picture.w <= 0 || picture.h <= 0;
  const int below = none ? height : picture.y + picture.h;
  const SDL_Rect off[4] = {{0, 0, width, none ? height : picture.y},
                           {0, below, width, height - below},
                           {0, picture.y, picture.x, picture.h},
                           {picture.x + picture.w, picture.y, width - picture.x - picture.w, picture.h}};
  for (const SDL_Rect& r : off)
    if (r.w > 0 && r.h > 0) SDL_FillRect(framebuffer, &r, black);
}

// Where a window's framebuffer holds the store rectangle an upload kept there alone: its
// first pixel, the framebuffer's pitch, the rectangle's size; or, once SDL was about to
// make the framebuffer again, a copy of the rows of its own.
struct KeptRows {
  const uint8_t* pixels;
  size_t pitch, bytes, rowBytes, rows;
  std::vector<uint8_t> copy;
};
// Taken under the display's lock, and from SDL's event watch (KeepOwnCopy), which must not
// wait for that lock: no SDL call is made while it is held.
std::mutex g_KeptMu;
std::map<PlatWnd, KeptRows>& Kept() {
  static auto* k = new std::map<PlatWnd, KeptRows>;
  return *k;
}

// SDL is about to free the window's framebuffer and make another: what it kept there
// alone is copied out while it still can be.
void KeepOwnCopy(PlatWnd window) {
  std::lock_guard<std::mutex> l(g_KeptMu);
  auto it = Kept().find(window);
  if (it == Kept().end() || !it->second.copy.empty()) return;
  KeptRows& k = it->second;
  k.copy.resize(k.rowBytes * k.rows);
  for (size_t y = 0; y < k.rows; y++) std::memcpy(k.copy.data() + y * k.rowBytes, k.pixels + y * k.pitch, k.rowBytes);
  k.pixels = k.copy.data();
  k.pitch = k.rowBytes;
}

// SDL's software renderer copies a streaming texture into the window's framebuffer, so
// the texture costs a copy of the frame and gives nothing: a window it shows pixel for
// pixel takes the store straight into that framebuffer (SDL_GetWindowSurface hands out the
// one the renderer draws on), by rows when the formats agree, else by SDL_BlitSurface
// from a surface over the store, as the renderer's copy would. False when the window is
// not shown that way.
bool CopyToFramebuffer(SDL_Renderer* renderer, PlatWnd window, int width, int height, uint32_t format,
                       const uint8_t* first, int pitch, const SDL_Rect& at, bool blackFirst, PlatDisplayRowFeed* feed,
                       const PlatRect& in, bool alone) {
  const int32_t firstRow = in.top;
  int logicalW = 0, logicalH = 0;
  SDL_RenderGetLogicalSize(renderer, &logicalW, &logicalH);
  SDL_Surface* framebuffer = logicalW || logicalH ? nullptr : SoftwareFramebuffer(renderer, window);
  if (!framebuffer || framebuffer->w != width || framebuffer->h != height) return false;
  if (blackFirst) BlackAround(framebuffer, at);
  if (at.w > 0 && at.h > 0) {
    if (framebuffer->format->format == format) {
      const size_t bytes = size_t(SDL_BYTESPERPIXEL(format));
      uint8_t* to = static_cast<uint8_t*>(framebuffer->pixels) + size_t(at.y) * size_t(framebuffer->pitch) +
                    size_t(at.x) * bytes;
      const size_t rowBytes = size_t(at.w) * bytes;
      // The feed writes every pixel this window shows of the store and no other: straight
      // into the framebuffer, where the store can take them back from (the framebuffer
      // stays until the window changes, which settles the store first, or SDL makes
      // another for a size the window manager gave, which copies them out first).
      if (feed && !feed->written && alone && feed->opaque && feed->left == in.left && feed->top == in.top &&
          feed->right == in.right && feed->bottom == in.bottom) {
        feed->WriteInto(
            {to, ptrdiff_t(framebuffer->pitch), in.left, in.top, rowBytes * size_t(at.h) >= kStreamedFrameBytes},
            window);
        {
          std::lock_guard<std::mutex> l(g_KeptMu);
          Kept()[window] = {to, size_t(framebuffer->pitch), bytes, rowBytes, size_t(at.h), {}};
        }
        SDL_UpdateWindowSurface(static_cast<SDL_Window*>(PlatSdlWindow(window)));
        return true;
      }
      Mirror mirror{to, size_t(framebuffer->pitch), first, size_t(pitch), firstRow, at.h, rowBytes,
                    rowBytes * size_t(at.h) >= kStreamedFrameBytes};
      // The rows the copy onto the screen writes, each as it writes it; the others as they are.
      int32_t top = 0, bottom = 0;
      if (feed && !feed->written) {
        const PlatDisplayRowSink sink{[](void* context, int32_t row) {
                                        const Mirror& m = *static_cast<const Mirror*>(context);
                                        if (row >= m.firstRow && row < m.firstRow + m.rows) m.Copy(row - m.firstRow);
                                      },
                                      &mirror};
        feed->Write(&sink);
        top = feed->top - firstRow;
        bottom = feed->bottom - firstRow;
      }
      for (int32_t y = 0; y < at.h; y++)
        if (y < top || y >= bottom) mirror.Copy(y);
      PlatEndFrameRows(mirror.stream);
    } else {
      if (feed) feed->Write(nullptr);
      SDL_Surface* store = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(first), at.w, at.h,
                                                              SDL_BITSPERPIXEL(format), pitch, format);
      if (!store) return false;
      SDL_Rect to = at;
      SDL_BlitSurface(store, nullptr, framebuffer, &to);
      SDL_FreeSurface(store);
    }
  }
  SDL_UpdateWindowSurface(static_cast<SDL_Window*>(PlatSdlWindow(window)));
  return true;
}

// Where a scaled window's part of the store lands in it: the nearest source column of
// each column of the picture, worked out again only when a size changes.
struct Scaling {
  int32_t storeW = 0, storeH = 0;
  SDL_Rect out{};
  std::vector<int32_t> columns;
};

// Where SDL's renderer shows its logical size in the window: all of it at the same
// aspect, else the width or the height filled and the picture centred between black bars
// (SDL's letterbox, which its mouse coordinates follow too). False under a renderer that
// scales by whole numbers or overscans, whose picture is left to SDL.
bool LogicalViewport(SDL_Renderer* renderer, int logicalW, int logicalH, SDL_Rect* out) {
  int w = 0, h = 0;
  const char* mode = SDL_GetHint(SDL_HINT_RENDER_LOGICAL_SIZE_MODE);
  if (SDL_RenderGetIntegerScale(renderer) || (mode && std::strcmp(mode, "letterbox") != 0 && std::strcmp(mode, "0") != 0) ||
      SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
    return false;
  const PlatRect shown = PlatLetterbox(w, h, logicalW, logicalH);
  *out = {shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top};
  return out->w > 0 && out->h > 0;
}

// A scaled window (full screen, or a window the window manager sized) on SDL's software
// renderer: its part of the store, src, scaled by nearest into the part of the
// framebuffer that the renderer's logical size shows it in, converted into the
// framebuffer's 8:8:8:8 on the way, and black around it. Each source row is converted
// once and its scaled row written out as many times as it repeats; SDL's scaled copy of a
// 16-bit texture into the window took milliseconds a frame. False when the window is not
// shown that way (no logical size, another renderer or framebuffer format, a part off the
// store), and nothing was drawn.
bool ScaleToFramebuffer(SDL_Renderer* renderer, PlatWnd window, const PlatDisplayFrame& f, const PlatRect& src,
                        Scaling& s, std::vector<uint32_t>& line, std::vector<uint32_t>& wide) {
  int logicalW = 0, logicalH = 0;
  SDL_RenderGetLogicalSize(renderer, &logicalW, &logicalH);
  SDL_Surface* framebuffer = logicalW > 0 && logicalH > 0 ? SoftwareFramebuffer(renderer, window) : nullptr;
  if (!framebuffer || framebuffer->format->format != SDL_PIXELFORMAT_RGB888) return false;
  SDL_Rect out{};
  if (!LogicalViewport(renderer, logicalW, logicalH, &out)) return false;
  out.w = std::min(out.x + out.w, framebuffer->w) - out.x;
  out.h = std::min(out.y + out.h, framebuffer->h) - out.y;
  const int32_t storeW = src.right - src.left, storeH = src.bottom - src.top;
  if (out.w <= 0 || out.h <= 0 || storeW <= 0 || storeH <= 0 || src.left < 0 || src.top < 0 ||
      src.right > f.mode.width || src.bottom > f.mode.height)
    return false;
  if (s.storeW != storeW || s.storeH != storeH || !SDL_RectEquals(&s.out, &out)) {
    s.storeW = storeW;
    s.storeH = storeH;
    s.out = out;
    s.columns.resize(size_t(out.w));
    for (int32_t x = 0; x < out.w; x++) s.columns[size_t(x)] = int32_t(int64_t(x) * storeW / out.w);
  }
  BlackAround(framebuffer, out);
  line.resize(size_t(out.w));
  if (f.mode.depth != 32) wide.resize(size_t(storeW));
  const size_t rowBytes = size_t(out.w) * 4;
  const bool stream = rowBytes * size_t(out.h) >= kStreamedFrameBytes;
  uint8_t* to = static_cast<uint8_t*>(framebuffer->pixels) + size_t(out.y) * size_t(framebuffer->pitch) +
                size_t(out.x) * 4;
  if (f.feed) f.feed->Write(nullptr);
  const uint8_t* first = f.pixels + size_t(src.top) * size_t(f.pitch) + size_t(src.left) * size_t(f.mode.depth / 8);
  int32_t y = 0;
  while (y < out.h) {
    const int32_t sy = int32_t(int64_t(y) * storeH / out.h);
    const uint8_t* row = first + size_t(sy) * size_t(f.pitch);
    const uint32_t* pixels = wide.data();
    if (f.mode.depth == 32) {
      pixels = reinterpret_cast<const uint32_t*>(row);
    } else if (f.mode.depth == 16 && f.mode.greenMask == 0x07E0) {
      PlatWiden16Row<6>(row, reinterpret_cast<uint8_t*>(wide.data()), storeW);
    } else if (f.mode.depth == 16) {
      PlatWiden16Row<5>(row, reinterpret_cast<uint8_t*>(wide.data()), storeW);
    } else {
      for (int32_t x = 0; x < storeW; x++) wide[size_t(x)] = f.palette[row[x]];
    }
    for (int32_t x = 0; x < out.w; x++) line[size_t(x)] = pixels[s.columns[size_t(x)]];
    // Every picture row this source row fills.
    for (; y < out.h && int32_t(int64_t(y) * storeH / out.h) == sy; y++) {
      PlatCopyFrameRow(to + size_t(y) * size_t(framebuffer->pitch), reinterpret_cast<const uint8_t*>(line.data()),
                       rowBytes, stream);
    }
  }
  PlatEndFrameRows(stream);
  SDL_UpdateWindowSurface(static_cast<SDL_Window*>(PlatSdlWindow(window)));
  return true;
}

// Touched only on the windows' thread, under the display's lock.
std::map<PlatWnd, Texture>& Textures() {
  static auto* t = new std::map<PlatWnd, Texture>;
  return *t;
}
std::map<PlatWnd, Scaling>& Scalings() {
  static auto* s = new std::map<PlatWnd, Scaling>;
  return *s;
}

// An upload's scratch rows.
struct Scratch {
  std::vector<uint32_t> rows, line, wide;
};

void Desktop(PlatDisplayMode* mode) {
  // Asked once as the display starts, before any upload keeps rows in a framebuffer.
  PlatSdlSetFramebufferHook(KeepOwnCopy);
  SDL_DisplayMode m;
  if (PlatSdlStart(PLAT_SDL_VIDEO) && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    // SDL says 24 bits for 4-byte pixels; the display counts the bytes.
    const int depth = SDL_BYTESPERPIXEL(m.format) * 8;
    *mode = PlatDisplayModeOf(m.w, m.h, depth == 16 ? 16 : 32, m.refresh_rate > 0 ? m.refresh_rate : 60);
    if (depth == 16) {
      int bpp;
      Uint32 r, g, b, a;
      if (SDL_PixelFormatEnumToMasks(m.format, &bpp, &r, &g, &b, &a)) {
        mode->redMask = r;
        mode->greenMask = g;
        mode->blueMask = b;
      }
    }
    return;
  }
  *mode = PlatDisplayModeOf(640, 480, 32, 60);
}

int Accepts(const PlatDisplayMode& mode) {
  const bool sized = mode.width >= 320 && mode.height >= 200 && mode.width <= 2048 && mode.height <= 1536;
  const bool rate = mode.refreshRate == 0 || mode.refreshRate == 60;
  const PlatDisplayMode usual = PlatDisplayModeOf(mode.width, mode.height, mode.depth);
  return sized && rate && PlatDisplaySameFormat(usual, mode) ? 1 : 0;
}

uint32_t SdlFormat(const PlatDisplayMode& mode) {
  if (mode.depth == 16) return mode.greenMask == 0x03E0 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
  return SDL_PIXELFORMAT_RGB888;  // 32 bits, and 8 bits after the palette
}

void UploadWindow(const PlatDisplayFrame& f, PlatWnd window, Scratch& scratch) {
  SDL_Renderer* renderer = static_cast<SDL_Renderer*>(PlatSdlRenderer(window));
  if (!renderer) return;
  PlatRect src{0, 0, f.mode.width, f.mode.height};
  if (f.fullScreenWindow != window) {
    PlatRect client;
    PlatPoint origin{0, 0};
    if (!PlatGetClientRect(window, &client) || !PlatClientToScreen(window, &origin)) return;
    src = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  }
  // A window shown at another size than its client area's has a logical size (full
  // screen, or the window manager sized it); one shown pixel for pixel has none, and goes
  // by at the first look.
  int logicalW = 0, logicalH = 0;
  SDL_RenderGetLogicalSize(renderer, &logicalW, &logicalH);
  if (logicalW > 0 && logicalH > 0 &&
      ScaleToFramebuffer(renderer, window, f, src, Scalings()[window], scratch.line, scratch.wide))
    return;
  std::vector<uint32_t>& rows = scratch.rows;
  const int width = src.right - src.left, height = src.bottom - src.top;
  if (width <= 0 || height <= 0) return;
  const uint32_t format = SdlFormat(f.mode);
  const int bytes = SDL_BYTESPERPIXEL(format);
  // What lies off the store shows black.
  const PlatRect in{std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, f.mode.width),
                    std::min(src.bottom, f.mode.height)};
  const bool offStore = in.left != src.left || in.top != src.top || in.right != src.right || in.bottom != src.bottom;
  SDL_Rect at{0, 0, 0, 0};
  const uint8_t* first = nullptr;
  int pitch = f.pitch;
  if (in.left < in.right && in.top < in.bottom) {
    at = {in.left - src.left, in.top - src.top, in.right - in.left, in.bottom - in.top};
    const size_t storeBytes = size_t(f.mode.depth / 8);
    first = f.pixels + size_t(in.top) * size_t(f.pitch) + size_t(in.left) * storeBytes;
    if (f.mode.depth == 8) {
      if (f.feed) f.feed->Write(nullptr);
      rows.resize(size_t(at.w) * size_t(at.h));
      for (int y = 0; y < at.h; y++)
        for (int x = 0; x < at.w; x++)
          rows[size_t(y) * size_t(at.w) + size_t(x)] = f.palette[first[size_t(y) * size_t(f.pitch) + size_t(x)]];
      first = reinterpret_cast<const uint8_t*>(rows.data());
      pitch = at.w * 4;
    }
  }
  if (CopyToFramebuffer(renderer, window, width, height, format, first, pitch, at, offStore,
                        f.mode.depth == 8 ? nullptr : f.feed, in, f.windowCount == 1))
    return;
  if (f.feed) f.feed->Write(nullptr);
  Texture& t = Textures()[window];
  if (t.renderer != renderer || t.width != width || t.height != height || t.format != format) {
    if (t.texture && t.renderer == renderer) SDL_DestroyTexture(t.texture);
    t = Texture{renderer, SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height),
                format, width, height};
    if (!t.texture) return;
    SDL_SetTextureScaleMode(t.texture, SDL_ScaleModeNearest);
  }
  if (offStore) {
    std::vector<uint32_t> black(size_t(width) * size_t(height) * size_t(bytes) / 4 + 1, 0);
    SDL_UpdateTexture(t.texture, nullptr, black.data(), width * bytes);
  }
  if (first) SDL_UpdateTexture(t.texture, &at, first, pitch);
  // The opaque texture covers the whole window, so nothing is cleared under it first,
  // unless it is scaled into it between bars.
  if (logicalW > 0 && logicalH > 0) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  SDL_RenderCopy(renderer, t.texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

void Upload(const PlatDisplayFrame& f) {
  Scratch scratch;
  for (int i = 0; i < f.windowCount; i++) UploadWindow(f, f.windows[i], scratch);
}

// The rectangle back from the framebuffer it was kept in.
void Recall(PlatWnd window, const PlatRect& rect, uint8_t* store, int32_t pitch) {
  std::lock_guard<std::mutex> l(g_KeptMu);
  auto it = Kept().find(window);
  if (it == Kept().end()) return;
  const KeptRows kept = std::move(it->second);
  Kept().erase(it);
  const size_t bytes = kept.bytes;
  const size_t rowBytes = size_t(rect.right - rect.left) * bytes;
  for (int32_t y = rect.top; y < rect.bottom; y++)
    std::memcpy(store + size_t(y) * size_t(pitch) + size_t(rect.left) * bytes,
                kept.pixels + size_t(y - rect.top) * kept.pitch, rowBytes);
}

void Forget(PlatWnd window) {
  Scalings().erase(window);
  {
    std::lock_guard<std::mutex> l(g_KeptMu);
    Kept().erase(window);
  }
  auto& textures = Textures();
  auto it = textures.find(window);
  if (it == textures.end()) return;
  // A texture dies with its renderer; only a window still shown has one to free.
  if (it->second.texture && PlatSdlWindow(window) && PlatSdlRenderer(window) == it->second.renderer)
    SDL_DestroyTexture(it->second.texture);
  textures.erase(it);
}

const PlatDisplayBackend kSdl = {
    .name = "sdl",
    .description = "Display in host memory, uploaded to SDL windows",
    .desktop = Desktop,
    .accepts = Accepts,
    .upload = Upload,
    .forget = Forget,
    .recall = Recall,
};

}  // namespace

const PlatDisplayBackend* PlatDisplaySdlBackend() { return &kSdl; }
