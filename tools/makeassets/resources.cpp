// The program's resources (platform/kernel/resources.h) as a source file the build
// compiles into the game: its name, the engine's default window text, which its window
// shows as its title; and its icon, the game's own bomb as the field shows it, clear
// where the sprite has the colour key.
#include "engine/state/sysdata.h"
#include "tools/makeassets/assets.h"
#include "tools/makeassets/sprites.h"

#include <cstdio>

namespace {

// The plain bomb's first frame on the bomb sheet (four cells across).
constexpr int kBombSheetAcross = 4, kPlainBombCell = 4;

}  // namespace

Canvas DrawIcon() { return GetCell(DrawBombSheet(), kBombSheetAcross, kPlainBombCell); }

std::string ProgramResourcesSource() {
  const Canvas icon = DrawIcon();
  std::string s =
      "// Made by tools/makeassets at build time: the program's name and icon (the game's bomb),\n"
      "// which the window layer finds through PlatProgramResourcesLinked.\n"
      "#include \"platform/kernel/resources.h\"\n\nnamespace {\n\nconst uint32_t kIcon[] = {\n";
  char text[16];
  for (size_t i = 0; i < icon.pixels.size(); i++) {
    const Rgb c = icon.pixels[i];
    const uint32_t argb = IsKey(c) ? 0 : 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    std::snprintf(text, sizeof text, "0x%08X,", unsigned(argb));
    s += (i % 8 == 0 ? "    " : " ") + std::string(text) + (i % 8 == 7 ? "\n" : "");
  }
  s += "};\n\nconst PlatIconResource kIcons[] = {{" + std::to_string(kProgramIconId) + ", " +
       std::to_string(icon.width) + ", " + std::to_string(icon.height) +
       ", kIcon}};\nconst PlatProgramResources kResources = {\"" + kDefaultWindowText +
       "\", kIcons, 1};\n\n}  // namespace\n\n"
       "const PlatProgramResources* PlatProgramResourcesLinked() { return &kResources; }\n";
  return s;
}
