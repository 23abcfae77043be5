// The input device layer on the headless back end: the interface and its devices, the
// rules of acquisition, axis ranges and dead zones, hats, notification, effects turned
// into motor speeds, and the plain joystick functions.
#include "platform/input/headless/headlessinput.h"
#include "platform/input/headless/headlesskeys.h"
#include "platform/input/input.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh headless back end and an initialized version 8 interface. Devices and
// effects made through the helpers are recorded here and released in TearDown, so a test may leave
// them alive.
class InputDevices : public ::testing::Test {
 protected:
  PlatInput* input = nullptr;

  void SetUp() override {
    ASSERT_EQ(PlatInputSelectBackend("headless"), 0);
    // The headless state is reset before the interface exists, so this test starts from the reset
    // state and not from what an earlier test left.
    PlatHeadlessInputReset();
    ASSERT_EQ(PlatInputCreate(PLAT_DINPUT8, &input), PLAT_DI_OK);
    ASSERT_EQ(PlatInputInitialize(input, PLAT_DINPUT8), PLAT_DI_OK);
  }
  void TearDown() override {
    // Effects are released before devices, and devices before the interface. Clearing the hook
    // keeps one test's hook from failing calls in the next. A live object count of 0 shows nothing
    // the test made was leaked.
    for (PlatInputEffect* e : effects_) PlatEffectRelease(e);
    for (PlatInputDevice* d : devices_) PlatDeviceRelease(d);
    PlatInputRelease(input);
    PlatInputSetCallHook(nullptr, nullptr);
    EXPECT_EQ(PlatInputLiveObjects(), 0);
  }

  PlatInputDevice* Make(uint32_t guid, int format) {
    PlatInputDevice* d = nullptr;
    EXPECT_EQ(PlatInputCreateDevice(input, guid, &d), PLAT_DI_OK);
    // Only a device that was actually created is recorded, so TearDown never releases null. The
    // device is left unacquired, since its settings can change only while it is unacquired.
    if (d) {
      devices_.push_back(d);
      EXPECT_EQ(PlatDeviceSetDataFormat(d, format), PLAT_DI_OK);
    }
    return d;
  }
  // A pad set up the engine's way: -1000 to 1000 with a quarter of the travel dead.
  PlatInputDevice* MakePad(uint32_t guid = PLAT_DIGUID_PAD_BASE) {
    PlatInputDevice* d = Make(guid, PLAT_DIFMT_JOYSTICK);
    for (uint32_t offset : {PLAT_DIJOFS_X, PLAT_DIJOFS_Y}) {
      // Only X and Y get the range and dead zone. Other axes keep the defaults, which is why Z
      // reads 0 to 65535 with no dead zone.
      EXPECT_EQ(PlatDeviceSetProperty(d, PLAT_DIPROP_RANGE, PLAT_DIPH_BYOFFSET, offset, -1000, 1000), PLAT_DI_OK);
      EXPECT_EQ(PlatDeviceSetProperty(d, PLAT_DIPROP_DEADZONE, PLAT_DIPH_BYOFFSET, offset, 2500, 0), PLAT_DI_OK);
    }
    return d;
  }
  PlatInputEffect* Effect(PlatInputDevice* d, uint32_t kind, int32_t magnitude = 10000, uint32_t gain = 10000) {
    PlatEffectParams p{};
    // An infinite duration keeps the effect running until it is stopped, released or its device
    // unacquired. 10000 is full gain, so a gain of 5000 halves the motor speed.
    p.duration = PLAT_INFINITE;
    p.gain = gain;
    p.magnitude = magnitude;
    PlatInputEffect* e = nullptr;
    EXPECT_EQ(PlatDeviceCreateEffect(d, kind, &p, &e), PLAT_DI_OK);
    if (e) effects_.push_back(e);
    return e;
  }
  void ReleaseEffect(PlatInputEffect* e) {
    // Removing the effect from the list first keeps TearDown from releasing it a second time.
    std::erase(effects_, e);
    PlatEffectRelease(e);
  }
  static PlatJoyState Read(PlatInputDevice* d) {
    PlatJoyState s{};
    EXPECT_EQ(PlatDeviceGetDeviceState(d, sizeof s, &s), PLAT_DI_OK);
    return s;
  }
  static int Motors(int pad) {
    uint16_t low = 0, high = 0;
    PlatHeadlessInputPadMotors(pad, &low, &high);
    // Reports only which motors turn, not their speeds: low 65535 and high 0 give 1.
    return (low ? 1 : 0) | (high ? 2 : 0);
  }

