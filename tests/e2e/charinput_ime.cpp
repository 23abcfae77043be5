// End to end: the character input and the desktop's input method, on a real X display
// with an input method running (tests/e2e/charinput_ime.sh). The engine starts in a
// window, which takes no input method; the input method is turned on for the character
// input and off again. At each step the program says "ready <step>" on stdout and waits
// (30 s) for what the script types to reach the character ring:
//   off    z typed: the ring holds "z" (an input method that saw it would keep it)
//   on     a word typed into the input method and committed: the ring holds its Shift-JIS
//          bytes (argv[1], in hex)
//   again  the input method off once more, z typed: "z" again
// Exit 0 when every step saw its text, 1 when one did not, 77 where the engine cannot
// start.
#include "engine/state/sysdata.h"
#include "engine/system/charinput.h"
#include "engine/system/system.h"
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// The bytes the ring takes within 30 s until it holds as many as want has (or the
// window closed).
std::string Typed(const std::string& want) {
  std::string got;
  for (int i = 0; i < 3000 && got.size() < want.size(); i++) {
    if (PumpMessagesCore() != 0) break;
    uint8_t bytes[2];
    for (int n; (n = TakeCharCode(bytes, 1)) > 0;) got.append(reinterpret_cast<char*>(bytes), size_t(n));
    PlatSleep(10);
  }
  return got;
}

bool Step(const char* name, const std::string& want) {
  // Whatever came before this step is not its text.
  uint8_t bytes[2];
  PumpMessagesCore();
  while (TakeCharCode(bytes, 1) > 0) {
  }
  std::printf("ready %s\n", name);
  std::fflush(stdout);
  const std::string got = Typed(want);
  std::printf("%s: the ring took %s (want %s)\n", name, Hex(got).c_str(), Hex(want).c_str());
  std::fflush(stdout);
  return got == want;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: charinput_ime <the committed word's Shift-JIS bytes in hex>\n");
    return 1;
  }
  std::string word;
  for (const char* p = argv[1]; p[0] && p[1]; p += 2) word += char(std::strtol(std::string(p, 2).c_str(), nullptr, 16));
  g_System.settings.windowed = 1;
  if (EngineInitCore() != 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 77;
  }
  bool ok = Step("off", "z");
  SetImeEnabled(1);
  ok = Step("on", word) && ok;
  SetImeEnabled(0);
  ok = Step("again", "z") && ok;
  EngineEndCore();
  return ok ? 0 : 1;
}
