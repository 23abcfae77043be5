// Window classes seen by other processes, and the component runtime stand-in.
#include "platform/com/com.h"
#include "platform/window/classlock.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

PlatLResult Proc(PlatWnd w, uint32_t m, PlatWParam wp, PlatLParam lp) {
  return PlatDefWindowProc(w, m, wp, lp);
}

// Another process holding a window of the class until its pipe is closed.
struct OtherProcess {
  pid_t pid = -1;
  int release = -1;

  void Start(const char* className) {
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      close(hold[1]);
      PlatWndClass wc{0, Proc, PLAT_CURSOR_ARROW, className};
      char byte = PlatRegisterClass(&wc) &&
                  PlatCreateWindow(0, className, "other", PLAT_WS_POPUP, 0, 0, 10, 10) != 0;
      if (write(ready[1], &byte, 1) != 1 || read(hold[0], &byte, 1) < 0) _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char made = 0;
    ASSERT_EQ(read(ready[0], &made, 1), 1);
    close(ready[0]);
    ASSERT_EQ(made, 1);
    release = hold[1];
  }

  void End() {
    close(release);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
};

// The class and the lock directory a test set go again after it: headless classes are
// private to the process unless a directory is set.
class WindowClasses : public ::testing::Test {
 protected:
  std::string directory;
  void SetUp() override { ASSERT_EQ(PlatWindowSelectBackend("headless"), 0); }
  void TearDown() override {
    PlatUnregisterClass("Shared");
    PlatSetClassLockDirectory(nullptr);
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }
};

TEST_F(WindowClasses, AnotherProcessesWindowIsFoundByItsClassAlone) {
  char made[] = "/tmp/kr-classlock-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  directory = made;
  PlatSetClassLockDirectory(made);
  EXPECT_EQ(PlatFindWindow("Shared", nullptr), 0u);

  OtherProcess other;
  other.Start("shared");  // class names are compared without regard to case
  EXPECT_EQ(PlatFindWindow("Shared", nullptr), PLAT_WND_OTHER_PROCESS);
  EXPECT_EQ(PlatFindWindow("Shared", "other"), 0u);  // titles are not shared
  EXPECT_EQ(PlatFindWindow("Elsewhere", nullptr), 0u);
  EXPECT_EQ(PlatIsWindow(PLAT_WND_OTHER_PROCESS), 0);

  // This process's own window of the class does not hide the other one's end.
  PlatWndClass wc{0, Proc, PLAT_CURSOR_ARROW, "Shared"};
  ASSERT_EQ(PlatRegisterClass(&wc), 1);
  const PlatWnd mine = PlatCreateWindow(0, "Shared", "mine", PLAT_WS_POPUP, 0, 0, 10, 10);
  EXPECT_EQ(PlatFindWindow("Shared", nullptr), mine);
  PlatDestroyWindow(mine);
  EXPECT_EQ(PlatFindWindow("Shared", nullptr), PLAT_WND_OTHER_PROCESS);

  other.End();  // the mark goes with the process
  EXPECT_EQ(PlatFindWindow("Shared", nullptr), 0u);
}

// The display variables a test sets, as they were before it.
class DisplayVariables {
 public:
  DisplayVariables() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      kept_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~DisplayVariables() {
    for (size_t i = 0; i < kNames.size(); i++)
      if (kept_[i]) setenv(kNames[i], kept_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
  }
  // Sets DISPLAY and WAYLAND_DISPLAY (null: unset) in the runtime folder.
  static void Set(const char* x, const char* wayland, const char* runtime = "/run/user/1") {
    if (x) setenv("DISPLAY", x, 1);
    else unsetenv("DISPLAY");
    if (wayland) setenv("WAYLAND_DISPLAY", wayland, 1);
    else unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime, 1);
  }

