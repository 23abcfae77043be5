// The window layer's messages: posting, sending, the queue each thread peeks at,
// translation and dispatch, what the back ends queue as the user's input; painting and
// timers.
#include "platform/window/window.h"

#include "platform/window/hooks.h"
#include "platform/window/windowstate.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

using namespace wincore;

namespace {

// Set by the signal handler, and by a back end that saw the user ask for a stop.
std::atomic<int> g_StopRequested{0};
// Only a lock-free atomic may be stored from a signal handler without undefined behaviour, so the
// build stops where an int atomic would need a lock.
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

// The hooks are atomics so that installing one needs no lock: stores are release and loads
// acquire, and a reader on any thread sees null or a whole pointer.
std::atomic<PlatWindowActivationHook> g_ActivationHook{nullptr};
std::atomic<PlatModalHook> g_ModalHook{nullptr};
std::atomic<PlatWindowRepaintHook> g_RepaintHook{nullptr};

// A second stop signal ends the program at once, as an impatient user means it to. The
// handler puts the default back itself rather than asking the kernel to (SA_RESETHAND):
// a runtime that wraps signal handlers (ThreadSanitizer's) keeps its own record of them,
// which the kernel's reset put out of step, and a window made later did not catch the
// signal again.
void OnStopSignal(int signal) {
  // The flag is all the handler does for the window layer; CloseOnStopSignal turns it into a close
  // of each window of the first thread with windows that next peeks.
  g_StopRequested.store(1);
  // sigaction is async-signal-safe, so re-arming the default disposition from inside the handler
  // is allowed; the next SIGINT or SIGTERM then takes the default action.
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

// A range of 0 to 0 matches every message; otherwise both ends are inclusive, so a range of 0x100
// to 0x100 matches only 0x100.
bool InRange(uint32_t message, uint32_t low, uint32_t high) {
  return (low == 0 && high == 0) || (message >= low && message <= high);
}

// PLAT_WND_THREAD matches only thread messages (window 0), a filter of 0 matches any window, and
// anything else matches that exact handle.
bool WindowMatches(PlatWnd window, PlatWnd filter) {
  if (filter == PLAT_WND_THREAD) return window == 0;
  return filter == 0 || window == filter;
}

// Runs, in order, each PlatSendMessage another thread aimed at this thread's windows. The lock is
// held only to pop a record, so the procedure runs unlocked and may post, send or destroy; sends
// that arrive meanwhile are run in the same call.
void DeliverSent(uint32_t thread) {
  State& s = S();
  for (;;) {
    SentRec* rec;
    {
      Lock l(s.mu);
      ThreadQueue& q = s.queues[thread];
      if (q.sent.empty()) return;
      rec = q.sent.front();
      q.sent.pop_front();
    }
    PlatLResult result = CallProc(rec->window, rec->message, rec->wParam, rec->lParam);
    PlatEvent* done = rec->done;
    // The result is stored and done copied before the event is set, since the waking sender
    // returns rec.result and its stack frame, which holds rec, then ends.
    rec->result = result;
    PlatEventSet(done);  // the sender may free rec from here on
  }
}

// The procedure of the window's live timer id when it is the one a WM_TIMER carries:
// nothing else that a message says is called.
PlatTimerProc TimerProcOf(PlatWnd window, uintptr_t id, PlatLParam carried) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return nullptr;
  // Both the id and the procedure pointer must match, so after the timer is killed or given
  // another procedure an older WM_TIMER falls through to the window procedure.
  for (const TimerRec& t : w->timers)
    if (t.id == id && t.proc && PlatLParam(reinterpret_cast<intptr_t>(t.proc)) == carried) return t.proc;
  return nullptr;
}

}  // namespace

// ---- messages ---------------------------------------------------------------------------

int PlatPostMessage(PlatWnd window, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  // Window 0 posts a thread message to the caller's own queue.
  if (window == 0) return PlatPostThreadMessage(PlatThreadId(), message, wParam, lParam);
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  // A window being destroyed takes no more posts and answers 0, as an unknown handle does.
  if (!w || w->destroying) return 0;
  // The message goes to the queue of the thread that owns the window, not the caller's.
  s.queues[w->thread].posted.push_back({MakeMsg(s, window, message, wParam, lParam), 0, {}});
  return 1;
}

