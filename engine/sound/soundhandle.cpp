// The table of sound handles, loading normal sounds into their buffer copies, playing
// them in turn over the copies, and their lengths, positions and deletion.
#include "engine/sound/soundhandle.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/sound/services.h"
#include "engine/sound/soundparts.h"
#include "engine/sound/soundsystem.h"
#include "engine/state/hooks.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Backing storage for the sound handle table; each slot holds a SoundRecord pointer, or null when
// free.
void* g_SoundSlots[SOUND_TABLE_SIZE];
HandleTable g_SoundTable = {HANDLE_TYPE_SOUND, SOUND_TABLE_SIZE, g_SoundSlots, 0, 0, 0};

// Yields null before the sound system starts, so every caller below reports -1 (or 0) without
// touching the table.
SoundRecord* Record(int32_t sound) {
  if (!IsSoundSystemStarted()) return nullptr;
  return static_cast<SoundRecord*>(HandleTableGet(&g_SoundTable, sound));
}

// Takes the slot of a given handle with its check value; -1 when the slot is taken.
// A slot above the high-water level raises the level past it, so that the level's rule
// never hands the slot out again.
int32_t AddAtGivenHandle(SoundRecord* record, int32_t sound) {
  HandleTable& t = g_SoundTable;
  const int32_t slot = HandleSlot(sound);
  // Refuses a handle whose type bits are not the sound type, whose slot lies past the table, or
  // whose slot is already filled.
  if ((uint32_t(sound) & HANDLE_TYPE_MASK) != uint32_t(HANDLE_TYPE_SOUND) || slot >= t.size || t.slots[slot])
    return -1;
  // The record keeps the handle's check bits, shifted down by 16, as its serial.
  record->serial = (uint32_t(sound) & HANDLE_CHECK_MASK) >> 16;
  t.slots[slot] = record;
  t.count++;
  // Example: a slot of 5 with a high-water level of 3 raises the level to 6; a slot of 1 leaves it
  // at 3.
  t.highWater = std::max(t.highWater, slot + 1);
  return sound;
}

// Reads a whole file through the file layer; the bytes actually read count.
int ReadWholeFile(const char* fileName, unsigned char** memory, int32_t* size) {
  const FileHandle file = FileOpen(fileName, 0, 1, 0);
  if (!file) {
    WriteLogFmt("右記のファイルのオープンに失敗しました：%s", fileName);
    return -1;
  }
  // Room for the longest path plus the message text; snprintf truncates anything longer.
  char noMemory[FILE_PATH_MAX + 128];
  std::snprintf(noMemory, sizeof noMemory, "右記のファイルのロードに必要なメモリの確保に失敗しました：%s\n", fileName);
  // The message is logged only when the buffer cannot be allocated; a short read still returns 0,
  // with size set to the bytes actually read.
  const int result = ReadWholeStream(GetFileStreamFunctions(), StreamHandle(file), memory, size, noMemory);
  // The file is closed on both outcomes; on success the caller owns and frees *memory.
  FileClose(file);
  return result;
}

// Writes the PCM into every copy to be filled; -1 with the message logged on failure.
int FillCopies(SoundRecord* r) {
  const SoundBufferOps* ops = GetSoundBufferOps();
  for (int32_t i = 0; i < r->copyCount; i++) {
    // CreateSoundBuffers clears every flag, so after a load each copy made gets written here.
    if (r->copyFilled[i] == 1) continue;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Each copy is locked over the whole PCM from offset 0; the device may split the range into
    // two parts.
    if (ops->lock(&r->copies[i], 0, uint32_t(r->pcmBytes), &p1, &n1, &p2, &n2) != 0) {
      WriteLog("サウンドデータの転送に失敗しました_1");
      return -1;
    }
    std::memcpy(p1, r->pcm, n1);
    // The second part receives only what remains of the PCM. Example: 1000 PCM bytes and n1 of 600
    // leave 400 bytes for p2.
    if (p2 && n2) std::memcpy(p2, r->pcm + n1, std::min<uint32_t>(n2, uint32_t(r->pcmBytes) - n1));
    if (ops->unlock(&r->copies[i], p1, n1, p2, n2) != 0) {
      WriteLog("サウンドデータの転送に失敗しました_2");
      return -1;
    }
  }
  return 0;
}