 private:
  std::vector<PlatInputDevice*> devices_;
  std::vector<PlatInputEffect*> effects_;
};

// Runs without the fixture, so it selects the back end itself and checks for leaks at its end.
TEST(InputInterface, OnlyVersions7And8Exist) {
  ASSERT_EQ(PlatInputSelectBackend("headless"), 0);
  EXPECT_EQ(PlatInputSelectBackend("other"), -1);
  PlatInput* input = nullptr;
  // An unknown version is refused and the output pointer stays null.
  EXPECT_EQ(PlatInputCreate(0x0500, &input), PLAT_DIERR_CLASSNOTREG);
  EXPECT_EQ(input, nullptr);
  ASSERT_EQ(PlatInputCreate(PLAT_DINPUT7, &input), PLAT_DI_OK);
  EXPECT_EQ(PlatInputSelectBackend("sdl"), -1);  // not while an interface of another lives
  // Selecting the back end already in use still succeeds while the interface lives.
  EXPECT_EQ(PlatInputSelectBackend("headless"), 0);
  PlatInputDevice* d = nullptr;
  // Devices cannot be made before Initialize.
  EXPECT_EQ(PlatInputCreateDevice(input, PLAT_DIGUID_SYSKEYBOARD, &d), PLAT_DIERR_NOTINITIALIZED);
  EXPECT_LT(PlatInputInitialize(input, PLAT_DINPUT8), 0);  // newer than the interface
  EXPECT_EQ(PlatInputInitialize(input, PLAT_DINPUT7), PLAT_DI_OK);
  // A pad number past those attached is refused.
  EXPECT_EQ(PlatInputCreateDevice(input, PLAT_DIGUID_PAD_BASE + 5, &d), PLAT_DIERR_DEVICENOTREG);
  PlatInputRelease(input);
  EXPECT_EQ(PlatInputLiveObjects(), 0);
}

TEST_F(InputDevices, ADeviceReadsOnlyOnceAcquiredInItsOwnFormat) {
  PlatInputDevice* keyboard = nullptr;
  // The keyboard is made by hand rather than through Make, so Acquire can be tried before any
  // format is set. It is therefore released at the end of the test, not in TearDown.
  ASSERT_EQ(PlatInputCreateDevice(input, PLAT_DIGUID_SYSKEYBOARD, &keyboard), PLAT_DI_OK);
  EXPECT_EQ(PlatDeviceAcquire(keyboard), PLAT_DIERR_INVALIDPARAM);  // no format yet
  // A device takes only its own format, so the joystick format is refused on the keyboard.
  EXPECT_EQ(PlatDeviceSetDataFormat(keyboard, PLAT_DIFMT_JOYSTICK), PLAT_DIERR_INVALIDPARAM);
  EXPECT_EQ(PlatDeviceSetDataFormat(keyboard, PLAT_DIFMT_KEYBOARD), PLAT_DI_OK);
  // Exclusive and nonexclusive together contradict each other and are refused.
  EXPECT_EQ(PlatDeviceSetCooperativeLevel(keyboard, 0, PLAT_DISCL_EXCLUSIVE | PLAT_DISCL_NONEXCLUSIVE |
                                                           PLAT_DISCL_BACKGROUND),
            PLAT_DIERR_INVALIDPARAM);
  EXPECT_EQ(PlatDeviceSetCooperativeLevel(keyboard, 0, PLAT_DISCL_NONEXCLUSIVE | PLAT_DISCL_BACKGROUND), PLAT_DI_OK);
  uint8_t keys[256];
  EXPECT_EQ(PlatDeviceGetDeviceState(keyboard, 256, keys), PLAT_DIERR_NOTACQUIRED);
  EXPECT_EQ(PlatDeviceAcquire(keyboard), PLAT_DI_OK);
  // A second Acquire reports NOEFFECT rather than an error.
  EXPECT_EQ(PlatDeviceAcquire(keyboard), PLAT_DI_NOEFFECT);
  // Settings cannot change under an acquired device.
  EXPECT_EQ(PlatDeviceSetCooperativeLevel(keyboard, 0, PLAT_DISCL_NONEXCLUSIVE | PLAT_DISCL_FOREGROUND),
            PLAT_DIERR_ACQUIRED);
  EXPECT_EQ(PlatDeviceSetEventNotification(keyboard, nullptr), PLAT_DIERR_ACQUIRED);
  // The keyboard state must be read into exactly 256 bytes; 255 is refused.
  EXPECT_EQ(PlatDeviceGetDeviceState(keyboard, 255, keys), PLAT_DIERR_INVALIDPARAM);
  // Window 0 means no window has the focus, yet the device still hears the key.
  PlatHeadlessKey(0, PLAT_VK_LEFT, 1);
  ASSERT_EQ(PlatDeviceGetDeviceState(keyboard, 256, keys), PLAT_DI_OK);
  EXPECT_EQ(keys[0xCB], 0x80);
  EXPECT_EQ(keys[0xCD], 0);
  // Once unacquired, the device refuses reads again.
  EXPECT_EQ(PlatDeviceUnacquire(keyboard), PLAT_DI_OK);
  EXPECT_EQ(PlatDeviceGetDeviceState(keyboard, 256, keys), PLAT_DIERR_NOTACQUIRED);
  PlatDeviceRelease(keyboard);
}