// Removes posted messages only, not input or sends, from every thread's queue where window,
// message and lParam all match; wParam is not compared. Returns the count, such as 2 when two
// identical posts wait.
int PlatWithdrawPostedMessages(PlatWnd window, uint32_t message, PlatLParam lParam) {
  State& s = S();
  Lock l(s.mu);
  int taken = 0;
  for (auto& entry : s.queues) {
    std::deque<Entry>& posted = entry.second.posted;
    const auto before = posted.size();
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                  [&](const Entry& e) {
                                    return e.msg.window == window && e.msg.message == message &&
                                           e.msg.lParam == lParam;
                                  }),
                 posted.end());
    taken += int(before - posted.size());
  }
  return taken;
}

// Thread id 0 is refused; indexing the queues creates one for a thread that has none yet, so the
// post waits until that thread peeks.
int PlatPostThreadMessage(uint32_t threadId, uint32_t message, PlatWParam wParam,
                          PlatLParam lParam) {
  if (threadId == 0) return 0;
  State& s = S();
  Lock l(s.mu);
  s.queues[threadId].posted.push_back({MakeMsg(s, 0, message, wParam, lParam), 0, {}});
  return 1;
}

// Quit is a flag and a code, not a queued entry: a second call before a peek only replaces the
// code, and one WM_QUIT results.
void PlatPostQuitMessage(int exitCode) {
  State& s = S();
  Lock l(s.mu);
  ThreadQueue& q = s.queues[PlatThreadId()];
  q.quit = true;
  q.quitCode = exitCode;
}

// Unknown windows answer 0. On the owner's thread the procedure is called directly; otherwise the
// record is queued for the owner and this thread blocks until the owner's DeliverSent, in its next
// peek or modal round, has run it.
PlatLResult PlatSendMessage(PlatWnd window, uint32_t message, PlatWParam wParam,
                            PlatLParam lParam) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return 0;
  // Queueing here would wait on the very thread that has to deliver it.
  if (w->thread == PlatThreadId()) {
    l.unlock();
    return CallProc(window, message, wParam, lParam);
  }
  // rec lives in this stack frame and stays reachable from the owner's queue until DeliverSent
  // pops it, which is why the wait below is unbounded; if the event cannot be made, nothing is
  // sent and 0 is returned.
  SentRec rec{window, message, wParam, lParam, 0, PlatEventCreate(1, 0)};
  if (!rec.done) return 0;
  s.queues[w->thread].sent.push_back(&rec);
  l.unlock();
  PlatEventWait(rec.done, PLAT_INFINITE);
  PlatEventDestroy(rec.done);
  return rec.result;
}

