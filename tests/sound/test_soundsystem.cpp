// The sound system's start and end on the headless output, its log, the failures the
// device can give, the buffer copies of both back ends, and the software mix's WAV
// recording.
#include "base/logfixture.h"
#include "engine/base/memory.h"
#include "engine/sound/services.h"
#include "engine/sound/soundbuffer.h"
#include "engine/sound/soundsystem.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiofake.h"
#include "platform/audio/midifake.h"
#include "support/scopedenv.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixture holds copies for tests that create buffer copies directly. TearDown releases any
// that are still created and checks that nothing leaked.
struct SoundSystem : LogFixture {
  int32_t blocksBefore = 0;
  SoundBufferCopy copies[SOUND_MAX_COPIES];

  void SetUp() override {
    LogFixture::SetUp();
    ASSERT_EQ(PlatAudioSelectBackend("headless"), 0);
    PlatAudioFakeReset();
    PlatMidiFakeReset();
    // Zeroing clears every created flag, so TearDown releases only what a test made.
    std::memset(static_cast<void*>(copies), 0, sizeof copies);
    // The tracked-block count before the test is the baseline for the leak check.
    blocksBefore = GetTrackedBlockCount();
  }
  void TearDown() override {
    // Copies are released before the system ends, while their back end is still there.
    for (SoundBufferCopy& c : copies)
      if (c.created) GetSoundBufferOps()->release(&c);
    CloseWavRecording();
    EndSoundSystem();
    // The software-buffer mode and music mode are set back, so the next test starts in the
    // sequencer mode with hardware-style buffers.
    SetSoftwareBufferMode(0);
    SetMusicMode(MUSIC_MODE_SEQUENCER);
    PlatAudioFakeReset();
    PlatMidiFakeReset();
    EXPECT_EQ(PlatAudioLiveObjects(), 0) << "devices or buffers left";
    EXPECT_EQ(PlatMidiLiveObjects(), 0) << "music objects left";
    EXPECT_EQ(GetTrackedBlockCount(), blocksBefore) << "tracked blocks left";
    PlatClockSetManual(0);
    LogFixture::TearDown();
  }

  // The log's lines without their CR LF.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    const std::string log = ReadLog();
    size_t at = 0;
    // Each CR LF ends a line, and `at` skips its two bytes.
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) out.push_back(log.substr(at, end - at));
    // Text after the last CR LF is kept as a final line of its own.
    if (at < log.size()) out.push_back(log.substr(at));
    return out;
  }
  bool LogHas(const std::string& text) { return ReadLog().find(text) != std::string::npos; }
};

// Every sequencer-mode start writes these three lines first; each log line begins with "0:".
const std::vector<std::string> kStartLines = {
    "0:DirectSound の初期化を行います",
    "0:DirectSound インターフェースの取得を行います....  成功",
    "0:引き続きインターフェースの初期化処理...  成功",
};
// These lines list the headless output's device and abilities, and they follow the start lines.
const std::vector<std::string> kAbilityLines = {
    "0:\tDirectSound デバイスを列挙します",
    "0:\t\tモジュール名:       headless  ドライバ記述:Silent output keeping time with the clock ",
    "0:\t最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz "
    "総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB ",
    "0:\t利用可能サンプリング精度",
    "0:\t プライマリ １６bit = OK  ８bit = OK  セカンダリ １６bit = OK  ８bit = OK ",
    "0:\t利用可能チャンネル",
    "0:\t プライマリ MONO = OK  STEREO = OK  セカンダリ MONO = OK  STEREO = OK ",
};

