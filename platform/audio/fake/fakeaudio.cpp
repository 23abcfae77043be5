// The fake output, for tests of what happens around a lost output: pulled by hand as the
// manual output is, it goes away when a test says, and opens again when asked unless the
// test plans its opening to fail.
#include "platform/audio/backend.h"

#include <mutex>
#include <string>

namespace {

struct Fake {
  std::mutex mu;
  bool lost = false;
  bool closeHangs = false;
  std::string why;  // of the loss, or of the last failed opening
};

Fake& F() {
  static Fake* f = new Fake;
  return *f;
}

// Opens the output: 0, or -1 when the plan says so.
int OpenOutput(Fake& f) {
  if (PlatAudioFakeStepFails(PLAT_AUDIO_CALL_OUTPUT_OPEN)) {
    f.lost = true;
    f.why = "no output";
    return -1;
  }
  f.lost = false;
  f.why.clear();
  return 0;
}

int Open(PlatAudioDevice*, const char** why) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  if (OpenOutput(f) == 0) return 0;
  *why = f.why.c_str();
  return -1;
}

int Close(PlatAudioDevice*) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  return f.closeHangs ? -1 : 0;
}

int List(void (*each)(const char*, const char*, void*), void* context) {
  each("fake", "Output that goes away when a test says", context);
  return 1;
}

PlatAudioOutputState Watch(PlatAudioDevice*, const char** why) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  if (!f.lost) return PLAT_AUDIO_OUTPUT_PLAYING;
  static thread_local std::string said;
  said = f.why;
  *why = said.c_str();
  return PLAT_AUDIO_OUTPUT_LOST;
}

void Reopen(PlatAudioDevice*) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  OpenOutput(f);
}

}  // namespace

const PlatAudioBackend* PlatAudioFakeBackend() {
  static const PlatAudioBackend table = {
      .name = "fake",
      .movement = PLAT_AUDIO_MOVE_PULLED,
      .open = Open,
      .close = Close,
      .list = List,
      .watch = Watch,
      .reopen = Reopen,
  };
  return &table;
}

void PlatAudioFakeOutputLose(const char* why) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  f.lost = true;
  f.why = why ? why : "";
}

void PlatAudioFakeOutputCloseHangs(int on) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  f.closeHangs = on != 0;
}

void PlatAudioFakeOutputReset() {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  f.lost = false;
  f.closeHangs = false;
  f.why.clear();
}
