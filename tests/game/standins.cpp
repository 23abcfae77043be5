#include "standins.h"

#include "fake_engine.h"

#include <cstdint>
#include <map>

namespace {

bool g_On = false;
std::map<std::string, std::function<void()>> g_Hooks;

// True when the stand-in took the call.
bool StandIn(const char* name, const std::string& entry) {
  if (!g_On) return false;
  FakeLog(entry);
  auto hook = g_Hooks.find(name);
  // The hook runs after the entry is logged, so its own entries follow the call's, as
  // "JudgeRound()" then "frameCount=11".
  if (hook != g_Hooks.end()) hook->second();
  return true;
}

std::string Entry(const char* name, std::initializer_list<int32_t> args) {
  std::string s = name;
  s += '(';
  for (const int32_t* a = args.begin(); a != args.end(); a++) {
    // Arguments {2,1} give "TouchCellObjects(2,1)"; none give "Name()".
    if (a != args.begin()) s += ',';
    s += std::to_string(*a);
  }
  s += ')';
  return s;
}

}  // namespace

void SetGameStandIns(bool on) {
  g_On = on;
  g_Hooks.clear();
}

void StandInHook(const std::string& name, std::function<void()> hook) { g_Hooks[name] = hook; }

#define KR_STAND_IN(sym, name, params, args, ...)                       \
  extern "C" void __real_##sym params;                                  \
  extern "C" void __wrap_##sym params {                                 \
    if (!StandIn(name, Entry(name, {__VA_ARGS__}))) __real_##sym args;  \
  }

KR_STAND_IN(_Z16HandlePlayerMovei, "HandlePlayerMove", (int32_t n), (n), n)
KR_STAND_IN(_Z19HandlePlayerButtonsi, "HandlePlayerButtons", (int32_t n), (n), n)
KR_STAND_IN(_Z16TouchCellObjectsii, "TouchCellObjects", (int32_t row, int32_t column),
            (row, column), row, column)
KR_STAND_IN(_Z10JudgeRoundv, "JudgeRound", (), ())
KR_STAND_IN(_Z7DrawHudv, "DrawHud", (), ())
KR_STAND_IN(_Z11RunMenuLoopv, "RunMenuLoop", (), ())
