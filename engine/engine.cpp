// The public entry points: thirty-one forward to their cores unchanged, without the lock;
// the three locked ones at the end take the engine lock around their cores.
#include "engine/engine.h"

#include "engine/base/lock.h"
#include "engine/base/random.h"
#include "engine/base/strutil.h"
#include "engine/font/services.h"
#include "engine/graphics/cores.h"
#include "engine/graphics/drawentry.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/present.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/pixel/colorformat.h"
#include "engine/sound/services.h"
#include "engine/state/state.h"
#include "engine/system/input.h"
#include "engine/system/placement.h"
#include "engine/system/system.h"
#include "platform/kernel/kernel.h"

#include <cstdarg>

int ChangeWindowMode(int32_t windowed) { return ChangeWindowModeCore(windowed); }
// Reads the platform clock directly, without a core.
uint32_t GetTickMs() { return PlatTimeMs(); }
// max reaches the core as a signed 32-bit value.
int32_t RandomInt(uint32_t max) { return RandomIntCore(int32_t(max)); }

// No lock is taken here: the wait pumps messages through the pump core, which takes the lock
// itself, so taking it here as well would take it twice.
int WaitAnyInput() { return WaitAnyInputCore(); }
int IsKeyDown(int32_t key) { return IsKeyDownCore(key); }
int GetFirstHeldInput(int32_t typeMask) { return GetFirstHeldInputCore(typeMask); }
int ReadPadState(int32_t pad) { return ReadPadStateCore(pad); }

const PixelFormatRecord* GetScreenPixelFormat() { return GetScreenPixelFormatCore(); }

// The channels pass through unchanged, and the core packs them into the screen's pixel format.
uint32_t PackScreenColor(int32_t red, int32_t green, int32_t blue) {
  return PackScreenColorCore(red, green, blue);
}

int SetupFormatFromMasks(ColorFormat* format, int32_t bitDepth, uint32_t redMask,
                         uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
  return SetupFormatFromMasksCore(format, bitDepth, redMask, greenMask, blueMask, alphaMask);
}

int MakeRgbPixelFormat(PixelFormatRecord* record, uint32_t bitCount, uint32_t redMask,
                       uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
  return MakeRgbPixelFormatCore(record, bitCount, redMask, greenMask, blueMask, alphaMask);
}

int PresentScreen() { return PresentScreenCore(); }

int SetScreenMode(int32_t width, int32_t height, int32_t depth, int32_t rate) {
  return SetScreenModeCore(width, height, depth, rate);
}

int FreeAllGraphs(int32_t logFlag) { return FreeAllGraphsCore(logFlag); }

int LoadSplitGraph(const char* fileName, int32_t total, int32_t across, int32_t down,
                   int32_t cellWidth, int32_t cellHeight, int32_t* handles, int32_t flag) {
  return LoadSplitGraphCore(fileName, total, across, down, cellWidth, cellHeight, handles, flag);
}

int ClearDrawTarget() { return ClearDrawTargetCore(); }

int DrawGraphAt(int32_t x, int32_t y, int32_t graph, int32_t transparent) {
  return DrawGraphAtCore(x, y, graph, transparent);
}

int DrawGraphStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                       int32_t transparent) {
  return DrawGraphStretchedCore(x1, y1, x2, y2, graph, transparent);
}

int DrawColorBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t fill) {
  return DrawColorBoxCore(x1, y1, x2, y2, color, fill);
}

// Through the fonts' table, where the tests see the text that reaches the font (the
// formatted text's cut among it).
int DrawTextDefaultFont(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t edgeColor) {
  return g_FontServices.drawTextDefaultFontCore(x, y, text, color, edgeColor);
}

int DrawTextFormatted(int32_t x, int32_t y, uint32_t color, const char* format, ...) {
  // A fixed 1024-byte buffer on the stack; FormatTextV is given its size, so the text is cut to
  // fit rather than written past the end.
  char text[1024];
  va_list args;
  va_start(args, format);
  // va_start and va_end bracket the single use of args, which FormatTextV consumes.
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  // Goes through the public DrawTextDefaultFont rather than its core, so the font table sees the
  // formatted text; the edge colour is 0.
  return DrawTextDefaultFont(x, y, text, color, 0);
}

int SetDrawTarget(int32_t target) { return SetDrawTargetCore(target); }
int RemoveAllSoftImages() { return RemoveAllSoftImagesCore(); }
int FreeGraphImage(GraphImage* image) { return FreeGraphImageCore(image); }

int LoadSoundFile(const char* fileName, int32_t copies, int32_t stream) {
  return LoadSoundFileCore(fileName, copies, stream);
}

int PlaySoundHandle(int32_t sound, int32_t playType, int32_t fromTop) {
  return PlaySoundHandleCore(sound, playType, fromTop);
}

int StopSoundHandle(int32_t sound) { return StopSoundHandleCore(sound); }

int PlayMusicFile(const char* fileName, int32_t playType) { return PlayMusicFileCore(fileName, playType); }

int CheckMidiFile(const char* fileName) { return CheckMidiFileCore(fileName); }
int StopMusicFile() { return StopMusicFileCore(); }
int IsMusicFilePlaying() { return IsMusicFilePlayingCore(); }

// ---- locked entry functions ----

int EngineInit() {
  // Checked before the lock, so a second EngineInit returns 0 without taking it.
  if (IsEngineInitialised()) return 0;
  LockEngine();
  // The result is held so that the lock is released before returning, on failure too.
  int result = EngineInitCore();
  UnlockEngine();
  return result;
}

int EngineEnd() {
  // When the engine is not running this returns 0, with the lock neither taken nor destroyed.
  if (!IsEngineInitialised()) return 0;
  LockEngine();
  int result = EngineEndCore();
  UnlockEngine();
  // The lock is destroyed only after it has been released.
  DestroyEngineLock();
  return result;
}

// The pump core takes the lock itself (see engine.h), so this adds no second take.
int PumpMessages() { return PumpMessagesCore(); }
