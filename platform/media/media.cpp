// The filter graphs, multimedia streams and samples, their references and the stream
// clock; what a stream does with its file and its updates is its back end's
// (platform/media/mediastate.h).
#include "platform/media/media.h"

#include "platform/backend/chooser.h"
#include "platform/ddraw/surfacememory.h"
#include "platform/media/mediastate.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediacore {

// A single Media, created once and never freed. Its fake switches carry the family name "media".
Media& M() {
  static Media* m = [] {
    Media* made = new Media;
    made->fake.family = "media";
    return made;
  }();
  return *m;
}

}  // namespace mediacore

using namespace mediacore;

namespace {

// The stream back end is listed for SDL and headless. The fake carries no platform bit; a test
// reaches it with PlatMediaSelectBackend.
const PlatBackendOption<Backend> kBackends[] = {
    {.table = StreamBackend, .platforms = PLAT_PLATFORM_SDL | PLAT_PLATFORM_HEADLESS},
    {.table = FakeBackend, .platforms = 0},
};
PlatBackendChoice<Backend> g_Backend(kBackends, PLAT_BACKEND_SWITCHABLE);

// Indexed by PlatMediaIid in QueryInterface and Release to name the call, so this order must
// follow the enum's.
const char* const kIidNames[] = {"",
                                 "GraphBuilder",
                                 "MediaControl",
                                 "MediaSeeking",
                                 "BasicAudio",
                                 "MultiMediaStream",
                                 "MediaStream",
                                 "AMMediaStream",
                                 "DirectDrawMediaStream",
                                 "StreamSample"};

// Tags passed to NextKindHandle, so references and objects come from the one counter m.next as
// different kinds of handle.
enum Kind : uint32_t { KIND_REF = 0x4D, KIND_OBJECT = 0x4E };

// Declares m and a lock on the media mutex in the caller's scope for the whole call. It returns
// any injected failure before an argument is checked, so a scripted failure changes nothing.
#define ENTER(name)               \
  Media& m = M();                 \
  Lock lock(m.mu);                \
  if (int32_t injected = m.fake.Enter(name)) return injected

const Ref* FindRef(Media& m, PlatMediaRef ref) {
  auto it = m.refs.find(ref);
  return it == m.refs.end() ? nullptr : &it->second;
}

// Both range checks depend on the order of the PlatMediaIid values.
bool IsGraphIid(PlatMediaIid iid) { return iid >= PLAT_MEDIA_GRAPH_BUILDER && iid <= PLAT_MEDIA_BASIC_AUDIO; }
bool IsMediaStreamIid(PlatMediaIid iid) { return iid >= PLAT_MEDIA_STREAM && iid <= PLAT_MEDIA_DDRAW_STREAM; }

// The stream a reference of the given interface reaches, or null.
Stream* StreamOf(Media& m, PlatMediaRef ref, PlatMediaIid iid, const Ref** out = nullptr) {
  // The interface must match exactly. For every interface but the graph's, a reference's object is
  // the multimedia stream's id.
  const Ref* r = FindRef(m, ref);
  if (!r || r->iid != iid) return nullptr;
  auto it = m.streams.find(r->object);
  if (it == m.streams.end()) return nullptr;
  if (out) *out = r;
  return it->second.get();
}

Sample* SampleOf(Media& m, PlatMediaRef ref, Stream** stream) {
  const Ref* r = nullptr;
  Stream* s = StreamOf(m, ref, PLAT_MEDIA_SAMPLE, &r);
  if (!s) return nullptr;
  // A sample reference carries the sample's id in part.
  auto it = s->samples.find(r->part);
  if (it == s->samples.end()) return nullptr;
  *stream = s;
  return it->second.get();
}

// part holds the purpose for a media stream, the sample id for a sample, and 0 otherwise.
PlatMediaRef NewRef(Media& m, PlatMediaIid iid, uint32_t object, uint32_t part) {
  const PlatMediaRef ref = NextKindHandle(m.next, KIND_REF);
  m.refs[ref] = Ref{iid, object, part};
  return ref;
}

// Appended per operation name, in call order, for PlatMediaFakeArguments.
void Record(Media& m, const char* operation, int64_t argument) { m.arguments[operation].push_back(argument); }

}  // namespace

