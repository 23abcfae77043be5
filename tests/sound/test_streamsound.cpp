// Stream sounds through the manual output, bit for bit: the output is pulled 100 ms at a
// time with the pump's refill between, as the game's frames would.
#include "platform/kernel/kernel.h"
#include "soundhandlefixture.h"

#include <algorithm>

namespace {

using soundfiles::Bytes;
using soundfiles::PcmWav;

// 4410 frames at 44100 Hz is 100 ms.
constexpr int kPullFrames = 4410;  // 100 ms

// The "manual" output gives sound only when the test pulls it, so the output can be compared
// sample by sample.
struct StreamSounds : SoundHandleTest {
  void SetUp() override {
    SoundHandleTest::SetUp();
    Start("manual");
  }

  // Output is 16-bit stereo, two samples a frame; each pull must deliver every frame it asked for.
  static std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_EQ(PlatAudioManualPull(uint32_t(frames), out.data()), frames);
    return out;
  }
  // `ms` of output (a multiple of 100), refilling after every pull unless told not to.
  static std::vector<int16_t> Play(int ms, bool refill = true) {
    std::vector<int16_t> out;
    for (int t = 0; t < ms; t += 100) {
      const std::vector<int16_t> part = Pull(kPullFrames);
      out.insert(out.end(), part.begin(), part.end());
      if (refill) RefillAllStreamSounds();
    }
    return out;
  }
  // A source of 16-bit stereo samples at 44100 Hz, added from memory.
  static int AddSource(int32_t sound, const std::vector<int16_t>& stereo, int repeat, int type = 2,
                       int32_t share = -1) {
    const std::string wav = PcmWav(2, 44100, 16, Bytes(stereo));
    return AddStreamSourceMem(wav.data(), int32_t(wav.size()), repeat, sound, type, share);
  }
  static uint32_t PlayCursor(int32_t sound) {
    SoundRecord* r = GetSoundRecord(sound);
    // A sharer makes no copy of its own, so its cursor is read from its owner's ring.
    SoundRecord* ring = r->bufferOwner == -1 ? r : GetSoundRecord(r->bufferOwner);
    uint32_t p = 0;
    EXPECT_EQ(GetSoundBufferOps()->getPosition(&ring->copies[0], &p), 0);
    return p;
  }
};

// The index of the first sample where the output leaves the expected samples (which it
// must not run out of), or -1.
long FirstDifference(const std::vector<int16_t>& out, const std::vector<int16_t>& expected) {
  // An expected list shorter than the output counts as a difference at its end.
  if (expected.size() < out.size()) return long(expected.size());
  const auto m = std::mismatch(out.begin(), out.end(), expected.begin());
  return m.first == out.end() ? -1 : long(m.first - out.begin());
}

