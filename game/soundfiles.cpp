#include "game/soundfiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads n bytes at the position; false when the file ends before them.
bool ReadAt(std::FILE* f, int64_t at, unsigned char* out, size_t n) {
  return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// The chunks after "WAVE", each padded to an even size, up to "data", which must hold
// all it says: a chunk that runs past the end, or no data chunk at all, is a cut file.
bool WaveCutShort(std::FILE* f, int64_t size) {
  for (int64_t at = 12;;) {
    unsigned char chunk[8];
    if (!ReadAt(f, at, chunk, sizeof chunk)) return true;
    const int64_t length = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) return at + 8 + length > size;
    at += 8 + length + (length & 1);
    if (at > size) return true;
  }
}

// Ogg pages one after another to the end of the file, the last one closing the stream
// (header type flag 4): a page that runs past the end, or anything between pages, is a
// cut or damaged file.
bool OggCutShort(std::FILE* f, int64_t size) {
  constexpr uint8_t kEndOfStream = 4;
  unsigned char header[27], lacing[255];
  uint8_t type = 0;
  for (int64_t at = 0; at < size;) {
    if (!ReadAt(f, at, header, sizeof header) || std::memcmp(header, "OggS", 4) != 0) return true;
    type = header[5];
    const uint8_t segments = header[26];
    if (std::fread(lacing, 1, segments, f) != segments) return true;
    int64_t body = 0;
    for (uint8_t i = 0; i < segments; i++) body += lacing[i];
    at += int64_t(sizeof header) + segments + body;
    if (at > size) return true;
  }
  return !(type & kEndOfStream);
}

}  // namespace

bool SoundFileCutShort(const char* file) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) return false;
  unsigned char head[12];
  bool cut = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const int64_t size = std::ftell(f);
    if (size >= 12 && ReadAt(f, 0, head, sizeof head)) {
      if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) cut = WaveCutShort(f, size);
      else if (std::memcmp(head, "OggS", 4) == 0) cut = OggCutShort(f, size);
    }
  }
  std::fclose(f);
  return cut;
}
