#include "platform/DisplayChoice.h"

#include <cstring>

namespace platform {

DisplayChoice ChooseDisplay(const DisplayEnvironment& env,
                            const std::function<bool()>& waylandReachable) {
  DisplayChoice choice;
  if (env.backend && *env.backend) {
    if (std::strcmp(env.backend, "x11") == 0) {
      choice.forced = true;
      return choice;
    }
    if (std::strcmp(env.backend, "wayland") == 0) {
      choice.kind = DisplayKind::Wayland;
      choice.forced = true;
      return choice;
    }
    choice.note = std::string("NOXEL_BACKEND=\"") + env.backend +
                  "\" is neither x11 nor wayland; choosing by the environment";
  }
  if (env.waylandDisplay && *env.waylandDisplay && waylandReachable())
    choice.kind = DisplayKind::Wayland;
  return choice;
}

}  // namespace platform
