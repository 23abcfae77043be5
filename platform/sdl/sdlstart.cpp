#include "platform/sdl/sdlstart.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/resources.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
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
// those only the ones whose display the environment names, when it names one. A driver
// tried without its display can speak for itself: Wayland's library prints a line of its
// own on the terminal when it finds no runtime folder (as over ssh, or as root), at every
// one of the start's tries of a named X display that does not answer.
const char* VideoDrivers() {
  const bool x = DisplayNamed("DISPLAY"), wayland = DisplayNamed("WAYLAND_DISPLAY");
  if (x && !wayland) return "x11";
  if (wayland && !x) return "wayland";
  return "x11,wayland";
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
    for (int attempt = 1;; attempt++) {
      p.up = SDL_InitSubSystem(flags) == 0 ? 1 : 0;
      if (p.up || !named || attempt == kVideoAttempts) break;
      PlatSleep(kVideoRetryMs);
    }
    if (!p.up) p.error = SDL_GetError();
  });
  return p.up.load();
}

int PlatSdlIsUp(PlatSdlPart part) { return G().parts[part].up.load(); }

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
