// Sound handles: the table, loading into buffer copies, the round robin over the copies
// on the headless output and the manual clock, lengths, positions and deletion.
#include "engine/base/handle.h"
#include "platform/kernel/kernel.h"
#include "soundhandlefixture.h"

#include <functional>

namespace {

using soundfiles::Bytes;
using soundfiles::PcmWav;

// One second of 16-bit mono at 44100 Hz.
const std::string kSecondWav = PcmWav(1, 44100, 16, Bytes(Noise(44100, 1, 1)));

// Each test in this suite starts with the sound system already running on the "headless" output,
// so it can load and play without a device.
struct SoundHandles : SoundHandleTest {
  void SetUp() override {
    SoundHandleTest::SetUp();
    Start("headless");
  }
};

TEST_F(SoundHandles, EveryOperationFailsBeforeTheSoundSystemStarts) {
  // The handle is made while the system runs, so each call below gets a handle that was valid
  // until EndSoundSystem.
  const int32_t made = Load(kSecondWav, 1);
  ASSERT_NE(made, -1);
  EndSoundSystem();
  // The file is written after the end, so the two file loaders have a real path and can fail only
  // because the system is down.
  const std::string path = WriteFile("a.wav", kSecondWav);
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"AddSoundData", [] { return AddSoundData(-1); }},
      {"LoadSoundFileCore", [&] { return LoadSoundFileCore(path.c_str(), 1, -1); }},
      {"LoadSoundFromMemory", [] { return Load(kSecondWav, 1); }},
      {"PlaySoundHandleCore", [&] { return PlaySoundHandleCore(made, 1, 1); }},
      {"StopSoundHandleCore", [&] { return StopSoundHandleCore(made); }},
      {"IsSoundPlaying", [&] { return IsSoundPlaying(made); }},
      {"GetSoundLengthSamples", [&] { return GetSoundLengthSamples(made); }},
      {"GetSoundLengthMs", [&] { return GetSoundLengthMs(made); }},
      {"GetSoundPositionMs", [&] { return GetSoundPositionMs(made); }},
      {"DeleteSoundHandle", [&] { return DeleteSoundHandle(made); }},
      {"AddStreamSourceMem",
       [&] { return AddStreamSourceMem(kSecondWav.data(), int32_t(kSecondWav.size()), 0, made, 2, -1); }},
      {"AddStreamSourceFile", [&] { return AddStreamSourceFile(path.c_str(), 0, made, 2, -1); }},
      {"PrimeStreamSoundHandle", [&] { return PrimeStreamSoundHandle(made); }},
      {"PlayStreamSoundHandle", [&] { return PlayStreamSoundHandle(made, 1, 1); }},
      {"StopStreamSoundHandle", [&] { return StopStreamSoundHandle(made); }},
      {"IsStreamSoundPlaying", [&] { return IsStreamSoundPlaying(made); }},
      {"GetStreamPositionMs", [&] { return GetStreamPositionMs(made); }},
      {"RefillStreamSound", [&] { return RefillStreamSound(made); }},
      {"RefillAllStreamSounds", [] { return RefillAllStreamSounds(); }},
  };
  // The streamed name shows which entry point did not give -1.
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), -1) << name;
  // Ending the system empties the table, including `made`.
  EXPECT_EQ(GetSoundCount(), 0);
}

