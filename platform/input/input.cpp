// The part of the input layer every back end shares: interfaces, devices with their
// formats, cooperation, properties, acquisition and notification, the axis scaling, the
// force-feedback effects turned into motor speeds, and the plain joystick functions.
//
// One mutex guards the records. It is never held while a back end runs: the SDL back end
// reports changes from inside SDL's own locks.
#include "platform/input/input.h"

#include "platform/backend/chooser.h"
#include "platform/input/backend.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// version is the one given at creation. initialized is set by PlatInputInitialize and is required
// before devices can be listed or created.
struct PlatInput {
  uint32_t version = 0;
  bool initialized = false;
};

namespace {

// These values are compared as uint32_t with KindOfFormat's answers, so the two must stay in step.
enum Kind { kMouse, kKeyboard, kPad };

// The default range is 0 to 65535 with no dead zone, which puts the centre at 32767.
struct Axis {
  int32_t min = 0, max = 65535;
  int32_t deadZone = 0;  // 1/10000 of the travel from the centre
};

constexpr int kAxes = 8;  // X, Y, Z, Rx, Ry, Rz and the two sliders

}  // namespace

// guid is the system mouse or keyboard id, or else a pad's instance. format stays 0 until
// PlatDeviceSetDataFormat runs, and Acquire refuses a device in that state. mouseX, mouseY and
// wheel are the absolute values from the previous read, used to turn readings into deltas.
struct PlatInputDevice {
  uint32_t guid = 0;
  Kind kind = kMouse;
  int format = 0;
  uint32_t cooperation = 0;
  PlatWnd window = 0;
  bool acquired = false;
  bool lost = false;  // the pad has gone: reads fail until it is acquired again
  PlatEvent* event = nullptr;
  uint32_t bufferSize = 0;
  Axis axes[kAxes];
  std::vector<PlatInputEffect*> effects;
  bool mouseSeen = false;
  int32_t mouseX = 0, mouseY = 0, wheel = 0;
  uint16_t low = 0, high = 0;  // motor speeds last sent
};

// device becomes null once its device is released, and the effect then answers INPUTLOST.
struct PlatInputEffect {
  PlatInputDevice* device = nullptr;
  uint32_t kind = 0;
  PlatEffectParams params{};
  bool running = false;
};

namespace {

const PlatBackendOption<PlatInputBackend> kBackends[] = {
    {.table = PlatInputSdlBackend, .platforms = PLAT_PLATFORM_SDL},
    {.table = PlatInputHeadlessBackend, .platforms = PLAT_PLATFORM_HEADLESS},
};
// Fixed by platform. PlatInputSelectBackend passes the live count along to the chooser.
PlatBackendChoice<PlatInputBackend> g_Backend(kBackends, PLAT_BACKEND_FIXED);

// started says whether the back end's start has run. devices lists every device for Notify. live
// counts interfaces, devices and effects together.
struct State {
  std::mutex mu;
  bool started = false;
  std::vector<PlatInputDevice*> devices;
  int live = 0;
  PlatInputCallHook hook = nullptr;
  void* hookContext = nullptr;
};

// Allocated once and never deleted.
State& S() {
  static State* s = new State;
  return *s;
}

// The back end in use, brought up by its first use.
const PlatInputBackend* Backend() {
  // The flag is flipped under the lock, so exactly one caller sees it unset and that caller runs
  // start, after releasing the lock.
  const PlatInputBackend* b = g_Backend.Get();
  State& s = S();
  bool start;
  {
    std::lock_guard<std::mutex> l(s.mu);
    start = !s.started;
    s.started = true;
  }
  if (start) b->start();
  return b;
}

// Lets the test hook see the call; its non-zero answer is the call's result.
int32_t Hooked(const char* name, uint32_t version, uint32_t device, uint32_t value = 0,
               uint32_t object = 0) {
  // The hook and its context are copied under the lock and then called without it.
  PlatInputCallHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> l(S().mu);
    hook = S().hook;
    context = S().hookContext;
  }
  if (!hook) return 0;
  return hook(PlatInputCall{name, version, device, value, object}, context);
}

