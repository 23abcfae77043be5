// A library loaded at run time whose thread-local block is one pointer
// (tests/e2e/tlsblock.cpp).
#include <cstdlib>

namespace {
thread_local void* t_Held = nullptr;
}  // namespace

// Touches the calling thread's block, which the C library allocates on this first touch,
// and keeps a heap block in it; returns the thread-local block's address.
extern "C" __attribute__((visibility("default"))) void* KrTlsTouch() {
  if (!t_Held) t_Held = std::malloc(100);
  return &t_Held;
}
