/*
 * A fake game API table for tests, which logs each call as a text line such as
 * "SetScreenMode(640,480,16,60)" and answers from, or records into, the FakeEngine global that
 * ResetFakeEngine rebuilds. Draw slots append FakeDraw records to the current frame, PresentScreen
 * moves that frame into the frames list, and audio slots tag each call with the index of the frame
 * it falls in. Graph and sound handles carry type bits, so a handle of one kind never decodes as
 * the other. A fake clock, moved only by Sleep or FakeAdvanceClock, wakes WaitClockStop through a
 * condition variable, and a mutex guards the log, the clock's waiters and the stop flag.
 */
#include "fake_engine.h"

#include "engine/base/random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

// Graph and sound handles differ in the four type bits that kTypeMask keeps, so each decoder first
// checks those bits.
constexpr int32_t kGraphType = 0x08000000;
constexpr int32_t kSoundType = 0x10000000;
constexpr int32_t kTypeMask = 0x78000000;

// Holds the scripted inputs and every recorded output; the mutex does not guard it.
FakeEngine g_Fake;
std::vector<std::string> g_Calls;
// Atomic, so GetTickMs and FakeClock can read it without the lock; writes still take g_Mutex so
// that waiters see the change.
std::atomic<uint32_t> g_Clock{0};
bool g_ClockStop = false;
// Guards the log, the clock's waiters and the stop: the clock thread reaches these.
std::mutex g_Mutex;
std::condition_variable g_Wake;

// A null C string is printed as "(null)" rather than passed to the stream.
void Arg(std::ostringstream& out, const char* s) { out << (s ? s : "(null)"); }
void Arg(std::ostringstream& out, const std::string& s) { out << s; }
// Catches every other argument type and prints it as int64_t; int32_t keeps its sign and uint32_t
// keeps its value.
template <typename T>
void Arg(std::ostringstream& out, T v) {
  out << int64_t(v);
}

template <typename... Args>
std::string Call(const char* name, Args... args) {
  std::ostringstream out;
  out << name << '(';
  int i = 0;
  ((out << (i++ ? "," : ""), Arg(out, args)), ...);
  out << ')';
  return out.str();
}

template <typename... Args>
void Log(const char* name, Args... args) {
  FakeLog(Call(name, args...));
}

// A null file never fails; any name listed in failingLoads makes its load return -1.
bool Fails(const char* file) { return file && g_Fake.failingLoads.count(file); }

// The sheet and cell of a live graph handle, or false.
bool DecodeGraph(int32_t handle, int32_t* sheet, int32_t* cell) {
  if ((handle & kTypeMask) != kGraphType) return false;
  const int32_t s = ((handle >> 16) & 0x7FF) - 1;
  const int32_t c = handle & 0xFFFF;
  if (g_Fake.graphsFreed || s < 0 || s >= int32_t(g_Fake.sheetFiles.size()) ||
      c >= g_Fake.sheetCells[s])
    return false;
  *sheet = s;
  *cell = c;
  return true;
}

// Gives "bad:<handle>" for anything that is not a loaded sound. Callers test this prefix to return
// -1, and the audio log still shows the call.
std::string SoundName(int32_t handle) {
  const int32_t n = handle - kSoundType;
  if ((handle & kTypeMask) != kSoundType || n < 0 || n >= int32_t(g_Fake.soundFiles.size()))
    return "bad:" + std::to_string(handle);
  return g_Fake.soundFiles[n];
}

// frames.size() is the index that the current frame will take when PresentScreen pushes it.
void Audio(const std::string& call) { g_Fake.audio.push_back({g_Fake.frames.size(), call}); }

// The draw is recorded even when the handle does not decode; its sheet and cell then keep their
// defaults and the call returns -1.
int DrawGraph(FakeDraw::Kind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              int32_t graph, int32_t transparent) {
  FakeDraw d;
  d.kind = kind;
  d.x1 = x1, d.y1 = y1, d.x2 = x2, d.y2 = y2;
  d.transparent = transparent;
  const bool ok = DecodeGraph(graph, &d.sheet, &d.cell);
  if (ok) d.sheetFile = g_Fake.sheetFiles[d.sheet];
  g_Fake.current.draws.push_back(d);
  return ok ? 0 : -1;
}