// Called by every release, and also by PlatInputCreate; devices and effects raise live directly
// under the lock when they are created.
void CountLive(int delta) {
  std::lock_guard<std::mutex> l(S().mu);
  S().live += delta;
  // Input ends with its last object: the back end starts afresh at its next use.
  if (S().live == 0) S().started = false;
}

// offset is in bytes, four per axis: 8 gives axis 2 (Z), while 6 or 32 give -1.
int AxisIndex(uint32_t offset) {
  if (offset % 4 != 0 || offset / 4 >= uint32_t(kAxes)) return -1;
  return int(offset / 4);
}

// A raw position (-32768 to 32767) in the axis's range: positions within the dead zone
// read as the centre, the rest of the travel spreads over the range.
int32_t ScaleAxis(int raw, const Axis& a) {
  // Example with range 0 to 65535 and no dead zone: raw 32767 moves 65535 and reads 65535, raw 0
  // reads 32767, raw -32768 reads 0. With a dead zone of 1000, dead is 3276, so raw 3000 reads
  // 32767 and raw 32767 still reads 65535.
  const int64_t travel = 32767;
  // -32768 is treated as -32767 so both ends have the same magnitude.
  const int64_t v = std::max(raw, -32767);
  const int64_t magnitude = v < 0 ? -v : v;
  const int64_t dead = travel * a.deadZone / 10000;
  const int64_t span = int64_t(a.max) - a.min;
  int64_t moved = 0;
  // The dead < travel test avoids a division by zero at a dead zone of 10000, where every position
  // reads the centre.
  if (magnitude > dead && dead < travel) moved = (magnitude - dead) * span / (travel - dead);
  // This sum is twice the result; halving it last keeps half a step of precision: the centre plus
  // or minus half of moved.
  const int64_t twice = int64_t(a.min) + a.max + (v < 0 ? -moved : moved);
  return int32_t(twice / 2);
}

