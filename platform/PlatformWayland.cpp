// Kept apart from Platform.cpp so that programs that never open a display (tests, tools) do not
// pull in the Wayland backend.

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/WindowState.h"

namespace platform {

bool InitWayland() {
  std::unique_ptr<VideoBackend> backend = CreateWaylandBackend(nullptr);
  if (!backend) {
    Log("no Wayland display could be opened");
    return false;
  }
  detail::InstallBackend(std::move(backend));
  return true;
}

}  // namespace platform
