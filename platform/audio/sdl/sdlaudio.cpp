// The SDL output: an SDL audio device at the mixer's own format (44100 Hz, 16-bit
// stereo, 1024-frame periods), which SDL converts to the hardware's; SDL's callback
// thread mixes. SDL_AUDIODRIVER chooses the driver (disk writes the mix to a file);
// where it names none, the desktop's sound servers are tried first (PulseAudio, then
// PipeWire), then the sound card itself (ALSA), and a failure names each with its reason.
//
// A sound server can go away, stand still or hold its sink, and SDL's calls then wait on
// it without end: opening, closing, SDL's own start and end of its audio. So every SDL
// audio call for a device is made by a thread of the device's own, its keeper, and the
// program waits on the keeper for a bounded time only: three seconds at the start, one at
// the release. The keeper also looks at the open output ten times a second. SDL's
// pulseaudio driver reports a server that went as a stopped device (and goes on calling
// the callback with nowhere to play); its pipewire driver reports nothing and stops
// calling it, which after two seconds counts as lost. Other drivers stop calling it while
// their sink is held (PulseAudio's suspended sink, a server standing still): that is no
// loss, the mixer waits. A lost output is opened again on the driver it played on, which
// stays up meanwhile: SDL's drivers find their server again when the device opens, while
// starting SDL's pulseaudio driver anew on a server without a sink crashes it; and the
// sound card is never taken from under a sound server that restarts. SDL's audio calls
// are made one at a time in the whole process.
#include "platform/audio/backend.h"
#include "platform/sdl/sdlstart.h"

#include <SDL.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartWait = std::chrono::seconds(3);
constexpr auto kCloseWait = std::chrono::seconds(1);
constexpr auto kLookEvery = std::chrono::milliseconds(100);
constexpr auto kSilentLoss = std::chrono::seconds(2);

// The outputs tried, in order, where SDL_AUDIODRIVER names none, and their names.
struct Driver {
  const char* sdl;
  const char* shown;
};
constexpr Driver kDrivers[] = {{"pulseaudio", "PulseAudio"}, {"pipewire", "PipeWire"}, {"alsa", "ALSA"}};

std::string Shown(const std::string& driver) {
  for (const Driver& d : kDrivers)
    if (driver == d.sdl) return d.shown;
  return driver;
}

bool Compiled(const char* driver) {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); i++)
    if (const char* name = SDL_GetAudioDriver(i); name && std::strcmp(name, driver) == 0) return true;
  return false;
}

// SDL's reason, without the driver's name that SDL puts before some of them.
std::string SdlWhy(const std::string& shown) {
  std::string why = SDL_GetError();
  const std::string prefix = shown + ": ";
  if (strncasecmp(why.c_str(), prefix.c_str(), prefix.size()) == 0) why.erase(0, prefix.size());
  return why.empty() ? "unknown reason" : why;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// SDL's audio calls, one at a time: SDL's audio state is not made for two callers at once.
std::timed_mutex& SdlCalls() {
  static auto* m = new std::timed_mutex;
  return *m;
}

// What the listing names: SDL's outputs as they were when ours last opened, or the silent
// output when it would not open (SDL's ALSA starts on a machine without a sound card and
// names an output that plays nowhere).
struct Listing {
  std::mutex mu;
  enum { UNTRIED, OPENED, FAILED } state = UNTRIED;
  std::string driver;
  std::vector<std::string> names;
};

Listing& Listed() {
  static auto* l = new Listing;
  return *l;
}

enum Job { NO_JOB, OPEN_JOB, END_JOB };

struct Output {
  PlatAudioDevice* device = nullptr;  // under PlatAudioMutex(); null once released
  std::mutex mu;
  std::condition_variable cv;
  // Under mu: what the keeper is asked, whether it is at it, and how the output is.
  Job job = NO_JOB;
  bool working = false;
  int answers = 0;  // openings done
  bool open = false, gone = false, ended = false;
  std::string why;  // UTF-8: why it did not open, or went
  // The keeper's own.
  SDL_AudioDeviceID id = 0;
  bool started = false;  // SDL's audio is up for it, on the driver it opened on
  std::string driver;
  bool silentLoss = false;         // the driver's only sign of a lost server: the callback stops
  SDL_Thread* keeper = nullptr;    // SDL's, which frees what SDL keeps for it as it ends
  std::atomic<int64_t> pulled{0};  // NowNs() at the callback's last call
};

// Outputs whose release went on without them: their keeper, and SDL's thread, may still
// use them when the sound server answers at last.
std::mutex g_LeftBehindMutex;
std::vector<Output*>* g_LeftBehind = nullptr;

void Callback(void* user, Uint8* stream, int len) {
  Output* o = static_cast<Output*>(user);
  o->pulled.store(NowNs(), std::memory_order_relaxed);
  std::lock_guard<std::mutex> l(PlatAudioMutex());
  if (o->device)
    PlatAudioPullLocked(o->device, reinterpret_cast<int16_t*>(stream), uint32_t(len) / PLAT_AUDIO_MIX_FRAME_BYTES);
  else std::memset(stream, 0, size_t(len));
}

// Under SdlCalls, with SDL's audio up: opens the SDL device; 0, or -1 with why.
int OpenDevice(Output* o, const std::string& shown, std::string* why) {
  SDL_AudioSpec want{}, have{};
  want.freq = int(PLAT_AUDIO_MIX_RATE);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Callback;
  want.userdata = o;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    *why = SdlWhy(shown);
    return -1;
  }
  o->id = id;
  o->pulled.store(NowNs());
  SDL_PauseAudioDevice(id, 0);
  return 0;
}

