// The pointer as the X server shows it, for tests/e2e/play_full_screen_focus.sh, through
// XFixes (the cursor image itself, whoever set it):
//   pointer_check hidden <window> <seconds>
//     the pointer over the X window (or a window inside it, with no other top-level window
//     over it there) and the cursor image empty there, every pixel's alpha 0; looked at
//     again and again until it is (0) or the seconds have passed (1). Prints the last
//     look: the image's size, its name if it has one, and how many of its pixels show.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Whether the pointer is in the window or a window inside it, no other top-level window
// over it there.
bool PointerIn(Display* display, Window window) {
  Window at = DefaultRootWindow(display);
  for (int depth = 0; depth < 16 && at != None; depth++) {
    if (at == window) return true;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, at, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    at = child;
  }
  return false;
}

struct Look {
  bool over = false, empty = false;
  std::string said;
};

Look LookOnce(Display* display, Window window) {
  Look look;
  look.over = PointerIn(display, window);
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) {
    look.said = "no cursor image";
    return look;
  }
  long shown = 0;
  for (long i = 0; i < long(image->width) * long(image->height); i++)
    if ((image->pixels[i] >> 24) & 0xFF) shown++;
  look.empty = shown == 0;
  look.said = std::to_string(image->width) + " x " + std::to_string(image->height) + " cursor" +
              (image->name && *image->name ? std::string(" \"") + image->name + "\"" : std::string()) + ", " +
              std::to_string(shown) + " pixels shown, at (" + std::to_string(image->x) + ", " +
              std::to_string(image->y) + ")" + (look.over ? "" : ", not over the window");
  XFree(image);
  return look;
}

int Hidden(Window window, double seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("cannot open the display\n");
    return 1;
  }
  int event = 0, error = 0;
  if (!XFixesQueryExtension(display, &event, &error)) {
    std::printf("the display has no XFixes\n");
    XCloseDisplay(display);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  Look look;
  for (;;) {
    look = LookOnce(display, window);
    if (look.over && look.empty) break;
    if (std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  std::printf("the pointer: %s\n", look.said.c_str());
  return look.over && look.empty ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "hidden") == 0)
    return Hidden(Window(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]));
  std::printf("usage: see the head of pointer.cpp\n");
  return 2;
}
