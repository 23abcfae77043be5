// The program's icons as the window layer hands them out: a handle is the icon's place in
// the program's resources (platform/kernel/resources.h), counted from 1.
#include "platform/kernel/resources.h"
#include "platform/window/backend.h"

namespace {

// A well-formed picture: a positive size and its pixels.
bool Usable(const PlatIconResource& icon) { return icon.width > 0 && icon.height > 0 && icon.argb; }

}  // namespace

int32_t PlatLoadIcon(uint32_t id) {
  const PlatProgramResources* r = PlatProgramResourcesLinked();
  if (!r) return 0;
  for (int i = 0; i < r->iconCount; i++)
    if (r->icons[i].id == id && Usable(r->icons[i])) return i + 1;
  return 0;
}

const PlatIconResource* PlatIconPicture(int32_t icon) {
  const PlatProgramResources* r = PlatProgramResourcesLinked();
  if (!r || icon < 1 || icon > r->iconCount || !Usable(r->icons[icon - 1])) return nullptr;
  return &r->icons[icon - 1];
}

const PlatIconResource* PlatProgramIcon() { return PlatIconPicture(1); }
