/*
 * Acts as a window manager for tests on an X connection of its own. StartFocusThief advertises it
 * on the root window, takes redirection of the root's children and adopts the windows already
 * shown, then hands the connection to Serve on a thread. Serve frames each window asked to be
 * mapped, gives the focus to its own 1×1 window instead, passes configure requests through and
 * grants focus only on _NET_ACTIVE_WINDOW messages. The test thread reads and sets only the
 * atomics; the list and the display wait for StopFocusThief to join the thread.
 */
#include "x_focus_thief.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

struct FocusThief {
  Display* display = nullptr;
  Window own = 0;  // the window it gives the focus to
  Atom active = 0, check = 0, wmState = 0;
  std::vector<std::pair<Window, Window>> adopted;  // the window and its frame
  std::atomic<int> adoptions{0}, activations{0};
  std::atomic<unsigned long> focus{0};
  std::atomic<bool> takeFocus{false}, showAgain{false}, stop{false};
  std::thread thread;
};

namespace {

void TakeFocus(FocusThief* t) { XSetInputFocus(t->display, t->own, RevertToPointerRoot, CurrentTime); }

void PutState(FocusThief* t, Window window) {
  const long state[2] = {NormalState, None};
  XChangeProperty(t->display, window, t->wmState, t->wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
}

void Adopt(FocusThief* t, Window window) {
  Display* d = t->display;
  XWindowAttributes a;
  // A window that is gone or sets override-redirect is left alone, as window managers do not
  // manage those.
  if (!XGetWindowAttributes(d, window, &a) || a.override_redirect) return;
  const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), a.x, a.y, unsigned(a.width),
                                           unsigned(a.height), 0, 0, 0);
  // Being in the save set means the window goes back to the root rather than being destroyed with
  // the frame if this connection closes.
  XAddToSaveSet(d, window);
  PutState(t, window);
  XReparentWindow(d, window, frame, 0, 0);
  XMapWindow(d, window);
  XMapWindow(d, frame);
  // The focus goes to the manager's own window, not the adopted one; this is what leaves the new
  // window inactive.
  TakeFocus(t);
  XSync(d, False);
  t->adopted.emplace_back(window, frame);
  t->adoptions++;
}

void Serve(FocusThief* t) {
  Display* d = t->display;
  while (!t->stop) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        Adopt(t, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        // The fields follow XWindowChanges' order, with above as the sibling and detail as the
        // stack mode, so the request is granted as asked.
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d, r.window, unsigned(r.value_mask), &changes);
      } else if (e.type == ClientMessage && e.xclient.message_type == t->active) {
        XSetInputFocus(d, e.xclient.window, RevertToPointerRoot, CurrentTime);
        t->activations++;
      }
    }
    // Each exchange consumes one request, so a flag set several times between passes acts once.
    if (t->takeFocus.exchange(false)) TakeFocus(t);
    if (t->showAgain.exchange(false))
      for (const auto& [window, frame] : t->adopted) PutState(t, window);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    t->focus = focus;
    // This pause bounds how old the focus sample can be.
    usleep(2000);
  }
}

}  // namespace

FocusThief* StartFocusThief() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  auto* t = new FocusThief;
  t->display = d;
  const Window root = DefaultRootWindow(d);
  t->own = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(d, t->own);
  t->active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  t->check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  t->wmState = XInternAtom(d, "WM_STATE", False);
  // Pointing the root and its own window at that window, with _NET_ACTIVE_WINDOW listed as
  // supported, is how the desktop conventions announce a compliant manager.
  XChangeProperty(d, root, t->check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t->own), 1);
  XChangeProperty(d, t->own, t->check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t->own), 1);
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&t->active), 1);
  // With redirection, children's map and configure requests arrive here as events instead of
  // taking effect.
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  // The windows mapped before it started.
  Window rootBack = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &rootBack, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes a;
      if (children[i] != t->own && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        Adopt(t, children[i]);
    }
    if (children) XFree(children);
  }
  // The thread starts only after the first adoptions, so the adopted list has one writer at a
  // time.
  t->thread = std::thread(Serve, t);
  return t;
}

int FocusThiefAdopted(FocusThief* thief) { return thief->adoptions; }
int FocusThiefActivations(FocusThief* thief) { return thief->activations; }
unsigned long FocusThiefSeesFocus(FocusThief* thief) { return thief->focus; }
void FocusThiefTakesTheFocus(FocusThief* thief) { thief->takeFocus = true; }
void FocusThiefShowsAgain(FocusThief* thief) { thief->showAgain = true; }

void StopFocusThief(FocusThief* thief) {
  if (!thief) return;
  thief->stop = true;
  // The display is shared with Serve, so it is touched only after the join.
  thief->thread.join();
  Display* d = thief->display;
  const Window root = DefaultRootWindow(d);
  for (const auto& [window, frame] : thief->adopted) {
    XReparentWindow(d, window, root, 0, 0);
    XRemoveFromSaveSet(d, window);
    XDestroyWindow(d, frame);
  }
  XDeleteProperty(d, root, thief->check);
  XCloseDisplay(d);
  delete thief;
}