 private:
  static constexpr std::array<const char*, 3> kNames{"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> kept_;
};

// One copy per user and desktop: a class's locks name each display the environment names,
// the X display whatever screen of it was asked for, the Wayland display by its socket.
TEST_F(WindowClasses, LocksAreKeptPerDisplay) {
  DisplayVariables kept;
  auto pathsOn = [](const char* x, const char* wayland, const char* runtime = "/run/user/1") {
    DisplayVariables::Set(x, wayland, runtime);
    return PlatClassLockPaths("/run", "D123987X");
  };
  const auto one = pathsOn(":1", nullptr);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(pathsOn(":1.0", nullptr), one);
  EXPECT_EQ(pathsOn("localhost:1.2", nullptr), pathsOn("localhost:1", nullptr));
  EXPECT_NE(pathsOn(":2", nullptr), one);
  EXPECT_NE(pathsOn("localhost:1", nullptr), one);

  const auto wayland = pathsOn(nullptr, "wayland-0");
  ASSERT_EQ(wayland.size(), 1u);
  EXPECT_NE(wayland, one);
  EXPECT_EQ(pathsOn(nullptr, "/run/user/1/wayland-0", "/elsewhere"), wayland);  // a path is the socket itself
  EXPECT_NE(pathsOn(nullptr, "wayland-0", "/run/user/2"), wayland);  // another user's session

  // A desktop that names both (a Wayland desktop with Xwayland) is kept on both.
  EXPECT_EQ(pathsOn(":1", "wayland-0"), (std::vector<std::string>{one[0], wayland[0]}));
  const auto none = pathsOn(nullptr, nullptr);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_NE(none, one);
  EXPECT_NE(none, wayland);
  EXPECT_EQ(none[0].rfind("/run/kr-class-", 0), 0u);
}

// A copy on one desktop is found whichever of its displays each process was given: a
// process on its Wayland display alone finds one given its X display (Xwayland) and that
// Wayland display, and the other way round; the X display alone finds the one given both.
// Another desktop's is not found.
TEST_F(WindowClasses, AnotherProcessOnTheSameDesktopIsFoundOnEitherOfItsDisplays) {
  DisplayVariables kept;
  char made[] = "/tmp/kr-classlock-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  directory = made;
  PlatSetClassLockDirectory(made);
  struct Case {
    const char *otherX, *otherWayland, *x, *wayland;
    bool found;
  };
  const Case cases[] = {
      {":5", "wayland-5", nullptr, "wayland-5", true},
      {nullptr, "wayland-5", ":5", "wayland-5", true},
      {":5", "wayland-5", ":5", nullptr, true},
      {nullptr, "wayland-5", nullptr, "wayland-5", true},
      {":5", nullptr, ":6", nullptr, false},
      {":5", "wayland-5", ":6", nullptr, false},
      {nullptr, "wayland-5", nullptr, "wayland-6", false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("other ") + (c.otherX ? c.otherX : "-") + " " +
                             (c.otherWayland ? c.otherWayland : "-") + ", this " + (c.x ? c.x : "-") + " " +
                             (c.wayland ? c.wayland : "-");
    DisplayVariables::Set(c.otherX, c.otherWayland);
    OtherProcess other;
    other.Start("Shared");
    DisplayVariables::Set(c.x, c.wayland);
    EXPECT_EQ(PlatFindWindow("Shared", nullptr), c.found ? PLAT_WND_OTHER_PROCESS : 0u) << name;
    other.End();
    EXPECT_EQ(PlatFindWindow("Shared", nullptr), 0u) << name;
  }
}

TEST_F(WindowClasses, HeadlessWindowsStayPrivateByDefault) {
  OtherProcess other;
  other.Start("Private");
  EXPECT_EQ(PlatFindWindow("Private", nullptr), 0u);
  other.End();
}

TEST_F(WindowClasses, AClassesIconIsItsWindowsAndAProgramWithoutResourcesHasNone) {
  // This program is linked without the game's resources.
  EXPECT_EQ(PlatLoadIcon(32512), 0);
  const PlatWndClass withIcon{.style = 0, .proc = Proc, .cursor = PLAT_CURSOR_ARROW, .className = "Shared", .icon = 7};
  ASSERT_EQ(PlatRegisterClass(&withIcon), 1);
  const PlatWnd window = PlatCreateWindow(0, "Shared", "", PLAT_WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(PlatGetClassIcon(window), 7);
  EXPECT_EQ(PlatDestroyWindow(window), 1);
  EXPECT_EQ(PlatGetClassIcon(window), 0);
}

TEST(ComRuntime, StartsAreCountedAndAFailureStartsNothing) {
  EXPECT_EQ(PlatComInitialize(), PLAT_COM_OK);
  EXPECT_EQ(PlatComInitialize(), PLAT_COM_FALSE);
  EXPECT_EQ(PlatComStartCount(), 2);
  PlatComFailNextStarts(1, PLAT_COM_E_FAIL);
  EXPECT_EQ(PlatComInitialize(), PLAT_COM_E_FAIL);
  EXPECT_EQ(PlatComStartCount(), 2);
  PlatComUninitialize();
  PlatComUninitialize();
  PlatComUninitialize();  // one too many: ignored
  EXPECT_EQ(PlatComStartCount(), 0);
  EXPECT_EQ(PlatComInitialize(), PLAT_COM_OK);
  PlatComUninitialize();
  EXPECT_EQ(PlatComStartCount(), 0);
}

}  // namespace