// Sent messages are delivered, a pending stop becomes closes and the back end is drained before
// the search. Then come posted entries, input, the quit, a paint, a due timer; paints and timers
// are made on demand, so they come only when nothing queued matches.
int PlatPeekMessage(PlatMsg* msg, PlatWnd filter, uint32_t minMessage, uint32_t maxMessage,
                    uint32_t remove) {
  State& s = S();
  const uint32_t me = PlatThreadId();
  DeliverSent(me);
  CloseOnStopSignal(s, me);
  Backend()->drain();

  Lock l(s.mu);
  ThreadQueue& q = s.queues[me];
  const bool take = (remove & PLAT_PM_REMOVE) != 0;
  auto found = [&](const PlatMsg& m) {
    if (msg) *msg = m;
    return 1;
  };
  // Posted before input: a message the program posts overtakes user input that arrived earlier.
  for (std::deque<Entry>* queue : {&q.posted, &q.input}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (!WindowMatches(it->msg.window, filter) || !InRange(it->msg.message, minMessage, maxMessage))
        continue;
      PlatMsg m = it->msg;
      if (take) {
        if (queue == &q.input) TakeInput(q, *it);
        // erase invalidates the iterator, but the function returns at once, so the loop never
        // advances it.
        queue->erase(it);
      }
      return found(m);
    }
  }
  // The quit goes only to a filter of 0 or PLAT_WND_THREAD, never to one window's filter.
  if (q.quit && (filter == 0 || filter == PLAT_WND_THREAD) &&
      InRange(PLAT_WM_QUIT, minMessage, maxMessage)) {
    PlatMsg m = MakeMsg(s, 0, PLAT_WM_QUIT, PlatWParam(q.quitCode), 0);
    // Only a removing peek clears the flag; a peek without PLAT_PM_REMOVE keeps reporting WM_QUIT.
    if (take) q.quit = false;
    return found(m);
  }
  // The paint goes to the first window in table order that is pending, visible and not minimised;
  // the flag is left set here and cleared only by validation, such as PlatDispatchMessage's.
  if (filter != PLAT_WND_THREAD && InRange(PLAT_WM_PAINT, minMessage, maxMessage)) {
    for (const WindowRec& w : s.windows) {
      if (w.used && w.thread == me && !w.destroying && w.updatePending && w.visible &&
          !w.minimized && WindowMatches(w.handle, filter))
        return found(MakeMsg(s, w.handle, PLAT_WM_PAINT, 0, 0));
    }
  }
  if (filter != PLAT_WND_THREAD && InRange(PLAT_WM_TIMER, minMessage, maxMessage)) {
    // The subtraction below is unsigned, so it stays right across PlatTimeMs wrapping: last
    // 0xFFFFFFF0 and now 0x10 give 0x20 elapsed.
    const uint32_t now = PlatTimeMs();
    for (WindowRec& w : s.windows) {
      if (!w.used || w.thread != me || w.destroying || !WindowMatches(w.handle, filter)) continue;
      for (TimerRec& t : w.timers) {
        // Due once elapsed reaches the interval: interval 100, last 1000, now 1100 is due. A
        // removing peek restarts the count from now, so a timer late by several intervals fires
        // once, without catching up.
        if (now - t.last < t.interval) continue;
        if (take) t.last = now;
        return found(MakeMsg(s, w.handle, PLAT_WM_TIMER, t.id, PlatLParam(reinterpret_cast<intptr_t>(t.proc))));
      }
    }
  }
  return 0;
}

// Only key-down messages produce characters. Each byte becomes its own WM_CHAR or WM_SYSCHAR
// posted to the same window with the key's lParam, so a two-byte string arrives as two messages in
// order, after what is already posted.
int PlatTranslateMessage(const PlatMsg* msg) {
  if (!msg || (msg->message != PLAT_WM_KEYDOWN && msg->message != PLAT_WM_SYSKEYDOWN)) return 0;
  State& s = S();
  std::string chars;
  {
    Lock l(s.mu);
    ThreadQueue& q = s.queues[PlatThreadId()];
    // Serial 0 never matches; otherwise the characters the back end recorded for the thread's last
    // key are used, else PlatDefaultKeyChar maps the wParam's low byte, a negative answer meaning
    // none.
    if (msg->serial != 0 && msg->serial == q.keySerial && q.keyCharsKnown) {
      chars = q.keyChars;
    } else {
      int c = PlatDefaultKeyChar(uint32_t(msg->wParam) & 0xFF, q.keys);
      if (c >= 0) chars = char(c);
    }
  }
  if (chars.empty()) return 0;
  const uint32_t message = msg->message == PLAT_WM_SYSKEYDOWN ? PLAT_WM_SYSCHAR : PLAT_WM_CHAR;
  for (char c : chars) PlatPostMessage(msg->window, message, uint8_t(c), msg->lParam);
  return 1;
}

PlatLResult PlatDispatchMessage(const PlatMsg* msg) {
  // Thread messages are not dispatched and answer 0.
  if (!msg || msg->window == 0) return 0;
  // Only a WM_TIMER of a live timer carries its procedure: a posted one with any other
  // lParam still goes to the window procedure.
  if (msg->message == PLAT_WM_TIMER && msg->lParam) {
    if (PlatTimerProc proc = TimerProcOf(msg->window, msg->wParam, msg->lParam)) {
      // The procedure gets the message's time as its last argument, not the lParam, and the
      // dispatch answers 0.
      proc(msg->window, msg->message, msg->wParam, msg->time);
      return 0;
    }
  }
  PlatLResult result = CallProc(msg->window, msg->message, msg->wParam, msg->lParam);
  // A procedure that leaves its paint undone would get WM_PAINT for ever.
  if (msg->message == PLAT_WM_PAINT) PlatValidateRect(msg->window, nullptr);
  return result;
}

