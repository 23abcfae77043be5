// The X message box: a top-level window with a child window for each button, drawn with
// the X core fonts through a font set (the misc fonts hold the kana and kanji).
#include "platform/window/sdl/xquestion.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMargin = kPlatXMargin;
constexpr int kGap = kPlatXGap;
constexpr int kPollMs = 100;

// A font set takes the charsets of the locale it is made in: only a UTF-8 one brings the
// fonts with kana and kanji. The program runs in the C locale, so one is lent for the
// making; drawing needs it no more.
XFontSet MakeFontSet(Display* display) {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = now ? now : "C";
  const bool lent = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  char** missing = nullptr;
  int missingCount = 0;
  char* fallback = nullptr;
  XFontSet set = XCreateFontSet(display, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", &missing, &missingCount, &fallback);
  if (missing) XFreeStringList(missing);
  if (lent) std::setlocale(LC_CTYPE, saved.c_str());
  return set;
}

unsigned long Colour(Display* display, int r, int g, int b, unsigned long otherwise) {
  XColor c{};
  c.red = uint16_t(r * 257);
  c.green = uint16_t(g * 257);
  c.blue = uint16_t(b * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  return XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &c) ? c.pixel : otherwise;
}

void SetUtf8Property(Display* display, Window window, Atom property, const char* text) {
  XChangeProperty(display, window, property, XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
}

struct Box {
  const PlatXQuestion& q;
  Display* display = nullptr;
  XFontSet font = nullptr;
  Window window = 0;
  Window buttons[2] = {};
  GC gc = nullptr;
  unsigned long background = 0, text = 0, border = 0, face = 0, highlight = 0;
  std::vector<std::string> lines;
  int lineHeight = 0, ascent = 0, buttonWidth = 0, buttonHeight = 0;
  int highlighted = 0, pressed = -1;
  bool focused = false, placed = false;
  PlatXArea monitor{}, asked{};  // where the box belongs, and where it asked to be
  Atom protocols = None, deleteWindow = None;

  explicit Box(const PlatXQuestion& question) : q(question) {}
  ~Box() {
    if (!display) return;
    if (gc) XFreeGC(display, gc);
    if (window) XDestroyWindow(display, window);
    if (font) XFreeFontSet(display, font);
    XCloseDisplay(display);
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  int Width(const char* s, size_t n) const { return Xutf8TextEscapement(font, s, int(n)); }

  bool Open() {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    font = MakeFontSet(display);
    if (!font) return false;
    const XFontSetExtents* extents = XExtentsOfFontSet(font);
    lineHeight = std::max<int>(extents->max_logical_extent.height, 1);
    ascent = -extents->max_logical_extent.y;
    const int screen = DefaultScreen(display);
    const unsigned long black = BlackPixel(display, screen), white = WhitePixel(display, screen);
    background = Colour(display, 56, 54, 53, black);
    text = Colour(display, 209, 207, 205, white);
    border = Colour(display, 140, 135, 130, white);
    face = Colour(display, 105, 102, 99, black);
    highlight = Colour(display, 205, 202, 53, white);

    for (int i = 0; i < q.count; i++)
      buttonWidth = std::max(buttonWidth, Width(q.buttons[i].label, std::strlen(q.buttons[i].label)));
    buttonWidth = std::max(buttonWidth + 2 * kMargin, 80);
    buttonHeight = lineHeight + kGap;
    const int row = q.count * buttonWidth + (q.count - 1) * kGap;
    monitor = q.monitor;
    if (monitor.width <= 0 || monitor.height <= 0)
      monitor = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    PlatXLayout layout = PlatXLayOut(
        q.text, [&](std::string_view s) { return Width(s.data(), s.size()); }, lineHeight, row, buttonHeight, monitor);
    lines = std::move(layout.lines);
    asked = layout.box;
    const int x = asked.x, y = asked.y, width = asked.width, height = asked.height;

    XSetWindowAttributes a{};
    a.background_pixel = background;
    a.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    window = XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    for (int i = 0; i < q.count; i++) {
      a.background_pixel = face;
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
      const int bx = (width - row) / 2 + i * (buttonWidth + kGap);
      buttons[i] = XCreateWindow(display, window, bx, height - kMargin - buttonHeight, unsigned(buttonWidth),
                                 unsigned(buttonHeight), 1, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask, &a);
    }
    gc = XCreateGC(display, window, 0, nullptr);
    highlighted = std::clamp(q.highlighted, 0, q.count - 1);
    ShowHighlight();

    SetUtf8Property(display, window, XA_WM_NAME, q.title);
    SetUtf8Property(display, window, XInternAtom(display, "_NET_WM_NAME", False), q.title);
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = width;
    size.height = size.min_height = size.max_height = height;
    XSetWMNormalHints(display, window, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    ShowAsTheProgramsQuestion();
    return true;
  }

  // Task bars and window switchers show the box as the program's: its class, its process
  // (with the machine it runs on, which gives the process id its meaning) and its icon.
  // The box keeps its size, and a window manager that reads the Motif hints offers no
  // minimize, maximize or resize for it, only moving and closing.
  void ShowAsTheProgramsQuestion() {
    if (q.className && q.className[0]) {
      XClassHint hint{const_cast<char*>(q.className), const_cast<char*>(q.className)};
      XSetClassHint(display, window, &hint);
    }
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
      char* list[] = {host};
      XTextProperty text{};
      if (XStringListToTextProperty(list, 1, &text)) {
        XSetWMClientMachine(display, window, &text);
        XFree(text.value);
      }
    }
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (q.icon && q.iconWidth > 0 && q.iconHeight > 0) {
      std::vector<long> icon{q.iconWidth, q.iconHeight};
      icon.insert(icon.end(), q.icon, q.icon + size_t(q.iconWidth) * size_t(q.iconHeight));
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
    }
    // Flags: functions and decorations. Functions: move, close. Decorations: border,
    // title, window menu.
    const long motif[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif),
                    5);
  }

  bool Own(Window w) const {
    return w != None && std::find(q.ownWindows, q.ownWindows + q.ownCount, w) != q.ownWindows + q.ownCount;
  }

  bool Viewable(Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
  }

  void ShowHighlight() {
    for (int i = 0; i < q.count; i++) XSetWindowBorder(display, buttons[i], i == highlighted ? highlight : border);
  }

  void Highlight(int i) {
    if (i == highlighted) return;
    highlighted = i;
    ShowHighlight();
    for (int b = 0; b < q.count; b++) XClearArea(display, buttons[b], 0, 0, 0, 0, True);
  }

  void DrawText() {
    XSetForeground(display, gc, text);
    for (size_t i = 0; i < lines.size(); i++)
      Xutf8DrawString(display, window, font, gc, kMargin, kMargin + int(i) * lineHeight + ascent, lines[i].data(),
                      int(lines[i].size()));
  }

  void DrawButton(int i) {
    if (i == highlighted) {
      XSetForeground(display, gc, highlight);
      XDrawRectangle(display, buttons[i], gc, 1, 1, unsigned(buttonWidth - 3), unsigned(buttonHeight - 3));
    }
    const char* label = q.buttons[i].label;
    const int n = int(std::strlen(label));
    XSetForeground(display, gc, text);
    Xutf8DrawString(display, buttons[i], font, gc, (buttonWidth - Width(label, size_t(n))) / 2,
                    (buttonHeight - lineHeight) / 2 + ascent, label, n);
  }

  // A window manager that put the box off its monitor (i3 opens a new window on the
  // monitor the pointer is on) is asked once more to put it where it belongs.
  void KeepOnMonitor() {
    if (placed) return;
    placed = true;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return;
    if (x >= monitor.x && y >= monitor.y && x + asked.width <= monitor.x + monitor.width &&
        y + asked.height <= monitor.y + monitor.height)
      return;
    XMoveWindow(display, window, asked.x, asked.y);
  }

  // Where no window manager gives a newly mapped window the focus, it takes it itself.
  void TakeFocus() {
    if (focused || !Viewable(window)) return;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    focused = true;
  }

  // The box stays on the screen until it is answered, as the program stands until then:
  // a window manager that minimizes it (openbox offers that for every window it frames,
  // whatever the box's hints ask) is asked to show it again, and it takes the keyboard
  // again. The box is never unmapped by its own hand before it closes.
  void ShowAgain(const XUnmapEvent& e) {
    if (e.window != window) return;
    focused = false;
    XMapRaised(display, window);
  }

  // The button the event chose, or -1.
  int Handle(XEvent& e) {
    auto buttonOf = [&](Window w) {
      for (int i = 0; i < q.count; i++)
        if (buttons[i] == w) return i;
      return -1;
    };
    switch (e.type) {
      case MapNotify:
        KeepOnMonitor();
        TakeFocus();
        break;
      case UnmapNotify:
        ShowAgain(e.xunmap);
        break;
      case Expose:
        TakeFocus();
        if (e.xexpose.count != 0) break;
        if (e.xexpose.window == window) DrawText();
        else if (int i = buttonOf(e.xexpose.window); i >= 0) DrawButton(i);
        break;
      case KeyPress: {
        KeySym key = NoSymbol;
        char typed[8];
        XLookupString(&e.xkey, typed, sizeof typed, &key, nullptr);
        const bool back = key == XK_Left || key == XK_KP_Left || key == XK_ISO_Left_Tab ||
                          (key == XK_Tab && (e.xkey.state & ShiftMask));
        if (back || key == XK_Tab || key == XK_Right || key == XK_KP_Right)
          Highlight((highlighted + (back ? q.count - 1 : 1)) % q.count);
        else if (key == XK_Return || key == XK_KP_Enter) return q.buttons[highlighted].id;
        else if ((key == XK_y || key == XK_Y) && q.yes) return q.yes;
        else if ((key == XK_n || key == XK_N) && q.no) return q.no;
        else if (key == XK_Escape && q.escape) return q.escape;
        break;
      }
      case ButtonPress:
        if (e.xbutton.button != Button1) break;
        pressed = buttonOf(e.xbutton.window);
        if (pressed >= 0) Highlight(pressed);
        break;
      case ButtonRelease: {
        if (e.xbutton.button != Button1) break;
        const int i = buttonOf(e.xbutton.window);
        const bool inside =
            e.xbutton.x >= 0 && e.xbutton.y >= 0 && e.xbutton.x < buttonWidth && e.xbutton.y < buttonHeight;
        const bool chosen = i >= 0 && i == pressed && inside;
        pressed = -1;
        if (chosen) return q.buttons[i].id;
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == protocols && e.xclient.format == 32 &&
            Atom(e.xclient.data.l[0]) == deleteWindow && q.escape)
          return q.escape;
        break;
      default: break;
    }
    return -1;
  }

  int Run() {
    Window before = None;
    int revert = 0;
    XGetInputFocus(display, &before, &revert);
    if (Own(before)) XSetTransientForHint(display, window, before);
    XMapSubwindows(display, window);
    XMapWindow(display, window);
    int answer = -1;
    while (answer < 0) {
      while (answer < 0 && XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        answer = Handle(e);
      }
      if (answer < 0 && q.stop && q.stop(q.context)) answer = 0;
      if (answer >= 0) break;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, kPollMs);
    }
    // The focus goes back where it was, unless the user has since put it elsewhere.
    Window now = None;
    XGetInputFocus(display, &now, &revert);
    if (now == window) {
      XUnmapWindow(display, window);
      if (before == PointerRoot || (Own(before) && Viewable(before)))
        XSetInputFocus(display, before, RevertToPointerRoot, CurrentTime);
    }
    return answer;
  }
};

}  // namespace

int PlatXAsk(const PlatXQuestion& question) {
  if (question.count < 1 || question.count > 2) return -1;
  Box box(question);
  if (!box.Open()) return -1;
  return box.Run();
}