// A key pressed and let go between two reads shows held through the millisecond of the
// first read that shows it and in the first read of a later one (a game whose reads of a
// frame are spread over milliseconds would otherwise lose a press shorter than its
// frame); a key held across reads of one millisecond only and let go reads released in
// that millisecond and held once more in the first read of a later one; a key held across
// reads of two milliseconds and let go reads released at once.
TEST_F(InputDevices, TheKeyboardKeepsAPressThatEndedBetweenTwoReads) {
  // The clock is manual at 1000 ms so the test decides when a millisecond passes. It is put back
  // at the end of the test.
  PlatClockSetManual(1, 1000);
  PlatInputDevice* keyboard = Make(PLAT_DIGUID_SYSKEYBOARD, PLAT_DIFMT_KEYBOARD);
  ASSERT_EQ(PlatDeviceAcquire(keyboard), PLAT_DI_OK);
  uint8_t keys[256];
  auto read = [&](int code) {
    EXPECT_EQ(PlatDeviceGetDeviceState(keyboard, 256, keys), PLAT_DI_OK);
    return keys[code];
  };
  // The tap ends before any read, so the reads at 1000 show it held and the first read at 1005
  // shows it once more.
  PlatHeadlessKey(0, PLAT_VK_LEFT, 1);
  PlatHeadlessKey(0, PLAT_VK_LEFT, 0);
  EXPECT_EQ(read(0xCB), 0x80);
  EXPECT_EQ(read(0xCB), 0x80);  // the same millisecond
  PlatClockAdvance(5);
  EXPECT_EQ(read(0xCB), 0x80);  // the first read of a later one
  EXPECT_EQ(read(0xCB), 0);
  // Held and released within 1005: the read after the release shows 0. After the advance to 1006,
  // the first read shows 0x80 once more, then 0.
  PlatHeadlessKey(0, PLAT_VK_LEFT, 1);
  EXPECT_EQ(read(0xCB), 0x80);
  PlatHeadlessKey(0, PLAT_VK_LEFT, 0);
  EXPECT_EQ(read(0xCB), 0);
  PlatClockAdvance(1);
  EXPECT_EQ(read(0xCB), 0x80);
  EXPECT_EQ(read(0xCB), 0);
  // Held through reads at 1006 and 1007, two different milliseconds, so the release shows 0 at
  // once.
  PlatHeadlessKey(0, PLAT_VK_LEFT, 1);
  EXPECT_EQ(read(0xCB), 0x80);
  PlatClockAdvance(1);
  EXPECT_EQ(read(0xCB), 0x80);
  PlatHeadlessKey(0, PLAT_VK_LEFT, 0);
  EXPECT_EQ(read(0xCB), 0);
  // A reset lets go of a tapped key too.
  PlatHeadlessKey(0, PLAT_VK_RIGHT, 1);
  PlatHeadlessKey(0, PLAT_VK_RIGHT, 0);
  // A reset between the tap and any read drops the tap.
  PlatHeadlessKeyboardReset();
  EXPECT_EQ(read(0xCD), 0);
  PlatClockSetManual(0);
}

