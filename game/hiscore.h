// HiScore.dat: four little-endian 32-bit numbers in the working folder, the game's only
// configuration: hi score, highest stage reached, music switch, effects switch.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kHiScoreFileSize = 16;
// The highest hi score a file may hold. The HUD shows any 32-bit count, so the bound is
// what play can reach: a round yields a million or two points at the very most (every
// enemy, the core mechs and the walkers they shed, all in one chain), and ten digits would
// take hundreds of such rounds in one game.
constexpr int32_t kHighestHiScore = 999999999;

struct HiScoreValues {
  int32_t hiScore;
  int32_t reach;
  int32_t musicOn;
  int32_t effectsOn;
};

// What ParseHiScore found wrong with a file, one bit each.
enum : uint32_t {
  kHiScoreWrongSize = 1,    // not 16 bytes: nothing in it is taken
  kHiScoreBadScore = 2,     // below 0 or above kHighestHiScore: the default instead
  kHiScoreBadReach = 4,     // outside 1 to 3: the nearer of the two instead
  kHiScoreBadMusic = 8,     // neither 0 nor 1: on instead
  kHiScoreBadEffects = 16,  // likewise
};

// The values a file of size bytes holds, held to what the game itself writes; damage,
// when not null, receives the bits of what was wrong (0 for an undamaged file). A file of any
// size but 16 bytes gives the defaults (50, 1, 1, 1).
HiScoreValues ParseHiScore(const uint8_t* bytes, size_t size, uint32_t* damage = nullptr);
// The file's 16 bytes for the values.
void EncodeHiScore(const HiScoreValues& values, uint8_t bytes[kHiScoreFileSize]);

// Fills the game state's four fields from HiScore.dat, or the defaults when it is missing;
// a damaged file is named in the log and left as it is. Never creates the file.
void LoadHiScore();
// Writes the four fields through HiScore.dat.tmp renamed over the file, so a cut write
// leaves the old file whole. 0, or -1 when the file could not be written (a read-only
// folder, a full disk) or may not be (its owner's write permission is off): the old file
// is kept, and the log and the terminal say why.
int SaveHiScore();
