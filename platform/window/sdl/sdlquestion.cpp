// The questions the program asks: on X our own box (xquestion.h), which the program's
// windows are served through while it is open; SDL's box where ours cannot show.
#include "platform/kernel/resources.h"
#include "platform/sdl/sdlstart.h"
#include "platform/text/text.h"
#include "platform/window/sdl/sdlwindowstate.h"
#include "platform/window/sdl/xquestion.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sdlwin {

namespace {

// SDL's X11 message box draws with X core fonts in the locale the environment names; in
// the C locale, or one the system lacks, the font set has no kana or kanji and the
// question shows blank. Such an environment is lent a UTF-8 locale while the box shows
// (on X only: nothing else draws with core fonts).
class Utf8LocaleForMessageBox {
 public:
  Utf8LocaleForMessageBox() {
    // Before video is up SDL puts the box straight on the X display, if one is named.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* display = std::getenv("DISPLAY");
    if (driver ? std::strcmp(driver, "x11") != 0 : !display || !*display) return;
    if (Utf8(LC_CTYPE_MASK, "") || !Utf8(LC_CTYPE_MASK, "C.UTF-8")) return;
    const char* old = std::getenv("LC_ALL");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    lent_ = setenv("LC_ALL", "C.UTF-8", 1) == 0;
  }
  ~Utf8LocaleForMessageBox() {
    if (!lent_) return;
    if (hadOld_) setenv("LC_ALL", old_.c_str(), 1);
    else unsetenv("LC_ALL");
  }
  Utf8LocaleForMessageBox(const Utf8LocaleForMessageBox&) = delete;
  Utf8LocaleForMessageBox& operator=(const Utf8LocaleForMessageBox&) = delete;

 private:
  static bool Utf8(int mask, const char* name) {
    locale_t l = newlocale(mask, name, locale_t(0));
    if (!l) return false;
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0;
    freelocale(l);
    return utf8;
  }
  bool lent_ = false, hadOld_ = false;
  std::string old_;
};

// the program's windows, which SDL hears of only when its events are pumped (they then
// wait in its queue for the window's next drain).
int WatchEscape(void* seen, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE && ById(e->key.windowID))
    static_cast<std::atomic<int>*>(seen)->store(1);
  return 1;
}

// The box's thread goes on serving the program's windows meanwhile: the music's notices,
// timers, a repaint of an exposed window.
int StopWhileAsking(void* escapeSeen) {
  if (PlatSdlOwnsPump()) SDL_PumpEvents();
  PlatMessageBoxServe();
  if (static_cast<std::atomic<int>*>(escapeSeen)->exchange(0)) PlatUserStop();
  return PlatStopPending();
}

// SDL's own box on X takes no keyboard focus where no window manager gives it, answers
// no key but Return (and that only with the pointer over it), and holds up a stop until
// it is answered: on X the question is our own box, SDL's only where ours cannot show.
int AskOnX(const std::string& title, const std::string& body, uint32_t type, const PlatXButton* buttons, int count,
           int highlighted) {
  const uint32_t kind = type & 0xF;
  PlatXQuestion q{};
  q.title = title.c_str();
  q.text = body.c_str();
  std::copy(buttons, buttons + count, q.buttons);
  q.count = count;
  q.highlighted = highlighted;
  if (kind == PLAT_MB_YESNO) {
    q.yes = PLAT_IDYES;
    q.no = PLAT_IDNO;
  }
  q.escape = PlatMessageBoxNoAnswer(type);
  // On the monitor of the program's window; the start-up question, before any, on the
  // primary, where the window will show.
  q.monitor = MonitorOf(ShownWindow());
  const std::string className = ProgramClass();
  q.className = className.c_str();
  if (const PlatIconResource* icon = PlatProgramIcon()) {
    q.icon = icon->argb;
    q.iconWidth = icon->width;
    q.iconHeight = icon->height;
  }
  const std::vector<unsigned long> own = OwnXWindows();
  q.ownWindows = own.data();
  q.ownCount = int(own.size());
  std::atomic<int> escapeSeen{0};
  q.stop = StopWhileAsking;
  q.context = &escapeSeen;
  SDL_AddEventWatch(WatchEscape, &escapeSeen);
  g_Asking.store(true);
  const int answer = PlatXAsk(q);
  // What came for the program's windows while the box was open is served as the box's
  // (a close just before the answer is dropped with the others), Escape still a stop.
  if (answer >= 0) StopWhileAsking(&escapeSeen);
  g_Asking.store(false);
  SDL_DelEventWatch(WatchEscape, &escapeSeen);
  return answer;
}

}  // namespace

int MessageBox(PlatWnd owner, const char* text, const char* caption, uint32_t type) {
  // Without a display nobody can see the question, and SDL would hand it to a helper
  // program whose complaints only bury the line the start prints next: no display.
  if (!InitVideo()) return 0;
  std::string body = PlatSjisToUtf8(text), title = PlatSjisToUtf8(caption);
  const bool second = (type & 0xF00) == PLAT_MB_DEFBUTTON2;
  PlatXButton choices[2];
  int count = 0;
  switch (type & 0xF) {
    case PLAT_MB_YESNO:
      choices[count++] = {PLAT_IDYES, "はい"};
      choices[count++] = {PLAT_IDNO, "いいえ"};
      break;
    case PLAT_MB_OKCANCEL:
      choices[count++] = {PLAT_IDOK, "OK"};
      choices[count++] = {PLAT_IDCANCEL, "キャンセル"};
      break;
    default: choices[count++] = {PLAT_IDOK, "OK"}; break;
  }
  const int highlighted = second && count == 2 ? 1 : 0;
  const int nothing = PlatMessageBoxNoAnswer(type);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {
    const int answer = AskOnX(title, body, type, choices, count, highlighted);
    if (answer >= 0) return answer;
  }
  SDL_MessageBoxButtonData buttons[2];
  for (int i = 0; i < count; i++)
    buttons[i] = {(i == highlighted ? uint32_t(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u) |
                      (choices[i].id == nothing ? uint32_t(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) : 0u),
                  choices[i].id, choices[i].label};
  Native* n = FindNative(owner);
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = n ? n->window : nullptr;
  data.title = title.c_str();
  data.message = body.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  Utf8LocaleForMessageBox locale;
  // SDL shows the box from a child process on X, which now and then fails before anything
  // is drawn (seen on a loaded machine); one more try, and the reason on stderr, beat
  // taking the default answer without the user ever seeing the question.
  for (int attempt = 0; attempt < 2; attempt++) {
    // A box closed without a button (the window manager's close) chose nothing.
    if (SDL_ShowMessageBox(&data, &pressed) == 0) return pressed < 0 ? nothing : pressed;
    std::fprintf(stderr, "The question \"%s\" could not be shown: %s\n", title.c_str(),
                 SDL_GetError());
  }
  return 0;
}

}  // namespace sdlwin