// ---- the clock ----------------------------------------------------------------------------

namespace mediacore {

// Converts the performance counter to nanoseconds. The 128-bit product keeps the multiply from
// overflowing: a counter of 10^13 at 10^7 Hz gives 10^22 before the division, far past int64's
// range, and 10^15 ns after it. A frequency of zero or less returns the raw counter.
int64_t NowNs() {
  const int64_t frequency = PlatPerfFrequency();
  const int64_t counter = PlatPerfCounter();
  if (frequency == 1000000000) return counter;
  return frequency > 0 ? int64_t((__int128)counter * 1000000000 / frequency) : counter;
}

// Stream time is in 100 ns units. While stopped it stays at base; while running it adds the
// elapsed time, so base 0 after 1.5 s of running gives 15,000,000.
int64_t ClockTime(const Stream& s) {
  if (s.state != PLAT_STREAMSTATE_RUN) return s.base;
  return s.base + (NowNs() - s.runStartNs) / 100;
}

// Callers hold the stream's mutex, as PlatMediaFakeComplete does. Pending is cleared before either
// event is set, so a waiter that wakes reads the final status.
void Finish(Stream& s, Sample& sample, int32_t status) {
  PlatEvent* event = sample.event;
  sample.pending = false;
  sample.event = nullptr;
  sample.status = status;
  if (s.pending == &sample) s.pending = nullptr;
  if (event) PlatEventSet(event);
  PlatEventSet(sample.done);
}

}  // namespace mediacore

namespace {

// base must be read before state changes, because ClockTime answers base alone once the stream is
// stopped. A stream that is not running is left as it is.
void HoldClock(Stream& s) {
  if (s.state != PLAT_STREAMSTATE_RUN) return;
  s.base = ClockTime(s);
  s.state = PLAT_STREAMSTATE_STOP;
}

// ---- ending objects -----------------------------------------------------------------------

// Under the stream's mutex: the sample's update is taken back; the thread has let go of it.
void AbortLocked(Stream& s, Sample& sample) {
  // Unlike Finish, the caller's event is not signalled; only done is set, with the status
  // NOUPDATE.
  if (!sample.pending) return;
  sample.pending = false;
  sample.event = nullptr;
  sample.status = PLAT_MS_S_NOUPDATE;
  if (s.pending == &sample) s.pending = nullptr;
  PlatEventSet(sample.done);
}

void ReleaseGraph(Media& m, uint32_t id) {
  auto it = m.graphs.find(id);
  // An unknown id is ignored. The graph is erased when its last count goes.
  if (it != m.graphs.end() && --it->second.refs <= 0) m.graphs.erase(it);
}

void EndStream(Media& m, uint32_t id) {
  auto it = m.streams.find(id);
  if (it == m.streams.end()) return;
  // The stream is taken out of the map first, so it no longer appears in m.streams while its back
  // end closes and its samples let go of their surfaces and events. The unique_ptr keeps it alive
  // until the function ends.
  std::unique_ptr<Stream> s = std::move(it->second);
  m.streams.erase(it);
  s->backend->close(*s);
  for (auto& [sampleId, sample] : s->samples) {
    if (sample->surface) PlatDDSurfaceRelease(sample->surface);
    PlatEventDestroy(sample->done);
  }
  // The count on the graph that Initialize took is dropped only if Initialize ran.
  if (s->initialised) ReleaseGraph(m, s->graph);
}

void ReleaseStream(Media& m, uint32_t id) {
  auto it = m.streams.find(id);
  if (it != m.streams.end() && --it->second->refs <= 0) EndStream(m, id);
}

void ReleaseSample(Media& m, Stream& s, uint32_t sampleId, uint32_t streamId) {
  auto it = s.samples.find(sampleId);
  if (it == s.samples.end()) return;
  Sample& sample = *it->second;
  // Only the last reference ends the sample. Any pending update is taken back under the stream's
  // mutex, then the surface and event are let go.
  if (--sample.refs > 0) return;
  {
    std::lock_guard<std::mutex> hold(s.mu);
    AbortLocked(s, sample);
  }
  if (sample.surface) PlatDDSurfaceRelease(sample.surface);
  PlatEventDestroy(sample.done);
  // The sample must be erased before ReleaseStream, which may end the stream and free s.
  // ReleaseStream drops the count CreateSample added.
  s.samples.erase(it);
  ReleaseStream(m, streamId);
}

}  // namespace