// Hundredths of a degree clockwise from up, so right is 9000. Any other mix of bits, including
// none or opposite directions, reads as centred (0xFFFFFFFF).
uint32_t Pov(uint8_t hat) {
  switch (hat & 0xF) {
    case PLAT_HAT_UP: return 0;
    case PLAT_HAT_UP | PLAT_HAT_RIGHT: return 4500;
    case PLAT_HAT_RIGHT: return 9000;
    case PLAT_HAT_DOWN | PLAT_HAT_RIGHT: return 13500;
    case PLAT_HAT_DOWN: return 18000;
    case PLAT_HAT_DOWN | PLAT_HAT_LEFT: return 22500;
    case PLAT_HAT_LEFT: return 27000;
    case PLAT_HAT_UP | PLAT_HAT_LEFT: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

bool PadAt(uint32_t id, PlatPadInfo* info) {
  // id is a position in the back end's list; only the first 16 pads can be reached.
  PlatPadInfo pads[16];
  int n = Backend()->pads(pads, 16);
  if (id >= uint32_t(n)) return false;
  *info = pads[id];
  return true;
}

bool FindPad(uint32_t instance, PlatPadInfo* info) {
  // Only the first 16 pads listed are searched.
  PlatPadInfo pads[16];
  int n = Backend()->pads(pads, 16);
  for (int i = 0; i < n; i++) {
    if (pads[i].instance == instance) {
      *info = pads[i];
      return true;
    }
  }
  return false;
}

void FillInstance(const PlatPadInfo& pad, PlatDeviceInstance* out) {
  // Names are converted to Shift-JIS. The zeroing before strncpy with size - 1 keeps both names
  // terminated even when they are cut short.
  std::memset(out, 0, sizeof *out);
  out->guidInstance = pad.instance;
  out->devType = PLAT_DIDEVTYPE_GAMECTRL;
  std::string name = PlatUtf8ToSjis(pad.name.c_str());
  std::string product = PlatUtf8ToSjis(pad.product.c_str());
  std::strncpy(out->instanceName, name.c_str(), sizeof out->instanceName - 1);
  std::strncpy(out->productName, product.c_str(), sizeof out->productName - 1);
}

// The motors follow the running effects: the constant force drives the low-frequency
// motor, the sine the high-frequency one, each at its magnitude times its gain.
void UpdateMotors(PlatInputDevice* d) {
  // The strongest running effect of each kind sets its motor. Magnitude 5000 at gain 10000 gives
  // 5000 × 10000 × 65535 / 10^8 = 32767; 10000 at 10000 gives 65535.
  uint32_t low = 0, high = 0;
  uint32_t instance;
  {
    std::lock_guard<std::mutex> l(S().mu);
    for (PlatInputEffect* e : d->effects) {
      if (!e->running) continue;
      const int64_t magnitude = std::min<int64_t>(std::llabs(e->params.magnitude), 10000);
      const int64_t gain = std::min<uint32_t>(e->params.gain, 10000);
      const uint32_t speed = uint32_t(magnitude * gain * 65535 / 100000000);
      uint32_t& motor = e->kind == PLAT_DIGUID_CONSTANTFORCE ? low : high;
      motor = std::max(motor, speed);
    }
    // When neither speed has changed, the back end is not called again.
    if (low == d->low && high == d->high) return;
    d->low = uint16_t(low);
    d->high = uint16_t(high);
    instance = d->guid;
  }
  // Called after the lock is released, with the speeds that were captured under it.
  Backend()->rumble(instance, uint16_t(low), uint16_t(high));
}

uint32_t KindOfFormat(int format) {
  switch (format) {
    case PLAT_DIFMT_MOUSE2: return kMouse;
    case PLAT_DIFMT_KEYBOARD: return kKeyboard;
    case PLAT_DIFMT_JOYSTICK: return kPad;
    // 99 matches no Kind, so an unknown format always fails the check in SetDataFormat.
    default: return 99;
  }
}

void Notify(Kind kind, uint32_t instance) {
  // Only acquired devices with an event are signalled. For pads the instance must also match; for
  // the keyboard it is ignored. Nothing in this file signals a mouse.
  std::lock_guard<std::mutex> l(S().mu);
  for (PlatInputDevice* d : S().devices)
    if (d->kind == kind && (kind != kPad || d->guid == instance) && d->acquired && d->event)
      PlatEventSet(d->event);
}

}  // namespace

// ---- back end -----------------------------------------------------------------------

int PlatInputSelectBackend(const char* name) {
  std::lock_guard<std::mutex> l(S().mu);
  // Devices belong to the back end that made them: another takes over only once every
  // interface, device and effect is released (and then starts at its first use).
  const PlatInputBackend* before = g_Backend.Get();
  // Any refusal from the chooser is reported as -1. The choice is made under the layer's lock.
  if (g_Backend.Select(name, S().live > 0) != 0) return -1;
  // When the back end really changed, the new one runs its start at its next use through
  // Backend().
  if (g_Backend.Get() != before) S().started = false;
  return 0;
}

const char* PlatInputBackendName() { return g_Backend.Name(); }

void PlatInputNotifyKeyboard() { Notify(kKeyboard, 0); }
void PlatInputNotifyPad(uint32_t instance) { Notify(kPad, instance); }

// ---- the interface --------------------------------------------------------------------

int32_t PlatInputCreate(uint32_t version, PlatInput** out) {
  // out is cleared first so every failure leaves null behind. The back end is started before the
  // hook or the version check, so it starts even when creation is refused.
  if (!out) return PLAT_DIERR_INVALIDPARAM;
  *out = nullptr;
  Backend();
  if (int32_t r = Hooked("Create", version, 0)) return r;
  if (version != PLAT_DINPUT7 && version != PLAT_DINPUT8) return PLAT_DIERR_CLASSNOTREG;
  *out = new PlatInput;
  (*out)->version = version;
  CountLive(1);
  return PLAT_DI_OK;
}

int32_t PlatInputInitialize(PlatInput* input, uint32_t version) {
  if (!input) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Initialize", version, 0)) return r;
  // Initialize may be called again, with any version up to the one given at creation.
  if (version > input->version) return PLAT_DIERR_INVALIDPARAM;
  input->initialized = true;
  return PLAT_DI_OK;
}

void PlatInputRelease(PlatInput* input) {
  if (!input) return;
  // Devices made through this interface stay alive and stay counted until they are released
  // themselves.
  delete input;
  CountLive(-1);
}

int32_t PlatInputEnumDevices(PlatInput* input, uint32_t devType, PlatDeviceEnumCallback callback,
                             void* context, uint32_t) {
  if (!input || !callback) return PLAT_DIERR_INVALIDPARAM;
  if (!input->initialized) return PLAT_DIERR_NOTINITIALIZED;
  if (int32_t r = Hooked("EnumDevices", input->version, 0, devType)) return r;
  // Other device types succeed without any callback. Game controllers are listed, at most 16 of
  // them, until the callback answers stop.
  if (devType != PLAT_DIDEVTYPE_GAMECTRL) return PLAT_DI_OK;
  PlatPadInfo pads[16];
  const int n = Backend()->pads(pads, 16);
  for (int i = 0; i < n; i++) {
    PlatDeviceInstance instance;
    FillInstance(pads[i], &instance);
    if (callback(&instance, context) == PLAT_DIENUM_STOP) break;
  }
  return PLAT_DI_OK;
}

int32_t PlatInputCreateDevice(PlatInput* input, uint32_t guid, PlatInputDevice** out) {
  if (!input || !out) return PLAT_DIERR_INVALIDPARAM;
  *out = nullptr;
  if (!input->initialized) return PLAT_DIERR_NOTINITIALIZED;
  if (int32_t r = Hooked("CreateDevice", input->version, guid)) return r;
  // Any other guid is taken as a pad instance, which must be attached right now. Every call makes
  // a fresh device, even for a guid that already has one.
  Kind kind;
  if (guid == PLAT_DIGUID_SYSMOUSE) {
    kind = kMouse;
  } else if (guid == PLAT_DIGUID_SYSKEYBOARD) {
    kind = kKeyboard;
  } else {
    PlatPadInfo pad;
    if (!FindPad(guid, &pad)) return PLAT_DIERR_DEVICENOTREG;
    kind = kPad;
  }
  PlatInputDevice* d = new PlatInputDevice;
  d->guid = guid;
  d->kind = kind;
  {
    std::lock_guard<std::mutex> l(S().mu);
    S().devices.push_back(d);
    S().live++;
  }
  *out = d;
  return PLAT_DI_OK;
}

// ---- devices --------------------------------------------------------------------------

int32_t PlatDeviceSetDataFormat(PlatInputDevice* d, int format) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("SetDataFormat", 0, d->guid, uint32_t(format))) return r;
  if (d->acquired) return PLAT_DIERR_ACQUIRED;
  // The format must match the device's kind, so a keyboard given the joystick format is refused.
  if (KindOfFormat(format) != uint32_t(d->kind)) return PLAT_DIERR_INVALIDPARAM;
  d->format = format;
  return PLAT_DI_OK;
}

