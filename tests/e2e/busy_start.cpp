// The helpers of tests/e2e/play_busy_start.sh: a machine too busy to run the game, stood
// in for by stopping and continuing it, and the frames it shows, counted from outside.
//   busy_start_check stops <pid> <stopped ms> <running ms> <seconds> [<frame ms> <at ms>]
//     stops the process (SIGSTOP) and continues it (SIGCONT) in that rhythm from now for
//     that long, and leaves it running. The times are kept on the monotonic clock, not
//     added up from sleeps, so that the rhythm does not drift; with a frame and a moment
//     in it, the process is stopped at once, and each continue falls that long after the
//     start of a frame of that length on that clock. 1 when the process went away first.
//   busy_start_check frames <window id> <seconds>
//     counts what the X server drew into the window (its damage) for that long and prints
//     "N frames in S s: F a second". Each present the game makes is one drawing request
//     into its window; a request that damages several rectangles counts once.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/select.h>

namespace {

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntil(int64_t ns) {
  const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

int Stops(pid_t pid, double stoppedMs, double runningMs, double seconds, double frameMs, double atMs) {
  const int64_t start = NowNs(), end = start + int64_t(seconds * 1e9);
  const int64_t stopped = int64_t(stoppedMs * 1e6), running = int64_t(runningMs * 1e6);
  // The rhythm kept ahead of the machine's other work where that may be asked for (as
  // root): a continue that comes late would be another rhythm.
  const sched_param realTime{sched_get_priority_min(SCHED_FIFO)};
  sched_setscheduler(0, SCHED_FIFO, &realTime);
  // The moment of the first stop.
  int64_t at = start;
  if (frameMs > 0) {
    kill(pid, SIGSTOP);
    const int64_t frame = int64_t(frameMs * 1e6);
    at = start - start % frame + int64_t(atMs * 1e6) - stopped;
    while (at < start) at += frame;
  }
  int count = 0;
  int64_t latest = 0;  // the latest continue, after its moment
  while (at < end) {
    SleepUntil(at);
    if (kill(pid, SIGSTOP) != 0) {
      std::printf("the process %d went away after %d stops\n", int(pid), count);
      return 1;
    }
    count++;
    SleepUntil(at + stopped);
    kill(pid, SIGCONT);
    if (NowNs() - (at + stopped) > latest) latest = NowNs() - (at + stopped);
    at += stopped + running;
  }
  kill(pid, SIGCONT);
  std::printf("stopped %d times for %.1f ms, each followed by %.1f ms running, in %.1f s (the latest continue "
              "%.2f ms late)\n",
              count, stoppedMs, runningMs, double(NowNs() - start) / 1e9, double(latest) / 1e6);
  return 0;
}

int Frames(Window window, double seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("cannot open the display\n");
    return 1;
  }
  int eventBase = 0, errorBase = 0;
  if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
    std::printf("the display has no damage extension\n");
    XCloseDisplay(display);
    return 1;
  }
  const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  const int64_t start = NowNs(), end = start + int64_t(seconds * 1e9);
  long frames = 0;
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == eventBase + XDamageNotify && !reinterpret_cast<const XDamageNotifyEvent&>(e).more) frames++;
    }
    const int64_t now = NowNs();
    if (now >= end) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{time_t((end - now) / 1000000000), suseconds_t((end - now) % 1000000000 / 1000)};
    select(fd + 1, &set, nullptr, nullptr, &wait);
  }
  const double took = double(NowNs() - start) / 1e9;
  std::printf("%ld frames in %.1f s: %.1f a second\n", frames, took, double(frames) / took);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 6 || argc == 8) && std::strcmp(argv[1], "stops") == 0)
    return Stops(pid_t(std::atoi(argv[2])), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]),
                 argc == 8 ? std::atof(argv[6]) : 0, argc == 8 ? std::atof(argv[7]) : 0);
  if (argc == 4 && std::strcmp(argv[1], "frames") == 0)
    return Frames(Window(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]));
  std::fprintf(stderr,
               "usage: busy_start_check stops <pid> <stopped ms> <running ms> <seconds> [<frame ms> <at ms>]\n"
               "       busy_start_check frames <window id> <seconds>\n");
  return 2;
}
