// Between the sound device's common part (audio.cpp: devices, buffers, the mixer) and its
// back ends (sdl/, headless/, manual/). Not for the engine.
#pragma once

#include "platform/audio/audio.h"
#include "platform/audio/audiofake.h"

#include <cstdint>
#include <mutex>

// How a device's mixer moves on.
enum PlatAudioMovement {
  PLAT_AUDIO_MOVE_PULLED,   // the back end pulls the mix (SDL's callback, a test's pull)
  PLAT_AUDIO_MOVE_CLOCKED,  // caught up with the platform clock at every call
};

// How an output that can go away fares (PlatAudioBackend.watch).
enum PlatAudioOutputState {
  PLAT_AUDIO_OUTPUT_PLAYING,  // open (it may be held up: nothing pulled lately)
  PLAT_AUDIO_OUTPUT_LOST,     // gone, or not opened again yet: to be asked for again
  PLAT_AUDIO_OUTPUT_OPENING,  // being opened (again)
};

struct PlatAudioBackend {
  const char* name;
  PlatAudioMovement movement;
  // Opens the device's output: 0; -1 when it will not open (the device then runs on the
  // headless back end); 1 when it has not answered in time (the device keeps time with
  // the clock, as with a lost output, until watch says it plays). `why` receives the
  // reason of -1 and 1 (UTF-8).
  int (*open)(PlatAudioDevice* device, const char** why);
  // Closes it: 0 once nothing of the output runs for the device any more; -1 when it did
  // not close in time (the back end keeps what the output still uses, and the output
  // mixes nothing for the device from now on).
  int (*close)(PlatAudioDevice* device);
  // Lists the outputs (UTF-8 module and description); the count.
  int (*list)(void (*each)(const char* module, const char* description, void* context),
              void* context);
  // For an output that can go away while it plays (null for the others): how it fares,
  // asked at every service pass, without waiting. `why` receives the reason of a loss or
  // of the last failed opening (UTF-8).
  PlatAudioOutputState (*watch)(PlatAudioDevice* device, const char** why);
  // Starts opening a lost output again, without waiting: watch says how it went.
  void (*reopen)(PlatAudioDevice* device);
};

const PlatAudioBackend* PlatAudioSdlBackend();
const PlatAudioBackend* PlatAudioHeadlessBackend();
const PlatAudioBackend* PlatAudioManualBackend();
const PlatAudioBackend* PlatAudioFakeBackend();

// The back end's private word for the device (the SDL output's record).
uintptr_t& PlatAudioBackendData(PlatAudioDevice* device);

// Under the mutex: what the device's output pulls, the next `frames` frames (interleaved
// 16-bit stereo), from any thread. A lost output gets silence and moves nothing (the
// clock moves the mixer meanwhile). Where the output can go away, one-shot buffers
// started while it pulled nothing for half a second or more are dropped at its next
// pull: they could not be heard when they started, and would all sound together, late.
void PlatAudioPullLocked(PlatAudioDevice* device, int16_t* out, uint32_t frames);
// Counts a use of the step for the fakes' plans; true when this use is to fail.
bool PlatAudioFakeStepFails(PlatAudioCall call);
// The fake output as it was before any test's switch (PlatAudioFakeReset calls it).
void PlatAudioFakeOutputReset();

// ---- sources: music rendered into the mix ------------------------------------------------

// A source the mixer calls for each stretch it mixes, under the mutex, after the buffers:
// it adds its frames into the stereo sums, or only steps its time when sums is null (the
// clocked back end catching up).
struct PlatAudioSource {
  void (*mix)(PlatAudioSource* source, int32_t* sums, uint32_t frames);
  PlatAudioDevice* device;  // attached to, or null
  void* context;            // the owner's
};

// The mutex of every device's buffers, sources and play state.
std::mutex& PlatAudioMutex();
// Under the mutex: brings a clocked device's mixer up to the clock's now (others: nothing).
void PlatAudioCatchUpLocked(PlatAudioDevice* device);
// Under the mutex: the newest initialised device, or null.
PlatAudioDevice* PlatAudioNewestDeviceLocked();
// Under the mutex: attaches (after catching the device up, so the source starts now) and
// detaches. Releasing a device detaches its sources.
void PlatAudioAttachSourceLocked(PlatAudioDevice* device, PlatAudioSource* source);
void PlatAudioDetachSourceLocked(PlatAudioSource* source);