int32_t PlatDeviceSetCooperativeLevel(PlatInputDevice* d, PlatWnd window, uint32_t flags) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("SetCooperativeLevel", 0, d->guid, flags)) return r;
  if (d->acquired) return PLAT_DIERR_ACQUIRED;
  // flags must hold exactly one of exclusive and non-exclusive, and exactly one of foreground and
  // background.
  const uint32_t share = flags & (PLAT_DISCL_EXCLUSIVE | PLAT_DISCL_NONEXCLUSIVE);
  const uint32_t when = flags & (PLAT_DISCL_FOREGROUND | PLAT_DISCL_BACKGROUND);
  if (share == 0 || share == (PLAT_DISCL_EXCLUSIVE | PLAT_DISCL_NONEXCLUSIVE)) return PLAT_DIERR_INVALIDPARAM;
  if (when == 0 || when == (PLAT_DISCL_FOREGROUND | PLAT_DISCL_BACKGROUND)) return PLAT_DIERR_INVALIDPARAM;
  d->cooperation = flags;
  d->window = window;
  return PLAT_DI_OK;
}

int32_t PlatDeviceSetProperty(PlatInputDevice* d, int property, uint32_t how, uint32_t object,
                              int32_t value, int32_t value2) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("SetProperty", 0, d->guid, uint32_t(property), object)) return r;
  if (d->acquired) return PLAT_DIERR_ACQUIRED;
  switch (property) {
    case PLAT_DIPROP_BUFFERSIZE:
      // The buffer size applies only to the whole device, with object 0, and is only stored.
      if (how != PLAT_DIPH_DEVICE || object != 0 || value < 0) return PLAT_DIERR_INVALIDPARAM;
      d->bufferSize = uint32_t(value);
      return PLAT_DI_OK;
    case PLAT_DIPROP_RANGE:
    case PLAT_DIPROP_DEADZONE: {
      // Range and dead zone apply only to pads in the joystick format, with an axis named by its
      // byte offset.
      if (d->kind != kPad || d->format != PLAT_DIFMT_JOYSTICK) return PLAT_DIERR_UNSUPPORTED;
      const int axis = how == PLAT_DIPH_BYOFFSET ? AxisIndex(object) : -1;
      if (axis < 0) return PLAT_DIERR_INVALIDPARAM;
      Axis& a = d->axes[axis];
      if (property == PLAT_DIPROP_RANGE) {
        // min must be strictly below max, so a range of 5 to 5 is refused.
        if (value >= value2) return PLAT_DIERR_INVALIDPARAM;
        a.min = value;
        a.max = value2;
      } else {
        if (value < 0 || value > 10000) return PLAT_DIERR_INVALIDPARAM;
        a.deadZone = value;
      }
      return PLAT_DI_OK;
    }
    default: return PLAT_DIERR_UNSUPPORTED;
  }
}

