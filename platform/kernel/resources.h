// The program's own resources: its icons and its name, linked into the program as a
// Windows program carries them in its module. The build makes them (tools/makeassets
// writes the source that defines PlatProgramResourcesLinked into the game); a program
// linked without them, as the tests are, has none. The window layer hands out the icons
// (PlatLoadIcon), and the desktop calls the program's windows by the name.
#pragma once

#include <cstdint>

// One icon: width x height pixels, rows top-down, each pixel 0xAARRGGBB (straight alpha).
struct PlatIconResource {
  uint32_t id;
  int32_t width, height;
  const uint32_t* argb;
};

struct PlatProgramResources {
  const char* name;  // ASCII: what task bars and window switchers call the program
  const PlatIconResource* icons;
  int iconCount;
};

// The resources linked into the program, or null. The kernel defines it weakly, without
// any; a definition linked into the program replaces that one.
const PlatProgramResources* PlatProgramResourcesLinked();

// The program's name, or null where it has none.
const char* PlatProgramName();