// Under SdlCalls: brings SDL's audio up on the driver (null: SDL's choice) and opens the
// output on it; 0, or -1 with why.
int OpenOn(Output* o, const char* driver, std::string* why) {
  const std::string shown = Shown(driver ? driver : "");
  if (!PlatSdlAudioStart(driver)) {
    *why = SdlWhy(shown);
    return -1;
  }
  if (OpenDevice(o, shown, why) != 0) {
    PlatSdlAudioEnd();
    return -1;
  }
  const char* current = SDL_GetCurrentAudioDriver();
  o->started = true;
  o->driver = current ? current : "";
  o->silentLoss = o->driver == "pipewire";
  return 0;
}

// Under SdlCalls: the output on the driver it played on before a loss; else on the one
// SDL_AUDIODRIVER names; else on the first of the desktop's that opens. 0, or -1 with
// why: each driver tried, with its reason.
int OpenAny(Output* o, std::string* why) {
  if (o->started) {
    const std::string shown = Shown(o->driver);
    if (OpenDevice(o, shown, why) == 0) return 0;
    *why = shown + ": " + *why;
    return -1;
  }
  const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  if (named && *named) return OpenOn(o, nullptr, why);
  std::string reasons;
  for (const Driver& d : kDrivers) {
    if (!Compiled(d.sdl)) continue;
    std::string reason;
    if (OpenOn(o, d.sdl, &reason) == 0) return 0;
    reasons += (reasons.empty() ? "" : "; ") + std::string(d.shown) + ": " + reason;
  }
  *why = reasons.empty() ? "SDL has none of PulseAudio, PipeWire and ALSA" : reasons;
  return -1;
}

// Under SdlCalls, after an opening: what the listing will name.
void NoteListing(bool opened) {
  Listing& l = Listed();
  std::lock_guard<std::mutex> lock(l.mu);
  l.names.clear();
  l.state = opened ? Listing::OPENED : Listing::FAILED;
  if (!opened) return;
  const char* driver = SDL_GetCurrentAudioDriver();
  l.driver = driver ? driver : "";
  for (int i = 0, n = SDL_GetNumAudioDevices(0); i < n; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    l.names.push_back(name ? name : "");
  }
}

// The keeper's: closes the SDL device, if one is open, and at the end takes SDL's audio
// down.
void Shut(Output* o, bool end) {
  if (!o->id && !(end && o->started)) return;
  std::lock_guard<std::timed_mutex> calls(SdlCalls());
  if (o->id) SDL_CloseAudioDevice(o->id);
  o->id = 0;
  if (!end || !o->started) return;
  PlatSdlAudioEnd();
  o->started = false;
}

// The keeper's look at its open output.
void Look(Output* o) {
  if (!o->id) return;
  bool stopped = false;
  {
    std::unique_lock<std::timed_mutex> calls(SdlCalls(), std::try_to_lock);
    if (!calls) return;  // another keeper is in SDL: look next time
    stopped = SDL_GetAudioDeviceStatus(o->id) == SDL_AUDIO_STOPPED;
  }
  const int64_t still = NowNs() - o->pulled.load(std::memory_order_relaxed);
  const bool silent = o->silentLoss && still >= std::chrono::nanoseconds(kSilentLoss).count();
  if (!stopped && !silent) return;
  std::lock_guard<std::mutex> l(o->mu);
  if (o->gone) return;
  o->gone = true;
  o->why = Shown(o->driver) + (stopped ? ": the output was disconnected" : ": the output took no sound for 2 s");
}