int32_t PlatDeviceSetEventNotification(PlatInputDevice* d, PlatEvent* event) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("SetEventNotification", 0, d->guid)) return r;
  // The event is set under the lock because Notify reads it under the same lock. A null event
  // stops the signalling.
  std::lock_guard<std::mutex> l(S().mu);
  if (d->acquired) return PLAT_DIERR_ACQUIRED;
  d->event = event;
  return d->kind == kPad ? PLAT_DI_POLLEDDEVICE : PLAT_DI_OK;
}

int32_t PlatDeviceGetDeviceInfo(PlatInputDevice* d, PlatDeviceInstance* info) {
  if (!d || !info) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("GetDeviceInfo", 0, d->guid)) return r;
  std::memset(info, 0, sizeof *info);
  if (d->kind != kPad) {
    info->guidInstance = d->guid;
    const char* name = d->kind == kMouse ? "Mouse" : "Keyboard";
    std::strcpy(info->instanceName, name);
    std::strcpy(info->productName, name);
    return PLAT_DI_OK;
  }
  PlatPadInfo pad;
  // A pad that has gone answers INPUTLOST, and info is left zeroed.
  if (!FindPad(d->guid, &pad)) return PLAT_DIERR_INPUTLOST;
  FillInstance(pad, info);
  return PLAT_DI_OK;
}

