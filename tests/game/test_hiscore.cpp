// HiScore.dat: reading it, the ranges a hand-edited or damaged file is held to and the
// log line that names it, and saves that never leave a cut file or a temporary behind nor
// replace a file the user made read-only.
#include "game/hiscore.h"
#include "gamefixture.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class HiScore : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    MakeRecords();
  }
  static void Write(const Bytes& bytes) {
    std::ofstream("HiScore.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static Bytes Read() {
    std::ifstream in("HiScore.dat", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static HiScoreValues Loaded() {
    LoadHiScore();
    return {g_Game->hiScore, g_Game->reach, g_Game->musicOn, g_Game->effectsOn};
  }
  static bool Exists(const char* name) { return std::filesystem::exists(name); }
};

// Four little-endian fields: 0x01020304, 3, 0, 1, then whatever follows.
Bytes File(size_t size) {
  Bytes b = {4, 3, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9};
  b.resize(size);
  return b;
}

void ExpectValues(const HiScoreValues& v, int32_t hi, int32_t reach, int32_t music,
                  int32_t effects) {
  EXPECT_EQ(v.hiScore, hi);
  EXPECT_EQ(v.reach, reach);
  EXPECT_EQ(v.musicOn, music);
  EXPECT_EQ(v.effectsOn, effects);
}

TEST_F(HiScore, AMissingFileGivesTheDefaultsAndStaysMissing) {
  ExpectValues(Loaded(), 50, 1, 1, 1);
  EXPECT_FALSE(Exists("HiScore.dat"));
  // Creating the game state reads it the same way.
  FreeGameState();
  CreateGameState();
  ExpectValues({g_Game->hiScore, g_Game->reach, g_Game->musicOn, g_Game->effectsOn}, 50, 1, 1, 1);
}

TEST_F(HiScore, SavedFieldsComeBackAsLittleEndianBytes) {
  g_Game->hiScore = 0x01020304;
  g_Game->reach = 3;
  g_Game->musicOn = 0;
  g_Game->effectsOn = 1;
  SaveHiScore();
  EXPECT_EQ(Read(), File(16));
  g_Game->hiScore = 0;
  g_Game->reach = 2;
  g_Game->musicOn = 1;
  g_Game->effectsOn = 0;
  SaveHiScore();
  EXPECT_EQ(Read(), (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  ExpectValues(Loaded(), 0, 2, 1, 0);
  EXPECT_FALSE(Exists("HiScore.dat.tmp"));
}

// Only a hand-edited or damaged file holds these: a hi score below 0 or of more than nine
// digits takes the default, reach the nearer of the bounds the game writes (1 and 3), a
// switch other than 0 or 1 is on. Each marks the file.
TEST_F(HiScore, OutOfRangeValuesAreHeldToWhatTheGameWrites) {
  struct Case {
    HiScoreValues file, want;
    uint32_t damage;
  } cases[] = {
      {{0, 1, 0, 1}, {0, 1, 0, 1}, 0},
      {{kHighestHiScore, 3, 1, 0}, {kHighestHiScore, 3, 1, 0}, 0},
      {{-1, 1, 1, 1}, {50, 1, 1, 1}, kHiScoreBadScore},
      {{kHighestHiScore + 1, 2, 1, 1}, {50, 2, 1, 1}, kHiScoreBadScore},
      {{INT32_MAX, 2, 0, 0}, {50, 2, 0, 0}, kHiScoreBadScore},
      {{1234, 0, 1, 1}, {1234, 1, 1, 1}, kHiScoreBadReach},
      {{1234, -5, 1, 1}, {1234, 1, 1, 1}, kHiScoreBadReach},
      {{1234, 4, 1, 1}, {1234, 3, 1, 1}, kHiScoreBadReach},
      {{1234, 1000, 1, 1}, {1234, 3, 1, 1}, kHiScoreBadReach},
      {{1234, 1, 2, 0}, {1234, 1, 1, 0}, kHiScoreBadMusic},
      {{1234, 2, 0, 2}, {1234, 2, 0, 1}, kHiScoreBadEffects},
      {{INT32_MIN, INT32_MIN, -1, INT32_MAX},
       {50, 1, 1, 1},
       kHiScoreBadScore | kHiScoreBadReach | kHiScoreBadMusic | kHiScoreBadEffects},
  };
  for (const Case& c : cases) {
    const HiScoreValues& f = c.file;
    SCOPED_TRACE(testing::Message() << f.hiScore << " " << f.reach << " " << f.musicOn << " " << f.effectsOn);
    uint8_t bytes[kHiScoreFileSize];
    EncodeHiScore(f, bytes);
    uint32_t damage = 99;
    ExpectValues(ParseHiScore(bytes, sizeof bytes, &damage), c.want.hiScore, c.want.reach, c.want.musicOn,
                 c.want.effectsOn);
    EXPECT_EQ(damage, c.damage);
  }
}

// A damaged file is named in the log, once, with what was wrong, and left as it is until
// a save; an undamaged one is read without a word.
TEST_F(HiScore, ADamagedFileIsLoggedAndKeptUntilASave) {
  Bytes random(16);
  EncodeHiScore({-625539920, 7, 1, 0}, random.data());
  Bytes large(1 << 20, 0x5A);
  EncodeHiScore({1234, 2, 0, 0}, large.data());  // sane fields, but the file is no save
  struct Case {
    const char* name;
    Bytes bytes;
    HiScoreValues want;
    const char* line;
  } cases[] = {
      {"an undamaged file", File(16), {0x01020304, 3, 0, 1}, nullptr},
      {"random bytes",
       random,
       {50, 3, 1, 0},
       "HiScore.dat が壊れています（ハイスコア -625539920、到達度 7）。壊れた値は使いません\n"},
      {"1 MiB",
       large,
       {50, 1, 1, 1},
       "HiScore.dat が壊れています（大きさが 16 バイトでなく 1048576 バイト）。壊れた値は使いません\n"},
      {"empty",
       {},
       {50, 1, 1, 1},
       "HiScore.dat が壊れています（大きさが 16 バイトでなく 0 バイト）。壊れた値は使いません\n"},
      {"one byte short",
       File(15),
       {50, 1, 1, 1},
       "HiScore.dat が壊れています（大きさが 16 バイトでなく 15 バイト）。壊れた値は使いません\n"},
      {"one byte long",
       File(17),
       {50, 1, 1, 1},
       "HiScore.dat が壊れています（大きさが 16 バイトでなく 17 バイト）。壊れた値は使いません\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.bytes);
    ClearFakeCalls();
    ExpectValues(Loaded(), c.want.hiScore, c.want.reach, c.want.musicOn, c.want.effectsOn);
    const std::vector<std::string> logged = FakeCallsNamed({"WriteLog", "TellUser"});
    if (c.line) EXPECT_EQ(logged, std::vector<std::string>{"WriteLog(" + std::string(c.line) + ")"});
    else EXPECT_TRUE(logged.empty());
    EXPECT_EQ(Read(), c.bytes);
  }
  // The next save writes what the game holds.
  Write(random);
  Loaded();
  ASSERT_EQ(SaveHiScore(), 0);
  ExpectValues(Loaded(), 50, 3, 1, 0);
  EXPECT_EQ(Read().size(), kHiScoreFileSize);
}

// A save that cannot finish keeps the old file whole and leaves no temporary.
TEST_F(HiScore, AFailedSaveKeepsTheOldFile) {
  const Bytes old = File(16);
  Write(old);
  g_Game->hiScore = 999;
  // The temporary cannot be made.
  std::filesystem::create_directory("HiScore.dat.tmp");
  SaveHiScore();
  EXPECT_EQ(Read(), old);
  std::filesystem::remove("HiScore.dat.tmp");

  // The rename cannot replace what stands under the name: the temporary goes.
  std::filesystem::remove("HiScore.dat");
  std::filesystem::create_directories("HiScore.dat/inside");
  SaveHiScore();
  EXPECT_TRUE(std::filesystem::is_directory("HiScore.dat/inside"));
  EXPECT_FALSE(Exists("HiScore.dat.tmp"));
}

// A folder the game may not write in. Root writes anywhere, so as root the save runs
// under another file-system user (on this thread only).
TEST_F(HiScore, ASaveIntoAReadOnlyFolderKeepsTheOldFile) {
  const Bytes old = File(16);
  Write(old);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  const bool asRoot = geteuid() == 0;
  if (asRoot) setfsuid(65534);
  std::FILE* probe = std::fopen("probe", "w");
  const bool refused = probe == nullptr;
  if (probe) std::fclose(probe);
  g_Game->hiScore = 999;
  if (refused) SaveHiScore();
  if (asRoot) setfsuid(0);
  chmod(dir.c_str(), 0755);
  std::filesystem::remove("probe");
  if (!refused) GTEST_SKIP() << "the folder could not be made read-only";
  EXPECT_EQ(Read(), old);
  EXPECT_FALSE(Exists("HiScore.dat.tmp"));
}

// A file the user made read-only is not replaced, by root neither (whom the mode does not
// stop): the save fails as a read-only folder's does, and says why.
TEST_F(HiScore, AReadOnlyFileIsKeptWithItsMode) {
  const Bytes old = File(16);
  Write(old);
  ASSERT_EQ(chmod("HiScore.dat", 0444), 0);
  g_Game->hiScore = 999;
  ClearFakeCalls();
  EXPECT_EQ(SaveHiScore(), -1);
  EXPECT_EQ(Read(), old);
  struct stat st {};
  ASSERT_EQ(stat("HiScore.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(Exists("HiScore.dat.tmp"));
  EXPECT_EQ(FakeCallsNamed({"WriteLog", "TellUser"}),
            (std::vector<std::string>{"WriteLog(HiScore.dat の保存に失敗しました（書き込み禁止のファイルです）\n)",
                                      "TellUser(Saving HiScore.dat failed (the file is read-only): the hi score and "
                                      "options are not kept.\n)"}));
  // With its owner's write permission back, it is saved.
  ASSERT_EQ(chmod("HiScore.dat", 0600), 0);
  EXPECT_EQ(SaveHiScore(), 0);
  ExpectValues(Loaded(), 999, 1, 1, 1);
}

}  // namespace
