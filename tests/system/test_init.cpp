#include "engine/base/log.h"
#include "engine/base/mmx.h"
#include "engine/engine.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/services.h"
#include "engine/pixel/screen.h"
#include "engine/softimage/blit.h"
#include "engine/softimage/memimg.h"
#include "engine/state/fatal.h"
#include "engine/state/state.h"
#include "engine/system/screenlog.h"
#include "engine/system/wndproc.h"
#include "engine_start.h"
#include "platform/audio/audio.h"
#include "platform/com/com.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"
#include "platform/display/headless/headlessdisplay.h"
#include "platform/gdi/gdi.h"
#include "platform/ime/ime.h"
#include "platform/input/input.h"
#include "platform/media/media.h"
#include "platform/window/backend.h"
#include "platform/window/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Init = EngineStart;
using InitDeathTest = EngineStart;

const std::set<std::string> kStartSteps = {
    "GetNo3DSetting", "BuildYuvTables", "InitArchiveTables", "SetFileFunctionTable",
    "OpenLogFile", "QueryScreenDepth", "LogSystemInfo", "FillStreamFunctionRows",
    "SetGraphRestoreHandler", "PlatComInitialize", "CreateMainWindow", "ClearHttpTable",
    "StartInputDevices", "InitSoundSystem", "StartGraphicsWithFallback", "InitCharCodeBuffer",
    "SetVBlankWait", "BringToForeground", "InitScreenLog", "SetDrawTargetCore",
    "SetGraphCreateMode", "MakeBlankGraph", "FreeGraph", "MakeGraphFromGraphImage",
    "SetBlendState", "DrawGraphAtCore", "DrawGraphStretchedCore"};

const std::set<std::string> kEndSteps = {
    "DeleteFontHandle", "EndHttp", "EndNetwork", "StopMusicFileCore", "EndGraphics",
    "ShutdownInput", "EndSoundSystem", "DestroyMainWindow", "PlatComUninitialize",
    "RemoveAllSoftImagesCore", "FileSetCurrentDir", "EndArchives", "DumpAllocations"};

