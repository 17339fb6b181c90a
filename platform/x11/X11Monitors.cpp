// The X display's monitors, on a connection of its own so that the window layer's connection and
// its lock are never involved: RandR 1.5 monitors, else the active RandR CRTCs, else the
// Xinerama screens, else nothing (the whole screen). A watch thread reports RandR changes.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/x11/X11Handles.h"

namespace platform {

namespace {

std::string AtomName(xcb_connection_t* c, xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  X11Reply<xcb_get_atom_name_reply_t> r(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r.get()),
                     size_t(xcb_get_atom_name_name_length(r.get())));
}

// Its own connection: a reply read on another connection's thread could pull an event off the
// socket into XCB's queue, where poll() would never see it.
class X11MonitorWatch final : public MonitorWatch {
 public:
  X11MonitorWatch(X11Connection c, std::function<void()> onChange)
      : conn_(std::move(c)),
        c_(conn_.get()),
        onChange_(std::move(onChange)),
        stop_(eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~X11MonitorWatch() override {
    uint64_t one = 1;
    (void)!write(stop_.Get(), &one, sizeof one);
    thread_.join();
  }

 private:
  void Run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
    for (;;) {
      bool changed = false;
      while (X11Event e{xcb_poll_for_event(c_)}) changed = true;
      if (changed) onChange_();
      if (xcb_connection_has_error(c_)) return;
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }

  X11Connection conn_;
  xcb_connection_t* c_;
  std::function<void()> onChange_;
  UniqueFd stop_;
  std::thread thread_;
};

class X11MonitorSource final : public MonitorSource {
 public:
  static std::unique_ptr<X11MonitorSource> Open() {
    int screenNumber = 0;
    const char* name = std::getenv("DISPLAY");
    X11Connection c(xcb_connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get())) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    auto source =
        std::unique_ptr<X11MonitorSource>(new X11MonitorSource(std::move(c), it.data->root));
    source->displayName_ = name ? name : "";
    return source;
  }

  Size ScreenSize() override {
    X11Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c_.get(), xcb_get_geometry(c_.get(), root_), nullptr));
    if (!g) return {};
    return {g->width, g->height};
  }

  std::vector<Monitor> Query() override {
    std::vector<Monitor> randr;
    if (randrMinor_ >= 5) randr = RandrMonitors();
    if (randr.empty() && randrMinor_ >= 2) randr = RandrCrtcs();
    // A server run with Xinerama over several screens may still offer RandR, but for its first
    // screen only; where RandR itself drives Xinerama the two agree and RandR wins.
    std::vector<Monitor> xinerama = XineramaScreens();
    return xinerama.size() > randr.size() ? xinerama : randr;
  }

  std::unique_ptr<MonitorWatch> Watch(std::function<void()> onChange) override {
    if (randrMinor_ < 0) return nullptr;
    X11Connection c(xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr));
    if (!c || xcb_connection_has_error(c.get())) return nullptr;
    // Monitors set by hand (RandR 1.5 --setmonitor) send no event; real monitors coming, going
    // or changing mode change CRTCs and outputs, and the screen size with them.
    uint16_t mask = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE;
    if (randrMinor_ >= 2)
      mask |= XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE;
    X11Reply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
    xcb_randr_select_input(c.get(), root_, mask);
    xcb_flush(c.get());
    return std::make_unique<X11MonitorWatch>(std::move(c), std::move(onChange));
  }

 private:
  X11MonitorSource(X11Connection c, xcb_window_t root) : c_(std::move(c)), root_(root) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_.get(), &xcb_randr_id);
    if (ext && ext->present) {
      X11Reply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(
          c_.get(), xcb_randr_query_version(c_.get(), 1, 5), nullptr));
      if (v && v->major_version == 1) randrMinor_ = int(v->minor_version);
    }
  }

  std::vector<Monitor> RandrMonitors() {
    std::vector<Monitor> out;
    X11Reply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
        c_.get(), xcb_randr_get_monitors(c_.get(), root_, 1), nullptr));
    if (!r) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* m = it.data;
      out.push_back({Rect::FromXYWH(m->x, m->y, m->width, m->height), m->primary != 0,
                     AtomName(c_.get(), m->name)});
    }
    return out;
  }

  std::vector<Monitor> RandrCrtcs() {
    std::vector<Monitor> out;
    X11Reply<xcb_randr_get_screen_resources_current_reply_t> res(
        xcb_randr_get_screen_resources_current_reply(
            c_.get(), xcb_randr_get_screen_resources_current(c_.get(), root_), nullptr));
    if (!res) return out;
    X11Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
        c_.get(), xcb_randr_get_output_primary(c_.get(), root_), nullptr));
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int n = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    for (int i = 0; i < n; ++i) {
      X11Reply<xcb_randr_get_crtc_info_reply_t> info(xcb_randr_get_crtc_info_reply(
          c_.get(), xcb_randr_get_crtc_info(c_.get(), crtcs[i], res->config_timestamp), nullptr));
      if (!info || info->mode == XCB_NONE || info->width == 0 || info->height == 0) continue;
      bool isPrimary = false;
      const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
      for (int k = 0; k < xcb_randr_get_crtc_info_outputs_length(info.get()); ++k)
        isPrimary = isPrimary || (primary && outputs[k] == primary->output);
      // The CRTC's width and height already account for a rotation.
      out.push_back({Rect::FromXYWH(info->x, info->y, info->width, info->height), isPrimary,
                     "crtc-" + std::to_string(i)});
    }
    return out;
  }

  std::vector<Monitor> XineramaScreens() {
    std::vector<Monitor> out;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_.get(), &xcb_xinerama_id);
    if (!ext || !ext->present) return out;
    X11Reply<xcb_xinerama_is_active_reply_t> active(
        xcb_xinerama_is_active_reply(c_.get(), xcb_xinerama_is_active(c_.get()), nullptr));
    if (!active || !active->state) return out;
    X11Reply<xcb_xinerama_query_screens_reply_t> r(
        xcb_xinerama_query_screens_reply(c_.get(), xcb_xinerama_query_screens(c_.get()), nullptr));
    if (!r) return out;
    const xcb_xinerama_screen_info_t* s = xcb_xinerama_query_screens_screen_info(r.get());
    const int n = xcb_xinerama_query_screens_screen_info_length(r.get());
    for (int i = 0; i < n; ++i)
      out.push_back({Rect::FromXYWH(s[i].x_org, s[i].y_org, s[i].width, s[i].height), i == 0,
                     "xinerama-" + std::to_string(i)});
    return out;
  }

  X11Connection c_;
  std::string displayName_;
  xcb_window_t root_;
  int randrMinor_ = -1;  // -1: no RandR
};

}  // namespace

bool UseX11Monitors() {
  std::unique_ptr<X11MonitorSource> source = X11MonitorSource::Open();
  if (!source) {
    Log("monitors: no X display could be opened");
    return false;
  }
  SetMonitorSource(std::move(source));
  return true;
}

}  // namespace platform
