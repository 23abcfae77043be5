// Buffer copies over the sound device or in memory, and the software mixer's step.
#include "engine/sound/soundbuffer.h"

#include "engine/base/memory.h"
#include "engine/sound/soundsystem.h"
#include "engine/state/fatal.h"
#include "platform/fs/fs.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The recording writes g_MixFrames to its file byte for byte as they lie in memory, so each 16-bit
// sample lands in the file in the host's byte order; this check holds that order to little-endian.
static_assert(std::endian::native == std::endian::little, "the recording's samples are written as they lie");

namespace {

// ---- the device back end ---------------------------------------------------------------

int DeviceCreate(SoundBufferCopy* c, const PlatAudioBufferDesc* desc) {
  // A copy already created is refused, so its buffer is never overwritten; created is set only
  // after the platform call succeeds.
  if (c->created) return -1;
  if (PlatAudioCreateBuffer(g_Sound.device, desc, &c->buffer) != PLAT_DS_OK) return -1;
  c->created = 1;
  return 0;
}

int DeviceDuplicate(SoundBufferCopy* source, SoundBufferCopy* c) {
  // Needs a created source and a target not yet created; on failure the target stays uncreated.
  if (!source->created || c->created) return -1;
  if (PlatAudioDuplicateBuffer(g_Sound.device, source->buffer, &c->buffer) != PLAT_DS_OK) return -1;
  c->created = 1;
  return 0;
}

int DeviceRelease(SoundBufferCopy* c) {
  if (!c->created) return -1;
  PlatAudioBufferRelease(c->buffer);
  // Clearing buffer and created makes a second release return -1 instead of releasing again.
  c->buffer = nullptr;
  c->created = 0;
  return 0;
}

int DevicePlay(SoundBufferCopy* c, int32_t looping) {
  if (!c->created) return -1;
  // Any nonzero looping asks for a looping play; every failure of the platform call becomes -1.
  return PlatAudioBufferPlay(c->buffer, looping ? PLAT_DSBPLAY_LOOPING : 0u) == PLAT_DS_OK ? 0 : -1;
}

int DeviceStop(SoundBufferCopy* c) {
  if (!c->created) return -1;
  return PlatAudioBufferStop(c->buffer) == PLAT_DS_OK ? 0 : -1;
}

int DeviceStatus(SoundBufferCopy* c, uint32_t* status) {
  if (!c->created) return -1;
  return PlatAudioBufferGetStatus(c->buffer, status) == PLAT_DS_OK ? 0 : -1;
}

// As with a ring buffer, a locked range can come back in two parts, the second starting at the
// buffer's beginning.
int DeviceLock(SoundBufferCopy* c, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
               uint32_t* n2) {
  if (!c->created) return -1;
  return PlatAudioBufferLock(c->buffer, offset, bytes, p1, n1, p2, n2) == PLAT_DS_OK ? 0 : -1;
}

int DeviceUnlock(SoundBufferCopy* c, void* p1, uint32_t n1, void* p2, uint32_t n2) {
  if (!c->created) return -1;
  return PlatAudioBufferUnlock(c->buffer, p1, n1, p2, n2) == PLAT_DS_OK ? 0 : -1;
}

int DeviceSetPosition(SoundBufferCopy* c, uint32_t bytes) {
  if (!c->created) return -1;
  return PlatAudioBufferSetCurrentPosition(c->buffer, bytes) == PLAT_DS_OK ? 0 : -1;
}

int DeviceGetPosition(SoundBufferCopy* c, uint32_t* bytes) {
  if (!c->created) return -1;
  return PlatAudioBufferGetCurrentPosition(c->buffer, bytes, nullptr) == PLAT_DS_OK ? 0 : -1;
}

// ---- the software back end -------------------------------------------------------------

// Formats the mixer plays.
bool SoftwareFormatOk(const PlatWaveFormat* f) {
  // The block align must be one whole frame, e.g. stereo 16-bit gives 2 * 16 / 8 = 4 bytes, so
  // length * blockAlign covers whole frames only.
  return f && f->formatTag == PLAT_WAVE_FORMAT_PCM && (f->channels == 1 || f->channels == 2) &&
         (f->bitsPerSample == 8 || f->bitsPerSample == 16) && f->blockAlign == f->channels * f->bitsPerSample / 8 &&
         f->samplesPerSec >= PLAT_DSBFREQUENCY_MIN && f->samplesPerSec <= PLAT_DSBFREQUENCY_MAX;
}

// A created software copy: its memory (zeroed), settings, and a place in the list.
int SoftwareMake(SoundBufferCopy* c, const PlatWaveFormat* format, int32_t length) {
  // The length is counted in frames, not bytes.
  SoftwareSoundBuffer& s = c->software;
  if (length <= 0) return -1;
  unsigned char* memory = static_cast<unsigned char*>(
      TrackedCalloc(size_t(length) * format->blockAlign, __FILE__, __LINE__));
  if (!memory) return -1;
  // Silence for unsigned 8-bit samples is 0x80; 16-bit samples keep the calloc's zeros.
  if (format->bitsPerSample == 8) std::memset(memory, 0x80, size_t(length) * format->blockAlign);
  s = SoftwareSoundBuffer{};
  s.memory = memory;
  s.mixLevel = 255;
  s.mixPan = -1;
  s.length = length;
  s.format = *format;
  s.format.extraSize = 0;
  // The copy is pushed at the head of the doubly linked list of software copies; its prevSoftware
  // stays null because the whole struct was reset just above.
  s.nextSoftware = g_Sound.softwareCopies;
  if (s.nextSoftware) s.nextSoftware->software.prevSoftware = c;
  g_Sound.softwareCopies = c;
  c->created = 1;
  return 0;
}

int SoftwareCreate(SoundBufferCopy* c, const PlatAudioBufferDesc* desc) {
  if (c->created) return -1;
  if (!desc || !SoftwareFormatOk(desc->format)) return -1;
  // The byte size becomes frames by truncating division, e.g. 1001 bytes with block align 4 gives
  // 250 frames; a size below one frame gives 0 and SoftwareMake refuses it.
  return SoftwareMake(c, desc->format, int32_t(desc->bytes / desc->format->blockAlign));
}

int SoftwareDuplicate(SoundBufferCopy* source, SoundBufferCopy* c) {
  if (!source->created || c->created) return -1;
  // The duplicate gets its own zeroed memory of the source's format and length through
  // SoftwareMake.
  return SoftwareMake(c, &source->software.format, source->software.length);
}

int SoftwareRelease(SoundBufferCopy* c) {
  if (!c->created) return -1;
  SoftwareSoundBuffer& s = c->software;
  // Unlinking a head copy moves the list head to its successor.
  if (s.prevSoftware) s.prevSoftware->software.nextSoftware = s.nextSoftware;
  else g_Sound.softwareCopies = s.nextSoftware;
  if (s.nextSoftware) s.nextSoftware->software.prevSoftware = s.prevSoftware;
  TrackedFree(s.memory);
  s = SoftwareSoundBuffer{};
  c->created = 0;
  return 0;
}

// Every software call first brings the mix up to now, as the device's calls do.
int SoftwarePlay(SoundBufferCopy* c, int32_t looping) {
  if (!c->created) return -1;
  // Stepping first mixes the frames already due under the old playing and looping state before the
  // flags change.
  StepSoftwareBuffers();
  c->software.playing = 1;
  c->software.looping = looping ? 1 : 0;
  return 0;
}

int SoftwareStop(SoundBufferCopy* c) {
  if (!c->created) return -1;
  StepSoftwareBuffers();
  c->software.playing = 0;
  return 0;
}

int SoftwareStatus(SoundBufferCopy* c, uint32_t* status) {
  if (!c->created) return -1;
  StepSoftwareBuffers();
  *status = c->software.playing ? PLAT_DSBSTATUS_PLAYING : 0u;
  return 0;
}

// The range, and where it runs past the end its rest from the start. A range longer than
// the memory is refused: its second part would run past the memory too.
int SoftwareLock(SoundBufferCopy* c, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                 uint32_t* n2) {
  if (!c->created) return -1;
  const SoftwareSoundBuffer& s = c->software;
  // Example: 1000 frames at block align 4 give 4000 bytes; offset 3000 with 1500 bytes yields 1000
  // bytes at 3000 and 500 from the start.
  const uint32_t size = uint32_t(s.length) * s.format.blockAlign;
  if (bytes > size || offset >= size) return -1;
  const uint32_t first = std::min(bytes, size - offset);
  *p1 = s.memory + offset;
  *n1 = first;
  *p2 = first < bytes ? s.memory : nullptr;
  *n2 = bytes - first;
  return 0;
}

// Writes through a lock land straight in the copy's memory, so there is nothing to hand back.
int SoftwareUnlock(SoundBufferCopy* c, void*, uint32_t, void*, uint32_t) { return c->created ? 0 : -1; }

int SoftwareSetPosition(SoundBufferCopy* c, uint32_t bytes) {
  if (!c->created) return -1;
  StepSoftwareBuffers();
  // A byte position inside a frame rounds down to that frame, and the sub-frame fraction starts
  // again at 0.
  c->software.position = int32_t(bytes / c->software.format.blockAlign);
  c->software.fraction = 0;
  return 0;
}

int SoftwareGetPosition(SoundBufferCopy* c, uint32_t* bytes) {
  if (!c->created) return -1;
  StepSoftwareBuffers();
  *bytes = uint32_t(c->software.position) * c->software.format.blockAlign;
  return 0;
}

// Frames of the software mix stepped at once while nothing is recorded.
constexpr uint32_t kRecordChunk = 4096;
// Two values per frame, sized for one recording chunk of kRecordChunk frames.
int32_t g_MixSums[kRecordChunk * 2];
int16_t g_MixFrames[kRecordChunk * 2];

void StepCopies(int32_t* sums, uint32_t frames) {
  for (SoundBufferCopy* c = g_Sound.softwareCopies; c; c = c->software.nextSoftware) {
    SoftwareSoundBuffer& s = c->software;
    if (!s.playing) continue;
    // The position is packed as 32.32 fixed point: the frame in the high half, the fraction in the
    // low half.
    PlatAudioVoice v{s.memory,
                     uint32_t(s.length),
                     s.format.channels,
                     s.format.bitsPerSample,
                     s.format.samplesPerSec,
                     (uint64_t(uint32_t(s.position)) << 32) | s.fraction,
                     s.playing,
                     s.looping};
    PlatAudioMixVoice(&v, sums, frames);
    // The mixer's advanced position and playing state are written back, so a non-looping copy that
    // ran out shows as stopped.
    s.playing = v.playing;
    s.position = int32_t(v.position >> 32);
    s.fraction = uint32_t(v.position);
  }
}

}  // namespace