int Keep(void* data) {
  Output* o = static_cast<Output*>(data);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> l(o->mu);
      o->cv.wait_for(l, kLookEvery, [o] { return o->job != NO_JOB; });
      job = o->job;
      o->job = NO_JOB;
      o->working = job != NO_JOB;
    }
    if (job == NO_JOB) {
      Look(o);
      continue;
    }
    Shut(o, job == END_JOB);  // at the end, and what is left of a lost output before it opens again
    if (job == END_JOB) {
      std::lock_guard<std::mutex> l(o->mu);
      o->ended = true;
      o->working = false;
      o->open = false;
      o->cv.notify_all();
      return 0;
    }
    std::string why;
    int opened;
    {
      std::lock_guard<std::timed_mutex> calls(SdlCalls());
      opened = OpenAny(o, &why);
      NoteListing(opened == 0);
    }
    std::lock_guard<std::mutex> l(o->mu);
    o->open = opened == 0;
    o->gone = false;
    o->why = why;
    o->working = false;
    o->answers++;
    o->cv.notify_all();
  }
}

Output* OutputOf(PlatAudioDevice* device) { return reinterpret_cast<Output*>(PlatAudioBackendData(device)); }

// Text handed back to the common part, kept until the thread's next call.
const char* Said(const std::string& text) {
  static thread_local std::string said;
  said = text;
  return said.c_str();
}

int Close(PlatAudioDevice* device) {
  Output* o = OutputOf(device);
  if (!o) return 0;
  PlatAudioBackendData(device) = 0;
  {
    std::lock_guard<std::mutex> l(PlatAudioMutex());
    o->device = nullptr;  // its callback plays silence from now on
  }
  std::unique_lock<std::mutex> l(o->mu);
  o->job = END_JOB;
  o->cv.notify_all();
  if (!o->cv.wait_for(l, kCloseWait, [o] { return o->ended; })) {
    l.unlock();
    SDL_DetachThread(o->keeper);
    std::lock_guard<std::mutex> left(g_LeftBehindMutex);
    if (!g_LeftBehind) g_LeftBehind = new std::vector<Output*>;
    g_LeftBehind->push_back(o);
    return -1;
  }
  l.unlock();
  SDL_WaitThread(o->keeper, nullptr);
  delete o;
  return 0;
}

int Open(PlatAudioDevice* device, const char** why) {
  Output* o = new Output;
  o->device = device;
  o->job = OPEN_JOB;
  o->working = true;
  o->keeper = SDL_CreateThread(Keep, "kr-sound-output", o);
  if (!o->keeper) {
    *why = Said(std::string("no thread for the sound output: ") + SDL_GetError());
    delete o;
    return -1;
  }
  PlatAudioBackendData(device) = reinterpret_cast<uintptr_t>(o);
  std::unique_lock<std::mutex> l(o->mu);
  if (!o->cv.wait_for(l, kStartWait, [o] { return o->answers > 0; })) {
    *why = Said("no answer within 3 s");
    return 1;
  }
  if (o->open) return 0;
  *why = Said(o->why);
  l.unlock();
  Close(device);  // its keeper is idle: it ends at once
  return -1;
}

PlatAudioOutputState Watch(PlatAudioDevice* device, const char** why) {
  Output* o = OutputOf(device);
  std::lock_guard<std::mutex> l(o->mu);
  if (o->working || o->job != NO_JOB) return PLAT_AUDIO_OUTPUT_OPENING;
  if (o->open && !o->gone) return PLAT_AUDIO_OUTPUT_PLAYING;
  *why = Said(o->why);
  return PLAT_AUDIO_OUTPUT_LOST;
}

void Reopen(PlatAudioDevice* device) {
  Output* o = OutputOf(device);
  std::lock_guard<std::mutex> l(o->mu);
  if (o->working || o->job != NO_JOB) return;
  o->job = OPEN_JOB;
  o->working = true;
  o->cv.notify_all();
}

int List(void (*each)(const char*, const char*, void*), void* context) {
  {
    Listing& l = Listed();
    std::lock_guard<std::mutex> lock(l.mu);
    if (l.state == Listing::FAILED) return PlatAudioHeadlessBackend()->list(each, context);
    if (l.state == Listing::OPENED) {
      for (const std::string& name : l.names) each(l.driver.c_str(), name.c_str(), context);
      // Drivers that name no device (disk, dummy) still have their default output.
      if (l.names.empty()) each(l.driver.c_str(), "Default output", context);
      return l.names.empty() ? 1 : int(l.names.size());
    }
  }
  // No output of ours has tried yet: SDL's own listing.
  std::unique_lock<std::timed_mutex> calls(SdlCalls(), kCloseWait);
  if (!calls || !PlatSdlAudioStart()) return PlatAudioHeadlessBackend()->list(each, context);
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver) driver = "";
  const int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    each(driver, name ? name : "", context);
  }
  if (n <= 0) each(driver, "Default output", context);
  PlatSdlAudioEnd();
  return n > 0 ? n : 1;
}

}  // namespace

const PlatAudioBackend* PlatAudioSdlBackend() {
  static const PlatAudioBackend table = {
      .name = "sdl",
      .movement = PLAT_AUDIO_MOVE_PULLED,
      .open = Open,
      .close = Close,
      .list = List,
      .watch = Watch,
      .reopen = Reopen,
  };
  return &table;
}
