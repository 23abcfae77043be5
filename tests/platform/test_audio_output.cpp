// An output that goes away and comes back (the fake output, pulled by hand on the manual
// clock): the device keeps time silent and says so once, asks for the output again every
// two seconds, and plays on from where the clock has it; sounds started while the output
// took nothing are dropped, not played late; a release that cannot wait for its output
// says so.
#include "audiofixture.h"
#include "platform/kernel/kernel.h"

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<PlatAudioOutputEvent, std::string>> g_Heard;

void Hear(PlatAudioOutputEvent event, const char* why) { g_Heard.push_back({event, why ? why : ""}); }

struct LostOutput : AudioDeviceTest {
  void SetUp() override {
    AudioDeviceTest::SetUp();
    g_Heard.clear();
    PlatAudioSetOutputHook(Hear);
    PlatClockSetManual(1, 1000);
    Open("fake");
  }
  void TearDown() override {
    AudioDeviceTest::TearDown();
    PlatAudioSetOutputHook(nullptr);
    PlatClockSetManual(0);
  }
  // What the output pulls next: the left channel of that many frames.
  static std::vector<int16_t> Pull(uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    EXPECT_EQ(PlatAudioManualPull(frames, out.data()), int32_t(frames));
    std::vector<int16_t> left;
    for (uint32_t i = 0; i < frames; i++) left.push_back(out[2 * i]);
    return left;
  }
  // A stereo buffer at the mixer's rate whose frame i holds i % 32768 (left) and value
  // (right): its position can be read from what is pulled.
  PlatAudioBuffer* Ramp(uint32_t frames, int16_t right = 0) {
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames; i++) {
      samples.push_back(int16_t(i % 32768));
      samples.push_back(right);
    }
    return Make(PcmFormat(2, 44100, 16), Pcm16(samples));
  }
  // A mono buffer holding one value for that many frames.
  PlatAudioBuffer* Level(uint32_t frames, int16_t value) {
    return Make(PcmFormat(1, 44100, 16), Pcm16(std::vector<int16_t>(frames, value)));
  }
  static int Opens() { return PlatAudioFakeCount(PLAT_AUDIO_CALL_OUTPUT_OPEN); }
};

TEST_F(LostOutput, KeepsTimeSilentSaysSoOnceAsksAgainEveryTwoSecondsAndPlaysOnWhereTheClockHasIt) {
  PlatAudioBuffer* music = Ramp(44100 / 2);  // half a second, looping
  ASSERT_EQ(PlatAudioBufferPlay(music, PLAT_DSBPLAY_LOOPING), PLAT_DS_OK);
  EXPECT_EQ(Pull(441)[440], 440);
  ASSERT_EQ(Opens(), 1);

  // The output goes, and stays away: each opening fails until it is back.
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_OUTPUT_OPEN, 1);
  PlatAudioFakeOutputLose("the server went");
  testing::internal::CaptureStderr();
  PlatAudioService();
  EXPECT_EQ(g_Heard,
            (std::vector<std::pair<PlatAudioOutputEvent, std::string>>{{PLAT_AUDIO_EVENT_LOST, "the server went"}}));
  ASSERT_NE(PlatAudioDeviceSilentReason(device), nullptr);
  EXPECT_STREQ(PlatAudioDeviceSilentReason(device), "the server went");
  EXPECT_EQ(Opens(), 2) << "asked for again at once";

  // Silent meanwhile, and the mix keeps time with the clock: the pulls move nothing.
  EXPECT_EQ(Pull(441), std::vector<int16_t>(441, 0));
  EXPECT_EQ(Cursor(music), 441u * 4);
  PlatClockAdvance(1250);
  EXPECT_EQ(Cursor(music), (441u + 55125) % 22050 * 4);
  PlatAudioService();
  EXPECT_EQ(Opens(), 2) << "asked for again within two seconds";
  // A sound started meanwhile plays on the clock, unheard, and ends in its time; no call
  // the program makes fails.
  PlatAudioBuffer* effect = Level(4410, 1000);
  EXPECT_EQ(PlatAudioBufferPlay(effect, 0), PLAT_DS_OK);
  EXPECT_EQ(Status(effect), uint32_t(PLAT_DSBSTATUS_PLAYING));
  PlatClockAdvance(100);
  EXPECT_EQ(Status(effect), 0u);
  PlatClockAdvance(650);  // two seconds after the loss
  PlatAudioService();
  EXPECT_EQ(Opens(), 3);
  PlatClockAdvance(2000);
  PlatAudioService();
  EXPECT_EQ(Opens(), 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The sound output was lost (the server went): the game plays on silent until it is back.\n");
  EXPECT_EQ(g_Heard.size(), 1u) << "the failed askings say nothing";

  // Back: the next asking opens it, and the music plays from where the clock has it.
  PlatAudioFakeFailFrom(PLAT_AUDIO_CALL_OUTPUT_OPEN, 0);
  PlatClockAdvance(2333);
  PlatAudioService();
  EXPECT_EQ(Opens(), 5);
  ASSERT_EQ(g_Heard.size(), 2u);
  EXPECT_EQ(g_Heard[1].first, PLAT_AUDIO_EVENT_BACK);
  EXPECT_EQ(PlatAudioDeviceSilentReason(device), nullptr);
  // 6.333 s away: 6 x 44100 + 333 x 44100 / 1000 frames (14685, rounded down).
  const uint32_t at = Cursor(music) / 4;
  EXPECT_EQ(at, (441u + 264600 + 14685) % 22050);
  const std::vector<int16_t> heard = Pull(2);
  EXPECT_EQ(heard, (std::vector<int16_t>{int16_t(at), int16_t(at + 1)}));
  EXPECT_EQ(Cursor(music), (at + 2) * 4);
  PlatAudioService();
  EXPECT_EQ(g_Heard.size(), 2u);
}

