/*
 * Builds the inputs the sound tests decode: tone samples, WAVE files, Ogg Vorbis and MP3 encodes,
 * ID3 tags, IMA ADPCM files, MIDI files and conversions through the sox program. The WAVE pieces
 * come from the shared writer and the Vorbis encode from the shared encoder, while MP3 is made
 * through lame and IMA ADPCM is encoded here by hand. Sox calls write their input into a TempDir,
 * start sox through Run, and read the result back. Every producer returns a whole file as a byte
 * string, and failures give an empty string, so callers check for "" before they use one.
 */
#include "soundfiles.h"

#include "engine/sound/writer/soundwriter.h"
#include "platform/kernel/byteorder.h"

#include <lame/lame.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// posix_spawnp takes the environment explicitly; handing it this one keeps PATH, which spawnp
// searches to find "sox".
extern char** environ;

namespace soundfiles {

namespace {

// Little-endian helpers. Get32 and Set32 work in place on an existing string, so `at + 4` must not
// pass its size.
void Put16(std::string* s, uint32_t v) { PlatAppendLe16(s, v); }
void Put32(std::string* s, uint32_t v) { PlatAppendLe32(s, v); }
uint32_t Get32(const std::string& s, size_t at) { return PlatReadLe32(&s[at]); }
void Set32(std::string* s, size_t at, uint32_t v) { PlatWriteLe32(&(*s)[at], v); }

// A file that cannot be opened reads as an empty string, which is how a missing sox output reaches
// callers as "".
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Nothing is reported on failure; a bad write shows up later, when sox cannot read its input.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A temporary folder, removed with everything in it.
struct TempDir {
  std::string path;
  // mkdtemp fills in the XXXXXX in place. On failure `path` stays empty, which Sox checks before
  // it writes anything.
  TempDir() {
    char tmpl[] = "/tmp/kr_soundfiles_XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Runs a program with its arguments, no shell; true when it exits with 0.
bool Run(const std::vector<std::string>& argv) {
  // The pointers borrow from `argv`'s strings, which outlive the spawn because the call waits for
  // the child.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to /dev/null so that sox's warnings stay out of the test output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // This blocks until the child ends. A process killed by a signal fails the WIFEXITED check
  // below.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Frame i holds amplitude·sin(2π·hz·i/rate), rounded and copied to every channel of that frame. At
// rate 8000 and 440 Hz, one cycle spans about 18.2 frames.
std::vector<int16_t> Tone(int rate, int channels, int frames, double hz, int amplitude) {
  std::vector<int16_t> out(size_t(frames) * channels);
  for (int i = 0; i < frames; i++) {
    const int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; c++) out[size_t(i) * channels + c] = v;
  }
  return out;
}

std::string Bytes(const std::vector<int16_t>& samples) { return WavSampleBytes(samples.data(), samples.size()); }

// Reads little-endian byte pairs, so 0x34 0x12 gives 0x1234 and 0xFF 0xFF gives -1. A trailing odd
// byte is dropped.
std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); i++)
    out[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return out;
}

// The WAVE pieces are the shared writer's, which the game's asset tool uses too.
std::string Chunk(const std::string& id, const std::string& body, int64_t size) { return WavChunk(id, body, size); }
std::string PcmFmt(int channels, int rate, int bits, int blockAlign) {
  return WavPcmFmt(channels, rate, bits, blockAlign);
}
std::string Riff(const std::vector<std::string>& chunks) { return WavRiff(chunks); }
std::string PcmWav(int channels, int rate, int bits, const std::string& data) {
  return WavPcmFile(channels, rate, bits, data);
}

// Removes `bytes` from the end, lowers the size of the chunk found by rfind("data") by the same
// amount, and rewrites the RIFF size as the new length minus 8. For example, a 1000-byte file cut
// by 37 gets a RIFF size of 955.
std::string CutWavTail(const std::string& wav, size_t bytes) {
  const size_t data = wav.rfind("data");
  std::string out = wav.substr(0, wav.size() - bytes);
  Set32(&out, data + 4, Get32(wav, data + 4) - uint32_t(bytes));
  Set32(&out, 4, uint32_t(out.size() - 8));
  return out;
}

// Scales to floats by 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5. The encoder is given
// frames, meaning samples divided by channels.
std::string OggVorbis(const std::vector<int16_t>& pcm, int channels, int rate, float quality) {
  std::vector<float> samples(pcm.size());
  for (size_t i = 0; i < pcm.size(); i++) samples[i] = pcm[i] / 32768.0f;
  // Links of a chained file need serials of their own. Pages of about 1024 frames each,
  // as a streaming encoder writes them: vorbisfile starts a chained file's first link
  // wrongly when that link is a single page.
  static int serial = 0x4B52;
  std::string out;
  OggVorbisEncode(samples.data(), pcm.size() / size_t(channels), channels, rate, quality, serial++, 1024, &out);
  return out;
}

std::string Mp3(const std::vector<int16_t>& pcm, int channels, int rate, int kbps, bool infoFrame,
                int* frames) {
  // Constant bit rate, no automatic ID3 tag, and an Info frame only when asked for. A failed setup
  // returns "".
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, channels);
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_brate(gf, kbps);
  lame_set_VBR(gf, vbr_off);
  lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_bWriteVbrTag(gf, infoFrame ? 1 : 0);
  lame_set_write_id3tag_automatic(gf, 0);
  lame_set_quality(gf, 7);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return "";
  }
  const int count = int(pcm.size() / channels);
  // Room for 1.25 bytes per frame plus 7200, with 16384 more. For 44100 frames that is 55125 +
  // 7200 + 16384 = 78709 bytes, and the flush reuses the same buffer.
  std::vector<unsigned char> buffer(size_t(count) * 5 / 4 + 7200 + 16384);
  int n;
  if (channels == 2) {
    n = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data()), count, buffer.data(),
                                       int(buffer.size()));
  } else {
    // For mono the same samples are passed as both channel arguments.
    n = lame_encode_buffer(gf, pcm.data(), pcm.data(), count, buffer.data(), int(buffer.size()));
  }
  std::string out;
  // A negative count, which is an error, leaves `out` empty, but the flush output is still
  // appended.
  if (n >= 0) out.assign(reinterpret_cast<char*>(buffer.data()), size_t(n));
  n = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
  if (n > 0) out.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
  if (infoFrame) {
    // The finished Info frame overwrites the first `tag` bytes of the stream, but only when it
    // fits inside what was written.
    const size_t tag = lame_get_lametag_frame(gf, buffer.data(), buffer.size());
    if (tag > 0 && tag <= out.size()) out.replace(0, tag, reinterpret_cast<char*>(buffer.data()), tag);
  }
  // The frame count lame reports is what the tests compare scans and sample totals against.
  if (frames) *frames = lame_get_frameNum(gf);
  lame_close(gf);
  return out;
}