void mediacore::EndAll(Media& m) {
  // The ids are collected first because EndStream erases from m.streams. The graphs and references
  // are then cleared whatever their counts are.
  std::vector<uint32_t> ids;
  for (auto& [id, s] : m.streams) ids.push_back(id);
  for (uint32_t id : ids) EndStream(m, id);
  m.graphs.clear();
  m.refs.clear();
}

// ---- back end ---------------------------------------------------------------------------------

int PlatMediaSelectBackend(const char* name) { return g_Backend.Select(name); }
const char* PlatMediaBackendName() { return g_Backend.Name(); }

// ---- objects and references -----------------------------------------------------------------

int32_t PlatMediaCreateFilterGraph(PlatMediaRef* graphBuilder) {
  ENTER("CreateFilterGraph");
  if (!graphBuilder) return PLAT_MEDIA_E_POINTER;
  const uint32_t id = NextKindHandle(m.next, KIND_OBJECT);
  // The new graph's one count belongs to the reference returned.
  m.graphs[id].refs = 1;
  *graphBuilder = NewRef(m, PLAT_MEDIA_GRAPH_BUILDER, id, 0);
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaCreateMultiMediaStream(PlatMediaRef* stream) {
  ENTER("CreateMultiMediaStream");
  if (!stream) return PLAT_MEDIA_E_POINTER;
  const uint32_t id = NextKindHandle(m.next, KIND_OBJECT);
  auto s = std::make_unique<Stream>();
  s->refs = 1;
  // The back end is fixed when the stream is created; a later selection leaves existing streams on
  // theirs.
  s->backend = g_Backend.Get();
  m.streams[id] = std::move(s);
  *stream = NewRef(m, PLAT_MEDIA_MULTIMEDIA_STREAM, id, 0);
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaQueryInterface(PlatMediaRef ref, PlatMediaIid iid, PlatMediaRef* out) {
  Media& m = M();
  Lock lock(m.mu);
  const bool known = iid >= PLAT_MEDIA_GRAPH_BUILDER && iid <= PLAT_MEDIA_SAMPLE;
  // The name is built before Enter so a failure can be scripted per interface, such as
  // "QueryMediaControl". An out-of-range id becomes "QueryUnknown".
  const std::string name = std::string("Query") + (known ? kIidNames[iid] : "Unknown");
  if (int32_t injected = m.fake.Enter(name.c_str())) return injected;
  const Ref* r = FindRef(m, ref);
  if (!r) return PLAT_MEDIA_E_HANDLE;
  if (!out) return PLAT_MEDIA_E_POINTER;
  *out = 0;
  const Ref from = *r;
  if (IsGraphIid(from.iid)) {
    if (!IsGraphIid(iid)) return PLAT_MEDIA_E_NOINTERFACE;
    // Graph interfaces only reach one another, and each new reference adds a count on the graph.
    m.graphs[from.object].refs++;
  } else {
    auto it = m.streams.find(from.object);
    if (it == m.streams.end()) return PLAT_MEDIA_E_HANDLE;
    Stream& s = *it->second;
    // A multimedia stream or a sample answers only its own interface. A media stream answers
    // MediaStream and AMMediaStream, and DirectDrawMediaStream only for the video purpose. An
    // audio stream asked for DirectDrawMediaStream gets NOINTERFACE.
    bool ok = iid == from.iid;
    if (IsMediaStreamIid(from.iid))
      ok = iid == PLAT_MEDIA_STREAM || iid == PLAT_MEDIA_AM_STREAM ||
           (iid == PLAT_MEDIA_DDRAW_STREAM && from.part == PLAT_MSPID_PRIMARY_VIDEO);
    if (!ok) return PLAT_MEDIA_E_NOINTERFACE;
    // A sample reference counts on the sample; every other reference counts on the stream.
    if (from.iid == PLAT_MEDIA_SAMPLE) s.samples[from.part]->refs++;
    else s.refs++;
  }
  *out = NewRef(m, iid, from.object, from.part);
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaRelease(PlatMediaRef ref) {
  Media& m = M();
  Lock lock(m.mu);
  auto it = m.refs.find(ref);
  const std::string name =
      std::string("Release") + (it != m.refs.end() ? kIidNames[it->second.iid] : "Unknown");
  if (int32_t injected = m.fake.Enter(name.c_str())) return injected;
  if (it == m.refs.end()) return PLAT_MEDIA_E_HANDLE;
  const Ref r = it->second;
  // The reference is gone before any count drops, so each Release ends exactly one reference.
  m.refs.erase(it);
  if (IsGraphIid(r.iid)) {
    ReleaseGraph(m, r.object);
  } else if (r.iid == PLAT_MEDIA_SAMPLE) {
    auto s = m.streams.find(r.object);
    if (s != m.streams.end()) ReleaseSample(m, *s->second, r.part, r.object);
  } else {
    ReleaseStream(m, r.object);
  }
  return PLAT_MEDIA_OK;
}

// ---- the filter graph ----------------------------------------------------------------------

int32_t PlatMediaControlPause(PlatMediaRef control) {
  ENTER("Pause");
  const Ref* r = FindRef(m, control);
  if (!r || r->iid != PLAT_MEDIA_CONTROL) return PLAT_MEDIA_E_HANDLE;
  Record(m, "Pause", 0);
  // Every initialised stream bound to this graph has its clock held. Only open streams tell their
  // back end about the change.
  for (auto& [id, s] : m.streams) {
    if (!s->initialised || s->graph != r->object) continue;
    std::lock_guard<std::mutex> hold(s->mu);
    HoldClock(*s);
    if (s->open) s->backend->clockChanged(*s);
  }
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaSeekingGetStopPosition(PlatMediaRef seeking, int64_t* position) {
  ENTER("GetStopPosition");
  const Ref* r = FindRef(m, seeking);
  if (!r || r->iid != PLAT_MEDIA_SEEKING) return PLAT_MEDIA_E_HANDLE;
  if (!position) return PLAT_MEDIA_E_POINTER;
  *position = 0;
  // The first open stream bound to the graph answers; with none, the position stays 0.
  for (auto& [id, s] : m.streams) {
    if (!s->initialised || s->graph != r->object || !s->open) continue;
    *position = s->backend->stopPosition(*s);
    break;
  }
  return PLAT_MEDIA_OK;
}

// ---- the multimedia stream ------------------------------------------------------------------

int32_t PlatMediaStreamInitialize(PlatMediaRef stream, uint32_t type, uint32_t, PlatMediaRef graph) {
  ENTER("Initialize");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  const Ref* g = FindRef(m, graph);
  if (!g || !IsGraphIid(g->iid)) return PLAT_MEDIA_E_INVALIDARG;
  // Only read streams are accepted, and only once. The stream then holds a count on the graph
  // until EndStream.
  if (type != PLAT_STREAMTYPE_READ) return PLAT_MEDIA_E_INVALIDARG;
  if (s->initialised) return PLAT_MEDIA_E_WRONGSTATE;
  s->initialised = true;
  s->graph = g->object;
  m.graphs[g->object].refs++;
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamAddMediaStream(PlatMediaRef stream, PlatDDraw directDraw, uint32_t purpose, uint32_t flags) {
  ENTER("AddMediaStream");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!s->initialised) return PLAT_MS_E_NOTINIT;
  if (s->open) return PLAT_MEDIA_E_WRONGSTATE;
  // Video needs a DirectDraw object, and audio needs the default renderer flag with no DirectDraw.
  // Each purpose can be added once, and any other purpose is rejected.
  if (purpose == PLAT_MSPID_PRIMARY_VIDEO) {
    if (s->video) return PLAT_MS_E_PURPOSEID;
    if (!PlatDDrawIsObject(directDraw)) return PLAT_MEDIA_E_INVALIDARG;
    s->video = true;
    s->directDraw = directDraw;
    return PLAT_MEDIA_OK;
  }
  if (purpose == PLAT_MSPID_PRIMARY_AUDIO) {
    if (s->audio) return PLAT_MS_E_PURPOSEID;
    if (!(flags & PLAT_AMMSF_ADDDEFAULTRENDERER) || directDraw) return PLAT_MEDIA_E_INVALIDARG;
    s->audio = true;
    return PLAT_MEDIA_OK;
  }
  return PLAT_MS_E_PURPOSEID;
}

int32_t PlatMediaStreamOpenFile(PlatMediaRef stream, const char* fileName, uint32_t) {
  ENTER("OpenFile");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!fileName) return PLAT_MEDIA_E_POINTER;
  // The video stream must have been added first. A back end's error is returned as it is and
  // leaves the stream closed.
  if (!s->initialised || !s->video) return PLAT_MS_E_NOTINIT;
  if (s->open) return PLAT_MEDIA_E_WRONGSTATE;
  if (int32_t e = s->backend->open(*s, fileName)) return e;
  s->open = true;
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamGetMediaStream(PlatMediaRef stream, uint32_t purpose, PlatMediaRef* mediaStream) {
  ENTER("GetMediaStream");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!mediaStream) return PLAT_MEDIA_E_POINTER;
  *mediaStream = 0;
  // The purpose must be one already added. The new reference keeps it in part, which
  // QueryInterface checks before answering DirectDrawMediaStream.
  if (!(purpose == PLAT_MSPID_PRIMARY_VIDEO && s->video) && !(purpose == PLAT_MSPID_PRIMARY_AUDIO && s->audio))
    return PLAT_MS_E_NOSTREAM;
  s->refs++;
  *mediaStream = NewRef(m, PLAT_MEDIA_STREAM, m.refs[stream].object, purpose);
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamSetState(PlatMediaRef stream, uint32_t state) {
  ENTER("SetState");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (state != PLAT_STREAMSTATE_STOP && state != PLAT_STREAMSTATE_RUN) return PLAT_MEDIA_E_INVALIDARG;
  if (!s->open) return PLAT_MS_E_NOTINIT;
  Record(m, "SetState", state);
  {
    std::lock_guard<std::mutex> hold(s->mu);
    // RUN while already running keeps the original start time, and STOP holds the clock. The back
    // end is told on every call, repeats included, under the stream's mutex.
    if (state == PLAT_STREAMSTATE_RUN && s->state != PLAT_STREAMSTATE_RUN) {
      s->runStartNs = NowNs();
      s->state = PLAT_STREAMSTATE_RUN;
    } else if (state == PLAT_STREAMSTATE_STOP) {
      HoldClock(*s);
    }
    s->backend->clockChanged(*s);
  }
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamGetState(PlatMediaRef stream, uint32_t* state) {
  ENTER("GetState");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!state) return PLAT_MEDIA_E_POINTER;
  std::lock_guard<std::mutex> hold(s->mu);
  *state = s->state;
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamGetTime(PlatMediaRef stream, int64_t* time) {
  ENTER("GetTime");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!time) return PLAT_MEDIA_E_POINTER;
  std::lock_guard<std::mutex> hold(s->mu);
  *time = s->backend->time(*s);
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaStreamSeek(PlatMediaRef stream, int64_t time) {
  ENTER("Seek");
  Stream* s = StreamOf(m, stream, PLAT_MEDIA_MULTIMEDIA_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!s->open) return PLAT_MS_E_NOTINIT;
  Record(m, "Seek", time);
  s->backend->seek(*s, time);
  return PLAT_MEDIA_OK;
}

// ---- the video stream ---------------------------------------------------------------------------

int32_t PlatMediaDDStreamGetFormat(PlatMediaRef ddStream, PlatDDSurfaceDesc* desired) {
  ENTER("GetFormat");
  Stream* s = StreamOf(m, ddStream, PLAT_MEDIA_DDRAW_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!desired) return PLAT_MEDIA_E_POINTER;
  if (!s->open) return PLAT_MS_E_NOTINIT;
  PlatDDSurfaceDesc mode{};
  mode.size = sizeof mode;
  const bool displayed = PlatDDrawGetDisplayMode(s->directDraw, &mode) == PLAT_DD_OK;
  *desired = PlatDDSurfaceDesc{};
  desired->size = sizeof *desired;
  desired->flags = PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PIXELFORMAT;
  desired->width = uint32_t(s->file.width);
  desired->height = uint32_t(s->file.height);
  // The movie's size is always used. The display's format is used if it can be written; otherwise
  // X8R8G8B8.
  desired->pixelFormat = displayed && MediaFormatWritable(mode.pixelFormat) ? mode.pixelFormat : Xrgb8888();
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaDDStreamGetTimePerFrame(PlatMediaRef ddStream, int64_t* time) {
  ENTER("GetTimePerFrame");
  Stream* s = StreamOf(m, ddStream, PLAT_MEDIA_DDRAW_STREAM);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!time) return PLAT_MEDIA_E_POINTER;
  if (!s->open) return PLAT_MS_E_NOTINIT;
  *time = s->file.timePerFrame;
  return PLAT_MEDIA_OK;
}

int32_t PlatMediaDDStreamCreateSample(PlatMediaRef ddStream, PlatDDSurface surface, const PlatRect* rect,
                                      uint32_t, PlatMediaRef* out) {
  ENTER("CreateSample");
  const Ref* r = nullptr;
  Stream* s = StreamOf(m, ddStream, PLAT_MEDIA_DDRAW_STREAM, &r);
  if (!s) return PLAT_MEDIA_E_HANDLE;
  if (!out) return PLAT_MEDIA_E_POINTER;
  *out = 0;
  if (!s->open) return PLAT_MS_E_NOTINIT;
  const int32_t w = s->file.width, h = s->file.height;
  // A movie without a positive width and height cannot give a sample.
  if (w < 1 || h < 1) return PLAT_MS_E_INCOMPATIBLE;
  auto sample = std::make_unique<Sample>();
  PlatRect frame{0, 0, w, h};
  if (surface) {
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    if (int32_t e = PlatDDSurfaceGetDesc(surface, &desc)) return e;
    if (!s->backend->writable(desc.pixelFormat)) return PLAT_MS_E_INCOMPATIBLE;
    if (rect) frame = *rect;
    // The caller's frame must be exactly the movie's size and lie within the surface. For a 64x48
    // movie on a 640x480 surface, {100,50,164,98} passes and {100,50,160,98} fails.
    if (frame.right - frame.left != w || frame.bottom - frame.top != h || frame.left < 0 || frame.top < 0 ||
        frame.right > int32_t(desc.width) || frame.bottom > int32_t(desc.height))
      return PLAT_MEDIA_E_INVALIDARG;
    // The sample holds its own count on the caller's surface, released when the sample ends.
    if (int32_t e = PlatDDSurfaceAddRef(surface)) return e;
    sample->surface = surface;
  } else {
    // A surface of the sample's own: the display's format where it can be written.
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    desc.flags = PLAT_DDSD_CAPS | PLAT_DDSD_WIDTH | PLAT_DDSD_HEIGHT | PLAT_DDSD_PIXELFORMAT;
    desc.caps = PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
    desc.width = uint32_t(w);
    desc.height = uint32_t(h);
    PlatDDSurfaceDesc mode{};
    mode.size = sizeof mode;
    desc.pixelFormat = PlatDDrawGetDisplayMode(s->directDraw, &mode) == PLAT_DD_OK &&
                               MediaFormatWritable(mode.pixelFormat)
                           ? mode.pixelFormat
                           : Xrgb8888();
    // Only the fake back end changes anything here; it can override the size, the format and the
    // frame from its script.
    s->backend->ownSurface(&desc, &frame);
    if (int32_t e = PlatDDrawCreateSurface(s->directDraw, &desc, &sample->surface)) return e;
  }
  sample->rect = frame;
  sample->done = PlatEventCreate(1, 1);
  if (!sample->done) {
    // Whether the surface was added or created, the sample's count on it is dropped.
    PlatDDSurfaceRelease(sample->surface);
    return PLAT_MEDIA_E_OUTOFMEMORY;
  }
  // The sample id comes from the same handle counter. Its reference names the stream in object and
  // the sample in part, and the count added to the stream is dropped in ReleaseSample.
  const uint32_t id = NextKindHandle(m.next, KIND_OBJECT);
  s->samples[id] = std::move(sample);
  s->refs++;
  *out = NewRef(m, PLAT_MEDIA_SAMPLE, r->object, id);
  return PLAT_MEDIA_OK;
}

// ---- stream samples -------------------------------------------------------------------------------

int32_t PlatMediaSampleUpdate(PlatMediaRef ref, uint32_t flags, PlatEvent* event) {
  ENTER("Update");
  Stream* s = nullptr;
  Sample* sample = SampleOf(m, ref, &s);
  if (!sample) return PLAT_MEDIA_E_HANDLE;
  Record(m, "Update", flags);
  // An event, or the ASYNC flag, makes the update asynchronous.
  const bool async = event || (flags & PLAT_SSUPDATE_ASYNC);
  std::unique_lock<std::mutex> hold(s->mu);
  // A second update while one is pending answers BUSY without reaching the back end.
  if (sample->pending) return PLAT_MS_E_BUSY;
  return s->backend->update(*s, *sample, async, event, hold);
}

int32_t PlatMediaSampleCompletionStatus(PlatMediaRef ref, uint32_t flags, uint32_t timeoutMs) {
  ENTER("CompletionStatus");
  Stream* s = nullptr;
  Sample* sample = SampleOf(m, ref, &s);
  if (!sample) return PLAT_MEDIA_E_HANDLE;
  std::unique_lock<std::mutex> hold(s->mu);
  // A sample with nothing pending answers its last status. ABORT takes back the pending update.
  if (!sample->pending) return sample->status;
  if (flags & PLAT_COMPSTAT_ABORT) {
    AbortLocked(*s, *sample);
    return PLAT_MS_S_NOUPDATE;
  }
  if ((flags & PLAT_COMPSTAT_WAIT) && timeoutMs) {
    // The stream mutex is let go for the wait so Finish or AbortLocked can take it. If the timeout
    // runs out first, the answer is PENDING.
    hold.unlock();
    PlatEventWait(sample->done, timeoutMs);
    hold.lock();
  }
  return sample->pending ? PLAT_MS_S_PENDING : sample->status;
}

int32_t PlatMediaSampleGetSurface(PlatMediaRef ref, PlatDDSurface* surface, PlatRect* rect) {
  ENTER("GetSurface");
  Stream* s = nullptr;
  Sample* sample = SampleOf(m, ref, &s);
  if (!sample) return PLAT_MEDIA_E_HANDLE;
  if (surface) {
    // The caller receives its own count on the surface and must release it.
    if (int32_t e = PlatDDSurfaceAddRef(sample->surface)) return e;
    *surface = sample->surface;
  }
  if (rect) *rect = sample->rect;
  return PLAT_MEDIA_OK;
}
