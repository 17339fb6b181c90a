#include "platform/wayland/WaylandOutputTracker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "xdg-output-unstable-v1-client.h"

namespace platform {

struct OutputTracker::Entry {
  OutputTracker* tracker = nullptr;
  uint32_t global = 0;
  WlOwner<wl_output> output;
  WlOwner<zxdg_output_v1> xdg;  // goes before its output
  std::string name;
  Size mode;
  int transform = 0;
  int scale = 1;
  Point logicalPos;
  Size logicalSize;
  bool haveLogical = false;
  bool done = false;
};

struct OutputCallbacks {
  using Entry = OutputTracker::Entry;
  static void Geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const char*, const char*, int32_t transform) {
    static_cast<Entry*>(data)->transform = transform;
  }
  static void Mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Entry*>(data)->mode = {w, h};
  }
  static void Done(void* data, wl_output*) {
    auto* e = static_cast<Entry*>(data);
    e->done = true;
    if (e->tracker->onChange) e->tracker->onChange();
  }
  static void Scale(void* data, wl_output*, int32_t factor) {
    static_cast<Entry*>(data)->scale = factor;
  }
  static void Name(void* data, wl_output*, const char* name) {
    auto* e = static_cast<Entry*>(data);
    if (e->name.empty() || !e->xdg) e->name = name;
  }
  static void Description(void*, wl_output*, const char*) {}

  static void XdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* e = static_cast<Entry*>(data);
    e->logicalPos = {x, y};
    e->haveLogical = true;
  }
  static void XdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* e = static_cast<Entry*>(data);
    e->logicalSize = {w, h};
    e->haveLogical = true;
  }
  static void XdgDone(void* data, zxdg_output_v1*) {
    // From version 3 on, wl_output.done ends every change; before, this one did.
    auto* e = static_cast<Entry*>(data);
    if (zxdg_output_v1_get_version(e->xdg.get()) < 3) Done(data, e->output.get());
  }
  static void XdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Entry*>(data)->name = name;
  }
  static void XdgDescription(void*, zxdg_output_v1*, const char*) {}
};

namespace {
const wl_output_listener kOutputListener = {
    OutputCallbacks::Geometry, OutputCallbacks::Mode, OutputCallbacks::Done,
    OutputCallbacks::Scale,    OutputCallbacks::Name, OutputCallbacks::Description,
};
const zxdg_output_v1_listener kXdgOutputListener = {
    OutputCallbacks::XdgPosition, OutputCallbacks::XdgSize,        OutputCallbacks::XdgDone,
    OutputCallbacks::XdgName,     OutputCallbacks::XdgDescription,
};
}  // namespace

OutputTracker::OutputTracker() = default;

OutputTracker::~OutputTracker() = default;

void OutputTracker::WatchXdg(Entry& e) {
  if (!manager_ || e.xdg) return;
  e.xdg.reset(zxdg_output_manager_v1_get_xdg_output(manager_.get(), e.output.get()));
  zxdg_output_v1_add_listener(e.xdg.get(), &kXdgOutputListener, &e);
}

bool OutputTracker::OnGlobal(wl_registry* registry, uint32_t name, const char* interface,
                             uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto e = std::make_unique<Entry>();
    e->tracker = this;
    e->global = name;
    e->name = "output-" + std::to_string(name);
    e->output.reset(static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u))));
    wl_output_add_listener(e->output.get(), &kOutputListener, e.get());
    WatchXdg(*e);
    entries_.push_back(std::move(e));
    return true;
  }
  if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !manager_) {
    manager_.reset(static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u))));
    for (auto& e : entries_) WatchXdg(*e);
    return true;
  }
  return false;
}

bool OutputTracker::OnGlobalRemove(uint32_t name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->global != name) continue;
    // Its owners release the xdg-output, then the output.
    entries_.erase(it);
    if (onChange) onChange();
    return true;
  }
  return false;
}

std::vector<OutputInfo> OutputTracker::Outputs() const {
  std::vector<OutputInfo> list;
  int nextLeft = 0;
  for (const auto& e : entries_) {
    if (!e->done) continue;
    OutputInfo info;
    info.name = e->name;
    if (e->haveLogical && e->logicalSize.cx > 0 && e->logicalSize.cy > 0) {
      info.rect =
          Rect::FromXYWH(e->logicalPos.x, e->logicalPos.y, e->logicalSize.cx, e->logicalSize.cy);
    } else {
      const Size s = LogicalOutputSize(e->mode, e->transform, e->scale);
      info.rect = Rect::FromXYWH(nextLeft, 0, s.cx, s.cy);
      nextLeft += s.cx;
    }
    list.push_back(std::move(info));
  }
  return list;
}

wl_output* OutputTracker::Find(const std::string& name) const {
  for (const auto& e : entries_)
    if (e->done && e->name == name) return e->output.get();
  return nullptr;
}

int OutputTracker::ScaleOf(const wl_output* output) const {
  for (const auto& e : entries_)
    if (e->output.get() == output) return std::max(e->scale, 1);
  return 1;
}

wl_output* OutputTracker::At(Point p) const {
  const OutputLayout layout = OutputsAsMonitors(Outputs(), "");
  for (const Monitor& m : layout.monitors)
    if (m.rect.Contains(p)) return Find(m.name);
  for (const auto& e : entries_)
    if (e->done) return e->output.get();
  return nullptr;
}

}  // namespace platform
