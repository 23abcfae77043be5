// The input-method calls, each handed to the back end in use.
#include "platform/ime/backend.h"

#include "platform/backend/chooser.h"

namespace {

// No platform has an input method of its own yet: every platform starts without one.
const PlatBackendOption<PlatImeBackend> kBackends[] = {
    {.table = PlatImeNoneBackend, .platforms = PLAT_PLATFORM_SDL | PLAT_PLATFORM_HEADLESS},
    {.table = PlatImeFakeBackend, .platforms = 0},
};
// Switchable, so PlatImeSelectBackend can change the choice while the program runs.
PlatBackendChoice<PlatImeBackend> g_Backend(kBackends, PLAT_BACKEND_SWITCHABLE);

// The choice is read afresh on each call, so a selection applies from the very next call.
const PlatImeBackend* B() { return g_Backend.Get(); }

}  // namespace

// Passes the chooser's answer through unchanged.
int PlatImeSelectBackend(const char* name) { return g_Backend.Select(name); }

const char* PlatImeBackendName() { return g_Backend.Name(); }

// Each of these calls forwards to the back end with no checks of its own; null handles and buffers
// are left for the back end to handle.
PlatImc PlatImeGetContext(PlatWnd window) { return B()->getContext(window); }
int PlatImeReleaseContext(PlatWnd window, PlatImc context) {
  return B()->releaseContext(window, context);
}
int32_t PlatImeGetCompositionString(PlatImc context, uint32_t index, void* buffer, uint32_t size) {
  return B()->getCompositionString(context, index, buffer, size);
}
int PlatImeSetCompositionString(PlatImc context, uint32_t index, const void* comp,
                                uint32_t compLength, const void* read, uint32_t readLength) {
  return B()->setCompositionString(context, index, comp, compLength, read, readLength);
}
int PlatImeNotify(PlatImc context, uint32_t action, uint32_t index, uint32_t value) {
  return B()->notify(context, action, index, value);
}
uint32_t PlatImeGetCandidateList(PlatImc context, uint32_t index, void* buffer, uint32_t size) {
  return B()->getCandidateList(context, index, buffer, size);
}
int PlatImeGetOpenStatus(PlatImc context) { return B()->getOpenStatus(context); }
int PlatImeSetOpenStatus(PlatImc context, int open) { return B()->setOpenStatus(context, open); }