PlatLResult PlatDefWindowProc(PlatWnd window, uint32_t message, PlatWParam wParam,
                              PlatLParam lParam) {
  State& s = S();
  switch (message) {
    // The default close destroys the window.
    case PLAT_WM_CLOSE: PlatDestroyWindow(window); return 0;
    case PLAT_WM_PAINT: PlatValidateRect(window, nullptr); return 0;
    case PLAT_WM_SETCURSOR: {
      // The class cursor over the client area, the arrow anywhere else.
      const bool client = (uint32_t(lParam) & 0xFFFF) == PLAT_HTCLIENT;
      // An unknown window yields -1, which answers 0 without touching the cursor; 1 reports that a
      // cursor was set.
      int32_t cursor = WithWindow(window, int32_t(-1), [client](WindowRec& w) {
        return client ? w.classCursor : int32_t(PLAT_CURSOR_ARROW);
      });
      if (cursor < 0) return 0;
      PlatSetCursor(cursor);
      return 1;
    }
    case PLAT_WM_SYSCOMMAND:
      // The low four bits of wParam are ignored, so a command with any of them set still matches
      // its PLAT_SC value.
      switch (uint32_t(wParam) & 0xFFF0) {
        // The close is sent as WM_CLOSE, so the window procedure may decline it; the default
        // destroys.
        case PLAT_SC_CLOSE: PlatSendMessage(window, PLAT_WM_CLOSE, 0, 0); break;
        case PLAT_SC_MINIMIZE: PlatShowWindow(window, PLAT_SW_MINIMIZE); break;
        case PLAT_SC_RESTORE: PlatShowWindow(window, PLAT_SW_RESTORE); break;
        case PLAT_SC_SCREENSAVE: {
          const PlatWindowBackend* b;
          {
            Lock l(s.mu);
            // Nothing happens unless the screen saver is allowed; the back end is fetched under
            // the lock and started after the lock is released.
            if (!s.screenSaverActive) break;
            b = Backend();
          }
          b->startScreenSaver();
          break;
        }
        default: break;
      }
      return 0;
    case PLAT_WM_SYSKEYDOWN:
      // Bit 29 of lParam, set while Alt is held in the Win32 keystroke layout, makes Alt+F4 a
      // close command sent to the window.
      if (wParam == PLAT_VK_F4 && (uint32_t(lParam) & (1u << 29)))
        PlatSendMessage(window, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
      return 0;
    default: return 0;
  }
}

// ---- while a message box holds the thread ------------------------------------------------

namespace {

// The range tests assume the keyboard messages run contiguously from KEYDOWN to SYSCHAR and the
// mouse messages from MOUSEMOVE to MOUSEWHEEL.
bool IsKeyOrMouse(uint32_t message) {
  return (message >= PLAT_WM_KEYDOWN && message <= PLAT_WM_SYSCHAR) ||
         (message >= PLAT_WM_MOUSEMOVE && message <= PLAT_WM_MOUSEWHEEL) || message == PLAT_WM_SETCURSOR;
}

// Key releases and the releases of the three mouse buttons.
bool IsRelease(uint32_t message) {
  return message == PLAT_WM_KEYUP || message == PLAT_WM_SYSKEYUP || message == PLAT_WM_LBUTTONUP ||
         message == PLAT_WM_RBUTTONUP || message == PLAT_WM_MBUTTONUP;
}

// A close either as WM_CLOSE or as the close system command.
bool IsClose(const PlatMsg& m) {
  return m.message == PLAT_WM_CLOSE ||
         (m.message == PLAT_WM_SYSCOMMAND && (uint32_t(m.wParam) & 0xFFF0) == PLAT_SC_CLOSE);
}

// The user's input a disabled window never gets: presses, characters, the pointer and the
// close box. Releases wait, so that the keys held when the box opened are let go after it.
bool DroppedUnderBox(const PlatMsg& m) {
  // Any system command other than close passes, so minimise and restore still act under a box.
  if (m.message == PLAT_WM_SYSCOMMAND) return IsClose(m);
  return IsKeyOrMouse(m.message) && !IsRelease(m.message);
}

// The program's own messages that a box's loop dispatches: not the thread's own, not
// input, not a close.
bool DispatchedUnderBox(const PlatMsg& m) { return m.window != 0 && !IsKeyOrMouse(m.message) && !IsClose(m); }

}  // namespace

// One round while a box holds the thread, meant to repeat. Input a disabled window never gets is
// dropped; what stays, such as releases, activation and sizes, waits for the main loop. Thread
// messages, input and closes stay posted; everything else posted is dispatched, then every due
// paint and timer.
void PlatWindowServeModal() {
  State& s = S();
  const uint32_t me = PlatThreadId();
  DeliverSent(me);
  Backend()->drain();
  size_t waiting = 0;
  bool closeDropped = false;
  {
    Lock l(s.mu);
    ThreadQueue& q = s.queues[me];
    closeDropped = std::any_of(q.input.begin(), q.input.end(), [](const Entry& e) { return IsClose(e.msg); });
    std::erase_if(q.input, [](const Entry& e) { return DroppedUnderBox(e.msg); });
    // Counting the posted messages before the loop bounds the round.
    waiting = q.posted.size();
  }
  if (closeDropped) PlatDebugOutput("The window's close came while a question was open: dropped\n");
  // Each message waiting now at most once: what a procedure posts meanwhile waits for the
  // next round.
  for (; waiting > 0; waiting--) {
    PlatMsg m;
    {
      Lock l(s.mu);
      std::deque<Entry>& posted = s.queues[me].posted;
      // The lock is let go before dispatching, so the procedure may post; once nothing
      // dispatchable is left the round moves on.
      auto it = std::find_if(posted.begin(), posted.end(), [](const Entry& e) { return DispatchedUnderBox(e.msg); });
      if (it == posted.end()) break;
      m = it->msg;
      posted.erase(it);
    }
    PlatDispatchMessage(&m);
  }
  std::vector<PlatMsg> due;
  {
    Lock l(s.mu);
    const uint32_t now = PlatTimeMs();
    for (WindowRec& w : s.windows) {
      if (!w.used || w.thread != me || w.destroying) continue;
      // Paints and timers are gathered under the lock and dispatched after it is released. Unlike
      // a peek, every due timer fires in one round, each restarting its count.
      if (w.updatePending && w.visible && !w.minimized) due.push_back(MakeMsg(s, w.handle, PLAT_WM_PAINT, 0, 0));
      for (TimerRec& t : w.timers) {
        if (now - t.last < t.interval) continue;
        t.last = now;
        due.push_back(MakeMsg(s, w.handle, PLAT_WM_TIMER, t.id, PlatLParam(reinterpret_cast<intptr_t>(t.proc))));
      }
    }
  }
  for (const PlatMsg& m : due) {
    PlatDispatchMessage(&m);
    // The program draws no frame meanwhile: the window shows what it presented last.
    if (m.message == PLAT_WM_PAINT)
      if (const PlatWindowRepaintHook hook = g_RepaintHook.load(std::memory_order_acquire)) hook(m.window);
  }
}

void PlatWindowSetModalHook(PlatModalHook hook) { g_ModalHook.store(hook, std::memory_order_release); }

void PlatWindowSetRepaintHook(PlatWindowRepaintHook hook) { g_RepaintHook.store(hook, std::memory_order_release); }

// An installed modal hook replaces the default round entirely.
void PlatMessageBoxServe() {
  if (const PlatModalHook hook = g_ModalHook.load(std::memory_order_acquire)) hook();
  else PlatWindowServeModal();
}

// ---- painting ---------------------------------------------------------------------------

int PlatInvalidateRect(PlatWnd window, const PlatRect* rect) {
  // An unknown window answers 0.
  return WithWindow(window, 0, [rect](WindowRec& w) {
    InvalidateLocked(w, rect);
    return 1;
  });
}

// Validation clears only when the given rectangle covers the pending one: with {0,0,640,480}
// pending, {0,0,320,480} leaves it pending, and a null rectangle always clears it.
int PlatValidateRect(PlatWnd window, const PlatRect* rect) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return 0;
  // The region is kept as one rectangle: it goes when the rectangle given covers it.
  if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                rect->right >= w->update.right && rect->bottom >= w->update.bottom))
    w->updatePending = false;
  return 1;
}

