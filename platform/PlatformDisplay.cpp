// The display the environment names (DisplayChoice.h), and its monitors. Links both display
// backends; tests and tools that open a display of their own choice call InitX11 or
// InitHeadless instead.

#include <cstdlib>

#include "platform/DisplayChoice.h"
#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/Platform.h"
#include "platform/ScreenSaver.h"
#include "platform/WindowState.h"
#include "platform/wayland/WaylandOutputs.h"

namespace platform {

bool InitDisplay() {
  if (detail::CurrentBackend()) return true;
  std::unique_ptr<VideoBackend> wayland;
  DisplayEnvironment env{std::getenv("NOXEL_BACKEND"), std::getenv("WAYLAND_DISPLAY")};
  // The probe is the connection itself, kept when Wayland is chosen.
  DisplayChoice choice = ChooseDisplay(env, [&] {
    wayland = CreateWaylandBackend(nullptr);
    return wayland != nullptr;
  });
  if (!choice.note.empty()) Log("%s", choice.note.c_str());
  if (choice.kind == DisplayKind::Wayland) {
    if (wayland) {
      detail::InstallBackend(std::move(wayland));
      return true;
    }
    return InitWayland();
  }
  return InitX11();
}

bool DisplayOffersForeignWindows() {
  VideoBackend* backend = detail::CurrentBackend();
  return !backend || backend->OffersForeignWindows();
}

bool RunsForOneOutput() { return !DisplayOffersForeignWindows() && !AssignedOutput().empty(); }

bool UseDisplayMonitors() {
  return DisplayOffersForeignWindows() ? UseX11Monitors() : UseWaylandMonitors();
}

}  // namespace platform
