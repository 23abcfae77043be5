// The stream back end of platform/media: the file read whole and decoded (mediafile.h),
// its frames delivered at their times on the stream clock, by the update itself or by the
// stream's thread, and its sound run and held with the clock.
#include "platform/media/mediastate.h"

#include <algorithm>

namespace mediacore {
namespace {

// How long until an update can end (0: now), in stream time.
int64_t TimeUntilDue(const Stream& s, int64_t now) {
  const MediaFile& f = s.file;
  const int64_t due = s.nextFrame >= f.frameCount ? f.frameCount * f.timePerFrame : s.nextFrame * f.timePerFrame;
  return now >= due ? 0 : due - now;
}

// Under the stream's mutex, once an update can end: the newest frame that is due into
// the sample's surface, or the end of the stream.
int32_t Deliver(Stream& s, Sample& sample, int64_t now) {
  MediaFile& f = s.file;
  if (s.nextFrame >= f.frameCount) return PLAT_MS_S_ENDOFSTREAM;
  const int64_t frame = std::min(std::max(s.nextFrame, now / f.timePerFrame), f.frameCount - 1);
  MediaFileDecode(&f, frame);
  s.nextFrame = frame + 1;
  return MediaFileWrite(&f, sample.surface, sample.rect);
}

void StreamThread(void* arg) {
  Stream& s = *static_cast<Stream*>(arg);
  std::unique_lock<std::mutex> lock(s.mu);
  while (!s.stop) {
    int64_t deadlineNs = -1;
    if (s.pending && s.state == PLAT_STREAMSTATE_RUN) {
      const int64_t now = ClockTime(s);
      const int64_t left = TimeUntilDue(s, now);
      if (left == 0) {
        Sample& sample = *s.pending;
        Finish(s, sample, Deliver(s, sample, now));
        continue;
      }
      // When the frame is due on the platform clock: a deadline that holds however late
      // the wait begins.
      deadlineNs = s.runStartNs + (now + left - s.base) * 100;
    }
    lock.unlock();
    if (deadlineNs < 0) PlatEventWait(s.wake, PLAT_INFINITE);
    else PlatEventWaitUntil(s.wake, deadlineNs);
    lock.lock();
  }
}

int32_t Open(Stream& s, const char* fileName) {
  const int32_t opened = MediaFileOpen(&s.file, fileName);
  if (opened != PLAT_MEDIA_OK) {
    MediaFileClose(&s.file);
    s.file = MediaFile{};
    return opened;
  }
  if (!s.audio) s.file.audio.usable = false;
  s.wake = PlatEventCreate(0, 0);
  s.thread = s.wake ? PlatThreadStart(StreamThread, &s) : nullptr;
  if (!s.thread) {
    if (s.wake) PlatEventDestroy(s.wake);
    s.wake = nullptr;
    MediaFileClose(&s.file);
    s.file = MediaFile{};
    return PLAT_MEDIA_E_OUTOFMEMORY;
  }
  return PLAT_MEDIA_OK;
}

void Close(Stream& s) {
  if (s.thread) {
    {
      std::lock_guard<std::mutex> hold(s.mu);
      s.stop = true;
    }
    PlatEventSet(s.wake);
    PlatThreadJoin(s.thread);
    s.thread = nullptr;
  }
  MediaFileClose(&s.file);
  if (s.wake) PlatEventDestroy(s.wake);
  s.wake = nullptr;
}

int64_t StopPosition(const Stream& s) { return s.file.frameCount * s.file.timePerFrame; }

void ClockChanged(Stream& s) {
  {
    std::lock_guard<std::mutex> audio(PlatAudioMutex());
    MediaAudioRunLocked(&s.file, s.state == PLAT_STREAMSTATE_RUN);
  }
  if (s.wake) PlatEventSet(s.wake);
}

int64_t Time(const Stream& s) { return ClockTime(s); }

void Seek(Stream& s, int64_t time) {
  const int64_t to = std::max<int64_t>(time, 0);
  {
    std::lock_guard<std::mutex> hold(s.mu);
    s.base = to;
    s.runStartNs = NowNs();
    s.nextFrame = std::min(to / s.file.timePerFrame, s.file.frameCount);
    std::lock_guard<std::mutex> audio(PlatAudioMutex());
    MediaAudioSeekLocked(&s.file, to);
  }
  PlatEventSet(s.wake);
}

void OwnSurface(PlatDDSurfaceDesc*, PlatRect*) {}

int32_t Update(Stream& s, Sample& sample, bool async, PlatEvent* event, std::unique_lock<std::mutex>& hold) {
  if (s.state != PLAT_STREAMSTATE_RUN) return PLAT_MS_E_NOTRUNNING;
  for (;;) {
    const int64_t now = ClockTime(s);
    const int64_t left = TimeUntilDue(s, now);
    if (left == 0) {
      sample.status = Deliver(s, sample, now);
      return sample.status;
    }
    if (async) {
      sample.pending = true;
      sample.event = event;
      sample.status = PLAT_MS_S_PENDING;
      s.pending = &sample;
      PlatEventReset(sample.done);
      PlatEventSet(s.wake);
      return PLAT_MS_S_PENDING;
    }
    // A waiting update sleeps on the platform clock (which the manual clock moves on).
    hold.unlock();
    PlatSleep(uint32_t(std::min<int64_t>((left + 9999) / 10000, 1000)));
    hold.lock();
    if (s.state != PLAT_STREAMSTATE_RUN) return PLAT_MS_E_NOTRUNNING;
  }
}

const Backend kStream = {
    .name = "stream",
    .open = Open,
    .close = Close,
    .stopPosition = StopPosition,
    .clockChanged = ClockChanged,
    .time = Time,
    .seek = Seek,
    .writable = MediaFormatWritable,
    .ownSurface = OwnSurface,
    .update = Update,
};

}  // namespace

const Backend* StreamBackend() { return &kStream; }

}  // namespace mediacore