// Slots go out from 0 in order. While the high-water level is below SOUND_TABLE_SIZE, a new handle
// takes the slot at the level, not a freed one below it.
TEST_F(SoundHandles, TheTableHoldsFourThousandNinetySixAndReusesSlotsByTheHighWaterRule) {
  std::vector<int32_t> h;
  for (int i = 0; i < 3; i++) h.push_back(AddSoundData(-1));
  // Three adds give slots 0, 1 and 2, so the level is now 3.
  ASSERT_EQ(HandleSlot(h[2]), 2);
  // A slot below the top is not reused while the level is below the table's size.
  ASSERT_EQ(DeleteSoundHandle(h[1]), 0);
  const int32_t third = AddSoundData(-1);
  // Slot 1 is free, but the add takes slot 3 because the level (3) is still below the table's
  // size.
  EXPECT_EQ(HandleSlot(third), 3);
  // The top slot is: the level drops to one past the highest slot in use.
  ASSERT_EQ(DeleteSoundHandle(third), 0);
  // Deleting slot 3 lowers the level to 3, one past slot 2, the highest slot still in use.
  EXPECT_EQ(GetSoundHighWater(), 3);
  EXPECT_EQ(HandleSlot(AddSoundData(-1)), 3);
  while (GetSoundCount() < SOUND_TABLE_SIZE) ASSERT_NE(AddSoundData(-1), -1);
  EXPECT_EQ(GetSoundHighWater(), SOUND_TABLE_SIZE);
  // This is checked before the failing add, so the LogHas below proves that add wrote the line.
  EXPECT_FALSE(LogHas("サウンドの数が許容量を越えました"));
  EXPECT_EQ(AddSoundData(-1), -1);
  // The expected text ends in CR LF, so the line is written whole.
  EXPECT_TRUE(LogHas("サウンドの数が許容量を越えました\r\n"));
  // Once the level has reached the size, the first free slot is taken.
  ASSERT_EQ(DeleteSoundHandle(h[0]), 0);
  // With the level at the size, the freed slot 0 is the first free one and is taken.
  EXPECT_EQ(HandleSlot(AddSoundData(-1)), 0);
  ASSERT_EQ(DeleteAllSounds(0), 0);
  EXPECT_EQ(GetSoundCount(), 0);
}

// A handle holds more than its slot. The handle returned for a reused slot differs from the old
// one, so a kept copy of the old handle no longer resolves.
TEST_F(SoundHandles, AStaleHandleIsRefusedAndAGivenHandleTakesItsSlot) {
  const int32_t first = AddSoundData(-1);
  ASSERT_EQ(DeleteSoundHandle(first), 0);
  const int32_t second = AddSoundData(-1);
  // The second add reuses slot 0 because the level fell back to 0 when the only handle was
  // deleted.
  ASSERT_EQ(HandleSlot(second), HandleSlot(first));
  EXPECT_NE(second, first);
  EXPECT_EQ(GetSoundRecord(first), nullptr);
  EXPECT_EQ(DeleteSoundHandle(first), -1);
  EXPECT_EQ(IsSoundPlaying(first), -1);
  // The refused values are -1, a handle with the graph type bits on a live sound slot, and a
  // sound-typed handle whose slot is 4096.
  for (int32_t bad : {-1, int32_t(HANDLE_TYPE_GRAPH | HandleSlot(second)), MakeHandle(HANDLE_TYPE_SOUND, 0, 4096)})
    EXPECT_EQ(GetSoundLengthMs(bad), -1) << bad;

  // A given handle keeps its check value; its slot taken, it is refused; above the level
  // it raises the level past its slot.
  const int32_t given = MakeHandle(HANDLE_TYPE_SOUND, 77, 10);
  // A caller-given handle comes back unchanged, check value included.
  EXPECT_EQ(AddSoundData(given), given);
  // The same handle again is refused because its slot is taken.
  EXPECT_EQ(AddSoundData(given), -1);
  // A different check value on the taken slot 10 is refused too.
  EXPECT_EQ(AddSoundData(MakeHandle(HANDLE_TYPE_SOUND, 5, 10)), -1);
  // Slot 10 was above the level, so the level jumps to 11, one past it.
  EXPECT_EQ(GetSoundHighWater(), 11);
  // The next automatic add takes slot 11, the new level.
  EXPECT_EQ(HandleSlot(AddSoundData(-1)), 11);
  ASSERT_EQ(DeleteAllSounds(0), 0);
}