// Logs nothing itself, because each caller logs its own name and arguments first.
int DrawText(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t edgeColor) {
  FakeDraw d;
  d.kind = FakeDraw::kText;
  d.x1 = x, d.y1 = y;
  d.text = text;
  d.color = color;
  d.edgeColor = edgeColor;
  g_Fake.current.draws.push_back(d);
  return 0;
}

// ---- the table's slots ----

int EngineInit() {
  Log("EngineInit");
  // The engine counts as up only when the scripted result is success.
  if (g_Fake.engineInitResult == 0) g_Fake.engineUp = 1;
  return g_Fake.engineInitResult;
}

int EngineEnd() {
  Log("EngineEnd");
  g_Fake.engineUp = 0;
  return 0;
}

int PumpMessages() {
  Log("PumpMessages");
  if (!g_Fake.engineUp) return -1;
  // A negative endPass turns this limit off; otherwise pumping fails once the input reaches that
  // pass.
  if (g_Fake.endPass >= 0 && int32_t(g_Fake.input.pass) >= g_Fake.endPass) return -1;
  // Each successful pump advances the scripted input by one pass.
  g_Fake.input.EndPass();
  return 0;
}

int ChangeWindowMode(int32_t windowed) {
  Log("ChangeWindowMode", windowed);
  return 0;
}

int SetScreenMode(int32_t width, int32_t height, int32_t depth, int32_t rate) {
  Log("SetScreenMode", width, height, depth, rate);
  return 0;
}

int PresentScreen() {
  Log("PresentScreen");
  g_Fake.frames.push_back(std::move(g_Fake.current));
  g_Fake.current = FakeFrame{};
  return 0;
}

int SetDrawTarget(int32_t target) {
  Log("SetDrawTarget", target);
  return 0;
}

int ClearDrawTarget() {
  Log("ClearDrawTarget");
  // A default FakeDraw stands in the frame as the record of a clear.
  g_Fake.current.draws.push_back(FakeDraw{});
  return 0;
}

int LoadSplitGraph(const char* file, int32_t total, int32_t across, int32_t down,
                   int32_t cellWidth, int32_t cellHeight, int32_t* handles, int32_t flag) {
  Log("LoadSplitGraph", file, total, across, down, cellWidth, cellHeight, flag);
  // A failing file adds no sheet and leaves the handles untouched.
  if (Fails(file)) return -1;
  g_Fake.sheetFiles.push_back(file);
  g_Fake.sheetCells.push_back(total);
  const int32_t sheet = int32_t(g_Fake.sheetFiles.size()) - 1;
  for (int32_t i = 0; i < total; i++) handles[i] = FakeGraphHandle(sheet, i);
  return 0;
}

int FreeAllGraphs(int32_t logFlag) {
  Log("FreeAllGraphs", logFlag);
  // Only sets the flag, so sheetFiles still holds the names while every later decode fails.
  g_Fake.graphsFreed = 1;
  return 0;
}

int DrawGraphAt(int32_t x, int32_t y, int32_t graph, int32_t transparent) {
  Log("DrawGraphAt", x, y, graph, transparent);
  return DrawGraph(FakeDraw::kGraph, x, y, 0, 0, graph, transparent);
}

int DrawGraphStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                       int32_t transparent) {
  Log("DrawGraphStretched", x1, y1, x2, y2, graph, transparent);
  return DrawGraph(FakeDraw::kStretched, x1, y1, x2, y2, graph, transparent);
}

int DrawColorBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t fill) {
  Log("DrawColorBox", x1, y1, x2, y2, color, fill);
  FakeDraw d;
  d.kind = FakeDraw::kBox;
  d.x1 = x1, d.y1 = y1, d.x2 = x2, d.y2 = y2;
  d.color = color;
  d.fill = fill;
  g_Fake.current.draws.push_back(d);
  return 0;
}

// The 16-bit 5:6:5 screen the game asks for.
uint32_t PackScreenColor(int32_t red, int32_t green, int32_t blue) {
  Log("PackScreenColor", red, green, blue);
  // Keeps the top 5, 6 and 5 bits of each channel: (255, 128, 32) gives 0xF800 | 0x400 | 4 =
  // 0xFC04.
  return (uint32_t(red & 0xFF) >> 3) << 11 | (uint32_t(green & 0xFF) >> 2) << 5 |
         uint32_t(blue & 0xFF) >> 3;
}