// Input ends with its last object: a tap no read took is forgotten by the time it starts
// again, a key still held stays held.
TEST_F(InputDevices, InputStartedAgainForgetsTapsButNotHeldKeys) {
  // Left is tapped and Right is left held while no device exists.
  PlatHeadlessKey(0, PLAT_VK_LEFT, 1);
  PlatHeadlessKey(0, PLAT_VK_LEFT, 0);
  PlatHeadlessKey(0, PLAT_VK_RIGHT, 1);
  // Releasing the fixture's interface leaves no live objects, which ends input. The new interface
  // goes back into input so TearDown releases it.
  PlatInputRelease(input);
  ASSERT_EQ(PlatInputLiveObjects(), 0);
  ASSERT_EQ(PlatInputCreate(PLAT_DINPUT8, &input), PLAT_DI_OK);
  ASSERT_EQ(PlatInputInitialize(input, PLAT_DINPUT8), PLAT_DI_OK);
  PlatInputDevice* keyboard = Make(PLAT_DIGUID_SYSKEYBOARD, PLAT_DIFMT_KEYBOARD);
  ASSERT_EQ(PlatDeviceAcquire(keyboard), PLAT_DI_OK);
  uint8_t keys[256];
  ASSERT_EQ(PlatDeviceGetDeviceState(keyboard, 256, keys), PLAT_DI_OK);
  EXPECT_EQ(keys[0xCB], 0);
  EXPECT_EQ(keys[0xCD], 0x80);
  // Right is let go so no key stays held past this test, since held keys outlive a restart.
  PlatHeadlessKey(0, PLAT_VK_RIGHT, 0);
}

TEST_F(InputDevices, TheMouseReportsButtonsAndMotionSinceTheLastRead) {
  PlatInputDevice* mouse = Make(PLAT_DIGUID_SYSMOUSE, PLAT_DIFMT_MOUSE2);
  ASSERT_EQ(PlatDeviceAcquire(mouse), PLAT_DI_OK);
  PlatMouseState2 m;
  // This movement comes before the first read, which reports 0.
  PlatHeadlessInputMouseMove(5, 5, 0);
  ASSERT_EQ(PlatDeviceGetDeviceState(mouse, sizeof m, &m), PLAT_DI_OK);
  EXPECT_EQ(m.x, 0);  // the first read has nothing to compare with
  // Mask 0x5 sets bits 0 and 2, so buttons 0 and 2 read 0x80.
  PlatHeadlessInputMouseButtons(0x5);
  // The third argument reaches the wheel, read as z.
  PlatHeadlessInputMouseMove(3, -2, 120);
  ASSERT_EQ(PlatDeviceGetDeviceState(mouse, sizeof m, &m), PLAT_DI_OK);
  EXPECT_EQ(m.x, 3);
  EXPECT_EQ(m.y, -2);
  EXPECT_EQ(m.z, 120);
  EXPECT_EQ(std::vector<int>(m.buttons, m.buttons + 4), (std::vector<int>{0x80, 0, 0x80, 0}));
}

