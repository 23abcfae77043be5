// The fake back end of platform/media: files only looked for, every answer from the
// script, updates answering the results queued; and the fake's switches.
#include "platform/fs/fs.h"
#include "platform/media/fake/mediafake.h"
#include "platform/media/mediastate.h"

#include <deque>

namespace mediacore {
namespace {

// Under the objects' mutex.
struct Script {
  PlatMediaFakeScript script;
  std::deque<int32_t> updates;
};

// The script lives in a heap object that is never deleted, so it is still there during static
// destruction. Every user holds the objects' mutex (M().mu).
Script& S() {
  static Script* s = new Script;
  return *s;
}

int32_t Open(Stream& s, const char* fileName) {
  PlatFileInfo info;
  // The file is only checked for existence, and a directory counts as not found. The movie's size
  // and frame time come from the script, never from the file.
  if (PlatFileStat(fileName, &info) != 0 || info.isDirectory) return PLAT_MEDIA_E_FILENOTFOUND;
  const PlatMediaFakeScript& script = S().script;
  s.file.width = script.width;
  s.file.height = script.height;
  s.file.timePerFrame = script.timePerFrame;
  return PLAT_MEDIA_OK;
}

void Close(Stream&) {}

int64_t StopPosition(const Stream&) { return S().script.stopPosition; }

void ClockChanged(Stream&) {}

int64_t Time(const Stream&) { return S().script.time; }

void Seek(Stream&, int64_t) {}

bool Writable(const PlatDDPixelFormat&) { return true; }

void OwnSurface(PlatDDSurfaceDesc* desc, PlatRect* frame) {
  const PlatMediaFakeScript& f = S().script;
  if (f.ownWidth > 0 && f.ownHeight > 0) {
    desc->width = uint32_t(f.ownWidth);
    desc->height = uint32_t(f.ownHeight);
  }
  // A zero-sized ownFormat keeps X8R8G8B8. An empty ownRect leaves the frame the caller passed in.
  desc->pixelFormat = f.ownFormat.size ? f.ownFormat : Xrgb8888();
  if (f.ownRect.right > f.ownRect.left && f.ownRect.bottom > f.ownRect.top) *frame = f.ownRect;
}

// Each call takes one queued result, or PLAT_MEDIA_OK when none is queued. With the queue
// {PENDING, OK}, the first Update leaves the sample pending, with done reset so a waiter blocks. A
// second Update returns BUSY in PlatMediaSampleUpdate before this runs, so the OK stays queued.
// After PlatMediaFakeComplete, the next Update takes the OK.
int32_t Update(Stream&, Sample& sample, bool, PlatEvent* event, std::unique_lock<std::mutex>&) {
  std::deque<int32_t>& updates = S().updates;
  int32_t result = PLAT_MEDIA_OK;
  if (!updates.empty()) {
    result = updates.front();
    updates.pop_front();
  }
  if (result == PLAT_MS_S_PENDING) {
    sample.pending = true;
    sample.event = event;
    PlatEventReset(sample.done);
  }
  sample.status = result;
  return result;
}

const Backend kFake = {
    .name = "fake",
    .open = Open,
    .close = Close,
    .stopPosition = StopPosition,
    .clockChanged = ClockChanged,
    .time = Time,
    .seek = Seek,
    .writable = Writable,
    .ownSurface = OwnSurface,
    .update = Update,
};

}  // namespace

const Backend* FakeBackend() { return &kFake; }

}  // namespace mediacore

using namespace mediacore;

namespace {

// The switch object is built fresh on each call. It bundles the shared mutex with the fake's
// failure and logging state.
FakeSwitches<std::recursive_mutex> Switches() { return {M().mu, M().fake}; }

}  // namespace

// ---- the switches ---------------------------------------------------------------------------

void PlatMediaFakeReset() {
  Media& m = M();
  Lock lock(m.mu);
  // EndAll runs first so the back end closes each stream and its surfaces and events are let go.
  // Only then are the switches, the recorded arguments and the script and queue put back to their
  // defaults.
  EndAll(m);
  m.fake.Reset();
  m.arguments.clear();
  S() = Script{};
}

void PlatMediaFakeSetScript(const PlatMediaFakeScript& script) {
  Lock lock(M().mu);
  S().script = script;
}

void PlatMediaFakeFailNext(const char* operation, int count, int32_t error) {
  Switches().FailNext(operation, count, error);
}
void PlatMediaFakeFailNth(const char* operation, int n, int32_t error) { Switches().FailNth(operation, n, error); }
void PlatMediaFakeLogCalls(int on) { Switches().LogCalls(on); }

void PlatMediaFakeClearCalls() {
  Media& m = M();
  Lock lock(m.mu);
  m.fake.calls.clear();
  m.arguments.clear();
}

std::vector<int64_t> PlatMediaFakeArguments(const char* operation) {
  Media& m = M();
  Lock lock(m.mu);
  auto it = m.arguments.find(operation);
  return it == m.arguments.end() ? std::vector<int64_t>{} : it->second;
}

void PlatMediaFakeQueueUpdates(const std::vector<int32_t>& results) {
  Lock lock(M().mu);
  std::deque<int32_t>& updates = S().updates;
  updates.insert(updates.end(), results.begin(), results.end());
}

int PlatMediaFakeComplete(int32_t status) {
  Media& m = M();
  Lock lock(m.mu);
  // Both maps are walked from the highest id down. The first pending sample found is finished
  // under its stream's mutex, which signals the caller's event and done.
  for (auto it = m.streams.rbegin(); it != m.streams.rend(); ++it) {
    Stream& s = *it->second;
    std::lock_guard<std::mutex> hold(s.mu);
    for (auto sample = s.samples.rbegin(); sample != s.samples.rend(); ++sample)
      if (sample->second->pending) {
        Finish(s, *sample->second, status);
        return 0;
      }
  }
  return -1;
}

int PlatMediaFakeLiveObjects() {
  Media& m = M();
  Lock lock(m.mu);
  // One count for each graph, each stream and each sample of every stream.
  size_t n = m.graphs.size() + m.streams.size();
  for (auto& [id, s] : m.streams) n += s->samples.size();
  return int(n);
}

int PlatMediaFakeLiveReferences() {
  Media& m = M();
  Lock lock(m.mu);
  return int(m.refs.size());
}