// The unlocked body of a deletion.
int DeleteLocked(int32_t sound) {
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  const SoundBufferOps* ops = GetSoundBufferOps();
  if (r->kind == SOUND_KIND_STREAM) {
    // A return of 1 means other sounds still share this ring: the record stays, marked for later
    // deletion, and the call still reports 0.
    if (ReleaseStreamSound(sound, r)) return 0;
  } else {
    if (r->copies[0].created) StopSoundHandleCore(sound);
    // All ten slots are checked, not just copyCount, so any created copy is released.
    for (SoundBufferCopy& c : r->copies)
      if (c.created) ops->release(&c);
    if (r->pcm) TrackedFree(r->pcm);
  }
  // The handle is removed before the record is freed, so no lookup can reach freed memory.
  HandleTableRemove(&g_SoundTable, sound);
  TrackedFree(r);
  return 0;
}

}  // namespace

SoundRecord* GetSoundRecord(int32_t sound) { return Record(sound); }
int32_t GetSoundCount() { return g_SoundTable.count; }
int32_t GetSoundHighWater() { return g_SoundTable.highWater; }

int32_t AddSoundData(int32_t sound) {
  SoundLockHold hold;
  if (!IsSoundSystemStarted()) return -1;
  HandleTable& t = g_SoundTable;
  // Only an automatic handle needs the capacity check here; a given handle is checked by
  // AddAtGivenHandle.
  if (sound == -1 && t.count >= t.size) {
    WriteLog("サウンドの数が許容量を越えました\n");
    return -1;
  }
  // The allocation is zeroed, and the lines that follow set the fields whose empty value is -1 or
  // STREAM_NOT_PRIMED.
  SoundRecord* r = static_cast<SoundRecord*>(TrackedCalloc(sizeof(SoundRecord), "", 0));
  if (!r) {
    WriteLog("メモリ領域の確保に失敗しました in AddSoundData");
    return -1;
  }
  r->sourceCount = 0;
  r->bufferOwner = -1;
  r->currentUser = -1;
  r->writeCursor = STREAM_NOT_PRIMED;
  const int32_t handle = sound != -1 ? AddAtGivenHandle(r, sound) : HandleTableAdd(&t, r);
  // On a failed add the record is freed and -1 passes back to the caller.
  if (handle == -1) TrackedFree(r);
  return handle;
}

int LoadSoundFileCore(const char* fileName, int32_t copies, int32_t share) {
  SoundLockHold hold;
  if (!IsSoundSystemStarted() || !fileName) return -1;
  // A nonzero data type loads the file as a stream sound, and the copies argument is ignored.
  if (GetSoundDataType() != 0) {
    const int32_t sound = AddSoundData(-1);
    if (sound == -1) return -1;
    if (AddStreamSourceFile(fileName, 0, sound, GetSoundDataType(), share) != 0) {
      DeleteSoundHandle(sound);
      return -1;
    }
    PrimeStreamSoundHandle(sound);
    return sound;
  }
  unsigned char* image = nullptr;
  int32_t size = 0;
  if (ReadWholeFile(fileName, &image, &size) != 0) {
    WriteLogFmt("右記の音声ファイルのロードに失敗しました_1：%s", fileName);
    return -1;
  }
  // The copy count is capped at the maximum here because LoadSoundFromMemory refuses anything
  // larger. The file image is freed after decoding, since the PCM lives in its own memory.
  const int32_t sound = LoadSoundFromMemory(image, size, std::min(copies, int32_t(SOUND_MAX_COPIES)), -1);
  TrackedFree(image);
  if (sound == -1) WriteLogFmt("右記の音声ファイルのロードに失敗しました_2：%s", fileName);
  return sound;
}

