// The picture in the program's window: the renderer that puts it there, its scaling
// into a window the window manager gave another size (or full screen), aspect kept
// between black bars, and where the mouse points on it.
#include "platform/window/letterbox.h"
#include "platform/window/sdl/sdlwindow.h"
#include "platform/window/sdl/sdlwindowstate.h"

#include <cstring>

namespace sdlwin {

namespace {

std::atomic<PlatSdlFramebufferHook> g_FramebufferHook{nullptr};

// True when the renderer draws through OpenGL that the processor rasterises (Mesa's
// llvmpipe, softpipe or swrast, as on a virtual display or a machine without a graphics
// driver). Its context is current on this thread right after it was made.
bool DrawsThroughSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  typedef const unsigned char* (*GetString)(unsigned int);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(text, soft)) return true;
  return false;
}

// Whether the video driver has a window framebuffer of its own that SDL may put a texture
// of another renderer in place of: X's, in shared memory with the server. SDL 2's Wayland
// driver has none; there a window's framebuffer is always such a texture. (The dummy
// driver's is its own whatever is asked.)
bool DriverHasOwnFramebuffer() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

// SDL's software renderer over the window's own framebuffer, not over a texture of yet
// another renderer, which SDL would otherwise put under it; where the user set SDL's
// choice, or the video driver has no framebuffer of its own, over SDL's. SDL makes that
// choice once, at the first framebuffer it makes, and keeps it for every window after:
// asked for the driver's own where there is none, it would make no framebuffer ever
// again. So the choice is only asked for where the driver has one, and there is one try.
SDL_Renderer* SoftwareRenderer(SDL_Window* window) {
  const bool own = !SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) && DriverHasOwnFramebuffer();
  if (own) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (own) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
  return renderer;
}

// Where the driver has no framebuffer of its own, the picture goes through OpenGL
// whatever the renderer, and SDL unloads its library with the last window that drew
// through it. Mesa's EGL driver leaves behind at that unload what its own data still
// held (lost at each unload, and counted as lost by a leak check at the end): the library
// stays loaded for the whole run instead.
void KeepGlLoaded(SDL_Window* window) {
  static bool kept = false;
  if (kept || DriverHasOwnFramebuffer() || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return;
  kept = SDL_GL_LoadLibrary(nullptr) == 0;
}

}  // namespace

// SDL makes a window's framebuffer again as it hears of a new size, in its renderer's
// watch of the event, which runs before the event is queued for the drain: whoever keeps
// pixels in the old framebuffer hears of it first, from this watch, added before any
// renderer's.
int WatchResize(void*, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_SIZE_CHANGED) return 1;
  const PlatSdlFramebufferHook hook = g_FramebufferHook.load(std::memory_order_acquire);
  if (const PlatWnd window = hook ? ById(e->window.windowID) : 0) hook(window);
  return 1;
}

// Whether the window shows its client area scaled rather than pixel for pixel: full
// screen, or a window the window manager gave another size (a tiling one, or one that
// fills the screen with every window, whatever its size hints say). The engine keeps the
// geometry it gave the window either way.
bool ShowsScaled(const Native& n) {
  return n.applied.fullScreen ||
         (n.shownW > 0 && n.shownH > 0 && (n.shownW != W(n.applied.client) || n.shownH != H(n.applied.client)));
}

// The renderer's logical size follows: SDL then scales the picture into the window, its
// aspect kept and centred, and gives the mouse's events in client coordinates.
void ApplyScaling(const Native& n) {
  if (!n.renderer) return;
  const bool scaled = ShowsScaled(n);
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(n.renderer, &w, &h);
  const int wantW = scaled ? W(n.applied.client) : 0, wantH = scaled ? H(n.applied.client) : 0;
  if (w != wantW || h != wantH) SDL_RenderSetLogicalSize(n.renderer, wantW, wantH);
}

// Over a window that shows its client area scaled, the cursor is where it points on the
// client area, as the engine placed that on the desktop: the engine's screen coordinates
// are those of its own geometry, not of the window the window manager made.
int GetCursorPos(PlatPoint* point) {
  if (!VideoReady()) return 0;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  *point = {x, y};
  std::vector<Native> windows;
  {
    Sdl& g = G();
    std::lock_guard<std::mutex> l(g.mu);
    for (const auto& [handle, native] : g.windows)
      if (ShowsScaled(native)) windows.push_back(native);
  }
  for (const Native& n : windows) {
    int left = 0, top = 0, width = 0, height = 0;
    SDL_GetWindowPosition(n.window, &left, &top);
    SDL_GetWindowSize(n.window, &width, &height);
    if (x < left || y < top || x >= left + width || y >= top + height) continue;
    const PlatRect& client = n.applied.client;
    const PlatPoint on = PlatPointOnPicture(width, height, W(client), H(client), {x - left, y - top});
    *point = {client.left + on.x, client.top + on.y};
    break;
  }
  return 1;
}

// The window's renderer: SDL's first choice, unless the user named none and that choice
// is OpenGL rasterised by the processor. A frame shown there costs a texture upload and a
// textured draw in that rasteriser, several times what SDL's software renderer spends
// putting the same pixels in the window's framebuffer.
// A window no renderer can be made for shows nothing, ever; and each try re-creates its X
// window, whose new exposure asks for a paint, whose upload tries again: the program
// would spin there unseen. It ends instead, saying why.
SDL_Renderer* RendererOf(Native* n) {
  if (!n || !n->window) return nullptr;
  if (!n->renderer) {
    n->renderer = SDL_CreateRenderer(n->window, -1, 0);
    if (n->renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && DrawsThroughSoftwareGl(n->renderer)) {
      SDL_DestroyRenderer(n->renderer);
      n->renderer = nullptr;
    }
    if (!n->renderer) n->renderer = SoftwareRenderer(n->window);
    if (!n->renderer)
      PlatWindowDisplayLost((OpenedDisplay() + " cannot show the program's window (" + SDL_GetError() + ")").c_str());
    KeepGlLoaded(n->window);
    CursorOnNewXWindow();
    ApplyScaling(*n);
  }
  return n->renderer;
}

}  // namespace sdlwin

using namespace sdlwin;

int PlatSdlResizeAsWindowManager(PlatWnd window, int32_t width, int32_t height) {
  Native* n = FindNative(window);
  if (!n) return 0;
  SDL_SetWindowSize(n->window, width, height);
  int w = 0, h = 0;
  SDL_GetWindowSize(n->window, &w, &h);
  return w == width && h == height ? 1 : 0;
}

void PlatSdlSetFramebufferHook(PlatSdlFramebufferHook hook) { g_FramebufferHook.store(hook, std::memory_order_release); }