int32_t PlatDeviceCreateEffect(PlatInputDevice* d, uint32_t effectGuid, const PlatEffectParams* params,
                               PlatInputEffect** out) {
  if (!d || !params || !out) return PLAT_DIERR_INVALIDPARAM;
  *out = nullptr;
  if (int32_t r = Hooked("CreateEffect", 0, d->guid, effectGuid)) return r;
  // Only constant force and sine are accepted, and only on a pad that is attached now and has
  // motors. The new effect is not running.
  if (effectGuid != PLAT_DIGUID_CONSTANTFORCE && effectGuid != PLAT_DIGUID_SINE) return PLAT_DIERR_INVALIDPARAM;
  PlatPadInfo pad;
  if (d->kind != kPad || !FindPad(d->guid, &pad) || !pad.rumble) return PLAT_DIERR_UNSUPPORTED;
  PlatInputEffect* e = new PlatInputEffect;
  e->device = d;
  e->kind = effectGuid;
  e->params = *params;
  e->params.envelope = nullptr;  // the caller's record need not outlive the call
  {
    std::lock_guard<std::mutex> l(S().mu);
    d->effects.push_back(e);
    S().live++;
  }
  *out = e;
  return PLAT_DI_OK;
}

int32_t PlatDeviceAcquire(PlatInputDevice* d) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Acquire", 0, d->guid)) return r;
  // An unset format refuses acquisition. A pad must still be attached.
  if (!d->format) return PLAT_DIERR_INVALIDPARAM;
  if (d->kind == kPad) {
    PlatPadInfo pad;
    if (!FindPad(d->guid, &pad)) return PLAT_DIERR_INPUTLOST;
  }
  std::lock_guard<std::mutex> l(S().mu);
  // lost is cleared even when the device is already acquired, which then answers NOEFFECT.
  d->lost = false;
  if (d->acquired) return PLAT_DI_NOEFFECT;
  d->acquired = true;
  return PLAT_DI_OK;
}

int32_t PlatDeviceUnacquire(PlatInputDevice* d) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Unacquire", 0, d->guid)) return r;
  bool stopMotors;
  {
    std::lock_guard<std::mutex> l(S().mu);
    if (!d->acquired) return PLAT_DI_NOEFFECT;
    d->acquired = false;
    // Effects stop with the acquisition.
    stopMotors = false;
    for (PlatInputEffect* e : d->effects) {
      stopMotors |= e->running;
      e->running = false;
    }
  }
  // Run after the lock is released, because UpdateMotors takes the same std::mutex, which is not
  // recursive.
  if (stopMotors) UpdateMotors(d);
  return PLAT_DI_OK;
}

int32_t PlatDevicePoll(PlatInputDevice* d) {
  if (!d) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Poll", 0, d->guid)) return r;
  if (!d->acquired) return PLAT_DIERR_NOTACQUIRED;
  // Only pads have anything to poll; the back end's update covers all pads at once.
  if (d->kind != kPad) return PLAT_DI_NOEFFECT;
  Backend()->update();
  return PLAT_DI_OK;
}

