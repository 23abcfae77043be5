/*
 * Keeps the headless keyboard's state: which keys are held, by device key code, plus a tap
 * tracker. PlatHeadlessKey queues a key message to the focused window and then updates both
 * records under a mutex. Afterwards it signals keyboard devices with the lock already released. A
 * state read copies the held bytes and then also marks any key the tap tracker still shows as held
 * at the current time.
 */
#include "platform/input/headless/headlesskeys.h"

#include "platform/input/backend.h"
#include "platform/kernel/kernel.h"
#include "platform/keys/keytable.h"
#include "platform/keys/keytaps.h"
#include "platform/window/backend.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Keyboard {
  std::mutex mu;
  uint8_t held[256] = {};
  PlatKeyTaps<256> taps;  // by device key code
};

Keyboard& K() {
  static Keyboard* k = new Keyboard;
  return *k;
}

}  // namespace

void PlatHeadlessKey(PlatWnd focus, uint32_t vk, int down, const char* chars) {
  // The key message is queued even for a code that has no row in the key table.
  if (focus) PlatQueueKey(focus, vk, down, chars ? 1 : 0, chars ? chars : "");
  const PlatKeyRow* key = PlatKeyByVk(vk);
  if (!key) return;  // a code no key of the keyboard sends
  {
    Keyboard& k = K();
    std::lock_guard<std::mutex> l(k.mu);
    const uint8_t code = key->device;
    // The held byte and the tap tracker are both indexed by the key's device code, not by its
    // virtual-key code.
    k.held[code] = down ? 0x80 : 0;
    if (down) k.taps.Press(code);
    else k.taps.Release(code);
  }
  PlatInputNotifyKeyboard();
}

void PlatHeadlessKeyboardState(uint8_t keys[256]) {
  Keyboard& k = K();
  std::lock_guard<std::mutex> l(k.mu);
  std::memcpy(keys, k.held, sizeof k.held);
  // One timestamp is taken for the whole scan, so every key is judged at the same moment.
  const uint32_t now = PlatTimeMs();
  for (int code = 0; code < 256; code++)
    if (k.taps.ShowsHeld(code, now)) keys[code] = 0x80;
}

void PlatHeadlessKeyboardReset() {
  Keyboard& k = K();
  std::lock_guard<std::mutex> l(k.mu);
  std::memset(k.held, 0, sizeof k.held);
  k.taps.Reset();
}

void PlatHeadlessKeyboardForgetTaps() {
  Keyboard& k = K();
  std::lock_guard<std::mutex> l(k.mu);
  k.taps.Reset();
}