// Each play first moves the turn on and then plays the copy at the new turn. The turn starts at
// copy 0 after a load, so three plays reach copies 1, 2, then 0.
TEST_F(SoundHandles, ThreeCopiesPlayInTurnAndAPlayingCopyIsLeftOrRestarted) {
  for (int fromTop : {0, 1}) {
    SCOPED_TRACE(fromTop);
    const int32_t s = Load(kSecondWav, 3);
    ASSERT_NE(s, -1);
    ASSERT_EQ(GetSoundRecord(s)->copyCount, 3);
    for (int expected : {1, 2, 0}) {
      ASSERT_EQ(PlaySoundHandleCore(s, 1, 0), 0);
      EXPECT_EQ(GetSoundRecord(s)->currentCopy, expected);
      EXPECT_TRUE(CopyPlays(s, expected));
    }
    // Copy 1 started first. After 100 ms of the one-second sound it is still playing at 4410
    // frames × 2 bytes = 8820 cursor bytes.
    PlatClockAdvance(100);
    const uint32_t at = CopyCursor(s, 1);
    EXPECT_EQ(at, 4410u * 2);
    // The fourth play comes back to copy 1 while it still plays. With fromTop 1 it restarts at 0;
    // with 0 it is left where it is.
    ASSERT_EQ(PlaySoundHandleCore(s, 1, fromTop), 0);
    EXPECT_EQ(GetSoundRecord(s)->currentCopy, 1);
    EXPECT_TRUE(CopyPlays(s, 1));
    EXPECT_EQ(CopyCursor(s, 1), fromTop ? 0u : at);
    // One stop halts every copy of the sound, not only the current one.
    ASSERT_EQ(StopSoundHandleCore(s), 0);
    for (int c = 0; c < 3; c++) EXPECT_FALSE(CopyPlays(s, c));
    EXPECT_EQ(IsSoundPlaying(s), 0);
    ASSERT_EQ(DeleteSoundHandle(s), 0);
  }
}