// Concatenates several line lists in order, to build a whole expected log.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SoundSystem, StartAndEndWriteTheirLinesAndASecondStartChangesNothing) {
  ASSERT_EQ(InitSoundSystem(), 0);
  EXPECT_EQ(IsSoundSystemStarted(), 1);
  const std::vector<std::string> started =
      Join({kStartLines, kAbilityLines, {"0:DirectSound の初期化は正常に終了しました"}});
  EXPECT_EQ(Lines(), started);
  // The silent buffer loops; the primary buffer's format is the mixer's.
  ASSERT_NE(g_Sound.silent, nullptr);
  // The silent buffer reports playing and looping at once, so it keeps running until the end.
  uint32_t status = 0;
  ASSERT_EQ(PlatAudioBufferGetStatus(g_Sound.silent, &status), PLAT_DS_OK);
  EXPECT_EQ(status, PLAT_DSBSTATUS_PLAYING | PLAT_DSBSTATUS_LOOPING);
  // Three live objects: the device, the primary buffer and the silent buffer.
  EXPECT_EQ(PlatAudioLiveObjects(), 3);  // device, primary and silent buffers

  PlatAudioDevice* device = g_Sound.device;
  // A second start returns -1. It keeps the same device, calls create no more, and writes no line.
  EXPECT_EQ(InitSoundSystem(), -1);
  EXPECT_EQ(g_Sound.device, device);
  EXPECT_EQ(PlatAudioFakeCount(PLAT_AUDIO_CALL_CREATE), 1);
  EXPECT_EQ(Lines(), started);

  EXPECT_EQ(EndSoundSystem(), 0);
  EXPECT_EQ(IsSoundSystemStarted(), 0);
  EXPECT_EQ(PlatAudioLiveObjects(), 0);
  EXPECT_EQ(Lines().back(), "0:DirectSound の終了処理は正常に終了しました");
  // A second end returns -1 and writes nothing; the log has only the one end line added.
  EXPECT_EQ(EndSoundSystem(), -1);
  EXPECT_EQ(Lines().size(), started.size() + 1);
}

// A start without a sound device goes on silent on the clock, and the log says so, and
// why, before its closing line: not only that the start ended normally.
TEST_F(SoundSystem, ADeviceThatWouldNotOpenIsLoggedAsSilentWithItsReason) {
  // The "sdl" back end is given a driver name that does not exist, so the device cannot open.
  // ScopedEnv restores the variable when the block ends.
  ASSERT_EQ(PlatAudioSelectBackend("sdl"), 0);
  int started = -1;
  {
    const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();  // the user's own line, which the platform's tests read
    started = InitSoundSystem();
    testing::internal::GetCapturedStderr();
  }
  // The start still succeeds, falling back to the headless output.
  ASSERT_EQ(started, 0);
  EXPECT_STREQ(PlatAudioDeviceOutputName(g_Sound.device), "headless");
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "0:DirectSound の初期化は正常に終了しました");
  // The silent-start line is the one just before the closing line.
  const std::string& silent = lines[lines.size() - 2];
  EXPECT_TRUE(silent.starts_with("0:サウンドデバイスを開けませんでした：音なしで続けます（")) << silent;
  EXPECT_NE(silent.find("no-such-driver"), std::string::npos) << silent;  // SDL's reason
  EXPECT_EQ(EndSoundSystem(), 0);
}

// The output lost while the program runs: one line when it goes (however often it is
// asked for again meanwhile), one when it is back, and at the end one saying that it did
// not close in time, before the end's own line. No call of the sound system fails.
TEST_F(SoundSystem, ALostOutputItsReturnAndALateCloseAreLoggedOnce) {
  // The fake back end lets the test lose the output and block or allow its reopening.
  ASSERT_EQ(PlatAudioSelectBackend("fake"), 0);
  ASSERT_EQ(InitSoundSystem(), 0);
  const size_t started = Lines().size();
  // Fail-from 1 makes every output open fail from the first call onward; 0 below lifts it.
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_OUTPUT_OPEN, 1);
  PlatAudioFakeOutputLose("the server went");
  testing::internal::CaptureStderr();  // the user's own line, which the platform's tests read
  // Five service rounds, 1 s apart, try to reopen and fail, yet only one loss line is written.
  for (int i = 0; i < 5; i++) {
    PlatAudioService();
    PlatClockAdvance(1000);
  }
  testing::internal::GetCapturedStderr();
  // Once opening is allowed, the next service round reopens the output and logs its return.
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_OUTPUT_OPEN, 0);
  for (int i = 0; i < 3; i++) {
    PlatAudioService();
    PlatClockAdvance(1000);
  }
  // A close that hangs gives the not-in-time line, yet the end still returns 0.
  PlatAudioFakeOutputCloseHangs(1);
  EXPECT_EQ(EndSoundSystem(), 0);
  std::vector<std::string> said;
  const std::vector<std::string> lines = Lines();
  // The "0:" prefix is stripped by dropping all text up to the first colon.
  for (size_t i = started; i < lines.size(); i++) said.push_back(lines[i].substr(lines[i].find(':') + 1));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "サウンドの出力先を失いました：音なしで続け、戻るのを待ちます（the server went）",
                      "サウンドの出力を再開しました",
                      "サウンドの出力が時間内に閉じませんでした：待たずに続けます",
                      "DirectSound の終了処理は正常に終了しました",
                  }));
}