TEST_F(InputDevices, AxesSpreadBeyondTheDeadZoneOverTheirRange) {
  // The pad is attached before MakePad, since a pad number with no attached pad is refused.
  PlatHeadlessInputAttachPad({"Pad", "Pad", 8, 32, 4, 0});
  PlatInputDevice* pad = MakePad();
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  struct Case {
    int raw;
    int32_t scaled;      // -1000 to 1000, dead zone 2500
    int32_t unscaled;    // the default 0 to 65535, no dead zone
  };
  // The dead zone covers up to a quarter of 32767, about 8191, so 8191 and 8200 read 0. 20479 is
  // 12288 of the 24576 live steps past 8191, half the travel, so it reads 500. The Z values fit
  // raw plus 32767 scaled by 65535/65534 and truncated: 8191 gives 40958, 0 gives 32767, and
  // -32768 reads like -32767.
  for (const Case& c : {Case{0, 0, 32767}, Case{32767, 1000, 65535}, Case{-32768, -1000, 0},
                        Case{-32767, -1000, 0}, Case{8191, 0, 40958}, Case{-8191, 0, 24576},
                        Case{8200, 0, 40967}, Case{20479, 500, 53246}, Case{-20479, -500, 12288}}) {
    // Axis 0 feeds X, and axis 2 feeds Z, which keeps the default range.
    PlatHeadlessInputPadAxis(0, 0, c.raw);
    PlatHeadlessInputPadAxis(0, 2, c.raw);
    const PlatJoyState s = Read(pad);
    EXPECT_EQ(s.x, c.scaled) << c.raw;
    EXPECT_EQ(s.z, c.unscaled) << c.raw;
  }
  // A dead zone over the whole travel reads the centre, whatever the position.
  ASSERT_EQ(PlatDeviceUnacquire(pad), PLAT_DI_OK);
  // A dead zone of 10000 is the whole travel and is accepted; 10001 is refused.
  EXPECT_EQ(PlatDeviceSetProperty(pad, PLAT_DIPROP_DEADZONE, PLAT_DIPH_BYOFFSET, PLAT_DIJOFS_X, 10000, 0), PLAT_DI_OK);
  EXPECT_EQ(PlatDeviceSetProperty(pad, PLAT_DIPROP_DEADZONE, PLAT_DIPH_BYOFFSET, PLAT_DIJOFS_X, 10001, 0),
            PLAT_DIERR_INVALIDPARAM);
  // Offset 2 is refused, and so is a range whose two bounds are equal.
  EXPECT_EQ(PlatDeviceSetProperty(pad, PLAT_DIPROP_RANGE, PLAT_DIPH_BYOFFSET, 2, 0, 10), PLAT_DIERR_INVALIDPARAM);
  EXPECT_EQ(PlatDeviceSetProperty(pad, PLAT_DIPROP_RANGE, PLAT_DIPH_BYOFFSET, PLAT_DIJOFS_Y, 10, 10),
            PLAT_DIERR_INVALIDPARAM);
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  // Even at full deflection, the whole-travel dead zone holds X at 0.
  PlatHeadlessInputPadAxis(0, 0, 32767);
  EXPECT_EQ(Read(pad).x, 0);
}

TEST_F(InputDevices, HatsAndButtons) {
  PlatHeadlessInputAttachPad({"Pad", "Pad", 2, 32, 4, 0});
  PlatInputDevice* pad = MakePad();
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  const uint8_t up = 1, right = 2, down = 4, left = 8;
  struct Case {
    uint8_t directions;
    uint32_t pov;
  };
  // Direction bits combine. The reading is in hundredths of a degree clockwise from up, each of
  // the eight steps 4500 apart. No direction reads 0xFFFFFFFF, the centre.
  for (const Case& c : {Case{0, 0xFFFFFFFFu}, Case{up, 0}, Case{uint8_t(up | right), 4500}, Case{right, 9000},
                        Case{uint8_t(down | right), 13500}, Case{down, 18000}, Case{uint8_t(down | left), 22500},
                        Case{left, 27000}, Case{uint8_t(up | left), 31500}}) {
    PlatHeadlessInputPadHat(0, 3, c.directions);
    EXPECT_EQ(Read(pad).pov[3], c.pov) << int(c.directions);
  }
  PlatHeadlessInputPadButton(0, 0, 1);
  // Button 31 is the last of the 32 read.
  PlatHeadlessInputPadButton(0, 31, 1);
  const PlatJoyState s = Read(pad);
  EXPECT_EQ(s.buttons[0], 0x80);
  EXPECT_EQ(s.buttons[1], 0);
  EXPECT_EQ(s.buttons[31], 0x80);
  // Hat 0 was never moved, so it stays centred.
  EXPECT_EQ(s.pov[0], 0xFFFFFFFFu);
}