int32_t LoadSoundFromMemory(const void* image, int32_t size, int32_t copies, int32_t share) {
  SoundLockHold hold;
  if (!IsSoundSystemStarted() || !image || size < 0) return -1;
  // A count of 0 or less is accepted, but it yields a sound with no copies, which
  // PlaySoundHandleCore refuses to play.
  if (copies > SOUND_MAX_COPIES) return -1;
  const int32_t sound = AddSoundData(-1);
  if (sound == -1) return -1;
  if (GetSoundDataType() != 0) {
    // The image is already in memory, so the stream type is loaded as the memory type.
    const int32_t type = GetSoundDataType() == STREAM_DATA_STREAM ? STREAM_DATA_MEMORY : GetSoundDataType();
    if (AddStreamSourceMem(image, size, 0, sound, type, share) != 0) {
      DeleteSoundHandle(sound);
      return -1;
    }
    PrimeStreamSoundHandle(sound);
    return sound;
  }
  // This cannot be null: AddSoundData has just added the record under the same lock hold.
  SoundRecord* r = Record(sound);
  MemStream* stream = MemStreamOpen(image, uint32_t(size));
  SoundConverter converter;
  if (!stream || OpenSoundConverter(GetMemStreamFunctions(), StreamHandle(stream), &converter) != 0) {
    WriteLog("音声ファイルのＰＣＭへの変換に失敗しました");
    if (stream) MemStreamClose(stream);
    DeleteSoundHandle(sound);
    return -1;
  }
  PlatWaveFormat format{};
  void* pcm = nullptr;
  int64_t bytes = 0;
  const int converted = ConvertWholeSound(&converter, &format, &pcm, &bytes);
  CloseSoundConverter(&converter);
  MemStreamClose(stream);
  if (converted != 0) {
    WriteLog("音声ファイルを格納するメモリ領域の確保に失敗しました");
    DeleteSoundHandle(sound);
    return -1;
  }
  // A sound without PCM (or shorter than the smallest buffer) is a failed load: the
  // device would refuse its buffer, and that refusal ends the engine.
  if (bytes < int64_t(PLAT_DSBSIZE_MIN) || bytes > int64_t(PLAT_DSBSIZE_MAX)) {
    WriteLog("音声ファイルのＰＣＭへの変換に失敗しました");
    TrackedFree(pcm);
    DeleteSoundHandle(sound);
    return -1;
  }
  r->pcm = static_cast<unsigned char*>(pcm);
  r->pcmBytes = int32_t(bytes);
  // The result is not checked; FillCopies then writes into however many copies were made.
  CreateSoundBuffers(&format, uint32_t(bytes), SOUND_KIND_NORMAL, copies, sound);
  r->format = format;
  // Deleting the sound releases both the copies and the PCM that were attached to the record.
  if (FillCopies(r) != 0) {
    DeleteSoundHandle(sound);
    return -1;
  }
  return sound;
}

int CreateSoundBuffers(const PlatWaveFormat* format, uint32_t bytes, int32_t kind, int32_t copies, int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r || !format) return -1;
  r->copyCount = CreateSoundBufferCopies(format, bytes, kind, copies, r->copies);
  std::fill(std::begin(r->copyFilled), std::end(r->copyFilled), 0);
  r->kind = kind;
  if (kind == SOUND_KIND_STREAM) {
    // Example: 44100 Hz 16-bit stereo has 176400 bytes per second, which gives a ring of 1058400
    // bytes.
    r->ringBytes = 6 * format->avgBytesPerSec;
    AddToStreamList(r, sound);
  }
  return 0;
}

int PlaySoundHandleCore(int32_t sound, int32_t playType, int32_t fromTop) {
  {
    SoundLockHold hold;
    SoundRecord* r = Record(sound);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return PlayStreamSoundHandle(sound, playType, fromTop);
    // A sound without copies has nothing to play, and its turn stays where it is.
    if (r->copyCount < 1) return -1;
    const SoundBufferOps* ops = GetSoundBufferOps();
    uint32_t cursor = 0;
    // The cursor is read from the copy played last, before the turn advances, so that fromTop
    // other than 1 lets the next copy carry on from the same place.
    if (r->copies[r->currentCopy].created) ops->getPosition(&r->copies[r->currentCopy], &cursor);
    // Copies are played round-robin. Example: with 3 copies, the turn goes from 2 back to 0.
    r->currentCopy = r->currentCopy + 1 >= r->copyCount ? 0 : r->currentCopy + 1;
    SoundBufferCopy* next = &r->copies[r->currentCopy];
    uint32_t status = 0;
    if (ops->status(next, &status) != 0) return -1;
    if (status & PLAT_DSBSTATUS_PLAYING) {
      // When fromTop is 0 and the next copy is still sounding, it is left playing untouched.
      if (fromTop == 0) return 0;
      ops->stop(next);
    }
    ops->setPosition(next, fromTop == 1 ? 0 : cursor);
    ops->play(next, playType == SOUND_PLAY_LOOP);
  }
  // The lock was released at the end of the block above, so the wait below runs outside it.
  if (playType != SOUND_PLAY_WAIT) return 0;
  // The wait leaves the lock free between its passes, so the clock thread's pump runs.
  if (g_SystemHooks.pumpMessages() != 0) return 0;
  while (IsSoundPlaying(sound) == 1) {
    PlatSleep(1);
    if (g_SystemHooks.pumpMessages() != 0) break;
  }
  return 0;
}