// A step whose call fails from its first use, what both the start and the end return, and the
// whole expected log.
struct FailureCase {
  const char* name;
  PlatAudioCall call;
  int result;
  std::vector<std::string> lines;  // the log, whole
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SoundSystemFailures : public SoundSystem, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoundSystemFailures, EachStepsFailureLogsItsLineAndGivesItsResult) {
  const FailureCase& c = GetParam();
  PlatAudioFakeFailFrom(c.call, 1);
  EXPECT_EQ(InitSoundSystem(), c.result);
  EXPECT_EQ(Lines(), c.lines);
  // Only a start that returned 0 counts as started.
  EXPECT_EQ(IsSoundSystemStarted(), c.result == 0 ? 1 : 0);
  if (c.result != 0) {
    EXPECT_EQ(PlatAudioLiveObjects(), 0);
  }
  // The end takes only what is there.
  EXPECT_EQ(EndSoundSystem(), c.result);
  EXPECT_EQ(PlatAudioLiveObjects(), 0);
}

const std::string kDone = "0:DirectSound の初期化は正常に終了しました";

// The first four failures stop the start at -1, with the log ending at that step's line. The later
// ones only log and the start goes on to 0. A failing listing replaces the device lines after the
// listing header.
INSTANTIATE_TEST_SUITE_P(
    Steps, SoundSystemFailures,
    ::testing::Values(
        FailureCase{"Create", PLAT_AUDIO_CALL_CREATE, -1,
                    {"0:DirectSound の初期化を行います",
                     "0:DirectSound インターフェースの取得を行います....  DirectSoundインターフェースの作成に失敗しました"}},
        FailureCase{"Initialize", PLAT_AUDIO_CALL_INITIALIZE, -1,
                    {kStartLines[0], kStartLines[1], "0:引き続きインターフェースの初期化処理...  初期化に失敗しました"}},
        FailureCase{"CooperativeLevel", PLAT_AUDIO_CALL_COOPERATIVE_LEVEL, -1,
                    Join({kStartLines, {"0:DirectSoundの協調レベルの設定に失敗しました"}})},
        FailureCase{"Primary", PLAT_AUDIO_CALL_CREATE_PRIMARY, -1,
                    Join({kStartLines, {"0:DirectSoundのプライマリサウンドバッファの作成に失敗しました"}})},
        FailureCase{"PrimaryFormat", PLAT_AUDIO_CALL_SET_FORMAT, 0,
                    Join({kStartLines, {"0:DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました"},
                          kAbilityLines, {kDone}})},
        // The silent buffer's lines carry no line feed: the next text goes on after them.
        FailureCase{"SilentBuffer", PLAT_AUDIO_CALL_CREATE_BUFFER, 0,
                    Join({kStartLines,
                          {"0:無音バッファの作成に失敗しましたDirectSound デバイスを列挙します"},
                          std::vector<std::string>(kAbilityLines.begin() + 1, kAbilityLines.end()), {kDone}})},
        FailureCase{"SilentLock", PLAT_AUDIO_CALL_LOCK, 0,
                    Join({kStartLines,
                          {"0:無音バッファのロックに失敗しましたDirectSound デバイスを列挙します"},
                          std::vector<std::string>(kAbilityLines.begin() + 1, kAbilityLines.end()), {kDone}})},
        FailureCase{"ListingLoad", PLAT_AUDIO_CALL_LIST_LOAD, 0,
                    Join({kStartLines, {kAbilityLines[0], "0:\t\tDSOUND.DLL のロードに失敗しました", kDone}})},
        FailureCase{"ListingLookup", PLAT_AUDIO_CALL_LIST_LOOKUP, 0,
                    Join({kStartLines,
                          {kAbilityLines[0], "0:\t\tDirectSound デバイスの列挙用関数のポインタ取得に失敗しました",
                           kDone}})}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Performance mode, with its loader failing, writes three lines and then runs the full sequencer
// start; the mode is switched back to sequencer.
TEST_F(SoundSystem, PerformanceModeWithoutItsLoaderFallsBackToTheSequencerStart) {
  SetMusicMode(MUSIC_MODE_PERFORMANCE);
  PlatMidiFakeFailFrom(PLAT_MIDI_CALL_LOADER_CREATE, 1);
  ASSERT_EQ(InitSoundSystem(), 0);
  EXPECT_EQ(GetMusicMode(), MUSIC_MODE_SEQUENCER);
  EXPECT_EQ(Lines(), Join({{"0:DirectSound8 の初期化を行います", "0:DirectMusicLoader8 オブジェクトの作成に失敗しました",
                            "0:前バージョンでの初期化処理に移ります"},
                           kStartLines, kAbilityLines, {kDone}}));
}

// The performance makes the device; the ports are listed between the two starts' lines.
TEST_F(SoundSystem, PerformanceModeStartsWithItsPortsAndEndsReleasingItsObjects) {
  SetMusicMode(MUSIC_MODE_PERFORMANCE);
  PlatMidiFakeAddPort("Fake MIDI input");
  ASSERT_EQ(InitSoundSystem(), 0);
  EXPECT_EQ(GetMusicMode(), MUSIC_MODE_PERFORMANCE);
  EXPECT_EQ(Lines(), Join({{"0:DirectSound8 の初期化を行います",
                            "0:出力ポート  Device0:Software synthesizer (FluidSynth, General MIDI) ",
                            "0:入力ポート  Device1:Fake MIDI input "},
                           kAbilityLines, {kDone}}));
  // In performance mode there is no primary buffer of its own, yet the silent buffer is still
  // made.
  EXPECT_EQ(g_Sound.primary, nullptr);
  EXPECT_NE(g_Sound.silent, nullptr);
  EXPECT_EQ(PlatMidiLiveObjects(), 2);  // the loader and the performance
  // Two ports are listed: the synthesizer output and the fake input.
  EXPECT_EQ(PlatMidiFakeCount(PLAT_MIDI_CALL_MUSIC_ENUM_PORT), 3);
  ASSERT_EQ(EndSoundSystem(), 0);
  // The end stops the performance and closes it down once each before releasing everything.
  EXPECT_EQ(PlatMidiFakeCount(PLAT_MIDI_CALL_PERFORMANCE_STOP), 1);
  EXPECT_EQ(PlatMidiFakeCount(PLAT_MIDI_CALL_PERFORMANCE_CLOSE_DOWN), 1);
  EXPECT_EQ(PlatMidiLiveObjects(), 0);
  EXPECT_EQ(PlatAudioLiveObjects(), 0);
}

struct PerformanceFailure {
  const char* name;
  PlatMidiCall call;
  const char* line;
};

// Each step after the loader: its line, -1, nothing started, and nothing left of what
// was made before it.
TEST_F(SoundSystem, PerformanceStepFailuresLogTheirLineAndLeaveNothing) {
  const PerformanceFailure cases[] = {
      {"performance", PLAT_MIDI_CALL_PERFORMANCE_CREATE, "0:DirectMusicPerformance オブジェクトの作成に失敗しました"},
      {"music object", PLAT_MIDI_CALL_MUSIC_CREATE, "0:DirectMusic オブジェクトの取得に失敗しました"},
      {"its newer face", PLAT_MIDI_CALL_MUSIC_QUERY_INTERFACE, "0:DirectMusic8 オブジェクトの取得に失敗しました"},
      {"the audio", PLAT_MIDI_CALL_PERFORMANCE_INIT_AUDIO, "0:DirectMusicPerformanceオブジェクトの初期化に失敗しました"},
  };
  for (const PerformanceFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows across cases, so each case checks the lines from where it began.
    const size_t before = Lines().size();
    // The reset clears the previous case's failure setting.
    PlatMidiFakeReset();
    SetMusicMode(MUSIC_MODE_PERFORMANCE);
    PlatMidiFakeFailFrom(c.call, 1);
    EXPECT_EQ(InitSoundSystem(), -1);
    const std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before], "0:DirectSound8 の初期化を行います");
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(IsSoundSystemStarted(), 0);
    // Whatever was made before the failing step is released, and the globals are left null.
    EXPECT_EQ(g_Sound.loader, nullptr);
    EXPECT_EQ(g_Sound.performance, nullptr);
    EXPECT_EQ(g_Sound.device, nullptr);
    EXPECT_EQ(PlatMidiLiveObjects(), 0);
    EXPECT_EQ(PlatAudioLiveObjects(), 0);
    EXPECT_EQ(GetTrackedBlockCount(), blocksBefore);
  }
}

