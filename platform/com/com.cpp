/*
 * Counts COM-style starts. Each thread's first PlatComInitialize answers PLAT_COM_OK and its later
 * ones PLAT_COM_FALSE, while one process-wide total under a single mutex counts every start not
 * yet undone. A test can make the next starts fail with a chosen code, and can watch each
 * initialize and uninitialize through an observer.
 */
#include "platform/com/com.h"

#include <mutex>

namespace {

struct Com {
  std::mutex mu;
  int starts = 0;
  int failCount = 0;
  int32_t failCode = PLAT_COM_E_FAIL;
  PlatComObserver observer = nullptr;
  void* observerContext = nullptr;
};

Com& C() {
  // Allocated once and never freed, so calls made during static teardown still find it.
  static Com* c = new Com;
  return *c;
}

thread_local int t_Starts = 0;

// Outside the lock, so that the observer may ask for the count.
void Observe(const char* call) {
  Com& c = C();
  PlatComObserver observer;
  void* context;
  {
    std::lock_guard<std::mutex> l(c.mu);
    observer = c.observer;
    context = c.observerContext;
  }
  if (observer) observer(call, context);
}

}  // namespace

int32_t PlatComInitialize() {
  Observe("PlatComInitialize");
  Com& c = C();
  std::lock_guard<std::mutex> l(c.mu);
  // Injected failures are used up before either count changes, so a failed start needs no matching
  // uninitialize.
  if (c.failCount > 0) {
    c.failCount--;
    return c.failCode;
  }
  c.starts++;
  // Example: a thread's first start finds t_Starts 0 and answers OK, and its second answers FALSE;
  // both add to starts.
  return t_Starts++ == 0 ? PLAT_COM_OK : PLAT_COM_FALSE;
}

void PlatComUninitialize() {
  Observe("PlatComUninitialize");
  Com& c = C();
  std::lock_guard<std::mutex> l(c.mu);
  // An uninitialize with no start left on this thread changes neither count.
  if (t_Starts == 0) return;
  t_Starts--;
  c.starts--;
}

int PlatComStartCount() {
  Com& c = C();
  std::lock_guard<std::mutex> l(c.mu);
  return c.starts;
}

void PlatComFailNextStarts(int count, int32_t code) {
  Com& c = C();
  std::lock_guard<std::mutex> l(c.mu);
  c.failCount = count > 0 ? count : 0;
  // Only a negative code is kept; any other becomes PLAT_COM_E_FAIL.
  c.failCode = code < 0 ? code : PLAT_COM_E_FAIL;
}

void PlatComSetObserver(PlatComObserver observer, void* context) {
  Com& c = C();
  std::lock_guard<std::mutex> l(c.mu);
  c.observer = observer;
  c.observerContext = context;
}