TEST_F(LostOutput, SoundsStartedWhileTheOutputTookNothingAreDroppedNotPlayedLate) {
  PlatAudioBuffer* music = Ramp(44100, 7);  // looping
  PlatAudioBuffer* long_one = Level(44100, 100);
  ASSERT_EQ(PlatAudioBufferPlay(music, PLAT_DSBPLAY_LOOPING), PLAT_DS_OK);
  ASSERT_EQ(PlatAudioBufferPlay(long_one, 0), PLAT_DS_OK);
  EXPECT_EQ(Pull(441)[0], 100);

  // The output takes nothing for a second (a suspended sink): what was playing waits
  // where it was; what started meanwhile is dropped.
  PlatClockAdvance(300);
  PlatAudioBuffer* early = Level(44100, 1000);
  ASSERT_EQ(PlatAudioBufferPlay(early, 0), PLAT_DS_OK);
  PlatClockAdvance(700);
  PlatAudioBuffer* late = Level(44100, 3000);
  ASSERT_EQ(PlatAudioBufferPlay(late, 0), PLAT_DS_OK);
  PlatAudioBuffer* loop = Level(44100, 20);
  ASSERT_EQ(PlatAudioBufferPlay(loop, PLAT_DSBPLAY_LOOPING), PLAT_DS_OK);
  PlatAudioService();
  EXPECT_TRUE(g_Heard.empty()) << "a held output is not lost";
  EXPECT_EQ(Cursor(music), 441u * 4);
  const std::vector<int16_t> resumed = Pull(2);
  EXPECT_EQ(resumed, (std::vector<int16_t>{441 + 100 + 20, 442 + 100 + 20}));
  EXPECT_EQ(Status(early), 0u);
  EXPECT_EQ(Status(late), 0u);
  EXPECT_EQ(Cursor(late), 0u);
  EXPECT_EQ(Status(loop), uint32_t(PLAT_DSBSTATUS_PLAYING | PLAT_DSBSTATUS_LOOPING));
  EXPECT_EQ(Cursor(long_one), 443u * 2);

  // A sound started less than half a second after the last pull is heard.
  PlatClockAdvance(400);
  PlatAudioBuffer* timely = Level(44100, 5000);
  ASSERT_EQ(PlatAudioBufferPlay(timely, 0), PLAT_DS_OK);
  PlatClockAdvance(99);
  EXPECT_EQ(Pull(1)[0], 443 + 100 + 20 + 5000);
}

TEST_F(LostOutput, AReleaseThatCannotWaitForItsOutputSaysSo) {
  PlatAudioFakeOutputCloseHangs(1);
  PlatAudioRelease(device);
  device = nullptr;
  EXPECT_EQ(g_Heard, (std::vector<std::pair<PlatAudioOutputEvent, std::string>>{{PLAT_AUDIO_EVENT_CLOSE_LATE, ""}}));
  // A release that waited says nothing.
  Open("fake");
  PlatAudioFakeOutputCloseHangs(0);
  PlatAudioRelease(device);
  device = nullptr;
  EXPECT_EQ(g_Heard.size(), 1u);
}

}  // namespace