// A listing that fails is ended there rather than asked again for ever.
TEST_F(SoundSystem, PerformancePortListingEndsAtAFailure) {
  // When the first port-listing call fails, the listing stops: one call, and no port line is
  // logged.
  SetMusicMode(MUSIC_MODE_PERFORMANCE);
  PlatMidiFakeFailFrom(PLAT_MIDI_CALL_MUSIC_ENUM_PORT, 1);
  ASSERT_EQ(InitSoundSystem(), 0);
  EXPECT_EQ(PlatMidiFakeCount(PLAT_MIDI_CALL_MUSIC_ENUM_PORT), 1);
  EXPECT_FALSE(LogHas("ポート"));
}

// Builds a PCM format whose block align is channels × bits / 8. For 2 channels at 16 bits that is
// 4, and the byte rate is 44100 × 4 = 176400.
PlatWaveFormat Pcm(int channels, int rate, int bits) {
  const uint16_t align = uint16_t(channels * bits / 8);
  return {PLAT_WAVE_FORMAT_PCM, uint16_t(channels), uint32_t(rate), uint32_t(rate) * align, align, uint16_t(bits), 0};
}

// Locks from offset 0, so the whole length comes back as the first part. Only that part is filled,
// which needs bytes.size() to fit the buffer.
void Fill(const SoundBufferOps* ops, SoundBufferCopy* c, const std::string& bytes) {
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(ops->lock(c, 0, uint32_t(bytes.size()), &p1, &n1, &p2, &n2), 0);
  std::memcpy(p1, bytes.data(), n1);
  ASSERT_EQ(ops->unlock(c, p1, n1, p2, n2), 0);
}