int DrawTextDefaultFont(int32_t x, int32_t y, const char* text, uint32_t color,
                        uint32_t edgeColor) {
  Log("DrawTextDefaultFont", x, y, text, color, edgeColor);
  return DrawText(x, y, text, color, edgeColor);
}

__attribute__((format(printf, 4, 5))) int DrawTextFormatted(int32_t x, int32_t y,
                                                            uint32_t color, const char* format,
                                                            ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Log("DrawTextFormatted", x, y, color, text);
  return DrawText(x, y, text, color, 0);
}

int LoadSoundFile(const char* file, int32_t copies, int32_t stream) {
  Log("LoadSoundFile", file, copies, stream);
  if (Fails(file)) return -1;
  g_Fake.soundFiles.push_back(file);
  // The first sound loaded gets 0x10000000, and each later one adds one.
  return kSoundType + int32_t(g_Fake.soundFiles.size()) - 1;
}

int PlaySoundHandle(int32_t sound, int32_t playType, int32_t fromTop) {
  Log("PlaySoundHandle", sound, playType, fromTop);
  Audio(Call("PlaySoundHandle", SoundName(sound), playType, fromTop));
  return SoundName(sound).rfind("bad:", 0) == 0 ? -1 : 0;
}

int StopSoundHandle(int32_t sound) {
  Log("StopSoundHandle", sound);
  Audio(Call("StopSoundHandle", SoundName(sound)));
  return SoundName(sound).rfind("bad:", 0) == 0 ? -1 : 0;
}

int PlayMusicFile(const char* file, int32_t playType) {
  Log("PlayMusicFile", file, playType);
  // Recorded before the failure check, so a failing file still shows in the audio log while
  // musicPlaying stays as it was.
  Audio(Call("PlayMusicFile", file, playType));
  if (Fails(file)) return -1;
  g_Fake.musicPlaying = 1;
  return 0;
}

int CheckMidiFile(const char* file) {
  Log("CheckMidiFile", file);
  return Fails(file) ? -1 : 0;
}

int StopMusicFile() {
  Log("StopMusicFile");
  Audio(Call("StopMusicFile"));
  g_Fake.musicPlaying = 0;
  return 0;
}

int IsMusicFilePlaying() {
  Log("IsMusicFilePlaying");
  return g_Fake.musicPlaying;
}

int ReadPadState(int32_t pad) {
  Log("ReadPadState", pad);
  return g_Fake.input.Pad(pad);
}

int IsKeyDown(int32_t key) {
  Log("IsKeyDown", key);
  return g_Fake.input.Key(key);
}

int WaitAnyInput() {
  Log("WaitAnyInput");
  return g_Fake.input.NextWaitAnyInput();
}

// Records each max. Scripted values are used first, in order, and checked against 0..max. The
// first unscripted call seeds the generator once with g_Fake.seed.
int32_t RandomInt(uint32_t max) {
  Log("RandomInt", max);
  g_Fake.randomMaxes.push_back(max);
  if (!g_Fake.randomValues.empty()) {
    const int32_t v = g_Fake.randomValues.front();
    g_Fake.randomValues.pop_front();
    EXPECT_TRUE(v >= 0 && uint32_t(v) <= max) << "scripted " << v << " for RandomInt(" << max << ")";
    return v;
  }
  if (!g_Fake.seeded) {
    SeedRandom(g_Fake.seed);
    g_Fake.seeded = true;
  }
  return RandomIntCore(int32_t(max));
}

uint32_t GetTickMs() {
  Log("GetTickMs");
  return g_Clock.load();
}

int FileGetCurrentDir(char* buffer, size_t capacity) {
  Log("FileGetCurrentDir");
  // snprintf cuts the directory to fit capacity and always terminates it.
  std::snprintf(buffer, capacity, "%s", g_Fake.currentDirectory.c_str());
  return 0;
}

// Sleeping costs no real time: the clock jumps at once and wakes any WaitClockStop waiters.
void Sleep(uint32_t ms) {
  Log("Sleep", ms);
  FakeAdvanceClock(ms);
}

int AskYesNo(const char* text, const char* caption) {
  Log("AskYesNo", text, caption);
  return g_Fake.input.NextAskYesNo();
}

