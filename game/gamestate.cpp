#include "game/gamestate.h"

#include "game/gameapi.h"
#include "game/hiscore.h"
#include "game/soundfiles.h"
#include "game/stages.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

GameState* g_Game = nullptr;
GameState g_GameList;
PlayerRecord* g_Players[kPlayerCount + 1];
PlayerRecord g_PlayerList;
PlayerRecord* g_CurrentPlayer = nullptr;
StageTable* g_StageTable = nullptr;
StageTable g_StageList;

int32_t g_PlayerImages[80];
int32_t g_EnemyImages[2400];
int32_t g_ItemImages[40];
int32_t g_BlockImages[50];
int32_t g_TamaImages[40];
int32_t g_BombImages[40];
int32_t g_FloorImages[40];
int32_t g_SoundEffects[kEffectCount];
int32_t g_StageMusic;

namespace {

// New records go after the last one; the first one's prevRecord is the anchor.
template <typename Record>
void AppendRecord(Record* anchor, Record* record) {
  Record* last = anchor;
  while (last->nextRecord) last = last->nextRecord;
  last->nextRecord = record;
  record->prevRecord = last;
  record->nextRecord = nullptr;
}

struct SheetLoad {
  const char* file;
  int32_t cells, across, down;
  int32_t* handles;
};

const SheetLoad kSheets[] = {
    {"u_Player.png", 80, 4, 20, g_PlayerImages}, {"u_Enemy.png", 2400, 20, 120, g_EnemyImages},
    {"u_Item.png", 40, 4, 10, g_ItemImages},     {"u_Block.png", 50, 5, 10, g_BlockImages},
    {"u_Tama.png", 40, 4, 10, g_TamaImages},     {"u_Bomb.png", 40, 4, 10, g_BombImages},
    {"u_yuka.png", 40, 4, 10, g_FloorImages},
};

const char* const kEffectFiles[kEffectCount] = {
    "bom09.wav",    "buble01.wav", "fm000.wav",     "power09.wav", "fall00.wav",
    "animal02.wav", "beep15.wav",  "byoro01_a.wav", "power10.wav", "power37.wav",
};
constexpr char kStageMusicFile[] = "worldenddominator.ogg";
constexpr int32_t kSoundCopies = 3;

// Every file the start loads or checks: the sheets, the effects, the stage music and the
// two menu songs.
constexpr int32_t kGameFileCount = int32_t(std::size(kSheets)) + kEffectCount + 1 + 2;

// The files of this start that failed, in the order they were tried, for the user's one
// line about them (the log names each as it fails). Emptied by the first load of a start.
struct UnloadedFiles {
  const char* names[kGameFileCount];
  int32_t count;
};
UnloadedFiles g_Unloaded;

// A file of the game's own that is missing or damaged: the game would run with invisible
// walls or players, or silent, and nobody would know why. Named in the log and kept for
// the user's line; 1, to count it.
// A load refused because the program is already ending (Ctrl+C or a closed window while the
// sheets load) says nothing of the file: it is counted all the same, and the start ends as
// any stop does.
int32_t FileNotLoaded(const char* file) {
  if (g_Api->PumpMessages() != 0) return 1;
  char line[256];
  std::snprintf(line, sizeof line, "ゲームのファイル %s がないか、読み込めません\n", file);
  g_Api->WriteLog(line);
  if (g_Unloaded.count < kGameFileCount) g_Unloaded.names[g_Unloaded.count++] = file;
  return 1;
}

// "a", "a and b", "a, b and c".
std::string NameList(const char* const* names, int32_t count) {
  std::string list;
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) list += i + 1 == count ? " and " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

GameState* CreateGameState() {
  // Value-initialised: zero-filled, so the start of every run is the same.
  g_Game = new GameState();
  AppendRecord(&g_GameList, g_Game);
  LoadHiScore();
  g_Game->stage = 1;
  return g_Game;
}

void CreatePlayers() {
  for (int32_t n = 1; n <= kPlayerCount; n++) {
    PlayerRecord* p = new PlayerRecord();
    AppendRecord(&g_PlayerList, p);
    std::strcpy(p->name, "Player");
    p->number = n;
    p->spriteFrame = (n - 1) * 20;
    p->speed = 1;
    p->fireRange = 2;
    p->bombCapacity = 1;
    p->bombsLeft = 1;
    p->active = 1;
    g_Players[n] = p;
  }
}

StageTable* CreateStageTable() {
  g_StageTable = new StageTable();
  AppendRecord(&g_StageList, g_StageTable);
  FillStageTable();
  return g_StageTable;
}

void FreeGameState() {
  delete g_Game;
  g_Game = nullptr;
  g_GameList.nextRecord = nullptr;
}

void FreePlayers() {
  for (int32_t n = 1; n <= kPlayerCount; n++) {
    delete g_Players[n];
    g_Players[n] = nullptr;
  }
  g_PlayerList.nextRecord = nullptr;
  g_CurrentPlayer = nullptr;
}

void FreeStageTable() {
  delete g_StageTable;
  g_StageTable = nullptr;
  g_StageList.nextRecord = nullptr;
}

int32_t LoadImages() {
  g_Unloaded.count = 0;
  int32_t failed = 0;
  for (const SheetLoad& s : kSheets)
    if (g_Api->LoadSplitGraph(s.file, s.cells, s.across, s.down, 32, 32, s.handles, 0) != 0)
      failed += FileNotLoaded(s.file);
  return failed;
}

int32_t LoadSounds() {
  int32_t failed = 0;
  auto load = [&](const char* file) {
    // The engine would play what there is of a cut file.
    const int32_t handle = SoundFileCutShort(file) ? -1 : g_Api->LoadSoundFile(file, kSoundCopies, -1);
    if (handle == -1) failed += FileNotLoaded(file);
    return handle;
  };
  for (int32_t i = 0; i < kEffectCount; i++) g_SoundEffects[i] = load(kEffectFiles[i]);
  g_StageMusic = load(kStageMusicFile);
  return failed;
}

int32_t CheckMenuMusic() {
  int32_t failed = 0;
  for (const char* file : {kTitleMusicFile, kOptionsMusicFile})
    if (g_Api->CheckMidiFile(file) != 0) failed += FileNotLoaded(file);
  return failed;
}

// Started outside its folder, the game misses every one of its files: one line says where
// it looked, rather than a line for each file.
void TellHowToRestoreFiles() {
  char where[4096] = "";
  g_Api->FileGetCurrentDir(where, sizeof where);
  const std::string folder = where;
  g_Api->WriteLog("ゲームのファイルが揃っていないので終了します\n");
  g_Api->WriteLog(("ゲームのファイルを探したフォルダ：" + folder + "\n").c_str());
  const int32_t count = g_Unloaded.count;
  std::string line;
  if (count == kGameFileCount)
    line = "None of the game's " + std::to_string(count) + " files could be loaded from " + folder +
           ", the folder it was started in.\n";
  else if (count > 0)
    line = std::string(count == 1 ? "The game's file " : "The game's files ") + NameList(g_Unloaded.names, count) +
           (count == 1 ? " is" : " are") + " missing from " + folder +
           " (the folder it was started in) or cannot be loaded.\n";
  if (!line.empty()) g_Api->TellUser(line.c_str());
  g_Api->TellUser("The build makes them: ./play.sh puts them in the game's folder, run/, and starts the game there.\n");
  g_Unloaded.count = 0;
}

void PlayStageMusic() { g_Api->PlaySoundHandle(g_StageMusic, 3, 1); }

void PlaySe(int32_t i) {
  if (i < 0 || i >= kEffectCount) return;
  if (g_Game->effectsOn == 1) g_Api->PlaySoundHandle(g_SoundEffects[i], 1, 1);
}