// The header is "ID3", the major version, a zero revision and a flags byte whose 0x10 bit marks a
// footer. After it comes the body size in four 7-bit groups, so a body of 300 is written 0, 0, 2,
// 0x2C.
std::string Id3v2(int major, bool footer, size_t body) {
  std::string s = "ID3";
  s.push_back(char(major));
  s.push_back('\0');
  s.push_back(char(footer ? 0x10 : 0));
  for (int shift : {21, 14, 7, 0}) s.push_back(char((body >> shift) & 0x7F));
  // A title frame, then padding; an 0xFF 0xFB in the tag's text would look like a frame
  // to a scan that did not skip the tag.
  std::string frames = "TIT2";
  const std::string title = std::string("\x03tone \xFF\xFB\x90\x64", 10);
  // The title is 10 bytes, under 128, so the 7-bit-group size and a plain 32-bit size give the
  // same bytes.
  for (int shift : {21, 14, 7, 0}) frames.push_back(char((title.size() >> shift) & 0x7F));
  frames += std::string(2, '\0') + title;
  // Zero padding up to `body`, then the substr cuts to exactly `body` bytes when the title frame
  // is longer.
  frames.resize(std::max(frames.size(), body), '\0');
  s += frames.substr(0, body);
  // The footer repeats the header with its id reversed: "3DI" plus the version, flags and size
  // bytes.
  if (footer) s += "3DI" + s.substr(3, 7);
  return s;
}

// 128 bytes: "TAG", a title padded with spaces to 30 bytes, zeros, and the genre byte last.
std::string Id3v1() {
  std::string s = "TAG";
  s += std::string("A tone") + std::string(24, ' ');
  s.resize(128, '\0');
  s[127] = char(0xFF);  // genre: none
  return s;
}

std::string Sox(const std::string& input, const std::string& inType,
                const std::vector<std::string>& args, const std::string& outType) {
  TempDir dir;
  if (dir.path.empty()) return "";
  // The extensions name the formats, so sox picks its readers and writers from the file names.
  const std::string in = dir.path + "/in." + inType, out = dir.path + "/out." + outType;
  WriteFile(in, input);
  // -D turns off dithering, so the output depends only on the input.
  std::vector<std::string> argv = {"sox", "-D", in};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  if (!Run(argv)) return "";
  return ReadFile(out);
}

std::string SoxEncode(const std::string& pcmWav, const std::string& encoding) {
  return Sox(pcmWav, "wav", {"-e", encoding}, "wav");
}

// Raw signed 16-bit little-endian output, turned into samples. A failed run gives an empty vector.
std::vector<int16_t> SoxDecode(const std::string& wav) {
  return Samples(Sox(wav, "wav", {"-t", "raw", "-e", "signed", "-b", "16", "-L"}, "raw"));
}