int PlatBeginPaint(PlatWnd window, PlatPaint* paint) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return 0;
  // The pending region, or an empty one when nothing was pending; either way the window is then
  // validated, and paint may be null.
  PlatRect r = w->updatePending ? w->update : PlatRect{0, 0, 0, 0};
  w->updatePending = false;
  if (paint) paint->paintRect = r;
  return 1;
}

// Ending a paint only reports whether the window still exists.
int PlatEndPaint(PlatWnd window, const PlatPaint*) { return PlatIsWindow(window); }

// ---- timers -----------------------------------------------------------------------------

uintptr_t PlatSetTimer(PlatWnd window, uintptr_t id, uint32_t ms, PlatTimerProc proc) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return 0;
  const uint32_t now = PlatTimeMs();
  // Setting an existing id replaces its interval and procedure and restarts its count, so the next
  // tick comes a full interval after the call.
  for (TimerRec& t : w->timers) {
    if (t.id == id) {
      t.interval = ms;
      t.last = now;
      t.proc = proc;
      return id;
    }
  }
  // A new timer is first due ms after now; an interval of 0 is due at every peek.
  w->timers.push_back({id, ms, now, proc});
  return id;
}

int PlatKillTimer(PlatWnd window, uintptr_t id) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return 0;
  // Ids are unique per window, since setting an existing id reuses its record, so the first match
  // is the only one.
  for (size_t i = 0; i < w->timers.size(); i++) {
    if (w->timers[i].id == id) {
      w->timers.erase(w->timers.begin() + long(i));
      return 1;
    }
  }
  return 0;
}