int StopSoundHandleCore(int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  if (r->kind == SOUND_KIND_STREAM) return StopStreamSoundHandle(sound);
  const SoundBufferOps* ops = GetSoundBufferOps();
  for (int32_t i = 0; i < r->copyCount; i++) {
    uint32_t status = 0;
    // A failed status call ends the loop with -1; copies after that one are not stopped.
    if (ops->status(&r->copies[i], &status) != 0) return -1;
    if (status & PLAT_DSBSTATUS_PLAYING) ops->stop(&r->copies[i]);
  }
  return 0;
}

int IsSoundPlaying(int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  if (r->kind == SOUND_KIND_STREAM) return IsStreamSoundPlaying(sound);
  const SoundBufferOps* ops = GetSoundBufferOps();
  for (int32_t i = 0; i < r->copyCount; i++) {
    uint32_t status = 0;
    // A copy whose status call fails counts as not playing.
    if (ops->status(&r->copies[i], &status) == 0 && (status & PLAT_DSBSTATUS_PLAYING)) return 1;
  }
  return 0;
}

int32_t GetSoundLengthSamples(int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  if (r->kind == SOUND_KIND_STREAM) return r->totalSamples;
  // A kind that is neither normal nor stream, or a block alignment of 0, gives a length of 0.
  // Example: 176400 bytes at a block alignment of 4 is 44100 samples.
  if (r->kind != SOUND_KIND_NORMAL || r->format.blockAlign == 0) return 0;
  return r->pcmBytes / r->format.blockAlign;
}

// In 64 bits: samples x 1000 passes 32 bits after 13 hours of 44.1 kHz.
int32_t GetSoundLengthMs(int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  // This count may come from a stream sound's totalSamples. Example: 44100 samples at 44100 Hz
  // gives 1000 ms.
  const int64_t samples = GetSoundLengthSamples(sound);
  if (samples <= 0 || r->format.samplesPerSec == 0) return 0;
  return int32_t(samples * 1000 / r->format.samplesPerSec);
}

int32_t GetSoundPositionMs(int32_t sound) {
  SoundLockHold hold;
  SoundRecord* r = Record(sound);
  if (!r) return -1;
  if (r->kind == SOUND_KIND_STREAM) return GetStreamPositionMs(sound);
  // The position is that of the copy whose turn it last was.
  SoundBufferCopy* c = &r->copies[r->currentCopy];
  // Example: block alignment 4 at 44100 Hz is 176400 bytes per second, so a cursor of 88200 gives
  // 500 ms.
  const int64_t perSecond = int64_t(r->format.blockAlign) * r->format.samplesPerSec;
  uint32_t cursor = 0;
  if (!c->created || perSecond == 0 || GetSoundBufferOps()->getPosition(c, &cursor) != 0) return 0;
  return int32_t(int64_t(cursor) * 1000 / perSecond);
}

int DeleteSoundHandle(int32_t sound, int32_t) {
  SoundLockHold hold;
  return DeleteLocked(sound);
}

int DeleteAllSounds(int32_t word) {
  SoundLockHold hold;
  for (int32_t slot = 0; slot < SOUND_TABLE_SIZE; slot++) {
    // Empty slots yield -1 and are skipped. Deleting one sound can also delete a ring owner that
    // was waiting on it.
    const int32_t sound = HandleTableHandleAt(&g_SoundTable, slot);
    if (sound != -1) DeleteSoundHandle(sound, word);
  }
  return 0;
}