int32_t PlatDeviceGetDeviceState(PlatInputDevice* d, uint32_t size, void* data) {
  if (!d || !data) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("GetDeviceState", 0, d->guid)) return r;
  if (!d->acquired) return PLAT_DIERR_NOTACQUIRED;
  if (d->lost) return PLAT_DIERR_INPUTLOST;
  const PlatInputBackend* b = Backend();
  switch (d->kind) {
    case kKeyboard: {
      // size must equal the state's exact size for each kind.
      if (size != 256) return PLAT_DIERR_INVALIDPARAM;
      b->keyboard(static_cast<uint8_t*>(data));
      return PLAT_DI_OK;
    }
    case kMouse: {
      if (size != sizeof(PlatMouseState2)) return PLAT_DIERR_INVALIDPARAM;
      uint32_t buttons = 0;
      int32_t x = 0, y = 0, wheel = 0;
      b->mouse(&buttons, &x, &y, &wheel);
      PlatMouseState2 m{};
      // Reports motion since this device's previous read; the first read reports none. For
      // example, x 100 then 130 reads 30. Bits 0 to 7 of the buttons become 0x80 bytes.
      if (d->mouseSeen) {
        m.x = x - d->mouseX;
        m.y = y - d->mouseY;
        m.z = wheel - d->wheel;
      }
      d->mouseSeen = true;
      d->mouseX = x;
      d->mouseY = y;
      d->wheel = wheel;
      for (int i = 0; i < 8; i++) m.buttons[i] = (buttons >> i) & 1 ? 0x80 : 0;
      std::memcpy(data, &m, sizeof m);
      return PLAT_DI_OK;
    }
    case kPad: {
      if (size != sizeof(PlatJoyState)) return PLAT_DIERR_INVALIDPARAM;
      PlatPadRaw raw{};
      // A pad that has gone leaves the device lost and unacquired, so later reads answer
      // NOTACQUIRED until Acquire finds the pad again.
      if (!b->readPad(d->guid, &raw)) {
        std::lock_guard<std::mutex> l(S().mu);
        d->lost = true;
        d->acquired = false;
        return PLAT_DIERR_INPUTLOST;
      }
      PlatJoyState s{};
      // The raw axes are listed in this same order.
      int32_t* axes[kAxes] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0], &s.slider[1]};
      for (int i = 0; i < kAxes; i++) *axes[i] = ScaleAxis(raw.axes[i], d->axes[i]);
      for (int i = 0; i < 4; i++) s.pov[i] = Pov(raw.hats[i]);
      for (int i = 0; i < 32; i++) s.buttons[i] = raw.buttons[i] ? 0x80 : 0;
      std::memcpy(data, &s, sizeof s);
      return PLAT_DI_OK;
    }
  }
  // Reached only if kind holds a value outside the enum.
  return PLAT_DIERR_GENERIC;
}

void PlatDeviceRelease(PlatInputDevice* d) {
  if (!d) return;
  bool stopMotors = false;
  {
    std::lock_guard<std::mutex> l(S().mu);
    auto& list = S().devices;
    // Once removed from the list, the device is no longer signalled. Its effects are left without
    // a device; they stay counted until each is released.
    list.erase(std::remove(list.begin(), list.end(), d), list.end());
    for (PlatInputEffect* e : d->effects) {
      stopMotors |= e->running;
      e->running = false;
      e->device = nullptr;
    }
  }
  // The motors are stopped if an effect was running or the last speeds sent were not zero. This
  // runs after the lock is released.
  if (stopMotors || d->low || d->high) Backend()->rumble(d->guid, 0, 0);
  delete d;
  CountLive(-1);
}

// ---- effects --------------------------------------------------------------------------

int32_t PlatEffectStart(PlatInputEffect* e, uint32_t, uint32_t) {
  // The start flags are ignored. Starting an effect that is already running only recomputes the
  // motor speeds.
  if (!e) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Start", 0, e->device ? e->device->guid : 0, e->kind)) return r;
  if (!e->device) return PLAT_DIERR_INPUTLOST;
  if (!e->device->acquired) return PLAT_DIERR_NOTACQUIRED;
  {
    std::lock_guard<std::mutex> l(S().mu);
    e->running = true;
  }
  UpdateMotors(e->device);
  return PLAT_DI_OK;
}

int32_t PlatEffectStop(PlatInputEffect* e) {
  // Unlike Start, Stop works without acquisition.
  if (!e) return PLAT_DIERR_INVALIDPARAM;
  if (int32_t r = Hooked("Stop", 0, e->device ? e->device->guid : 0, e->kind)) return r;
  if (!e->device) return PLAT_DIERR_INPUTLOST;
  {
    std::lock_guard<std::mutex> l(S().mu);
    e->running = false;
  }
  UpdateMotors(e->device);
  return PLAT_DI_OK;
}