// ---- observation ------------------------------------------------------------------------

void PlatSetMessageObserver(PlatMessageObserver observer, void* context) {
  // One observer and context for the whole layer; each call replaces both.
  State& s = S();
  Lock l(s.mu);
  s.observer = observer;
  s.observerContext = context;
}

// ---- input from back ends ---------------------------------------------------------------

void PlatQueueMouse(PlatWnd window, uint32_t message, int32_t x, int32_t y, uint32_t keyFlags) {
  // The cursor is kept in screen terms: client.left 100 and x 20 give 120. WM_SETCURSOR is queued
  // just before the mouse message, its lParam carrying PLAT_HTCLIENT in the low word that
  // PlatDefWindowProc reads.
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return;
  s.cursorPos = {w->client.left + x, w->client.top + y};
  PushInput(s, *w, PLAT_WM_SETCURSOR, window, MakeLParam(PLAT_HTCLIENT, int32_t(message)));
  PushInput(s, *w, message, keyFlags, MakeLParam(x, y));
}

// Input for an unknown window is dropped without a word.
void PlatQueueInput(PlatWnd window, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (w) PushInput(s, *w, message, wParam, lParam);
}

namespace {

// Activation as the user makes it; false when nothing changed. left: the window that was
// active before another was activated.
bool UserActivateLocked(PlatWnd window, int active, PlatWnd* left) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w) return false;
  // A minimised window's activation carries 1 in wParam's high word beside the state.
  const PlatWParam minimized = w->minimized ? 1u << 16 : 0;
  if (active) {
    if (s.active == window) return false;
    PlatWnd previous = s.active;
    *left = previous;
    s.active = window;
    s.foreground = window;
    // The previous window hears it is inactive, with the newly active window in lParam.
    if (WindowRec* p = Find(s, previous)) PushInput(s, *p, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE, window);
    w = Find(s, window);
    // WM_ACTIVATEAPP comes only when none of the program's windows was active before.
    if (!previous) PushInput(s, *w, PLAT_WM_ACTIVATEAPP, 1, 0);
    PushInput(s, *w, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE | minimized, previous);
  } else {
    // Leaving a window that is not the active one changes nothing; otherwise the window hears
    // WM_ACTIVATE, inactive, then WM_ACTIVATEAPP 0.
    if (s.active != window) return false;
    s.active = 0;
    if (s.foreground == window) s.foreground = 0;
    PushInput(s, *w, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | minimized, 0);
    PushInput(s, *w, PLAT_WM_ACTIVATEAPP, 0, 0);
  }
  return true;
}

}  // namespace

void PlatWindowSetActivationHook(PlatWindowActivationHook hook) {
  g_ActivationHook.store(hook, std::memory_order_release);
}

