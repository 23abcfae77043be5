// Headless back end: windows exist only as records; what they show is their client
// rectangle of the display's store, which a test can read; the user is whatever the test
// scripts.
#include "platform/window/headless/headlesswindow.h"

#include "platform/window/backend.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// One record shared by the back end's callbacks and the test calls; every field is read and
// written only under mu, as tests may call from any thread.
struct Headless {
  std::mutex mu;
  // 0 picks the box's default button, a negative value means no box could be shown (MessageBox
  // returns 0), and anything else is returned as the answer itself.
  int answer = 0;
  int (*step)(void*) = nullptr;
  void* stepContext = nullptr;
  // Stays -1 until the first box, which lets PlatHeadlessLastMessageBox report that none was
  // asked.
  int lastType = -1;
  std::string lastText, lastCaption;
  int screenSaverStarts = 0;
  std::vector<PlatWnd> activationsAsked;
  PlatPoint origin{0, 0};
  // While false, GetCursorPos returns 0 and SetCursorPos does nothing, so the common part keeps
  // the last position it saw.
  bool hasPointer = false;
  PlatPoint pointer{0, 0};              // on the display
  std::map<PlatWnd, PlatRect> clients;  // on the display
};

Headless& H() {
  // Made once and never deleted, so no destructor runs at exit.
  static Headless* h = new Headless;
  return *h;
}

int Available() { return 1; }

// Only the client rectangle, in display coordinates, is kept; a window's first sync adds its
// entry.
void Sync(PlatWnd window, const PlatNativeState& state) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.clients[window] = state.client;
}

void Destroy(PlatWnd window) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.clients.erase(window);
}

void Drain() {}
void SetCursorVisible(int) {}
// point is left as it was when there is no pointer.
int GetCursorPos(PlatPoint* point) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  if (h.hasPointer) *point = h.pointer;
  return h.hasPointer ? 1 : 0;
}

void SetCursorPos(int32_t x, int32_t y) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  if (h.hasPointer) h.pointer = {x, y};
}

PlatPoint ScreenOrigin() {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  return h.origin;
}

void AllowScreenSaver(int) {}

void StartScreenSaver() {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.screenSaverStarts++;
}

// Text and caption are copied under the lock (PlatMessageBox never passes null), and step and its
// context are copied too, so the loop below runs without holding mu: step and PlatMessageBoxServe
// may call back into this back end, such as PlatHeadlessSetMessageBoxAnswer, and would otherwise
// block on the mutex.
int MessageBox(PlatWnd, const char* text, const char* caption, uint32_t type) {
  Headless& h = H();
  int (*step)(void*);
  void* context;
  {
    std::lock_guard<std::mutex> l(h.mu);
    h.lastType = int(type);
    h.lastText = text;
    h.lastCaption = caption;
    step = h.step;
    context = h.stepContext;
  }
  if (step) {
    for (;;) {
      // Windows are served before each step and once more after the loop, as a box is served while
      // open and as it closes.
      PlatMessageBoxServe();
      // A pending stop ends the loop; the answer is still worked out below, and PlatMessageBox
      // then turns it into the no-answer.
      if (PlatStopPending() || step(context)) break;
    }
    PlatMessageBoxServe();
  }
  // The answer is read only after the loop, so a step may change it while the box is open.
  std::lock_guard<std::mutex> l(h.mu);
  // The headless user answers at once: with the default button unless a test chose.
  if (h.answer < 0) return 0;
  // For example, a Yes/No box of type PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2 with answer 0 returns
  // PLAT_IDNO.
  return h.answer ? h.answer : PlatMessageBoxDefaultAnswer(type);
}

// No desktop answers: the ask is kept for the tests, and the user (the test) activates.
void Activate(PlatWnd window) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  // No PlatUserActivate follows; the test reads the asks through PlatHeadlessTakeActivationsAsked
  // and activates the window itself.
  h.activationsAsked.push_back(window);
}

const PlatWindowBackend kHeadless = {
    .name = "headless",
    .available = Available,
    .unavailableReason = nullptr,
    .displayName = [] { return "The headless display"; },
    .sync = Sync,
    .destroy = Destroy,
    .drain = Drain,
    .setCursorVisible = SetCursorVisible,
    .getCursorPos = GetCursorPos,
    .setCursorPos = SetCursorPos,
    .screenOrigin = ScreenOrigin,
    .allowScreenSaver = AllowScreenSaver,
    .startScreenSaver = StartScreenSaver,
    .activate = Activate,
    .messageBox = MessageBox,
    .sharesClassNames = 0,
};

}  // namespace

const PlatWindowBackend* PlatHeadlessBackend() { return &kHeadless; }

void PlatHeadlessMouse(PlatWnd window, uint32_t message, int32_t x, int32_t y, uint32_t keyFlags) {
  PlatQueueMouse(window, message, x, y, keyFlags);
}

void PlatHeadlessActivate(PlatWnd window, int active) { PlatUserActivate(window, active); }

void PlatHeadlessClose(PlatWnd window) { PlatUserClose(window); }

void PlatHeadlessSetMessageBoxAnswer(int answer) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.answer = answer;
}

void PlatHeadlessSetMessageBoxStep(int (*step)(void* context), void* context) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.step = step;
  h.stepContext = context;
}

int PlatHeadlessLastMessageBox(std::string* text, std::string* caption) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  if (text) *text = h.lastText;
  if (caption) *caption = h.lastCaption;
  return h.lastType;
}

int PlatHeadlessScreenSaverStarts() {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  return h.screenSaverStarts;
}

std::vector<PlatWnd> PlatHeadlessTakeActivationsAsked() {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  std::vector<PlatWnd> asked;
  // Swapping hands the list over and leaves it empty, so each ask is returned once.
  asked.swap(h.activationsAsked);
  return asked;
}

void PlatHeadlessSetScreenOrigin(int32_t x, int32_t y) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  h.origin = {x, y};
}

int PlatHeadlessClientOnDisplay(PlatWnd window, PlatRect* client) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  auto it = h.clients.find(window);
  if (it == h.clients.end()) return 0;
  if (client) *client = it->second;
  return 1;
}

void PlatHeadlessSetPointer(const PlatPoint* onDisplay) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  // Taking the pointer away keeps the old point, which nothing reads until a new pointer is set.
  h.hasPointer = onDisplay != nullptr;
  if (onDisplay) h.pointer = *onDisplay;
}

int PlatHeadlessPointer(PlatPoint* onDisplay) {
  Headless& h = H();
  std::lock_guard<std::mutex> l(h.mu);
  if (h.hasPointer && onDisplay) *onDisplay = h.pointer;
  return h.hasPointer ? 1 : 0;
}
