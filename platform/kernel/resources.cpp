// The program's resources; see resources.h.
#include "platform/kernel/resources.h"

// Replaced by the definition the build links into the program.
[[gnu::weak]] const PlatProgramResources* PlatProgramResourcesLinked() { return nullptr; }

const char* PlatProgramName() {
  const PlatProgramResources* r = PlatProgramResourcesLinked();
  return r && r->name && r->name[0] ? r->name : nullptr;
}
