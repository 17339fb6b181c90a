// Kept apart from Platform.cpp so that programs that never open a display (tests, tools) do not
// pull in the X11 backend.

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/WindowState.h"

namespace platform {

bool InitX11() {
  std::unique_ptr<VideoBackend> backend = CreateX11Backend(nullptr);
  if (!backend) {
    Log("no X display could be opened");
    return false;
  }
  detail::InstallBackend(std::move(backend));
  return true;
}

}  // namespace platform
