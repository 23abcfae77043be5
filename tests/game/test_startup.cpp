// WinMain on the fake engine: the question, the engine start, the screen, the loads in
// their tables' order, and a shut-down that joins the clock thread before anything is freed;
// and the sound files cut short that the start refuses.
#include "engine/sound/writer/soundwriter.h"
#include "game/soundfiles.h"
#include "gamefixture.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Startup = GameTest;

std::string Le32(uint32_t v) {
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// A RIFF WAVE file of 16-bit mono PCM with that many data bytes, a LIST chunk of odd
// size (padded) before the data when asked.
std::string Wave(uint32_t dataBytes, bool list = false) {
  std::vector<std::string> chunks = {WavChunk("fmt ", WavPcmFmt(1, 44100, 16))};
  if (list) chunks.push_back(WavChunk("LIST", "INFOx"));
  chunks.push_back(WavChunk("data", std::string(dataBytes, '\x11')));
  return WavRiff(chunks);
}

// An Ogg file of one page per body size, the last closing the stream when asked.
std::string Ogg(const std::vector<uint32_t>& bodies, bool closed = true) {
  std::string file;
  for (size_t i = 0; i < bodies.size(); i++) {
    std::string lacing(bodies[i] / 255, '\xFF');
    lacing.push_back(char(bodies[i] % 255));
    const char type = char((i == 0 ? 2 : 0) | (closed && i + 1 == bodies.size() ? 4 : 0));
    file += "OggS" + std::string(1, '\0') + type + std::string(8, '\0') + Le32(7) + Le32(uint32_t(i)) + Le32(0) +
            char(lacing.size()) + lacing + std::string(bodies[i], 'v');
  }
  return file;
}

// What a player's cut copy of the file may hold.
std::string CutShort(const std::string& file) {
  return file.ends_with(".ogg") ? Ogg({30, 600}).substr(0, 400) : Wave(1000).substr(0, 100);
}

const std::vector<std::pair<std::string, std::string>> kLoads = {
    {"u_Player.png", "LoadSplitGraph(u_Player.png,80,4,20,32,32,0)"},
    {"u_Enemy.png", "LoadSplitGraph(u_Enemy.png,2400,20,120,32,32,0)"},
    {"u_Item.png", "LoadSplitGraph(u_Item.png,40,4,10,32,32,0)"},
    {"u_Block.png", "LoadSplitGraph(u_Block.png,50,5,10,32,32,0)"},
    {"u_Tama.png", "LoadSplitGraph(u_Tama.png,40,4,10,32,32,0)"},
    {"u_Bomb.png", "LoadSplitGraph(u_Bomb.png,40,4,10,32,32,0)"},
    {"u_yuka.png", "LoadSplitGraph(u_yuka.png,40,4,10,32,32,0)"},
    {"bom09.wav", "LoadSoundFile(bom09.wav,3,-1)"},
    {"buble01.wav", "LoadSoundFile(buble01.wav,3,-1)"},
    {"fm000.wav", "LoadSoundFile(fm000.wav,3,-1)"},
    {"power09.wav", "LoadSoundFile(power09.wav,3,-1)"},
    {"fall00.wav", "LoadSoundFile(fall00.wav,3,-1)"},
    {"animal02.wav", "LoadSoundFile(animal02.wav,3,-1)"},
    {"beep15.wav", "LoadSoundFile(beep15.wav,3,-1)"},
    {"byoro01_a.wav", "LoadSoundFile(byoro01_a.wav,3,-1)"},
    {"power10.wav", "LoadSoundFile(power10.wav,3,-1)"},
    {"power37.wav", "LoadSoundFile(power37.wav,3,-1)"},
    {"worldenddominator.ogg", "LoadSoundFile(worldenddominator.ogg,3,-1)"},
};

// The whole log of a run whose first pump reports the end: each file that fails is named
// in the log as it fails, and a start with any missing ends before the first frame, with
// the lines told to the user (which name the folder and the failed files at once). A sound
// file cut short is named without a load. A file that fails while the engine is already
// ending (stopped: Ctrl+C or a closed window during the loads) is not named, and the start
// ends as any stop does.
std::vector<std::string> Expected(bool windowed, bool engineStarts, const std::set<std::string>& failing,
                                  const std::set<std::string>& cut, bool stopped,
                                  const std::vector<std::string>& told) {
  std::vector<std::string> v = {"AskYesNo(フルスクリーンモードで起動しますか？,スクリーン設定)"};
  if (windowed) v.push_back("ChangeWindowMode(1)");
  v.push_back("EngineInit()");
  if (!engineStarts) return v;
  v.insert(v.end(), {"SetScreenMode(640,480,16,60)", "SignalClockStop(0)", "SetDrawTarget(-2)"});
  auto named = [&](const std::string& file) {
    v.push_back("PumpMessages()");
    if (stopped) return;
    v.push_back("WriteLog(ゲームのファイル " + file + " がないか、読み込めません\n)");
  };
  for (const auto& [file, call] : kLoads) {
    if (!cut.count(file)) v.push_back(call);
    if (failing.count(file) || cut.count(file)) named(file);
  }
  for (const char* song : {kTitleMusicFile, kOptionsMusicFile}) {
    v.push_back("CheckMidiFile(" + std::string(song) + ")");
    if (failing.count(song)) named(song);
  }
  v.push_back("PumpMessages()");
  if ((!failing.empty() || !cut.empty()) && !stopped) {
    v.insert(v.end(), {"FileGetCurrentDir()", "WriteLog(ゲームのファイルが揃っていないので終了します\n)",
                       "WriteLog(ゲームのファイルを探したフォルダ：/home/player/kestr/run\n)"});
    for (const std::string& line : told) v.push_back("TellUser(" + line + "\n)");
    v.push_back(
        "TellUser(The build makes them: ./play.sh puts them in the game's folder, run/, and starts the game "
        "there.\n)");
  }
  // Shut-down: the clock thread has seen the stop before anything is slept or freed.
  v.insert(v.end(), {"SignalClockStop(1)", "WaitClockStop->1", "Sleep(17)", "FreeAllGraphs(0)",
                     "EngineEnd()"});
  return v;
}

TEST_F(Startup, CallsInOrderFromTheQuestionToTheEnd) {
  std::set<std::string> everyFile = {kTitleMusicFile, kOptionsMusicFile};
  for (const auto& [file, call] : kLoads) everyFile.insert(file);
  const std::string in = " missing from /home/player/kestr/run (the folder it was started in) or cannot be loaded.";
  struct Case {
    const char* name;
    int32_t answer;  // 1 Yes (full screen), 0 No (a window)
    int32_t initResult;
    std::set<std::string> failing;
    int expectedResult;
    std::vector<std::string> told = {};  // the line naming the folder and what failed there
    bool stopped = false;  // the engine is ending while the files load
    std::set<std::string> cut = {};  // in the folder, cut short
  } cases[] = {
      {"full screen", 1, 0, {}, 0},
      {"window", 0, 0, {}, 0},
      {"engine fails", 1, -1, {}, -1},
      {"engine fails in a window", 0, -1, {}, -1},
      {"failed loads end the program", 1, 0, {"u_Player.png", "u_yuka.png", "bom09.wav", "worldenddominator.ogg"}, -1,
       {"The game's files u_Player.png, u_yuka.png, bom09.wav and worldenddominator.ogg are" + in}},
      {"one sheet missing", 0, 0, {"u_Block.png"}, -1, {"The game's file u_Block.png is" + in}},
      {"a menu song missing", 1, 0, {kOptionsMusicFile}, -1, {"The game's file sunrise.mid is" + in}},
      {"a menu song the engine will not read", 1, 0, {kTitleMusicFile}, -1, {"The game's file dancers7.mid is" + in}},
      {"started outside its folder: every file missing", 0, 0, everyFile, -1,
       {"None of the game's 20 files could be loaded from /home/player/kestr/run, the folder it was started in."}},
      {"a stop during the loads", 1, 0, {"u_Enemy.png", "u_Item.png", kTitleMusicFile}, 0, {}, true},
      {"an effect and the stage music cut short", 0, 0, {}, -1,
       {"The game's files fall00.wav and worldenddominator.ogg are" + in}, false, {"fall00.wav", "worldenddominator.ogg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputScript script;
    script.askYesNo = {c.answer};
    ResetFakeEngine(script);
    Fake().engineInitResult = c.initResult;
    Fake().failingLoads = c.failing;
    Fake().endPass = (c.failing.empty() && c.cut.empty()) || c.stopped ? 0 : -1;
    for (const auto& [file, call] : kLoads) std::filesystem::remove(file);
    for (const std::string& file : c.cut) std::ofstream(file) << CutShort(file);
    EXPECT_EQ(WinMain(FakeEngineApi()), c.expectedResult);
    EXPECT_EQ(FakeCalls(), Expected(c.answer == 0, c.initResult == 0, c.failing, c.cut, c.stopped, c.told));
    EXPECT_EQ(g_Game, nullptr);
    EXPECT_EQ(g_ObjectPool, nullptr);
    EXPECT_EQ(g_Players[1], nullptr);
  }
  for (const char* file : {"fall00.wav", "worldenddominator.ogg"}) std::filesystem::remove(file);
}

// A round running when Escape ends the program: the clock thread is waiting in its second
// and still leaves before anything is freed.
TEST_F(Startup, EscapeInARoundEndsTheProgramThroughTheSameShutDown) {
  StandInHook("RunMenuLoop", [] {
    g_Game->inPlay = 1;
    g_Game->secondsLeft = 200;
  });
  InputScript script;
  script.passes = {{}, {}, {}, Keys({1})};  // the menus, a frame of play, Escape
  ResetFakeEngine(script, 5000);
  EXPECT_EQ(WinMain(FakeEngineApi()), 0);
  const std::vector<std::string> calls = FakeCalls();
  const std::vector<std::string> tail(calls.end() - 7, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"DrawHud()", "IsKeyDown(1)", "SignalClockStop(1)",
                                            "WaitClockStop->1", "Sleep(17)", "FreeAllGraphs(0)",
                                            "EngineEnd()"}));
  EXPECT_EQ(FakeCallsNamed({"DrawHud"}).size(), 2u);
}

// Cut anywhere, a WAV or Ogg file is told from a whole one; a file of another kind, or one
// that is missing, is left to the engine's load.
TEST_F(Startup, ASoundFileCutShortIsToldFromAWholeOne) {
  const std::string wave = Wave(100), ogg = Ogg({30, 600, 255});
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
  } cases[] = {
      {"a whole WAV", wave, false},
      {"a WAV with a padded chunk before its data", Wave(101, true), false},
      {"a WAV one data byte short", wave.substr(0, wave.size() - 1), true},
      {"a WAV cut in its fmt chunk", wave.substr(0, 30), true},
      {"a WAV cut after its data chunk's header", wave.substr(0, 44), true},
      {"a WAV with no data chunk", Wave(0, true).substr(0, 36 + 14), true},
      {"a WAV whose data chunk claims 4 GiB",
       WavRiff({WavChunk("fmt ", WavPcmFmt(1, 44100, 16)), WavChunk("data", "", 0xFFFFFFFF)}), true},
      {"a whole Ogg", ogg, false},
      {"an Ogg one byte short", ogg.substr(0, ogg.size() - 1), true},
      {"an Ogg cut in a page header", ogg.substr(0, ogg.size() - 255 - 10), true},
      {"an Ogg whose stream is not closed", Ogg({30, 600, 255}, false), true},
      {"an Ogg with bytes between its pages", Ogg({30}, false) + "junk" + Ogg({20}), true},
      {"neither (the engine decides)", std::string("ID3\x04") + std::string(200, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("sound", std::ios::binary) << c.bytes;
    EXPECT_EQ(SoundFileCutShort("sound"), c.cut);
  }
  EXPECT_FALSE(SoundFileCutShort("missing.wav"));
}

#ifdef KR_ASSET_DIR
// The build's own sounds are whole, and each cut to 100 bytes is not.
TEST_F(Startup, TheBuildsSoundFilesAreWholeAndCutShortWhenCut) {
  int checked = 0;
  for (const auto& f : std::filesystem::directory_iterator(KR_ASSET_DIR)) {
    const std::string ext = f.path().extension().string();
    if (ext != ".wav" && ext != ".ogg") continue;
    SCOPED_TRACE(f.path().filename().string());
    EXPECT_FALSE(SoundFileCutShort(f.path().c_str()));
    std::filesystem::copy_file(f.path(), "cut");
    std::filesystem::resize_file("cut", 100);
    EXPECT_TRUE(SoundFileCutShort("cut"));
    std::filesystem::remove("cut");
    checked++;
  }
  EXPECT_EQ(checked, kEffectCount + 1);
}
#endif

}  // namespace