// A copy that is not playing starts from the cursor of the copy that had the turn before it, so
// playback picks up where the earlier play stopped.
TEST_F(SoundHandles, ACopyThatIsNotPlayingGoesOnFromThePreviousCopysCursor) {
  const int32_t s = Load(kSecondWav, 2);
  ASSERT_EQ(PlaySoundHandleCore(s, 1, 0), 0);  // copy 1 from copy 0's cursor: 0
  EXPECT_EQ(CopyCursor(s, 1), 0u);
  PlatClockAdvance(250);
  ASSERT_EQ(StopSoundHandleCore(s), 0);
  // The stopped copy keeps its cursor, so the position is still 250 ms.
  EXPECT_EQ(GetSoundPositionMs(s), 250);
  ASSERT_EQ(PlaySoundHandleCore(s, 1, 0), 0);  // copy 0 goes on where copy 1 stopped
  EXPECT_EQ(GetSoundRecord(s)->currentCopy, 0);
  // 250 ms at 44100 Hz is 11025 frames; at 2 bytes a frame that is 22050 bytes.
  EXPECT_EQ(CopyCursor(s, 0), 11025u * 2);
  EXPECT_EQ(GetSoundPositionMs(s), 250);
  PlatClockAdvance(100);
  // The clock runs on from the carried cursor: 250 + 100 ms.
  EXPECT_EQ(GetSoundPositionMs(s), 350);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(SoundHandles, ALoopPlaysUntilStoppedAndAWaitingPlayReturnsAfterTheLength) {
  const int32_t s = Load(kSecondWav, 1);
  // 44100 samples at 44100 Hz give 1000 ms.
  EXPECT_EQ(GetSoundLengthSamples(s), 44100);
  EXPECT_EQ(GetSoundLengthMs(s), 1000);
  // Play type 3 loops: five 700 ms steps pass 3.5 s of a 1 s sound, and it still plays.
  ASSERT_EQ(PlaySoundHandleCore(s, 3, 1), 0);
  for (int i = 0; i < 5; i++) {
    PlatClockAdvance(700);
    EXPECT_EQ(IsSoundPlaying(s), 1) << i;
  }
  ASSERT_EQ(StopSoundHandleCore(s), 0);
  EXPECT_EQ(IsSoundPlaying(s), 0);

  const uint32_t before = PlatTimeMs();
  // Play type 0 returns only after the sound has played its length on the manual clock. The test
  // allows up to 2 ms past 1000.
  ASSERT_EQ(PlaySoundHandleCore(s, 0, 1), 0);
  const uint32_t waited = PlatTimeMs() - before;
  EXPECT_GE(waited, 1000u);
  EXPECT_LE(waited, 1002u);
  // By the time the waiting play returns, the sound has ended.
  EXPECT_EQ(IsSoundPlaying(s), 0);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

// A copy count of zero or below loads with copyCount 0. Every play is refused and the turn never
// moves, while stop and position still answer normally.
TEST_F(SoundHandles, ASoundWithoutCopiesRefusesEveryPlayAndKeepsItsTurn) {
  for (int32_t copies : {0, -3}) {
    const int32_t s = Load(kSecondWav, copies);
    ASSERT_NE(s, -1) << copies;
    EXPECT_EQ(GetSoundRecord(s)->copyCount, 0);
    // Twenty-one plays, alternating fromTop, cover both restart modes.
    for (int i = 0; i < 21; i++) EXPECT_EQ(PlaySoundHandleCore(s, 1, i % 2), -1);
    EXPECT_EQ(GetSoundRecord(s)->currentCopy, 0);
    EXPECT_EQ(IsSoundPlaying(s), 0);
    EXPECT_EQ(StopSoundHandleCore(s), 0);
    EXPECT_EQ(GetSoundPositionMs(s), 0);
    ASSERT_EQ(DeleteSoundHandle(s), 0);
  }
}

// A file load caps the copy count at 10, while a memory load refuses a count above that outright.
TEST_F(SoundHandles, ElevenCopiesAreCappedFromAFileAndRefusedFromMemory) {
  const std::string path = WriteFile("a.wav", kSecondWav);
  const int32_t s = LoadSoundFileCore(path.c_str(), 11, -1);
  ASSERT_NE(s, -1);
  EXPECT_EQ(GetSoundRecord(s)->copyCount, 10);
  // Ten plays step the turn once round, so every one of the ten copies is playing.
  for (int i = 0; i < 10; i++) ASSERT_EQ(PlaySoundHandleCore(s, 1, 0), 0);
  for (int c = 0; c < 10; c++) EXPECT_TRUE(CopyPlays(s, c)) << c;
  EXPECT_EQ(Load(kSecondWav, 11), -1);
  // The refused memory load adds nothing; only the file sound remains.
  EXPECT_EQ(GetSoundCount(), 1);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(SoundHandles, AFailedLoadSaysWhyAndLeavesNothing) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"missing", "", {"右記のファイルのオープンに失敗しました：", "右記の音声ファイルのロードに失敗しました_1："}},
      {"not a sound", std::string(300, 'x'),
       {"音声ファイルのＰＣＭへの変換に失敗しました", "右記の音声ファイルのロードに失敗しました_2："}},
      // Nothing to play would make a buffer the device refuses, which ends the engine.
      {"no samples", PcmWav(2, 44100, 16, ""),
       {"音声ファイルのＰＣＭへの変換に失敗しました", "右記の音声ファイルのロードに失敗しました_2："}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty bytes mean no file is written, so the open itself fails.
    const std::string path = c.bytes.empty() ? dir + "/none.wav" : WriteFile("bad.wav", c.bytes);
    EXPECT_EQ(LoadSoundFileCore(path.c_str(), 2, -1), -1);
    // Each failure writes its cause line and a load line whose suffix tells the failing stage.
    for (const std::string& line : c.lines) EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_EQ(GetSoundCount(), 0);
    // A level of 0 shows that a failed load reserves no slot.
    EXPECT_EQ(GetSoundHighWater(), 0);
  }
}

// Long sounds: samples x 1000 and cursor bytes x 1000 pass 32 bits.
TEST_F(SoundHandles, LengthAndPositionOfALongSoundAreExact) {
  // That is 3,307,500 one-byte frames. Times 1000 it is about 3.3 billion, beyond the int32 range.
  const int32_t frames = 11025 * 300;  // 300 s of 8-bit mono at 11025 Hz
  // 0x80 is the 8-bit PCM mid-point, so the samples are silence.
  const int32_t s = Load(PcmWav(1, 11025, 8, std::string(size_t(frames), '\x80')), 1);
  ASSERT_NE(s, -1);
  // 3,307,500 × 1000 / 11025 = 300000 ms.
  EXPECT_EQ(GetSoundLengthMs(s), 300000);
  ASSERT_EQ(PlaySoundHandleCore(s, 1, 1), 0);
  // At 290 s the cursor is 3,197,250 bytes; times 1000 that also passes the int32 range.
  PlatClockAdvance(290000);
  EXPECT_EQ(GetSoundPositionMs(s), 290000);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

}  // namespace
