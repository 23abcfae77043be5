#include "platform/sdl/sdlstart.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/resources.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

struct Part {
  std::once_flag once;
  std::atomic<int> up{0};
  std::string error;  // why the start failed, set once before up is read
};

struct Sdl {
  std::once_flag hints;
  Part parts[2];
  std::atomic<uint32_t> pumpThread{0};
  std::string xRefusal;  // the X server's reason, set with the video part's error
  std::mutex waylandMu;
  std::string waylandSaid;  // the Wayland library's last words
  std::mutex audioMu;
  int audioUsers = 0;  // under audioMu
};

Sdl& G() {
  static Sdl* g = new Sdl;
  return *g;
}

constexpr int kVideoAttempts = 10;
constexpr uint32_t kVideoRetryMs = 200;

bool DisplayNamed(const char* variable) {
  const char* value = PlatGetEnv(variable);
  return value && *value;
}

// The video drivers to try: only those that show something (left to itself SDL falls back
// to an off-screen driver, and the program would run with no window anywhere), and of
// those only the ones whose display the environment names, when it names one.
const char* VideoDrivers() {
  const bool x = DisplayNamed("DISPLAY"), wayland = DisplayNamed("WAYLAND_DISPLAY");
  if (x && !wayland) return "x11";
  if (wayland && !x) return "wayland";
  return "x11,wayland";
}

// ---- what the display libraries would say on the terminal ----
//
// Libraries print nothing of their own: what they say of a display the start could not
// open becomes part of the start's one line (the window back end's), and the start's
// tries of a display say nothing each.

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// Wayland's library prints its complaints (no runtime folder, as over ssh or after su) on
// the terminal through its log, at each try; they go to the debugger output, and the last
// is kept for the start's line.
void KeepWaylandWords(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string said = Trimmed(text);
  if (said.rfind("error: ", 0) == 0) said.erase(0, 7);
  PlatDebugOutput(("Wayland: " + said + "\n").c_str());
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.waylandMu);
  g.waylandSaid = said;
}

void QuietWaylandLibrary() {
  // Kept open: SDL's own use of the library meets the handler.
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  using SetHandler = void (*)(void (*)(const char*, va_list));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "wl_log_set_handler_client"))) set(KeepWaylandWords);
}

// The X display DISPLAY names asked whether it lets the program in: "" when it does, or
// does not answer at all (nobody listens there, or not yet); else the server's reason
// for refusing it (no key it accepts, as after su on a desktop; too many clients). X's
// library writes that reason straight on the terminal, with no handler to take it, at
// each try: while the display is asked, the terminal's descriptor is a file of this
// probe's own, which keeps what it writes. (Another thread's line written in those few
// milliseconds would go there too: the probe runs at the video start, before the engine
// starts any.)
std::string XRefusal() {
  std::fflush(stderr);
  const int words = memfd_create("x-refusal", MFD_CLOEXEC);
  const int terminal = words >= 0 ? dup(STDERR_FILENO) : -1;
  if (terminal < 0 || dup2(words, STDERR_FILENO) < 0) {
    if (terminal >= 0) close(terminal);
    if (words >= 0) close(words);
    return "";  // not asked: SDL's tries meet the display as they would
  }
  Display* display = XOpenDisplay(nullptr);
  dup2(terminal, STDERR_FILENO);
  close(terminal);
  if (display) XCloseDisplay(display);
  char text[512];
  const ssize_t n = pread(words, text, sizeof text - 1, 0);
  close(words);
  if (display || n <= 0) return "";
  return Trimmed(std::string(text, size_t(n)));
}

// The drivers of a list of SDL's (comma-separated) but X's.
std::string WithoutX(const std::string& drivers) {
  std::string rest;
  size_t from = 0;
  while (from <= drivers.size()) {
    const size_t comma = std::min(drivers.find(',', from), drivers.size());
    const std::string driver = drivers.substr(from, comma - from);
    if (!driver.empty() && driver != "x11") rest += (rest.empty() ? "" : ",") + driver;
    from = comma + 1;
  }
  return rest;
}

// One try of SDL's video with the drivers SDL_VIDEODRIVER (or the default) names, where
// X's is tried only once its display lets the program in: a refusal is kept, and the
// others are tried without it. True when the video is up.
bool TryVideo(const std::string& drivers, std::string* refusal) {
  const bool x = DisplayNamed("DISPLAY") && WithoutX(drivers) != drivers;
  *refusal = x ? XRefusal() : "";
  const std::string tried = refusal->empty() ? drivers : WithoutX(drivers);
  if (!refusal->empty() && tried.empty()) {  // X refused, and there is no other to try
    SDL_SetError("%s", "");
    return false;
  }
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, tried.c_str(), SDL_HINT_OVERRIDE);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// SDL names its windows once, as its video starts, after these variables (the X class,
// the Wayland application), else after the program's file name: task bars and window
// switchers call them by the program's name instead. A name the user gave stands.
void NameTheProgramsWindows() {
  const char* name = PlatProgramName();
  if (!name) return;
  setenv("SDL_VIDEO_X11_WMCLASS", name, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 0);
}