TEST_F(InputDevices, AnAcquiredDeviceSignalsItsChanges) {
  PlatHeadlessInputAttachPad({"Pad", "Pad", 2, 4, 0, 0});
  PlatInputDevice* keyboard = Make(PLAT_DIGUID_SYSKEYBOARD, PLAT_DIFMT_KEYBOARD);
  PlatInputDevice* pad = MakePad();
  // First argument 1 makes these manual-reset events that start unsignalled, so each stays set
  // once signalled.
  PlatEvent* keys = PlatEventCreate(1, 0);
  PlatEvent* moves = PlatEventCreate(1, 0);
  EXPECT_EQ(PlatDeviceSetEventNotification(keyboard, keys), PLAT_DI_OK);
  // The pad answers POLLEDDEVICE, yet it keeps the event, as the signal from its button shows.
  EXPECT_EQ(PlatDeviceSetEventNotification(pad, moves), PLAT_DI_POLLEDDEVICE);
  PlatHeadlessKey(0, 'A', 1);
  EXPECT_EQ(PlatEventWait(keys, 0), PLAT_WAIT_TIMEOUT);  // not acquired yet
  ASSERT_EQ(PlatDeviceAcquire(keyboard), PLAT_DI_OK);
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  PlatHeadlessKey(0, 'A', 0);
  EXPECT_EQ(PlatEventWait(keys, 0), PLAT_WAIT_SIGNALED);
  // Keyboard changes do not signal the pad's event.
  EXPECT_EQ(PlatEventWait(moves, 0), PLAT_WAIT_TIMEOUT);
  PlatHeadlessInputPadButton(0, 1, 1);
  EXPECT_EQ(PlatEventWait(moves, 0), PLAT_WAIT_SIGNALED);
  // Unacquiring comes first because notification cannot change on an acquired device. The events
  // are destroyed only after being detached.
  PlatDeviceUnacquire(keyboard);
  PlatDeviceUnacquire(pad);
  PlatDeviceSetEventNotification(keyboard, nullptr);
  PlatDeviceSetEventNotification(pad, nullptr);
  PlatEventDestroy(keys);
  PlatEventDestroy(moves);
}

TEST_F(InputDevices, EffectsDriveTheMotorsWhileTheyRun) {
  // Shaker is pad 0 and Still is pad 1. Only Shaker, whose last field is 1, accepts effects.
  PlatHeadlessInputAttachPad({"Shaker", "Shaker", 2, 4, 0, 1});
  PlatHeadlessInputAttachPad({"Still", "Still", 2, 4, 0, 0});
  PlatInputDevice* pad = MakePad();
  PlatInputDevice* still = MakePad(PLAT_DIGUID_PAD_BASE + 1);
  PlatInputDevice* keyboard = Make(PLAT_DIGUID_SYSKEYBOARD, PLAT_DIFMT_KEYBOARD);
  PlatEffectParams p{};
  PlatInputEffect* none = nullptr;
  EXPECT_EQ(PlatDeviceCreateEffect(still, PLAT_DIGUID_CONSTANTFORCE, &p, &none), PLAT_DIERR_UNSUPPORTED);
  EXPECT_EQ(PlatDeviceCreateEffect(keyboard, PLAT_DIGUID_SINE, &p, &none), PLAT_DIERR_UNSUPPORTED);
  EXPECT_EQ(none, nullptr);

  PlatInputEffect* constant = Effect(pad, PLAT_DIGUID_CONSTANTFORCE);
  PlatInputEffect* sine = Effect(pad, PLAT_DIGUID_SINE, 10000, 5000);
  // Effects cannot start until the device is acquired.
  EXPECT_EQ(PlatEffectStart(constant, 1, 0), PLAT_DIERR_NOTACQUIRED);
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  // A constant force at full magnitude and gain drives only the low motor, at 65535.
  EXPECT_EQ(PlatEffectStart(constant, 1, 0), PLAT_DI_OK);
  uint16_t low = 0, high = 0;
  PlatHeadlessInputPadMotors(0, &low, &high);
  EXPECT_EQ(low, 65535);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(PlatEffectStart(sine, 1, 0), PLAT_DI_OK);
  PlatHeadlessInputPadMotors(0, &low, &high);
  // A sine drives the high motor. A gain of 5000 of 10000 gives 65535/2, truncated to 32767.
  EXPECT_EQ(high, 32767);  // half the gain
  EXPECT_EQ(PlatEffectStop(constant), PLAT_DI_OK);
  EXPECT_EQ(Motors(0), 2);
  // Effects stop with the acquisition, and with the device.
  PlatDeviceUnacquire(pad);
  EXPECT_EQ(Motors(0), 0);
  // Unacquiring stopped both effects. Restarting only the constant effect gives 1.
  PlatDeviceAcquire(pad);
  PlatEffectStart(constant, 1, 0);
  EXPECT_EQ(Motors(0), 1);
  // Releasing a running effect stops its motor.
  ReleaseEffect(constant);
  EXPECT_EQ(Motors(0), 0);
  // The sine was not released, so it can start again.
  PlatEffectStart(sine, 1, 0);
  EXPECT_EQ(Motors(0), 2);
}

