/*
 * Wraps an engine table for replays: the copy answers pads, keys, any-input waits and yes/no
 * questions from a ScriptedInput, and ticks the round clock on the main thread whenever the clock
 * is read, slept on or messages are pumped. ScriptWrapper must run before the returned table is
 * used; it starts the script and sets the first tick one second past the inner clock. All state
 * sits in one global, so one wrapper at a time.
 */
#include "scriptwrapper.h"

#include "game/mainloop.h"

#include <cstdint>

namespace {

constexpr uint32_t kSecondMs = 1000;

struct Wrapper {
  const GameApi* inner = nullptr;
  GameApi table{};
  ScriptedInput input;
  uint32_t nextTick = 0;
};
Wrapper g_Wrapper;

// Every second of the clock that has passed since the last look ticks once.
void TickClock() {
  const uint32_t now = g_Wrapper.inner->GetTickMs();
  // The signed difference survives the 32-bit clock's wrap; a clock 2500 ms past nextTick ticks
  // three times (2500, 1500, 500), then stops at -500.
  while (int32_t(now - g_Wrapper.nextTick) >= 0) {
    RoundClockTick();
    g_Wrapper.nextTick += kSecondMs;
  }
}

int PumpMessages() {
  const int result = g_Wrapper.inner->PumpMessages();
  // Each pump closes one pass of the scripted inputs.
  g_Wrapper.input.EndPass();
  TickClock();
  return result;
}

uint32_t GetTickMs() {
  TickClock();
  return g_Wrapper.inner->GetTickMs();
}

void Sleep(uint32_t ms) {
  g_Wrapper.inner->Sleep(ms);
  TickClock();
}

int ReadPadState(int32_t pad) { return g_Wrapper.input.Pad(pad); }
int IsKeyDown(int32_t key) { return g_Wrapper.input.Key(key); }
int WaitAnyInput() { return g_Wrapper.input.NextWaitAnyInput(); }
int AskYesNo(const char*, const char*) { return g_Wrapper.input.NextAskYesNo(); }

// Replays keep the clock on the main thread: a clock thread only waits for its stop.
int WaitClockStop(uint32_t ms) {
  // A 0 answer means the wait ran out; it waits again, returning only once the stop is reported.
  while (g_Wrapper.inner->WaitClockStop(ms) == 0) {
  }
  return 1;
}

}  // namespace

const GameApi* ScriptWrapper(const GameApi* inner, const InputScript& script) {
  g_Wrapper.inner = inner;
  g_Wrapper.table = *inner;
  g_Wrapper.table.PumpMessages = PumpMessages;
  g_Wrapper.table.GetTickMs = GetTickMs;
  g_Wrapper.table.Sleep = Sleep;
  g_Wrapper.table.ReadPadState = ReadPadState;
  g_Wrapper.table.IsKeyDown = IsKeyDown;
  g_Wrapper.table.WaitAnyInput = WaitAnyInput;
  g_Wrapper.table.AskYesNo = AskYesNo;
  g_Wrapper.table.WaitClockStop = WaitClockStop;
  g_Wrapper.input.Start(script);
  g_Wrapper.nextTick = inner->GetTickMs() + kSecondMs;
  return &g_Wrapper.table;
}

ScriptedInput& ScriptWrapperInput() { return g_Wrapper.input; }