// The parts in turn, again and again until there are at least `atLeast` samples (once
// at least).
std::vector<int16_t> Concat(std::initializer_list<const std::vector<int16_t>*> parts, size_t atLeast) {
  std::vector<int16_t> out;
  for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
  // The whole list of parts repeats, so a loop of several sources is built in order.
  while (out.size() < atLeast)
    for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

TEST_F(StreamSounds, SourcesPlayInOrderWithTheirRepeatsAndTheLastLoops) {
  const auto a = Noise(13230, 2, 1), b = Noise(8820, 2, 2), c = Noise(11025, 2, 3);
  const int32_t s = AddSoundData(-1);
  ASSERT_EQ(AddSource(s, a, 0), 0);
  // Repeat 2 plays b three times in a row.
  ASSERT_EQ(AddSource(s, b, 2), 0);
  // Repeat 255 keeps c playing after everything else.
  ASSERT_EQ(AddSource(s, c, 255), 0);
  // The length counts each source once, repeats left out.
  EXPECT_EQ(GetSoundLengthSamples(s), 13230 + 8820 + 11025);
  ASSERT_EQ(PlayStreamSoundHandle(s, 1, 1), 0);
  // 5000 ms is 220500 frames, far more than a + 3 × b = 39690 frames, so most of the output is c
  // looping.
  const std::vector<int16_t> out = Play(5000);
  std::vector<int16_t> expected = Concat({&a, &b, &b, &b}, 1);
  const std::vector<int16_t> loop = Concat({&c}, out.size());
  expected.insert(expected.end(), loop.begin(), loop.end());
  EXPECT_EQ(FirstDifference(out, expected), -1);
  EXPECT_EQ(IsStreamSoundPlaying(s), 1);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(StreamSounds, PlayingOnceEndsInSilenceAndStopsOnceTheCursorPassesTheEnd) {
  struct Case {
    const char* name;
    int channels, bits, type;
    bool fromFile;
  };
  for (const Case& k : {Case{"16-bit stereo kept undecoded", 2, 16, 2, false},
                        Case{"8-bit mono decoded whole", 1, 8, 0, false},
                        Case{"16-bit stereo read from its file", 2, 16, 3, true}}) {
    SCOPED_TRACE(k.name);
    const int frames = 15435;  // 350 ms
    const std::vector<int16_t> noise = Noise(frames, k.channels, 7);
    std::string data = Bytes(noise);
    std::vector<int16_t> expected;
    // An 8-bit source has one byte a frame, so the data is cut to 15435 bytes. Each byte becomes
    // (byte − 128) << 8 on both output channels.
    if (k.bits == 8) {
      data.resize(size_t(frames));
      for (int i = 0; i < frames; i++) {
        expected.push_back(int16_t((uint8_t(data[size_t(i)]) - 128) << 8));
        expected.push_back(expected.back());
      }
    } else {
      expected = noise;
    }
    // The expected output is padded with zeros to 10 pulls, the 1000 ms played in all.
    expected.resize(size_t(kPullFrames) * 2 * 10, 0);  // then silence: 128 for 8 bits
    const std::string wav = PcmWav(k.channels, 44100, k.bits, data);
    const int32_t s = AddSoundData(-1);
    if (k.fromFile) {
      const std::string path = WriteFile("stream.wav", wav);
      ASSERT_EQ(AddStreamSourceFile(path.c_str(), 0, s, k.type, -1), 0);
    } else {
      ASSERT_EQ(AddStreamSourceMem(wav.data(), int32_t(wav.size()), 0, s, k.type, -1), 0);
    }
    ASSERT_EQ(PlayStreamSoundHandle(s, 1, 1), 0);
    std::vector<int16_t> out = Play(300);
    // At 300 ms the 350 ms sound is still playing.
    EXPECT_EQ(IsStreamSoundPlaying(s), 1);
    const std::vector<int16_t> rest = Play(700);
    // By 1000 ms the cursor has passed the end, so the sound has stopped.
    EXPECT_EQ(IsStreamSoundPlaying(s), 0);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(FirstDifference(out, expected), -1);
    // The position stops at the sound's end.
    EXPECT_EQ(GetStreamPositionMs(s), 350);
    ASSERT_EQ(DeleteSoundHandle(s), 0);
  }
}

TEST_F(StreamSounds, LoopingStartsTheFirstSourceAgainWithoutAGap) {
  const auto a = Noise(7000, 2, 4), b = Noise(5000, 2, 5);
  const int32_t s = AddSoundData(-1);
  ASSERT_EQ(AddSource(s, a, 0), 0);
  ASSERT_EQ(AddSource(s, b, 0), 0);
  // Play type 3 loops the whole list, so a follows b straight away.
  ASSERT_EQ(PlayStreamSoundHandle(s, 3, 1), 0);
  const std::vector<int16_t> out = Play(3000);
  EXPECT_EQ(FirstDifference(out, Concat({&a, &b}, out.size())), -1);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(StreamSounds, SourcesThatDoNotFitAreRefusedWithTheirMessages) {
  const auto a = Noise(4410, 2, 1);
  const int32_t s = AddSoundData(-1);
  // The third source fills the control area, so a fourth is refused.
  for (int i = 0; i < 3; i++) ASSERT_EQ(AddSource(s, a, 0), 0);
  EXPECT_EQ(AddSource(s, a, 0), -1);
  EXPECT_TRUE(LogHas("ストリーム風サウンドの制御データ領域がいっぱいです"));

  const int32_t t = AddSoundData(-1);
  ASSERT_EQ(AddSource(t, a, 0), 0);
  const std::string mono = PcmWav(1, 44100, 16, Bytes(Noise(4410, 1, 2)));
  // A mono source cannot join a stream that already holds stereo.
  EXPECT_EQ(AddStreamSourceMem(mono.data(), int32_t(mono.size()), 0, t, 2, -1), -1);
  EXPECT_TRUE(LogHas("フォーマットの違う音声データは同時に使うことは出来ません"));
  ASSERT_EQ(PlayStreamSoundHandle(t, 3, 1), 0);
  // Nothing can be added once the stream is playing.
  EXPECT_EQ(AddSource(t, a, 0), -1);
  EXPECT_TRUE(LogHas("既に再生中のストリームサウンドデータにデータを追加しようとしました"));

  const int32_t normal = Load(PcmWav(2, 44100, 16, Bytes(a)), 1);
  // A sound loaded as a normal sound takes no stream source.
  EXPECT_EQ(AddSource(normal, a, 0), -1);
  EXPECT_TRUE(LogHas("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound"));
  // The refused adds left the source counts unchanged.
  EXPECT_EQ(GetSoundRecord(s)->sourceCount, 3);
  EXPECT_EQ(GetSoundRecord(t)->sourceCount, 1);
  ASSERT_EQ(DeleteAllSounds(0), 0);
}

TEST_F(StreamSounds, SharersPlayOneAtATimeAndTheOwnerStaysUntilItsLastSharerGoes) {
  const auto a = Noise(44100, 2, 8), b = Noise(44100, 2, 9);
  for (bool ownerFirst : {true, false}) {
    SCOPED_TRACE(ownerFirst);
    const int32_t owner = AddSoundData(-1), sharer = AddSoundData(-1);
    ASSERT_EQ(AddSource(owner, a, 0), 0);
    ASSERT_EQ(AddSource(sharer, b, 0, 2, owner), 0);
    EXPECT_EQ(GetSoundRecord(sharer)->bufferOwner, owner);
    EXPECT_EQ(GetSoundRecord(owner)->sharerCount, 1);
    // A sharer makes no buffer copy; it plays on the owner's ring.
    EXPECT_FALSE(GetSoundRecord(sharer)->copies[0].created);

    ASSERT_EQ(PlayStreamSoundHandle(owner, 3, 1), 0);
    std::vector<int16_t> out = Play(200);
    EXPECT_EQ(FirstDifference(out, a), -1);
    // Playing the sharer stops the owner, because both use the one ring.
    ASSERT_EQ(PlayStreamSoundHandle(sharer, 3, 1), 0);
    EXPECT_EQ(IsStreamSoundPlaying(owner), 0);
    EXPECT_EQ(IsStreamSoundPlaying(sharer), 1);
    out = Play(200);
    EXPECT_EQ(FirstDifference(out, b), -1);

    if (ownerFirst) {
      ASSERT_EQ(DeleteSoundHandle(owner), 0);
      ASSERT_NE(GetSoundRecord(owner), nullptr);
      // With a sharer left, deleting the owner only marks it, and the record stays.
      EXPECT_EQ(GetSoundRecord(owner)->deletePending, 1);
      const std::vector<int16_t> more = Play(200);
      // 200 ms is 8820 frames, so the sharer goes on from sample 2 × 8820 of b.
      EXPECT_EQ(FirstDifference(more, std::vector<int16_t>(b.begin() + 2 * 8820, b.end())), -1);
      // The last sharer going frees the marked owner as well.
      ASSERT_EQ(DeleteSoundHandle(sharer), 0);
    } else {
      ASSERT_EQ(DeleteSoundHandle(sharer), 0);
      EXPECT_EQ(GetSoundRecord(owner)->sharerCount, 0);
      // The sharer's data is over the ring: the owner primes afresh and goes on with its
      // own source where its decoding stood.
      const size_t from = size_t(GetSoundRecord(owner)->bytesDecoded / 2);
      ASSERT_EQ(PlayStreamSoundHandle(owner, 3, 0), 0);
      EXPECT_EQ(IsStreamSoundPlaying(owner), 1);
      std::vector<int16_t> expected(a.begin() + long(from), a.end());
      // Type 3 loops, so a starts over after its rest.
      const std::vector<int16_t> again = Concat({&a}, size_t(kPullFrames) * 4);
      expected.insert(expected.end(), again.begin(), again.end());
      EXPECT_EQ(FirstDifference(Play(200), expected), -1);
      ASSERT_EQ(DeleteSoundHandle(owner), 0);
    }
    EXPECT_EQ(GetSoundCount(), 0);
  }
}

TEST_F(StreamSounds, NothingIsWrittenWhileTheCursorIsOutsideTheWindowThenWritingGoesOn) {
  const auto a = Noise(88200, 2, 10);
  const int32_t s = AddSoundData(-1);
  ASSERT_EQ(AddSource(s, a, 0), 0);
  ASSERT_EQ(PlayStreamSoundHandle(s, 3, 1), 0);
  // After 2 s of play with refills, the write cursor is well ahead of the play cursor.
  Play(2000);
  SoundRecord* r = GetSoundRecord(s);
  // The window is four seconds of 16-bit stereo at 44100 Hz, 4 × 176400 bytes, inside the ring.
  const uint32_t ring = r->ringBytes, fourSeconds = 4 * 176400;
  // Pulling 4.5 s with no refill moves the play cursor round the ring against the write cursor.
  Play(4500, false);
  int refused = 0;
  bool resumed = false;
  for (int i = 0; i < 30 && !resumed; i++) {
    const int32_t write = r->writeCursor;
    // The lead is how far the write cursor is ahead of the play cursor, taken round the ring.
    const uint32_t lead = (uint32_t(write) + ring - PlayCursor(s)) % ring;
    if (lead > fourSeconds) {
      // While the lead is more than four seconds, the refill refuses and leaves the write cursor
      // where it was.
      EXPECT_EQ(RefillStreamSound(s), -1);
      EXPECT_EQ(r->writeCursor, write);
      refused++;
    } else {
      EXPECT_EQ(RefillStreamSound(s), 0);
      EXPECT_NE(r->writeCursor, write);
      resumed = true;
    }
    // Each step pulls 100 ms, up to 30 steps, until a refill writes again.
    Pull(kPullFrames);
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(resumed);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(StreamSounds, SourcesThatDecodeNothingEndTheRefill) {
  struct Case {
    const char* name;
    int playType, repeat;
  };
  for (const Case& k : {Case{"looping play", 3, 0}, Case{"endless repeat", 1, 255}}) {
    SCOPED_TRACE(k.name);
    const int32_t s = AddSoundData(-1);
    // An empty source decodes nothing, so neither looping nor endless repeat can fill the ring.
    ASSERT_EQ(AddSource(s, {}, k.repeat), 0);
    ASSERT_EQ(PlayStreamSoundHandle(s, k.playType, 1), 0);
    const std::vector<int16_t> out = Play(300);
    EXPECT_EQ(FirstDifference(out, std::vector<int16_t>(out.size(), 0)), -1);
    // The output stays silent and the stream ends rather than refilling for ever.
    EXPECT_EQ(IsStreamSoundPlaying(s), 0);
    ASSERT_EQ(DeleteSoundHandle(s), 0);
  }
}

TEST_F(StreamSounds, ThePositionAfterThirtySecondsIsThirtyThousandMilliseconds) {
  const int32_t s = AddSoundData(-1);
  // 35 s of silent 16-bit stereo.
  ASSERT_EQ(AddSource(s, std::vector<int16_t>(size_t(44100) * 2 * 35, 0), 0), 0);
  ASSERT_EQ(PlayStreamSoundHandle(s, 1, 1), 0);
  Play(30000);
  // The position may be up to 125 ms off after 300 pulls.
  EXPECT_NEAR(GetStreamPositionMs(s), 30000, 125);
  EXPECT_EQ(GetSoundLengthMs(s), 35000);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(StreamSounds, WithASoundDataTypeAFileLoadsAsAPrimedStreamSoundThatPlaysAndStops) {
  const auto a = Noise(22050, 2, 12);
  const std::string path = WriteFile("s.wav", PcmWav(2, 44100, 16, Bytes(a)));
  // With data type 2, a file load makes a stream sound.
  ASSERT_EQ(SetSoundDataType(2), 0);
  const int32_t s = LoadSoundFileCore(path.c_str(), 3, -1);
  ASSERT_NE(s, -1);
  EXPECT_EQ(GetSoundRecord(s)->kind, SOUND_KIND_STREAM);
  EXPECT_EQ(GetSoundRecord(s)->playFlag, 1);
  // The load has primed it: the write cursor is 4 × 176400 bytes, four seconds ahead.
  EXPECT_EQ(GetSoundRecord(s)->writeCursor, 4 * 176400);
  // The ordinary play call plays a stream sound too.
  ASSERT_EQ(PlaySoundHandleCore(s, 1, 0), 0);
  EXPECT_EQ(IsSoundPlaying(s), 1);
  const std::vector<int16_t> out = Play(300);
  EXPECT_EQ(FirstDifference(out, a), -1);
  ASSERT_EQ(StopSoundHandleCore(s), 0);
  EXPECT_EQ(IsSoundPlaying(s), 0);
  EXPECT_EQ(GetSoundPositionMs(s), 300);
  // The data type is set back, so later loads in the run are normal sounds.
  ASSERT_EQ(SetSoundDataType(0), 0);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

TEST_F(StreamSounds, AFinishedSoundPlayedAgainStartsFromItsFirstSource) {
  // 4410 frames is 100 ms, so the sound ends well inside 500 ms.
  const auto a = Noise(4410, 2, 11);
  const int32_t s = AddSoundData(-1);
  ASSERT_EQ(AddSource(s, a, 0), 0);
  ASSERT_EQ(PlayStreamSoundHandle(s, 1, 1), 0);
  Play(500);
  ASSERT_EQ(IsStreamSoundPlaying(s), 0);
  // Even with fromTop 0, a finished sound starts from its first source.
  ASSERT_EQ(PlayStreamSoundHandle(s, 1, 0), 0);
  const std::vector<int16_t> out = Play(200);
  std::vector<int16_t> expected = a;
  // After a, the output is silence.
  expected.resize(out.size(), 0);
  EXPECT_EQ(FirstDifference(out, expected), -1);
  ASSERT_EQ(DeleteSoundHandle(s), 0);
}

}  // namespace
