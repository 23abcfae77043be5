#include "game/hiscore.h"

#include "game/gameapi.h"
#include "game/gamestate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr char kFileName[] = "HiScore.dat";
constexpr char kTempName[] = "HiScore.dat.tmp";
constexpr HiScoreValues kDefaults = {50, 1, 1, 1};
constexpr int32_t kLowestStage = 1;
constexpr int32_t kHighestStage = 3;

int32_t ReadLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

void WriteLe32(uint8_t* p, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// A switch other than 0 or 1 reads as on, and marks the file.
int32_t Switch(int32_t value, uint32_t bit, uint32_t* damage) {
  if (value == 0 || value == 1) return value;
  *damage |= bit;
  return 1;
}

// The log's line for a damaged file: what was wrong, each with the value the file held.
void LogDamage(uint32_t damage, size_t size, const uint8_t* bytes) {
  std::string what;
  char part[128];
  auto add = [&](const char* text) { what += (what.empty() ? "" : "、") + std::string(text); };
  if (damage & kHiScoreWrongSize) {
    std::snprintf(part, sizeof part, "大きさが %zu バイトでなく %zu バイト", kHiScoreFileSize, size);
    add(part);
  }
  const struct {
    uint32_t bit;
    const char* name;
    size_t at;
  } fields[] = {{kHiScoreBadScore, "ハイスコア", 0},
                {kHiScoreBadReach, "到達度", 4},
                {kHiScoreBadMusic, "音楽", 8},
                {kHiScoreBadEffects, "効果音", 12}};
  for (const auto& f : fields) {
    if (!(damage & f.bit)) continue;
    std::snprintf(part, sizeof part, "%s %d", f.name, ReadLe32(bytes + f.at));
    add(part);
  }
  const std::string line = std::string(kFileName) + " が壊れています（" + what + "）。壊れた値は使いません\n";
  g_Api->WriteLog(line.c_str());
}

// A failed save: said in the log (Shift-JIS) and to the user (English), each with why.
int SaveFailed(const char* logReason, const char* userReason) {
  char line[256];
  std::snprintf(line, sizeof line, "%s の保存に失敗しました（%s）\n", kFileName, logReason);
  g_Api->WriteLog(line);
  std::snprintf(line, sizeof line, "Saving %s failed (%s): the hi score and options are not kept.\n", kFileName,
                userReason);
  g_Api->TellUser(line);
  return -1;
}

// The user's protection of the file: a mode without the owner's write permission. Root
// could write through it, and a rename would replace it whatever its mode.
bool MadeReadOnly() {
  std::error_code ec;
  const auto status = std::filesystem::status(kFileName, ec);
  return !ec && std::filesystem::exists(status) &&
         (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

HiScoreValues ParseHiScore(const uint8_t* bytes, size_t size, uint32_t* damage) {
  uint32_t found = 0;
  HiScoreValues v = kDefaults;
  if (size != kHiScoreFileSize) {
    found = kHiScoreWrongSize;
  } else {
    v.hiScore = ReadLe32(bytes);
    v.reach = ReadLe32(bytes + 4);
    v.musicOn = Switch(ReadLe32(bytes + 8), kHiScoreBadMusic, &found);
    v.effectsOn = Switch(ReadLe32(bytes + 12), kHiScoreBadEffects, &found);
    if (v.hiScore < 0 || v.hiScore > kHighestHiScore) {
      v.hiScore = kDefaults.hiScore;
      found |= kHiScoreBadScore;
    }
    // The stage line runs up to reach and the stage number indexes the stage table: only a
    // hand-edited or damaged file holds a value beyond what the game writes.
    if (v.reach < kLowestStage || v.reach > kHighestStage) {
      v.reach = v.reach < kLowestStage ? kLowestStage : kHighestStage;
      found |= kHiScoreBadReach;
    }
  }
  if (damage) *damage = found;
  return v;
}

void EncodeHiScore(const HiScoreValues& values, uint8_t bytes[kHiScoreFileSize]) {
  WriteLe32(bytes, values.hiScore);
  WriteLe32(bytes + 4, values.reach);
  WriteLe32(bytes + 8, values.musicOn);
  WriteLe32(bytes + 12, values.effectsOn);
}

void LoadHiScore() {
  // One byte more than the file holds, to tell a longer file from a whole one.
  uint8_t bytes[kHiScoreFileSize + 1];
  size_t size = 0;
  HiScoreValues v = kDefaults;
  if (std::FILE* f = std::fopen(kFileName, "rb")) {
    size = std::fread(bytes, 1, sizeof bytes, f);
    if (size == sizeof bytes) {
      std::fseek(f, 0, SEEK_END);
      const long end = std::ftell(f);
      size = end > 0 ? size_t(end) : size;
    }
    std::fclose(f);
    uint32_t damage = 0;
    v = ParseHiScore(bytes, size, &damage);
    // The file stays as it is: the next save writes sane values over it.
    if (damage) LogDamage(damage, size, bytes);
  }
  g_Game->hiScore = v.hiScore;
  g_Game->reach = v.reach;
  g_Game->musicOn = v.musicOn;
  g_Game->effectsOn = v.effectsOn;
}

int SaveHiScore() {
  if (MadeReadOnly()) return SaveFailed("書き込み禁止のファイルです", "the file is read-only");
  uint8_t bytes[kHiScoreFileSize];
  EncodeHiScore({g_Game->hiScore, g_Game->reach, g_Game->musicOn, g_Game->effectsOn}, bytes);
  errno = 0;
  std::FILE* f = std::fopen(kTempName, "wb");
  bool written = f != nullptr;
  if (f) {
    written = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    written = std::fflush(f) == 0 && written;
    written = std::fclose(f) == 0 && written;
    written = written && std::rename(kTempName, kFileName) == 0;
  }
  if (written) return 0;
  const int why = errno;
  if (f) std::remove(kTempName);
  const char* reason = why ? std::strerror(why) : "a short write";
  return SaveFailed(reason, reason);
}