// Both back ends: copies 1 and on play the sound, a lock across the end gives two parts
// and a lock of more than the buffer is refused.
TEST_F(SoundSystem, CopiesOfBothBackEndsLockAndPlayAlike) {
  ASSERT_EQ(InitSoundSystem(), 0);
  // The same checks run on the two back ends chosen by SetSoftwareBufferMode.
  for (int software : {0, 1}) {
    SCOPED_TRACE(software);
    ASSERT_EQ(SetSoftwareBufferMode(software), 0);
    const SoundBufferOps* ops = GetSoundBufferOps();
    const PlatWaveFormat f = Pcm(1, 11025, 8);  // 6 s are 66150 bytes
    // The call returns how many copies it made; the fourth entry stays uncreated.
    ASSERT_EQ(CreateSoundBufferCopies(&f, 66150, SOUND_KIND_NORMAL, 3, copies), 3);
    for (int i = 0; i < 3; i++) {
      Fill(ops, &copies[i], std::string(66150, char(i)));
      EXPECT_EQ(copies[i].created, 1);
    }
    EXPECT_EQ(copies[3].created, 0);
    void *p1, *p2;
    uint32_t n1, n2;
    // A lock of 22050 bytes from 55125 wraps. It gives 66150 − 55125 = 11025 bytes to the end,
    // then 11025 from the start, so p1 − p2 is 55125.
    ASSERT_EQ(ops->lock(&copies[0], 55125, 22050, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(n1, 11025u);
    EXPECT_EQ(n2, 11025u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 55125);
    ASSERT_EQ(ops->unlock(&copies[0], p1, n1, p2, n2), 0);
    // A lock longer than the buffer is refused, and so is one starting at offset 66150, the
    // buffer's size.
    EXPECT_EQ(ops->lock(&copies[0], 0, 66151, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(ops->lock(&copies[0], 66150, 1, &p1, &n1, &p2, &n2), -1);

    // A 6 s one-shot: 2 s in, its cursor; at 6 s it has stopped at 0.
    ASSERT_EQ(ops->play(&copies[2], 0), 0);
    PlatClockAdvance(2000);
    uint32_t cursor = 0, status = 0;
    ASSERT_EQ(ops->getPosition(&copies[2], &cursor), 0);
    // 2 s at 11025 one-byte frames a second is 22050.
    EXPECT_EQ(cursor, 22050u);
    ASSERT_EQ(ops->status(&copies[2], &status), 0);
    EXPECT_EQ(status, PLAT_DSBSTATUS_PLAYING);
    PlatClockAdvance(4000);
    ASSERT_EQ(ops->status(&copies[2], &status), 0);
    // At 6 s the one-shot has run out: it is no longer playing and its cursor is back at 0.
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(ops->getPosition(&copies[2], &cursor), 0);
    EXPECT_EQ(cursor, 0u);
    // A copy that is not playing holds a position that is set.
    ASSERT_EQ(ops->setPosition(&copies[1], 4321), 0);
    ASSERT_EQ(ops->getPosition(&copies[1], &cursor), 0);
    EXPECT_EQ(cursor, 4321u);

    for (SoundBufferCopy& c : copies)
      if (c.created) {
        EXPECT_EQ(ops->release(&c), 0);
      }
    // Release clears the created flag, so a second release and a play both give -1.
    EXPECT_EQ(ops->release(&copies[0]), -1);  // not created any more
    EXPECT_EQ(ops->play(&copies[0], 0), -1);
  }
}

TEST_F(SoundSystem, FailedDuplicateLeavesFewerCopiesAndNoCountGivesNone) {
  ASSERT_EQ(InitSoundSystem(), 0);
  const PlatWaveFormat f = Pcm(2, 44100, 16);
  // Duplicates fail from the second one, so only 2 of the 5 copies are made.
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_DUPLICATE, 2);
  EXPECT_EQ(CreateSoundBufferCopies(&f, 400, SOUND_KIND_NORMAL, 5, copies), 2);
  for (SoundBufferCopy& c : copies)
    if (c.created) GetSoundBufferOps()->release(&c);
  // A count of 0 makes none and leaves the first copy uncreated.
  EXPECT_EQ(CreateSoundBufferCopies(&f, 400, SOUND_KIND_NORMAL, 0, copies), 0);
  EXPECT_EQ(copies[0].created, 0);
  // A stream sound's ring: six seconds.
  ASSERT_EQ(CreateSoundBufferCopies(&f, 0, SOUND_KIND_STREAM, 1, copies), 1);
  void *p1, *p2;
  uint32_t n1, n2;
  // The stream ring ignores the size of 0 and is 6 × 176400 bytes for 16-bit stereo at 44100 Hz. A
  // lock of all of it comes back whole in the first part.
  EXPECT_EQ(GetSoundBufferOps()->lock(&copies[0], 0, 6 * 176400, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(n1, 6u * 176400);
}

// The refill steps software copies on the clock and mixes them into the recording.
TEST_F(SoundSystem, RecordingHoldsTheSoftwareMixAndItsHeader) {
  // Closing before any recording started returns -1.
  EXPECT_EQ(CloseWavRecording(), -1);
  ASSERT_EQ(SetSoftwareBufferMode(1), 0);
  ASSERT_EQ(InitSoundSystem(), 0);
  const SoundBufferOps* ops = GetSoundBufferOps();
  // Two copies: 16-bit stereo at the mix's rate, and 8-bit mono at half of it.
  const PlatWaveFormat f = Pcm(2, 44100, 16);
  // 16 bytes make 4 frames of 16-bit stereo, holding the samples 1 to 8.
  ASSERT_EQ(CreateSoundBufferCopies(&f, 16, SOUND_KIND_NORMAL, 1, copies), 1);
  Fill(ops, &copies[0], std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00\x08\x00", 16));
  SoundBufferCopy eight[SOUND_MAX_COPIES];
  const PlatWaveFormat g = Pcm(1, 22050, 8);
  // 4 one-byte frames at 22050 Hz span 8 output frames at 44100 Hz.
  ASSERT_EQ(CreateSoundBufferCopies(&g, 4, SOUND_KIND_NORMAL, 1, eight), 1);
  Fill(ops, &eight[0], std::string("\x80\x90\x80\x80", 4));

  const std::string path = dir + "/rec.wav";
  ASSERT_EQ(StartWavRecording(path.c_str()), 0);
  // A second start is refused while a recording is open.
  EXPECT_EQ(StartWavRecording(path.c_str()), -1);
  ASSERT_EQ(ops->play(&copies[0], 0), 0);
  ASSERT_EQ(ops->play(&eight[0], 0), 0);
  // 10 ms at 44100 Hz is 441 frames.
  PlatClockAdvance(10);  // 441 frames
  ASSERT_EQ(RefillAllStreamSounds(), 0);
  EXPECT_EQ(GetWavRecordingFrames(), 441u);
  uint32_t status = 1;
  ASSERT_EQ(ops->status(&copies[0], &status), 0);
  // The 4-frame copy has finished within those 441 frames.
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(CloseWavRecording(), 0);
  EXPECT_EQ(CloseWavRecording(), -1);
  ops->release(&eight[0]);

  const std::string wav = ReadFile("rec.wav");
  // The file is a 46-byte header plus 4 bytes for each recorded frame.
  ASSERT_EQ(wav.size(), 46u + 4 * 441);
  auto u32 = [&](size_t at) { return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
                                     uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24; };
  const std::string header = std::string("RIFF") + "...." + "WAVEfmt " + std::string("\x12\0\0\0\x01\0\x02\0", 8) +
                             std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0\0\0", 14) + "data";
  // Bytes 4 to 7 hold the RIFF size, which is checked through u32(4) below.
  for (size_t i = 0; i < header.size(); i++)
    if (i < 4 || i >= 8) {
      EXPECT_EQ(wav[i], header[i]) << i;
    }
  // The RIFF size is the file size minus 8: 46 − 8 + 4 × 441.
  EXPECT_EQ(u32(4), 38u + 4 * 441);
  // The data size at offset 42 is 4 × 441 bytes.
  EXPECT_EQ(u32(42), 4u * 441);
  std::vector<int16_t> frames(441 * 2);
  std::memcpy(frames.data(), wav.data() + 46, frames.size() * 2);
  // The 8-bit copy: 0, half way to 0x1000, 0x1000, half way back, 0, 0, 0, (held) 0.
  const std::vector<int16_t> first = {1, 2, 3 + 0x800, 4 + 0x800, 5 + 0x1000, 6 + 0x1000, 7 + 0x800, 8 + 0x800,
                                      0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<int16_t>(frames.begin(), frames.begin() + 16), first);
  // After the first 8 frames both copies are done, so all the rest is silence.
  for (size_t i = 16; i < frames.size(); i++) ASSERT_EQ(frames[i], 0) << i;
}

}  // namespace
