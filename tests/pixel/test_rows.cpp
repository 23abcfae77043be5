#include "engine/pixel/rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Row = std::vector<uint8_t>;
using RowFunction = void (*)(const uint8_t*, uint8_t*, int32_t);

// The pixel-by-pixel meaning of each row function, as the slow path would write it.
Row SwappedPixels(const Row& in, int bytes) {
  Row out = in;
  for (size_t p = 0; p + size_t(bytes) <= in.size(); p += size_t(bytes)) std::swap(out[p], out[p + 2]);
  return out;
}

Row WidenedPixels(const Row& in) {
  Row out;
  for (size_t p = 0; p + 3 <= in.size(); p += 3) out.insert(out.end(), {in[p], in[p + 1], in[p + 2], 0xFF});
  return out;
}

// Every width up to several vector steps and their tails, from every alignment of the
// source: the vector steps give what the pixel rule gives, and write nothing past the row.
TEST(PixelRows, EveryWidthGivesWhatThePixelRuleGives) {
  struct Case {
    const char* name;
    RowFunction f;
    int in, out;
  } cases[] = {{"swap 24", SwapRedBlueRow24, 3, 3}, {"swap 32", SwapRedBlueRow32, 4, 4}, {"widen", WidenRow24To32, 3, 4}};
  std::mt19937 random(5);
  for (const Case& c : cases)
    for (int offset = 0; offset < 4; offset++)
      for (int width = 0; width <= 70; width++) {
        SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(offset) + " width " + std::to_string(width));
        Row source(size_t(offset + width * c.in));
        for (uint8_t& b : source) b = uint8_t(random());
        const Row pixels(source.begin() + offset, source.end());
        const Row want = c.out == c.in ? SwappedPixels(pixels, c.in) : WidenedPixels(pixels);
        // A guard past the row's end must stay as it was.
        Row out(want.size() + 16, 0xA5);
        c.f(source.data() + offset, out.data(), width);
        EXPECT_EQ(Row(out.begin(), out.begin() + long(want.size())), want);
        EXPECT_EQ(Row(out.begin() + long(want.size()), out.end()), Row(16, 0xA5));
        if (c.out == c.in) {
          // Where it lies, as the PNG loader converts its rows.
          Row inPlace = source;
          c.f(inPlace.data() + offset, inPlace.data() + offset, width);
          EXPECT_EQ(Row(inPlace.begin() + offset, inPlace.end()), want);
        }
      }
}

}  // namespace