void PlatEffectRelease(PlatInputEffect* e) {
  if (!e) return;
  // The device and the running flag are read before the effect is deleted. The motors are
  // recomputed after the deletion, so this effect no longer counts.
  PlatInputDevice* d = e->device;
  const bool wasRunning = e->running;
  {
    std::lock_guard<std::mutex> l(S().mu);
    if (d) d->effects.erase(std::remove(d->effects.begin(), d->effects.end(), e), d->effects.end());
  }
  delete e;
  if (d && wasRunning) UpdateMotors(d);
  CountLive(-1);
}

// ---- plain joystick functions ---------------------------------------------------------

uint32_t PlatJoyGetDevCaps(uint32_t id, PlatJoyCaps* caps) {
  // id is a position in the back end's list. The caps report at most 6 axes and 32 buttons, with X
  // and Y running 0 to 65535.
  if (!caps) return PLAT_JOYERR_PARMS;
  Backend();
  if (int32_t r = Hooked("JoyGetDevCaps", 0, id)) return uint32_t(r);
  PlatPadInfo pad;
  if (!PadAt(id, &pad)) return PLAT_JOYERR_UNPLUGGED;
  std::memset(caps, 0, sizeof *caps);
  std::string name = PlatUtf8ToSjis(pad.name.c_str());
  std::strncpy(caps->name, name.c_str(), sizeof caps->name - 1);
  caps->xMax = caps->yMax = 65535;
  caps->numButtons = uint32_t(std::min(pad.buttons, 32));
  caps->numAxes = uint32_t(std::min(pad.axes, 6));
  return PLAT_JOYERR_NOERROR;
}

uint32_t PlatJoyGetPosEx(uint32_t id, PlatJoyInfoEx* info) {
  // The caller's size field must match, and is checked before the back end starts.
  if (!info || info->size != sizeof(PlatJoyInfoEx)) return PLAT_JOYERR_PARMS;
  const PlatInputBackend* b = Backend();
  if (int32_t r = Hooked("JoyGetPosEx", 0, id)) return uint32_t(r);
  PlatPadInfo pad;
  PlatPadRaw raw{};
  if (!PadAt(id, &pad)) return PLAT_JOYERR_UNPLUGGED;
  b->update();
  if (!b->readPad(pad.instance, &raw)) return PLAT_JOYERR_UNPLUGGED;
  // Shifts the raw values up by 32768, with no range or dead zone applied: -32768 gives 0, 0 gives
  // 32768, 32767 gives 65535.
  auto pos = [&](int axis) { return uint32_t(int32_t(raw.axes[axis]) + 32768); };
  info->xpos = pos(0);
  info->ypos = pos(1);
  info->zpos = pos(2);
  info->rpos = pos(3);
  info->upos = pos(4);
  info->vpos = pos(5);
  info->buttons = 0;
  info->buttonNumber = 0;
  for (int i = 0; i < 32; i++) {
    if (raw.buttons[i]) {
      info->buttons |= 1u << i;
      info->buttonNumber++;
    }
  }
  // Only the first hat is reported; its centred value is replaced with the plain joystick
  // constant.
  const uint32_t pov = Pov(raw.hats[0]);
  info->pov = pov == 0xFFFFFFFFu ? PLAT_JOY_POVCENTERED : pov;
  return PLAT_JOYERR_NOERROR;
}

// ---- for tests ------------------------------------------------------------------------

void PlatInputSetCallHook(PlatInputCallHook hook, void* context) {
  // A null hook stops the hook from seeing calls.
  std::lock_guard<std::mutex> l(S().mu);
  S().hook = hook;
  S().hookContext = context;
}

int PlatInputLiveObjects() {
  // Interfaces, devices and effects not yet released.
  std::lock_guard<std::mutex> l(S().mu);
  return S().live;
}