// State and messages change even with no hook; the hook hears the left window lose activation
// before the new one gains it.
void PlatUserActivate(PlatWnd window, int active) {
  PlatWnd left = 0;
  if (!UserActivateLocked(window, active, &left)) return;
  // The listener hears of it after the window layer's lock is let go (it calls back in).
  const PlatWindowActivationHook hook = g_ActivationHook.load(std::memory_order_acquire);
  if (!hook) return;
  if (left) hook(left, 0);
  hook(window, active);
}

void PlatUserMoved(PlatWnd window, int32_t x, int32_t y) {
  // Back-end positions are made relative to the screen's origin: (2020, 50) with origin (1920, 0)
  // stores a client left of 100, top 50.
  const PlatPoint o = Backend()->screenOrigin();
  x -= o.x;
  y -= o.y;
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  // Moves of a minimised window, and moves to where it already is, queue nothing; the client size
  // is kept.
  if (!w || w->minimized) return;
  if (x == w->client.left && y == w->client.top) return;
  w->client = {x, y, x + Width(w->client), y + Height(w->client)};
  PushInput(s, *w, PLAT_WM_MOVE, 0, MakeLParam(x, y));
}

// A resize invalidates the whole client area and queues a restored WM_SIZE; a minimised window
// ignores resizes.
void PlatUserResized(PlatWnd window, int32_t width, int32_t height) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w || w->minimized) return;
  if (width == Width(w->client) && height == Height(w->client)) return;
  w->client.right = w->client.left + std::max(width, 0);
  w->client.bottom = w->client.top + std::max(height, 0);
  InvalidateLocked(*w, nullptr);
  PushInput(s, *w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, MakeLParam(width, height));
}

// Minimising queues a WM_SIZE with no size; restoring invalidates and reports the client size kept
// from before.
void PlatUserMinimized(PlatWnd window, int minimized) {
  State& s = S();
  Lock l(s.mu);
  WindowRec* w = Find(s, window);
  if (!w || w->minimized == (minimized != 0)) return;
  w->minimized = minimized != 0;
  if (minimized) {
    PushInput(s, *w, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0);
  } else {
    InvalidateLocked(*w, nullptr);
    PushInput(s, *w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED,
              MakeLParam(Width(w->client), Height(w->client)));
  }
}

// The close box arrives as input, so it passes through the window procedure and
// PlatDefWindowProc's close path, and is dropped while a box holds the thread.
void PlatUserClose(PlatWnd window) { PlatQueueInput(window, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0); }

// Exposure only invalidates; the paint then comes from a peek.
void PlatUserExposed(PlatWnd window, const PlatRect* rect) { PlatInvalidateRect(window, rect); }

void PlatUserStop() { g_StopRequested.store(1); }

int PlatStopPending() { return g_StopRequested.load(); }

// Every live window on every thread hears the display change.
void PlatUserDisplayChanged(int32_t width, int32_t height, int32_t depth) {
  State& s = S();
  Lock l(s.mu);
  for (const WindowRec& w : s.windows)
    if (w.used && !w.destroying)
      PushInput(s, w, PLAT_WM_DISPLAYCHANGE, PlatWParam(depth), MakeLParam(width, height));
}

namespace wincore {

// The handler goes only where the signal's disposition is still the default: an ignored signal or
// one with a handler of its own is left alone. SA_RESTART resumes system calls the signal
// interrupts.
void CatchStopSignals() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction old{};
    if (sigaction(signal, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
  }
}

// The windows are gathered under the lock and closed after it is released, since PlatUserClose
// takes the lock itself.
void CloseOnStopSignal(State& s, uint32_t thread) {
  if (!g_StopRequested.load()) return;
  std::vector<PlatWnd> windows;
  {
    Lock l(s.mu);
    for (const WindowRec& w : s.windows)
      if (w.used && !w.destroying && w.thread == thread) windows.push_back(w.handle);
  }
  // A thread without windows leaves the request to the one that has them.
  if (windows.empty()) return;
  // The flag is cleared before the closes, so one stop request closes the windows of one thread
  // once.
  g_StopRequested.store(0);
  for (PlatWnd w : windows) PlatUserClose(w);
}

}  // namespace wincore