const SoundBufferOps kDeviceSoundBufferOps = {
    .name = "device",
    .create = DeviceCreate,
    .duplicate = DeviceDuplicate,
    .release = DeviceRelease,
    .play = DevicePlay,
    .stop = DeviceStop,
    .status = DeviceStatus,
    .lock = DeviceLock,
    .unlock = DeviceUnlock,
    .setPosition = DeviceSetPosition,
    .getPosition = DeviceGetPosition,
};

const SoundBufferOps kSoftwareSoundBufferOps = {
    .name = "software",
    .create = SoftwareCreate,
    .duplicate = SoftwareDuplicate,
    .release = SoftwareRelease,
    .play = SoftwarePlay,
    .stop = SoftwareStop,
    .status = SoftwareStatus,
    .lock = SoftwareLock,
    .unlock = SoftwareUnlock,
    .setPosition = SoftwareSetPosition,
    .getPosition = SoftwareGetPosition,
};

const SoundBufferOps* GetSoundBufferOps() {
  // The choice follows softwareBufferMode at each call, so it applies to copies made afterwards.
  return g_Sound.softwareBufferMode ? &kSoftwareSoundBufferOps : &kDeviceSoundBufferOps;
}

int32_t CreateSoundBufferCopies(const PlatWaveFormat* format, uint32_t bytes, int32_t kind, int32_t count,
                                SoundBufferCopy* copies) {
  // Every one of the SOUND_MAX_COPIES entries starts with created at 0, which the create and
  // duplicate calls require.
  std::memset(static_cast<void*>(copies), 0, sizeof(SoundBufferCopy) * SOUND_MAX_COPIES);
  const SoundBufferOps* ops = GetSoundBufferOps();
  if (kind == SOUND_KIND_STREAM) {
    // A stream buffer holds six seconds of data whatever bytes and count say, e.g. an average of
    // 176400 bytes per second gives 1058400 bytes; exactly one copy is made.
    const PlatAudioBufferDesc desc{SOUND_BUFFER_FLAGS_STREAM, 6 * format->avgBytesPerSec, format};
    if (ops->create(&copies[0], &desc) != 0)
      FatalEngineExit("ストリーム風サウンドバッファの作成に失敗しました",
                      "A streaming sound buffer could not be made: the game ends.");
    return 1;
  }
  // A count of zero or less returns 0 with nothing created.
  if (count <= 0) return 0;
  count = std::min<int32_t>(count, SOUND_MAX_COPIES);
  PlatAudioBufferDesc desc{SOUND_BUFFER_FLAGS_NORMAL, bytes, format};
  // When the normal flags are refused, the plain flags are tried once before the engine exits.
  if (ops->create(&copies[0], &desc) != 0) {
    desc.flags = SOUND_BUFFER_FLAGS_PLAIN;
    if (ops->create(&copies[0], &desc) != 0)
      FatalEngineExit("DirectSoundBuffer の作成に失敗しました", "A sound buffer could not be made: the game ends.");
  }
  int32_t made = 1;
  while (made < count && ops->duplicate(&copies[0], &copies[made]) == 0) made++;
  return made;
}