int WriteLog(const char* text) {
  Log("WriteLog", text);
  // Logs the text but always reports failure.
  return -1;
}

void TellUser(const char* text) { Log("TellUser", text); }

// Waits on the fake clock: only the main thread's Sleep (or the test) moves it.
int WaitClockStop(uint32_t ms) {
  std::unique_lock<std::mutex> lock(g_Mutex);
  const uint32_t start = g_Clock.load();
  // The unsigned difference stays right across a wrap of the clock; the wait ends when the stop
  // flag is set or the clock has moved ms past start.
  g_Wake.wait(lock, [&] { return g_ClockStop || g_Clock.load() - start >= ms; });
  if (!g_ClockStop) return 0;
  // Pushed to g_Calls directly because the lock is held and FakeLog would lock the same
  // non-recursive mutex again.
  g_Calls.push_back("WaitClockStop->1");
  return 1;
}

void SignalClockStop(int32_t stop) {
  // Logs before taking the lock, since Log takes g_Mutex itself.
  Log("SignalClockStop", stop);
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_ClockStop = stop != 0;
  g_Wake.notify_all();
}

const GameApi kFakeApi = {
    .EngineInit = EngineInit,
    .EngineEnd = EngineEnd,
    .PumpMessages = PumpMessages,
    .ChangeWindowMode = ChangeWindowMode,
    .SetScreenMode = SetScreenMode,
    .PresentScreen = PresentScreen,
    .SetDrawTarget = SetDrawTarget,
    .ClearDrawTarget = ClearDrawTarget,
    .LoadSplitGraph = LoadSplitGraph,
    .FreeAllGraphs = FreeAllGraphs,
    .DrawGraphAt = DrawGraphAt,
    .DrawGraphStretched = DrawGraphStretched,
    .DrawColorBox = DrawColorBox,
    .PackScreenColor = PackScreenColor,
    .DrawTextDefaultFont = DrawTextDefaultFont,
    .DrawTextFormatted = DrawTextFormatted,
    .LoadSoundFile = LoadSoundFile,
    .PlaySoundHandle = PlaySoundHandle,
    .StopSoundHandle = StopSoundHandle,
    .PlayMusicFile = PlayMusicFile,
    .CheckMidiFile = CheckMidiFile,
    .StopMusicFile = StopMusicFile,
    .IsMusicFilePlaying = IsMusicFilePlaying,
    .ReadPadState = ReadPadState,
    .IsKeyDown = IsKeyDown,
    .WaitAnyInput = WaitAnyInput,
    .RandomInt = RandomInt,
    .GetTickMs = GetTickMs,
    .FileGetCurrentDir = FileGetCurrentDir,
    .Sleep = Sleep,
    .AskYesNo = AskYesNo,
    .WriteLog = WriteLog,
    .TellUser = TellUser,
    .WaitClockStop = WaitClockStop,
    .SignalClockStop = SignalClockStop,
};

}  // namespace

void ResetFakeEngine(const InputScript& script, uint32_t clockMs) {
  // The whole engine state is replaced before the lock is taken; the log, clock and stop flag are
  // then reset under it.
  g_Fake = FakeEngine{};
  g_Fake.input.Start(script);
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Calls.clear();
  g_Clock = clockMs;
  g_ClockStop = false;
}

FakeEngine& Fake() { return g_Fake; }
const GameApi* FakeEngineApi() { return &kFakeApi; }

uint32_t FakeClock() { return g_Clock.load(); }

void FakeAdvanceClock(uint32_t ms) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Clock += ms;
  g_Wake.notify_all();
}

std::vector<std::string> FakeCalls() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_Calls;
}

// A call's name is the text before the first '(' or '-', so "WaitClockStop->1" matches the name
// "WaitClockStop".
std::vector<std::string> FakeCallsNamed(const std::set<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& c : FakeCalls())
    if (names.count(c.substr(0, c.find_first_of("(-")))) out.push_back(c);
  return out;
}

void ClearFakeCalls() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Calls.clear();
}

void FakeLog(const std::string& entry) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Calls.push_back(entry);
}

int32_t FakeGraphHandle(int32_t sheet, int32_t cell) {
  // Adds one to the sheet so that DecodeGraph's minus one recovers it; sheet 2, cell 5 gives
  // 0x08030005.
  return kGraphType | (sheet + 1) << 16 | cell;
}