// fontGraphs: the graphs the fonts hold after the start (the texture glyph caches of the
// default and the log font on the Direct3D renderer; none for memory caches).
std::vector<std::string> ExpectedStart(PlatWnd window, bool fullScreen, int32_t fontGraphs) {
  std::vector<std::string> steps = {
      "GetNo3DSetting", "BuildYuvTables", "InitArchiveTables", "SetFileFunctionTable(null)",
      "OpenLogFile", "QueryScreenDepth", "LogSystemInfo", "FillStreamFunctionRows",
      "SetGraphRestoreHandler(null)", "PlatComInitialize", "CreateMainWindow", "ClearHttpTable",
      "StartInputDevices", "InitSoundSystem",
      "StartGraphicsWithFallback(" + std::to_string(window) + ")", "InitCharCodeBuffer",
      "SetVBlankWait(1)"};
  if (fullScreen) steps.push_back("BringToForeground(" + std::to_string(window) + ",1)");
  // The warm-up draws, on the three graphs made after the fonts' in the fresh graph
  // table: the first free slot each time, with the next three check values.
  auto graph = [fontGraphs](int n) { return std::to_string(0x08000000 | (fontGraphs + n) << 16 | fontGraphs); };
  const std::vector<std::string> rest = {
      "InitScreenLog", "SetDrawTargetCore(-2)", "SetDrawTargetCore(-4)",
      "SetGraphCreateMode(1)", "MakeBlankGraph(256,256,0)", "SetGraphCreateMode(0)",
      "SetDrawTargetCore(" + graph(0) + ")", "SetDrawTargetCore(-4)", "FreeGraph(" + graph(0) + ",0)",
      "SetDrawTargetCore(-2)", "MakeGraphFromGraphImage", "SetBlendState(3,128)",
      "DrawGraphAtCore(0,0," + graph(1) + ",1)", "SetBlendState(0,0)", "SetDrawTargetCore(-4)",
      "DrawGraphAtCore(0,0," + graph(1) + ",1)", "FreeGraph(" + graph(1) + ",0)", "MakeGraphFromGraphImage",
      "DrawGraphStretchedCore(0,0,640,480," + graph(2) + ",1)", "FreeGraph(" + graph(2) + ",0)"};
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

const std::vector<std::string> kExpectedEnd = {
    "EndHttp", "EndNetwork", "StopMusicFileCore", "EndGraphics", "ShutdownInput",
    "EndSoundSystem", "DestroyMainWindow", "PlatComUninitialize", "RemoveAllSoftImagesCore",
    "FileSetCurrentDir", "EndArchives", "DumpAllocations"};

TEST_F(Init, StartAndEndRunTheirStepsInOrder) {
  ChangeWindowMode(1);
  ASSERT_EQ(EngineInitCore(), 0);
  const PlatWnd window = GetEngineWindowHandle();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(CallsNamed(kStartSteps), ExpectedStart(window, false, g_GraphTable.table.count));
  EXPECT_EQ(IsEngineInitialised(), 1);
  EXPECT_EQ(g_System.settings.initialising, 0);
  EXPECT_EQ(GetDrawTargetHandle(), -4);
  EXPECT_EQ(GetVBlankWait(), 1);
  EXPECT_EQ(PlatComStartCount(), 1);
  for (const char* line : {"ＣＯＭの初期化... 成功しました", "タイマーの精度を検査します",
                           // after the blank that closes the timer test's output
                           " ソフトの二重起動検査... 二重起動はされていませんでした",
                           "ウインドウクラスを登録します... 登録に成功しました",
                           "ウインドウモード起動用のウインドウを作成します",
                           "ウインドウの作成に成功しました", "ＩＭＥを無効にしました"})
    EXPECT_TRUE(LogHas(line)) << line;
  // Which back end each family stands on, after the system information.
  const std::string backEnds = std::string("Back ends: window ") + PlatWindowBackendName() + ", display " +
                               PlatDisplayBackendName() + ", input " + PlatInputBackendName() + ", input method " +
                               PlatImeBackendName() + ", sound " + PlatAudioBackendName() + ", movies " +
                               PlatMediaBackendName() + ", 3D " + PlatD3DBackendName() + ", fonts " +
                               PlatGdiFontBackendName();
  EXPECT_TRUE(LogHas(backEnds)) << backEnds;

  // The on-screen log was set up on the display: its font goes first.
  ASSERT_EQ(g_ScreenLog.setUp, 1);
  std::vector<std::string> end = {"DeleteFontHandle(" + std::to_string(g_ScreenLog.fontHandle) + ")"};
  end.insert(end.end(), kExpectedEnd.begin(), kExpectedEnd.end());
  ClearCalls();
  EXPECT_EQ(EngineEndCore(), 0);
  EXPECT_EQ(CallsNamed(kEndSteps), end);
  EXPECT_EQ(g_ScreenLog.setUp, 0);
  EXPECT_EQ(g_ScreenLog.fontHandle, -1);
  EXPECT_EQ(IsEngineInitialised(), 0);
  EXPECT_FALSE(PlatIsWindow(window));
  EXPECT_EQ(PlatComStartCount(), 0);
  EXPECT_TRUE(LogHas("ＣＯＭを終了... 完了"));
  const std::vector<std::string> lines = LogLines();
  auto dump = std::find(lines.begin(), lines.end(), "Alloc memory dump");
  ASSERT_NE(dump, lines.end());
  EXPECT_EQ(dump[1], "Total size:0(0.000kb)  Alloc num:0");  // nothing leaked

  // Everything comes up again, and the new window is not taken for an ending one.
  ASSERT_EQ(EngineInitCore(), 0);
  EXPECT_NE(GetEngineWindowHandle(), 0u);
  EXPECT_EQ(PumpMessagesCore(), 0);
}

TEST_F(Init, FullScreenBringsTheWindowToTheFront) {
  ASSERT_EQ(EngineInitCore(), 0);
  const PlatWnd window = GetEngineWindowHandle();
  EXPECT_EQ(CallsNamed(kStartSteps), ExpectedStart(window, true, g_GraphTable.table.count));
  EXPECT_EQ(PlatGetForegroundWindow(), window);
  EXPECT_NE(PlatGetWindowLong(window, PLAT_GWL_EXSTYLE) & PLAT_WS_EX_TOPMOST, 0u);
}

TEST_F(Init, TwentyFourBitColourIsRefused) {
  struct Case {
    int windowed, desktopDepth, screenDepth, result;
  } cases[] = {
      {1, 24, 16, -1}, {0, 24, 16, 0}, {1, 32, 24, -1}, {0, 32, 24, -1}, {1, 32, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowed << " " << c.desktopDepth << " " << c.screenDepth);
    ResetFakes();
    CaptureLog();
    g_System.settings.windowed = c.windowed;
    PlatHeadlessSetDesktop(1024, 768, c.desktopDepth, 0);
    SetRequestedScreenDepth(c.screenDepth);
    EXPECT_EQ(EngineInitCore(), c.result);
    EXPECT_EQ(LogHas("ＫＲライブラリは２４ビットカラーモードに対応していません"), c.result == -1);
    EXPECT_EQ(g_System.settings.initialising, 0);
    if (c.result == -1) {
      EXPECT_EQ(CallCount("CreateMainWindow"), 0);
      EXPECT_EQ(PlatComStartCount(), 0);
    }
    EngineEndCore();
  }
}

TEST_F(Init, TheSoftwareBlitFollowsTheProcessorsMmxFlag) {
  // The 32-bit add of white on white at full strength: the MMX form saturates every byte,
  // the plain form leaves red's carry in byte 3.
  struct Case {
    const char* what;
    uint32_t features;  // leaf 1, EDX
    uint32_t sum;
  } cases[] = {{"MMX", 1u << 23, 0xFFFFFFFF}, {"no MMX", 0, 0x01FFFFFF}};
  const DrawState saved = g_DrawState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFakes();
    CaptureLog();
    ScriptCpuid(0, 1, 0x756E6547, 0x6C65746E, 0x49656E69);  // "GenuineIntel"
    ScriptCpuid(1, 0, 0, 0, c.features);
    SetMmxUsable(c.features ? 0 : 1);  // the start must set it either way
    ASSERT_EQ(EngineInitCore(), 0);
    EXPECT_EQ(IsMmxUsable(), c.features ? 1u : 0u);

    MEMIMG src{}, dst{};
    ASSERT_EQ(CreateMemImg(&src, 1, 1, -1, 0, MEMIMG_KIND_XRGB8888, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(CreateMemImg(&dst, 1, 1, -1, 0, MEMIMG_KIND_XRGB8888, 0, 0, 0, nullptr), 0);
    std::memset(src.pixels, 0xFF, 4);
    std::memset(dst.pixels, 0xFF, 4);
    g_DrawState.blendMode = BLEND_ADD;
    g_DrawState.blendParam = 255;
    g_DrawState.brightRed = g_DrawState.brightGreen = g_DrawState.brightBlue = 255;
    BlitMemImg(&dst, &src, 0, 0, 0, nullptr);
    uint32_t sum;
    std::memcpy(&sum, dst.pixels, 4);
    EXPECT_EQ(sum, c.sum);
    ReleaseMemImg(&src);
    ReleaseMemImg(&dst);
    EngineEndCore();
  }
  g_DrawState = saved;
  SetMmxUsable(0);
}

TEST_F(Init, ASecondStartChangesNothing) {
  ASSERT_EQ(EngineInitCore(), 0);
  const PlatWnd window = GetEngineWindowHandle();
  ClearCalls();
  EXPECT_EQ(EngineInitCore(), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(GetEngineWindowHandle(), window);
}

TEST_F(Init, AnEndWithoutAStartDoesNothing) {
  EXPECT_EQ(EngineEndCore(), 0);
  EXPECT_TRUE(Calls().empty());  // no leak report, no start directory made current
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(Init, AFailedComStartFailsTheStartAndARetrySucceeds) {
  PlatComFailNextStarts(1, PLAT_COM_E_FAIL);
  EXPECT_EQ(EngineInitCore(), -1);
  EXPECT_TRUE(LogHas("ＣＯＭの初期化... ＣＯＭの初期化に失敗しました"));
  EXPECT_EQ(CallCount("CreateMainWindow"), 0);
  EXPECT_EQ(IsEngineInitialised(), 0);
  EXPECT_EQ(g_System.settings.initialising, 0);
  EXPECT_EQ(EngineInitCore(), 0);
  EXPECT_EQ(PlatComStartCount(), 1);
}

// Without a sound device the engine starts all the same, and ends without one.
TEST_F(Init, AStartWithoutSoundGoesOn) {
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_CREATE, 1);
  ASSERT_EQ(EngineInitCore(), 0);
  EXPECT_TRUE(LogHas("DirectSound インターフェースの取得を行います....  DirectSoundインターフェースの作成に失敗しました"));
  EXPECT_EQ(CallsNamed({"StartGraphicsWithFallback"}).size(), 1u);
  EXPECT_EQ(EngineEndCore(), 0);
  EXPECT_FALSE(LogHas("DirectSound の終了処理は正常に終了しました"));
}

// With the device, the pump keeps its clock: the start and end lines frame the run.
TEST_F(Init, SoundStartsAndEndsWithTheEngine) {
  ASSERT_EQ(EngineInitCore(), 0);
  EXPECT_TRUE(LogHas("DirectSound の初期化は正常に終了しました"));
  EXPECT_EQ(PlatAudioLiveObjects(), 3);
  EXPECT_EQ(EngineEndCore(), 0);
  EXPECT_TRUE(LogHas("DirectSound の終了処理は正常に終了しました"));
  EXPECT_EQ(PlatAudioLiveObjects(), 0);
}

TEST_F(Init, InitComRefusesASecondStart) {
  EXPECT_EQ(InitCom(), 0);
  ClearCalls();
  EXPECT_EQ(InitCom(), -1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(PlatComStartCount(), 1);
}

// A start that fails after the window came up takes back what it had done, in reverse.
TEST_F(Init, AFailedGraphicsStartUndoesTheStart) {
  Script("StartGraphicsWithFallback", -1);
  EXPECT_EQ(EngineInitCore(), -1);
  const std::vector<std::string> undo = CallsNamed(
      {"EndSoundSystem", "ShutdownInput", "DestroyMainWindow", "PlatComUninitialize"});
  EXPECT_EQ(undo, (std::vector<std::string>{"EndSoundSystem", "ShutdownInput", "DestroyMainWindow",
                                            "PlatComUninitialize"}));
  EXPECT_EQ(GetEngineWindowHandle(), 0u);
  EXPECT_EQ(PlatFindWindow("D123987X", nullptr), 0u);
  EXPECT_EQ(PlatComStartCount(), 0);
  EXPECT_EQ(g_System.settings.comStarted, 0);

  ResetFakes();
  CaptureLog();
  ASSERT_EQ(EngineInitCore(), 0);
  EXPECT_EQ(PumpMessagesCore(), 0);  // no quit message left over from the failed start
}

TEST_F(Init, AFailedWindowStartEndsComAndARetrySucceeds) {
  // A class of that name already registered: the start cannot register its own.
  PlatWndClass wc{0, MainWindowProc, PLAT_CURSOR_ARROW, "D123987X"};
  ASSERT_EQ(PlatRegisterClass(&wc), 1);
  EXPECT_EQ(EngineInitCore(), -1);
  EXPECT_TRUE(LogHas("ウインドウクラスを登録します... ウインドウクラスの登録に失敗しました"));
  EXPECT_EQ(IsEndRequested(), 1u);
  EXPECT_EQ(PlatComStartCount(), 0);
  EXPECT_EQ(CallCount("StartInputDevices"), 0);
  ASSERT_EQ(PlatUnregisterClass("D123987X"), 1);
  EXPECT_EQ(EngineInitCore(), 0);
  EXPECT_EQ(IsEndRequested(), 0u);
}

// A copy of the program running in another process holds the class name.
TEST_F(Init, ASecondProcessIsRefusedByTheClassName) {
  char directory[] = "/tmp/kr-classlock-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  PlatSetClassLockDirectory(directory);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(release[1]);
    PlatWndClass wc{0, MainWindowProc, PLAT_CURSOR_ARROW, "D123987X"};
    const bool made = PlatRegisterClass(&wc) &&
                      PlatCreateWindow(0, "D123987X", "Kestr", 0x80000000, 0, 0, 640, 480) != 0;
    char byte = made ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) < 0) _exit(3);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char made = 0;
  ASSERT_EQ(read(ready[0], &made, 1), 1);
  ASSERT_EQ(made, 1);

  // The running copy's log, in the folder both copies start in, keeps every byte; the
  // refused copy's lines still reach the debugger output.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  const std::string running = "0:ＣＯＭの初期化... 成功しました\r\n";
  { std::ofstream(std::string(directory) + "/Log.txt", std::ios::binary) << running; }
  SetLogDebuggerOnly(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EngineInitCore(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "A copy of this program is already running on this display: this one ends.\n");
  EXPECT_EQ(GetLogDebuggerOnly(), 0);
  SetLogDebuggerOnly(1);
  std::filesystem::current_path(before);
  std::ifstream log(std::string(directory) + "/Log.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), running);
  EXPECT_TRUE(LogHas(" ソフトの二重起動検査... 二重起動されています、ソフトを終了します"));
  EXPECT_EQ(IsEndRequested(), 1u);
  EXPECT_EQ(CallCount("StartInputDevices"), 0);

  close(release[1]);  // the other copy ends, and its mark goes with it
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  EXPECT_EQ(EngineInitCore(), 0);
  EngineEndCore();
  std::filesystem::remove_all(directory);
}

// Death tests read the log on stderr, where the debugger output goes without a sink.
void LogToStderr() {
  PlatSetDebugSink(nullptr, nullptr);
  setenv("KR_DEBUG_OUTPUT", "1", 1);
}

TEST_F(InitDeathTest, FatalExitLogsItsMessageAndEndsWith255) {
  EXPECT_EXIT(
      {
        LogToStderr();
        FatalEngineExit("fatal: the disk is on fire", "The disk is on fire: the game ends.");
      },
      testing::ExitedWithCode(255), "fatal: the disk is on fire");
  EXPECT_EXIT(
      {
        LogToStderr();
        FatalEngineExitFmt("Code 42: the game ends.", "fatal: code %d", 42);
      },
      testing::ExitedWithCode(255), "fatal: code 42");
}

// The terminal has the one line of why, and nothing else (the log has its own sink), with
// a line of its own where a call site gave none.
TEST_F(InitDeathTest, FatalExitSaysWhyInOneLineOnTheTerminal) {
  const struct {
    const char* why;
    const char* line;
  } kCases[] = {
      {"The disk is on fire: the game ends.", "^The disk is on fire: the game ends\\.\n$"},
      {nullptr, "^The engine met a failure it cannot go on from: the game ends\\.\n$"},
      {"", "^The engine met a failure it cannot go on from: the game ends\\.\n$"},
  };
  for (const auto& c : kCases)
    EXPECT_EXIT(FatalEngineExit("fatal: the disk is on fire", c.why), testing::ExitedWithCode(255), c.line)
        << (c.why ? c.why : "null");
}

// A fatal exit in the start: the terminal has its one line; what the start had brought up
// (the window, COM, input, sound, the screen) is given back before the process ends, and
// the log ends with the leak report, then a line saying the start was cut short. A window
// on a desktop smaller than it is such an exit, at the screen mode: its line names the
// desktop's size and the window's, and that full screen fits.
TEST_F(InitDeathTest, AFatalExitInTheStartSaysWhyGivesBackWhatWasUpAndClosesTheLog) {
  const struct {
    const char* where;  // the step whose call raises the exit, or "" for the desktop's size
    const char* logged;
    const char* line;
  } kCases[] = {
      {"", "デスクトップ画面のサイズが足りません、ソフトを終了します",
       "^The headless display is 600 x 400, too small for the game's 640 x 480 window: the game ends\\. "
       "Full screen fits it: start the game full screen instead\\.\n$"},
      {"StartInputDevices", "fatal: input", "^No input: the game ends\\.\n$"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(*c.where ? c.where : "the desktop's size");
    char directory[] = "/tmp/kr_cut_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    PlatHeadlessSetDesktop(*c.where ? 1024 : 600, *c.where ? 768 : 400, 32, 0);
    ChangeWindowMode(1);
    EXPECT_EXIT(
        {
          if (chdir(directory) != 0) _exit(2);
          SetLogDebuggerOnly(0);
          if (*c.where) Hook(c.where, [] { FatalEngineExit("fatal: input", "No input: the game ends."); });
          PlatSetExitHook([] {
            if (PlatComStartCount() != 0) std::fputs("COM is still started\n", stderr);
            if (GetEngineWindowHandle() || PlatFindWindow(kDefaultClassName, nullptr))
              std::fputs("the window is still there\n", stderr);
            if (g_ScreenState.ddraw) std::fputs("the display object is still held\n", stderr);
          });
          EngineInitCore();
          _exit(3);
        },
        testing::ExitedWithCode(255), c.line);
    std::ifstream in(std::string(directory) + "/Log.txt", std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(directory);
    // Lines without their time stamps and tabs, in the order written.
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < log.size(); at = end + 2) {
      end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      const size_t text = line.find_first_not_of("0123456789:\t");
      if (text != std::string::npos) lines.push_back(line.substr(text));
    }
    const auto why = std::find(lines.begin(), lines.end(), c.logged);
    ASSERT_NE(why, lines.end()) << log;
    const auto dump = std::find(why, lines.end(), "Alloc memory dump");
    ASSERT_NE(dump, lines.end()) << log;
    ASSERT_EQ(lines.end() - dump, 3) << log;
    EXPECT_EQ(dump[1], "Total size:0(0.000kb)  Alloc num:0");  // nothing of the start is left
    EXPECT_EQ(dump[2], "ＫＲライブラリは初期化の途中で終了しました");
    EXPECT_NE(std::find(why, dump, "ＣＯＭを終了... 完了"), dump) << log;
  }
}

TEST_F(InitDeathTest, FatalExitRunsTheEndSequence) {
  EXPECT_EXIT(
      {
        if (EngineInitCore() != 0) _exit(1);
        LogToStderr();
        FatalEngineExit("fatal: after the start", "After the start: the game ends.");
      },
      testing::ExitedWithCode(255), "fatal: after the start(.|\n)*Alloc memory dump");
}

// Raised again inside the end sequence, a fatal exit ends the process at once instead of
// starting the end sequence over (which would raise it again, without end).
TEST_F(InitDeathTest, FatalExitInsideTheEndSequenceDoesNotRunItAgain) {
  EXPECT_EXIT(
      {
        if (EngineInitCore() != 0) _exit(1);
        Hook("EndGraphics", [] { FatalEngineExit("fatal: inside the end", "Inside the end: the game ends."); });
        LogToStderr();
        FatalEngineExit("fatal: first", "First: the game ends.");
      },
      testing::ExitedWithCode(255), "fatal: first(.|\n)*fatal: inside the end");
}

// The display lost while a step waits for its result: the process ends at once with
// status 1, having said why on stderr, and the log's begun line is ended by a whole line
// of why, its last.
TEST_F(InitDeathTest, ALostDisplayEndsTheLogWithAWholeLineOfWhy) {
  char directory[] = "/tmp/kr_lost_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  EXPECT_EXIT(
      {
        if (EngineInitCore() != 0) _exit(2);
        SetLogDebuggerOnly(0);
        SetLogStartDirectory(directory);
        OpenLogFile();
        WriteLog("a step...  ");
        PlatWindowDisplayLost("The connection to the X display :9 was lost");
      },
      testing::ExitedWithCode(1), "The connection to the X display :9 was lost: the game ends\\.\n");
  std::ifstream in(std::string(directory) + "/Log.txt", std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(
      log.ends_with("a step...  \r\n0:ディスプレイかウインドウを失ったので終了します：The connection to the X "
                    "display :9 was lost\r\n"))
      << log;
  std::filesystem::remove_all(directory);
}

// A request the display refused, which the window layer passes over: a whole line of its
// own in the log, after the line a step had begun, and the program goes on writing.
TEST_F(InitDeathTest, ARefusedRequestIsAWholeLogLineAndTheProgramGoesOn) {
  char directory[] = "/tmp/kr_refused_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  EXPECT_EXIT(
      {
        if (EngineInitCore() != 0) _exit(2);
        SetLogDebuggerOnly(0);
        SetLogStartDirectory(directory);
        OpenLogFile();
        WriteLog("a step...  ");
        PlatWindowDisplayRefused("The X display :9 refused a request (BadMatch): passed over");
        WriteLog("done\n");
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::ifstream in(std::string(directory) + "/Log.txt", std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(log.ends_with("a step...  \r\n0:ディスプレイが要求を拒みましたが続行します：The X display :9 "
                            "refused a request (BadMatch): passed over\r\n0:done\r\n"))
      << log;
  std::filesystem::remove_all(directory);
}

}  // namespace