void RestartSoftwareClock() {
  // Frames due are measured from this new start, so the mix neither catches up on time gone before
  // it nor repeats it.
  g_Sound.softwareClockStart = PlatPerfCounter();
  g_Sound.softwareFrames = 0;
}

void StepSoftwareBuffers() {
  SoundSystemState& s = g_Sound;
  if (!s.softwareBufferMode) return;
  // The target is the number of frames due since the clock start; the loop brings softwareFrames
  // up to it.
  const uint64_t target = PlatAudioFramesSince(s.softwareClockStart);
  while (s.softwareFrames < target) {
    const uint64_t left = target - s.softwareFrames;
    if (!s.recording) {
      // Without a recording, frames are stepped in large chunks, capped so the count fits 32 bits.
      const uint32_t n = uint32_t(std::min<uint64_t>(left, 0x40000000u));
      StepCopies(nullptr, n);
      s.softwareFrames += n;
      continue;
    }
    // While recording, each chunk is capped at kRecordChunk frames so it fits the sum and frame
    // arrays.
    const uint32_t n = uint32_t(std::min<uint64_t>(left, kRecordChunk));
    std::fill_n(g_MixSums, size_t(n) * 2, 0);
    StepCopies(g_MixSums, n);
    PlatAudioClipMix(g_MixSums, g_MixFrames, n);
    const int64_t bytes = int64_t(n) * PLAT_AUDIO_MIX_FRAME_BYTES;
    // recordedFrames grows only when the whole chunk was written, but softwareFrames advances
    // either way, so a failed write is never mixed again.
    if (PlatFileWrite(s.recordFile, g_MixFrames, bytes) == bytes) s.recordedFrames += n;
    s.softwareFrames += n;
  }
}
