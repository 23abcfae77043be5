#include "engine/state/fatal.h"

#include "engine/base/lock.h"
#include "engine/base/log.h"
#include "engine/base/strutil.h"
#include "engine/state/hooks.h"
#include "platform/kernel/kernel.h"

#include <cstdarg>

void FatalEngineExit(const char* message, const char* why) {
  WriteLog(message ? message : "");
  WriteLog("\n");
  // Said before the end sequence, which may itself fail and end the process.
  char line[1024];
  FormatText(line, sizeof line, "%s\n",
             why && *why ? why : "The engine met a failure it cannot go on from: the game ends.");
  PlatUserNotice(line);
  // A start cut short is taken down first: once the engine is up, the end sequence does it
  // (and the start's own taking down does nothing).
  if (!g_SystemHooks.isEngineEnding()) {
    g_SystemHooks.endUnfinishedStart();
    g_SystemHooks.endEngine();
  }
  DestroyEngineLock();
  PlatExitProcess(-1);
}

void FatalEngineExitFmt(const char* why, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(message, sizeof message, format, args);
  va_end(args);
  FatalEngineExit(message, why);
}