TEST_F(InputDevices, AGonePadReadsAsLost) {
  PlatHeadlessInputAttachPad({"Pad", "Pad", 2, 4, 0, 0});
  PlatInputDevice* pad = MakePad();
  ASSERT_EQ(PlatDeviceAcquire(pad), PLAT_DI_OK);
  // Pad 0 is removed under an acquired device. Reads, acquiring again and device info all then
  // report INPUTLOST, and TearDown still releases the device.
  PlatHeadlessInputDetachPad(0);
  PlatJoyState s;
  EXPECT_EQ(PlatDeviceGetDeviceState(pad, sizeof s, &s), PLAT_DIERR_INPUTLOST);
  EXPECT_EQ(PlatDeviceAcquire(pad), PLAT_DIERR_INPUTLOST);
  PlatDeviceInstance info;
  EXPECT_EQ(PlatDeviceGetDeviceInfo(pad, &info), PLAT_DIERR_INPUTLOST);
}

TEST_F(InputDevices, EnumerationReportsThePadsInOrderUntilStopped) {
  // The first field becomes instanceName and the second productName, each compared after
  // conversion with PlatUtf8ToSjis. A null product reads as the instance name, as "Second" shows.
  PlatHeadlessInputAttachPad({"パッド", "製品", 2, 4, 0, 0});
  PlatHeadlessInputAttachPad({"Second", nullptr, 2, 4, 0, 0});
  PlatHeadlessInputAttachPad({"Third", nullptr, 2, 4, 0, 0});
  struct Seen {
    std::vector<PlatDeviceInstance> all;
  } seen;
  // The lambda captures nothing, so it converts to a function pointer. It stops after the second
  // pad, so the third is never reported, yet EnumDevices still returns OK.
  auto collect = [](const PlatDeviceInstance* i, void* context) {
    auto* s = static_cast<Seen*>(context);
    s->all.push_back(*i);
    return s->all.size() == 2 ? int(PLAT_DIENUM_STOP) : int(PLAT_DIENUM_CONTINUE);
  };
  EXPECT_EQ(PlatInputEnumDevices(input, PLAT_DIDEVTYPE_GAMECTRL, collect, &seen, PLAT_DIEDFL_ATTACHEDONLY), PLAT_DI_OK);
  ASSERT_EQ(seen.all.size(), 2u);
  // Pads are numbered by attach order from PLAT_DIGUID_PAD_BASE.
  EXPECT_EQ(seen.all[0].guidInstance, uint32_t(PLAT_DIGUID_PAD_BASE));
  EXPECT_EQ(std::string(seen.all[0].instanceName), PlatUtf8ToSjis("パッド"));
  EXPECT_EQ(std::string(seen.all[0].productName), PlatUtf8ToSjis("製品"));
  EXPECT_STREQ(seen.all[1].productName, "Second");
  EXPECT_EQ(seen.all[1].devType, uint32_t(PLAT_DIDEVTYPE_GAMECTRL));
  seen.all.clear();
  // Device type 1 matches no pad, so the callback is never called.
  EXPECT_EQ(PlatInputEnumDevices(input, 1, collect, &seen, 0), PLAT_DI_OK);  // other kinds: none
  EXPECT_TRUE(seen.all.empty());
}

