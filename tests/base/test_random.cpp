#include "engine/base/random.h"
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

#include <unistd.h>

namespace {

// The library's generator started from the state the 1998 reference seeding makes.
std::mt19937 ReferenceSeeded(uint32_t seed) {
  std::ostringstream words;
  uint32_t x = seed;
  for (int i = 0; i < 624; i++) {
    uint32_t w = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    w |= x >> 16;
    x = 69069u * x + 1u;
    words << w << ' ';
  }
  words << 624;  // position: the next draw makes a fresh block
  std::mt19937 gen;
  std::istringstream in(words.str());
  in >> gen;
  EXPECT_FALSE(in.fail());
  return gen;
}

}  // namespace

TEST(Random, MatchesTheLibraryGeneratorAcrossRegenerations) {
  for (uint32_t seed : {4357u, 0u, 1u, 0xDEADBEEFu}) {
    std::mt19937 ref = ReferenceSeeded(seed);
    SeedRandom(seed);
    for (int i = 0; i < 3 * 624 + 5; i++)
      ASSERT_EQ(uint32_t(RandomNext()), ref()) << "seed " << seed << " draw " << i;
  }
}

namespace {

// The first two draws of a process that never seeded: exits 0 when they are the
// reference generator's from 4357.
[[noreturn]] void DrawUnseeded() {
  const uint32_t first = uint32_t(RandomNext());
  const uint32_t second = uint32_t(RandomNext());
  std::mt19937 ref = ReferenceSeeded(4357);
  const bool seeded4357 = first == ref() && second == ref();
  std::fprintf(stderr, "draws %u %u\n", first, second);
  _exit(seeded4357 ? 0 : 1);
}

}  // namespace

// Only a process in which nothing has drawn yet shows the first draw's seeding, so the
// draws are made in a child that runs this test alone.
TEST(RandomDeathTest, FirstDrawOfAProcessSeedsWith4357) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawUnseeded(), ::testing::ExitedWithCode(0), "");
}

TEST(Random, IntCoreStaysInRange) {
  SeedRandom(12345);
  std::mt19937 ref = ReferenceSeeded(12345);
  for (int i = 0; i < 2000; i++) {
    const uint32_t r = ref();
    switch (i % 6) {
      case 0: EXPECT_EQ(RandomIntCore(0), 0); break;
      case 1: EXPECT_EQ(RandomIntCore(-1), 0); break;  // max + 1 wraps to 0
      // Draws below 0x40000000 give 0, from 0xC0000000 give 3.
      case 2: EXPECT_EQ(uint32_t(RandomIntCore(3)), r >> 30); break;
      case 3: EXPECT_EQ(uint32_t(RandomIntCore(0x7FFFFFFF)), r >> 1); break;
      case 4: EXPECT_LE(uint32_t(RandomIntCore(-2)), 0xFFFFFFFEu); break;
      case 5: EXPECT_LE(uint32_t(RandomIntCore(int32_t(0x80000000u))), 0x80000000u); break;
    }
  }
}

namespace {

// Processors as the identification instruction describes them: leaf 0 gives the highest
// leaf, leaf 1 the feature bits in edx (bit 23 MMX).
uint32_t g_MaxLeaf, g_Edx1;
int ScriptedCpuid(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  if (leaf == 0) regs[0] = g_MaxLeaf;
  if (leaf == 1 && g_MaxLeaf >= 1) regs[3] = g_Edx1;
  return 1;
}

}  // namespace

TEST(Random, MmxIsReadFromTheFeatureBits) {
  const struct {
    uint32_t maxLeaf, edx1;
    int mmx;
  } cases[] = {
      {1, 1u << 23, 1},
      {1, ~0u, 1},
      {1, ~0u & ~(1u << 23), 0},
      {0, 1u << 23, 0},  // no leaf 1 to ask: the feature bits are not read
      {5, 0, 0},
  };
  const PlatMachineHooks* saved = PlatGetMachineHooks();
  PlatMachineHooks hooks{};
  hooks.cpuid = ScriptedCpuid;
  PlatSetMachineHooks(&hooks);
  for (const auto& c : cases) {
    g_MaxLeaf = c.maxLeaf;
    g_Edx1 = c.edx1;
    EXPECT_EQ(DetectMmx(), c.mmx) << "max leaf " << c.maxLeaf << " edx " << std::hex << c.edx1;
  }
  PlatSetMachineHooks(saved);
}