std::string ImaAdpcmWav(const std::vector<int16_t>& pcm, int channels, int rate, int blockAlign) {
  // The 89 step sizes that a step index in 0..88 selects.
  static const int16_t kStep[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
      25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
      88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
      307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
      1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
      3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
      12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  // The index change comes from the nibble's three magnitude bits only; the sign bit (8) does not
  // change it.
  static const int kIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
  // Each group is 4 bytes per channel, which is 8 nibbles. Mono with blockAlign 256 gives (256 −
  // 4)/4 = 63 groups, so perBlock = 505: the header sample plus 504 nibbles.
  const int groups = (blockAlign - 4 * channels) / (4 * channels);
  const int perBlock = groups * 8 + 1;
  const size_t frames = pcm.size() / channels;
  std::string data;
  // The step index carries over from block to block, while the predictor restarts at each block's
  // first real sample.
  int index[2] = {0, 0};
  for (size_t start = 0; start < frames; start += size_t(perBlock)) {
    auto at = [&](size_t f, int c) -> int {
      // Frames past the end read as 0, so the last block is padded to full length.
      return f < frames ? pcm[f * channels + c] : 0;
    };
    std::vector<std::string> bodies(static_cast<size_t>(channels));
    std::string head;
    for (int c = 0; c < channels; c++) {
      int predicted = at(start, c);
      Put16(&head, uint16_t(int16_t(predicted)));
      head.push_back(char(index[c]));
      head.push_back('\0');
      std::string& nibbles = bodies[size_t(c)];
      for (int i = 1; i < perBlock; i++) {
        // The difference is quantized against step, step/2 and step/4 into three magnitude bits,
        // with 8 marking a negative difference.
        int diff = at(start + size_t(i), c) - predicted;
        int n = 0;
        if (diff < 0) {
          n = 8;
          diff = -diff;
        }
        int step = kStep[index[c]];
        if (diff >= step) { n |= 4; diff -= step; }
        step >>= 1;
        if (diff >= step) { n |= 2; diff -= step; }
        step >>= 1;
        if (diff >= step) n |= 1;
        // The sample is rebuilt exactly as a decoder would, so the encoder follows the decoder's
        // predictor. With step 7 and nibble 7, delta = 0 + 7 + 3 + 1 = 11.
        step = kStep[index[c]];
        int delta = step >> 3;
        if (n & 4) delta += step;
        if (n & 2) delta += step >> 1;
        if (n & 1) delta += step >> 2;
        predicted = std::clamp(n & 8 ? predicted - delta : predicted + delta, -32768, 32767);
        index[c] = std::clamp(index[c] + kIndex[n], 0, 88);
        // Odd i fills the low nibble of a new byte and even i the high nibble, so the first nibble
        // of each pair sits low.
        if (i % 2 == 1) nibbles.push_back(char(n));
        else nibbles.back() = char(nibbles.back() | (n << 4));
      }
    }
    data += head;
    // Channels take turns in 4-byte groups: first channel 0's group g, then channel 1's.
    for (int g = 0; g < groups; g++)
      for (int c = 0; c < channels; c++) data += bodies[size_t(c)].substr(size_t(g) * 4, 4);
  }
  std::string fmt;
  Put16(&fmt, 0x11);
  Put16(&fmt, uint32_t(channels));
  Put32(&fmt, uint32_t(rate));
  // Bytes per second come from whole blocks: 8000·256/505 gives 4055.
  Put32(&fmt, uint32_t(uint64_t(rate) * blockAlign / perBlock));
  Put16(&fmt, uint32_t(blockAlign));
  // 4 bits per sample, an extra size of 2, and then the samples-per-block field.
  Put16(&fmt, 4);
  Put16(&fmt, 2);
  Put16(&fmt, uint32_t(perBlock));
  std::string fact;
  // The fact chunk holds the true frame count, before any padding.
  Put32(&fact, uint32_t(frames));
  return Riff({Chunk("fmt ", fmt), Chunk("fact", fact), Chunk("data", data)});
}

// Times are passed as ticks equal to milliseconds. With a tempo of 1,000,000 µs per quarter and
// 1000 ticks per quarter, each tick lasts 1 ms. Notes start every everyMs while they can end by
// lengthMs, so length 1000, every 250 and note 100 put notes at 0, 250, 500 and 750. Both tracks
// end with meta 0x2F at lengthMs.
std::string Midi(int lengthMs, int everyMs, int noteMs, int key, int velocity) {
  SmfTrack tempo, notes;
  SmfTempo(&tempo, 0, 1000000);
  SmfMeta(&tempo, uint32_t(lengthMs), 0x2F, "");
  SmfProgram(&notes, 0, 0, 0);
  for (int at = 0; at + noteMs <= lengthMs; at += everyMs) SmfNote(&notes, uint32_t(at), uint32_t(noteMs), 0, key, velocity);
  SmfMeta(&notes, uint32_t(lengthMs), 0x2F, "");
  return SmfFile(1, 1000, {tempo, notes});
}

}  // namespace soundfiles