// The desktop's volume mixer lists the program's sound under the application's name and
// the stream's, which SDL would take from the program's file ("game") or its own
// defaults ("SDL Application", "Audio Stream"): both are the program's name. A name the
// user gave (SDL_APP_NAME) stands.
void NameTheProgramsSound() {
  const char* name = PlatProgramName();
  if (!name) return;
  SDL_SetHintWithPriority(SDL_HINT_APP_NAME, name, SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, name, SDL_HINT_DEFAULT);
}

void SetHints() {
  NameTheProgramsWindows();
  NameTheProgramsSound();
  // Ctrl+C and TERM are the window back end's to handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A device that only reads while the window has the focus is the engine's business.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The window draws no composition (SDL's editing events go unread): while a window lets
  // the input method in, the input method shows what is being composed in its own window.
  SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
  // SDL_VIDEODRIVER, when the user sets it, still wins over this default.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, VideoDrivers(), SDL_HINT_DEFAULT);
  QuietWaylandLibrary();
}

// The sound library's own printer of errors writes a dozen lines to the terminal on a
// machine without a sound card, each time SDL tries it; the audio layer says it once, in
// a line of its own. SDL loads the library by the same name, so the handler set here is
// the one its calls meet.
void QuietSoundLibraryErrors(const char*, int, const char*, int, const char*, ...) {}

void SilenceSoundLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept open: SDL's own use of the library meets the handler.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
      set(QuietSoundLibraryErrors);
  });
}

}  // namespace

int PlatSdlStart(PlatSdlPart part) {
  Sdl& g = G();
  Part& p = g.parts[part];
  std::call_once(p.once, [&] {
    std::call_once(g.hints, SetHints);
    const uint32_t flags =
        part == PLAT_SDL_VIDEO ? SDL_INIT_VIDEO : SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    // A display that is named but does not answer at once (an X server busy with other
    // clients) is asked again for a while: one refused connection is no proof there is
    // no display, and the user would be told to start one that is up.
    const bool named = part == PLAT_SDL_VIDEO && (DisplayNamed("DISPLAY") || DisplayNamed("WAYLAND_DISPLAY"));
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::string drivers = hint ? hint : "";
    std::string refusal;
    for (int attempt = 1;; attempt++) {
      p.up = (part == PLAT_SDL_VIDEO ? TryVideo(drivers, &refusal) : SDL_InitSubSystem(flags) == 0) ? 1 : 0;
      if (p.up || !named || attempt == kVideoAttempts) break;
      PlatSleep(kVideoRetryMs);
    }
    g.xRefusal = refusal;
    if (!p.up) p.error = SDL_GetError();
  });
  return p.up.load();
}

int PlatSdlIsUp(PlatSdlPart part) { return G().parts[part].up.load(); }

const char* PlatSdlXRefusal() {
  PlatSdlStart(PLAT_SDL_VIDEO);
  return G().xRefusal.c_str();
}

const char* PlatSdlWaylandSaid() {
  thread_local std::string said;
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.waylandMu);
  said = g.waylandSaid;
  return said.c_str();
}

const char* PlatSdlStartError(PlatSdlPart part) {
  Part& p = G().parts[part];
  PlatSdlStart(part);  // waits for a start in progress, so the text is complete
  return p.error.c_str();
}

int PlatSdlAudioStart(const char* driver) {
  Sdl& g = G();
  std::call_once(g.hints, SetHints);
  SilenceSoundLibrary();
  std::lock_guard<std::mutex> l(g.audioMu);
  // SDL's own start of its audio takes no driver: this one does.
  if (g.audioUsers == 0 && SDL_AudioInit(driver) != 0) return 0;
  g.audioUsers++;
  return 1;
}

void PlatSdlAudioEnd() {
  Sdl& g = G();
  std::lock_guard<std::mutex> l(g.audioMu);
  if (g.audioUsers > 0 && --g.audioUsers == 0) SDL_AudioQuit();
}

void PlatSdlClaimPump() {
  uint32_t none = 0;
  G().pumpThread.compare_exchange_strong(none, PlatThreadId());
}

int PlatSdlOwnsPump() {
  const uint32_t owner = G().pumpThread.load();
  return PlatSdlIsUp(PLAT_SDL_VIDEO) && owner && owner == PlatThreadId() ? 1 : 0;
}

int PlatSdlPump(void (*handle)(const SDL_Event& event)) {
  if (!PlatSdlOwnsPump()) return 0;
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e);
  return 1;
}
