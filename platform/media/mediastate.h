// Between the files of platform/media: media.cpp (the objects, their references and the
// stream clock), its back ends stream/streammedia.cpp (the file decoded and played by the
// stream's thread) and fake/fakemedia.cpp (the script, and the fake's switches). The
// records they share, the back end's table and the helpers more than one of them uses.
//
// One recursive mutex guards the objects and references; each stream has a mutex of its
// own for what its thread shares (the decoder, the clock and the pending update). The
// thread takes only its stream's mutex, so a stream can be ended (its thread joined) under
// the objects' mutex.
#pragma once

#include "platform/backend/fakecalls.h"
#include "platform/media/media.h"
#include "platform/media/mediafile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediacore {

struct Sample {
  int refs = 1;
  PlatDDSurface surface = 0;
  PlatRect rect{};
  bool pending = false;
  PlatEvent* event = nullptr;      // the caller's, signalled when the pending update ends
  PlatEvent* done = nullptr;       // ours, set whenever no update is pending
  int32_t status = PLAT_MEDIA_OK;  // how the last update ended
};

struct Backend;

struct Stream {
  int refs = 0;
  const Backend* backend = nullptr;  // the one chosen when the stream was made
  uint32_t graph = 0;                // a reference is held while initialised
  bool initialised = false;
  bool video = false, audio = false;
  PlatDDraw directDraw = 0;
  bool open = false;
  MediaFile file;  // the fake sets only the size and the time per frame
  std::map<uint32_t, std::unique_ptr<Sample>> samples;

  // Shared with the thread, under mu.
  std::mutex mu;
  uint32_t state = PLAT_STREAMSTATE_STOP;
  int64_t base = 0;        // stream time when the clock last started or was held
  int64_t runStartNs = 0;  // platform clock then
  int64_t nextFrame = 0;
  Sample* pending = nullptr;
  bool stop = false;
  PlatThread* thread = nullptr;
  PlatEvent* wake = nullptr;
};

// What a stream's back end does with its file, its time and its samples' updates. The
// objects and references, the clock's running and holding, the failures injected and the
// calls logged are media.cpp's, whichever back end plays.
struct Backend {
  const char* name;
  // Opens the file for the stream (its size and time per frame in s.file); under the
  // objects' mutex, the stream not open yet.
  int32_t (*open)(Stream& s, const char* fileName);
  // Ends what open started, before the stream's samples go; under the objects' mutex.
  void (*close)(Stream& s);
  // The time of the whole movie.
  int64_t (*stopPosition)(const Stream& s);
  // Under the stream's mutex, once its clock ran or was held: the sound and the thread
  // follow it.
  void (*clockChanged)(Stream& s);
  // Under the stream's mutex: the stream's time now.
  int64_t (*time)(const Stream& s);
  // Moves the open stream to the time; under the objects' mutex.
  void (*seek)(Stream& s, int64_t time);
  // Whether a sample can be bound to a surface of the format.
  bool (*writable)(const PlatDDPixelFormat& format);
  // May change the surface of a sample's own that the display's format suggests, and
  // where the frame lies in it.
  void (*ownSurface)(PlatDDSurfaceDesc* desc, PlatRect* frame);
  // Under the stream's mutex (hold, which it may let go of while it waits): an update of
  // the sample, none pending.
  int32_t (*update)(Stream& s, Sample& sample, bool async, PlatEvent* event, std::unique_lock<std::mutex>& hold);
};

const Backend* StreamBackend();
const Backend* FakeBackend();

struct Ref {
  PlatMediaIid iid;
  uint32_t object;  // a graph or a stream
  uint32_t part;    // a media stream's purpose, or a sample's id
};

struct Graph {
  int refs = 0;
};

struct Media {
  std::recursive_mutex mu;
  uint32_t next = 1;
  std::map<uint32_t, Graph> graphs;
  std::map<uint32_t, std::unique_ptr<Stream>> streams;
  std::map<uint32_t, Ref> refs;
  FakeCalls fake;
  std::map<std::string, std::vector<int64_t>> arguments;  // of the calls the fake tells
};

Media& M();
typedef std::lock_guard<std::recursive_mutex> Lock;

inline PlatDDPixelFormat Xrgb8888() { return PlatDDRgbFormat(32, 0xFF0000, 0xFF00, 0xFF); }

// The platform clock in nanoseconds.
int64_t NowNs();
// Under the stream's mutex: its clock's time now, running or held.
int64_t ClockTime(const Stream& s);
// Under the stream's mutex: ends the sample's pending update with the status.
void Finish(Stream& s, Sample& sample, int32_t status);
// Ends every object: no stream, graph or reference is left.
void EndAll(Media& m);

}  // namespace mediacore
