// The program's resources as the build made them and linked them into this test, read
// through the window layer as the engine and its back ends read them: the name the
// desktop calls the program's windows by, and its icon, the game's bomb.
#include "engine/state/sysdata.h"
#include "platform/kernel/resources.h"
#include "platform/window/backend.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The plain bomb's first frame: cell 4 of the bomb sheet, 0xRRGGBB a pixel, 0 the key.
std::vector<uint32_t> BombCell() {
  std::vector<uint32_t> cell;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string bytes = ReadFile(std::string(KR_ASSET_DIR) + "/u_Bomb.png");
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return cell;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return cell;
  const size_t pitch = size_t(image.width) * 3;
  for (int y = 32; y < 64; y++)
    for (int x = 0; x < 32; x++) {
      const uint8_t* p = &rgb[size_t(y) * pitch + size_t(x) * 3];
      cell.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  return cell;
}

TEST(ProgramResources, TheProgramIsNamedAsItsWindowsTitle) {
  ASSERT_NE(PlatProgramName(), nullptr);
  EXPECT_STREQ(PlatProgramName(), kDefaultWindowText);
}

TEST(ProgramResources, TheIconIsTheGamesBombClearWhereTheSpriteHasTheKey) {
  const int32_t icon = PlatLoadIcon(kProgramIconId);
  ASSERT_NE(icon, 0);
  EXPECT_EQ(PlatLoadIcon(kProgramIconId + 1), 0);
  const PlatIconResource* picture = PlatIconPicture(icon);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(PlatProgramIcon(), picture);
  ASSERT_EQ(picture->width, 32);
  ASSERT_EQ(picture->height, 32);
  const std::vector<uint32_t> bomb = BombCell();
  ASSERT_EQ(bomb.size(), 32u * 32u);
  int opaque = 0;
  for (int i = 0; i < 32 * 32; i++) {
    const uint32_t p = picture->argb[i];
    SCOPED_TRACE("pixel " + std::to_string(i % 32) + ", " + std::to_string(i / 32));
    // Wholly clear or wholly opaque: the sprite's pixel, or nothing where it has the key.
    if (bomb[size_t(i)] == 0) {
      EXPECT_EQ(p, 0u);
    } else {
      EXPECT_EQ(p, 0xFF000000u | bomb[size_t(i)]);
      opaque++;
    }
  }
  // A bomb, not a speck: a good part of the square, its corners clear.
  EXPECT_GT(opaque, 32 * 32 / 4);
  for (int corner : {0, 31, 32 * 31, 32 * 32 - 1}) EXPECT_EQ(picture->argb[corner] >> 24, 0u);
}

TEST(ProgramResources, NoIconForAHandleThatIsNone) {
  EXPECT_EQ(PlatIconPicture(0), nullptr);
  EXPECT_EQ(PlatIconPicture(-1), nullptr);
  EXPECT_EQ(PlatIconPicture(1000), nullptr);
}

}  // namespace
