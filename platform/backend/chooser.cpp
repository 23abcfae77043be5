#include "platform/backend/chooser.h"

#include "platform/kernel/kernel.h"

namespace {

// 0 until KR_PLATFORM is read.
std::atomic<uint32_t> g_Platform{0};

}  // namespace

PlatPlatform PlatPlatformNamed(const char* name) {
  return (name && std::strcmp(name, "headless") == 0) ? PLAT_PLATFORM_HEADLESS : PLAT_PLATFORM_SDL;
}

PlatPlatform PlatCurrentPlatform() {
  uint32_t platform = g_Platform.load(std::memory_order_acquire);
  if (platform) return PlatPlatform(platform);
  // Two threads may read it at once: both read the same variable, and the first one kept
  // stands.
  uint32_t none = 0;
  g_Platform.compare_exchange_strong(none, PlatPlatformNamed(PlatGetEnv("KR_PLATFORM")), std::memory_order_acq_rel);
  return PlatPlatform(g_Platform.load(std::memory_order_acquire));
}

void PlatSetCurrentPlatformForTest(uint32_t platform) { g_Platform.store(platform, std::memory_order_release); }