TEST_F(InputDevices, TheCallHookSeesCallsAndMakesThemFail) {
  // The vector is static because the hook lambda must capture nothing. It is cleared because it
  // outlives the test.
  static std::vector<std::string> seen;
  seen.clear();
  PlatInputSetCallHook(
      [](const PlatInputCall& c, void*) -> int32_t {
        seen.push_back(c.name);
        // Returning 0 lets a call run. Any other value becomes the call's result, so only
        // SetDataFormat on the mouse fails.
        return std::strcmp(c.name, "SetDataFormat") == 0 && c.device == PLAT_DIGUID_SYSMOUSE ? PLAT_DIERR_GENERIC : 0;
      },
      nullptr);
  PlatInputDevice* mouse = nullptr;
  ASSERT_EQ(PlatInputCreateDevice(input, PLAT_DIGUID_SYSMOUSE, &mouse), PLAT_DI_OK);
  EXPECT_EQ(PlatDeviceSetDataFormat(mouse, PLAT_DIFMT_MOUSE2), PLAT_DIERR_GENERIC);
  EXPECT_EQ(seen, (std::vector<std::string>{"CreateDevice", "SetDataFormat"}));
  PlatDeviceRelease(mouse);
}

TEST_F(InputDevices, ThePlainJoystickFunctionsReadThePadsByNumber) {
  PlatJoyCaps caps;
  // With no pad attached, pad 0 reports UNPLUGGED.
  EXPECT_EQ(PlatJoyGetDevCaps(0, &caps), PLAT_JOYERR_UNPLUGGED);
  PlatHeadlessInputAttachPad({"First", nullptr, 6, 40, 1, 0});
  PlatHeadlessInputAttachPad({"Second", nullptr, 2, 4, 0, 0});
  ASSERT_EQ(PlatJoyGetDevCaps(1, &caps), PLAT_JOYERR_NOERROR);
  EXPECT_STREQ(caps.name, "Second");
  ASSERT_EQ(PlatJoyGetDevCaps(0, &caps), PLAT_JOYERR_NOERROR);
  // Pad 0 was attached with 40 buttons, but its caps report 32.
  EXPECT_EQ(caps.numButtons, 32u);
  EXPECT_EQ(caps.xMax, 65535u);
  EXPECT_EQ(PlatJoyGetDevCaps(2, &caps), PLAT_JOYERR_UNPLUGGED);

  PlatJoyInfoEx info{};
  info.size = 48;
  // A size of 48 is refused; the full structure size is accepted.
  EXPECT_EQ(PlatJoyGetPosEx(0, &info), PLAT_JOYERR_PARMS);
  info.size = sizeof info;
  info.flags = PLAT_JOY_RETURNALL;
  // These functions add 32768 to the raw value: -32768 gives 0, 32767 gives 65535, an untouched Z
  // at 0 gives 32768, and axis 3 at -1 gives R 32767. The device path instead reads raw 0 as
  // 32767.
  PlatHeadlessInputPadAxis(0, 0, -32768);
  PlatHeadlessInputPadAxis(0, 1, 32767);
  PlatHeadlessInputPadAxis(0, 3, -1);
  PlatHeadlessInputPadButton(0, 0, 1);
  PlatHeadlessInputPadButton(0, 23, 1);
  PlatHeadlessInputPadHat(0, 0, 4);
  ASSERT_EQ(PlatJoyGetPosEx(0, &info), PLAT_JOYERR_NOERROR);
  EXPECT_EQ(info.xpos, 0u);
  EXPECT_EQ(info.ypos, 65535u);
  EXPECT_EQ(info.zpos, 32768u);
  EXPECT_EQ(info.rpos, 32767u);
  // Buttons 0 and 23 set bits 0x1 and 0x800000, and buttonNumber counts the 2 pressed.
  EXPECT_EQ(info.buttons, 0x800001u);
  EXPECT_EQ(info.buttonNumber, 2u);
  EXPECT_EQ(info.pov, 18000u);
  ASSERT_EQ(PlatJoyGetPosEx(1, &info), PLAT_JOYERR_NOERROR);
  // The second pad has no hats, so it reads centred.
  EXPECT_EQ(info.pov, uint32_t(PLAT_JOY_POVCENTERED));
  EXPECT_EQ(PlatJoyGetPosEx(2, &info), PLAT_JOYERR_UNPLUGGED);
}

}  // namespace
