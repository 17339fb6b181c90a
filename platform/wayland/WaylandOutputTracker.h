#pragma once
// The outputs of one Wayland connection: wl_output globals as they come and go, with their
// xdg-output names and logical rectangles where the compositor offers xdg-output, else what
// wl_output says (mode, transform, scale; outputs then placed side by side, left to right).
// Used by the backend and by the monitor list and its watch, each on its own connection.

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/wayland/WaylandHandles.h"
#include "platform/wayland/WaylandOutputs.h"

namespace platform {

class OutputTracker {
 public:
  OutputTracker();
  ~OutputTracker();
  OutputTracker(const OutputTracker&) = delete;
  OutputTracker& operator=(const OutputTracker&) = delete;

  // From the registry listener; true when the global was one of ours.
  bool OnGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  bool OnGlobalRemove(uint32_t name);

  // The outputs whose description is complete, in the order the compositor announced them.
  std::vector<OutputInfo> Outputs() const;
  // The wl_output of the output of that name; null when there is none.
  wl_output* Find(const std::string& name) const;
  // The wl_output whose logical rectangle holds p (in the layout's coordinates), else the first.
  wl_output* At(Point p) const;
  // wl_output.scale of output (1 when it sent none); a HiDPI output says 2 or more.
  int ScaleOf(const wl_output* output) const;

  // Called after an output was added, changed or removed (after its done events).
  std::function<void()> onChange;

  struct Entry;

 private:
  // Declared before the entries, whose xdg-outputs it made: it goes after them.
  WlOwner<zxdg_output_manager_v1> manager_;
  std::vector<std::unique_ptr<Entry>> entries_;
  void WatchXdg(Entry& e);
  friend struct OutputCallbacks;
};

}  // namespace platform
