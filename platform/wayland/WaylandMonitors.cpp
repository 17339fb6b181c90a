// The Wayland outputs as monitors, on connections of their own so that the window layer's
// connection and its lock are never involved: each query asks a fresh connection, and the
// watch keeps one on a thread of its own and reports outputs that come, change or go.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/UniqueFd.h"
#include "platform/wayland/WaylandOutputTracker.h"

namespace platform {

namespace {

// One connection with its registry and outputs.
class OutputConnection {
 public:
  OutputConnection() : display_(wl_display_connect(nullptr)) {
    if (!display_) return;
    registry_.reset(wl_display_get_registry(display_.get()));
    static const wl_registry_listener kListener = {
        [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
          (void)static_cast<OutputTracker*>(data)->OnGlobal(r, name, iface, version);
        },
        [](void* data, wl_registry*, uint32_t name) {
          (void)static_cast<OutputTracker*>(data)->OnGlobalRemove(name);
        }};
    wl_registry_add_listener(registry_.get(), &kListener, tracker_.get());
    // Globals first, then the outputs' descriptions.
    ok_ = wl_display_roundtrip(display_.get()) >= 0 && wl_display_roundtrip(display_.get()) >= 0;
  }
  OutputConnection(const OutputConnection&) = delete;
  OutputConnection& operator=(const OutputConnection&) = delete;

  bool Ok() const { return display_ && ok_; }
  wl_display* Display() const { return display_.get(); }
  OutputTracker& Tracker() { return *tracker_; }

 private:
  // In the order they were made: they go in the reverse one, the display last.
  WlOwner<wl_display> display_;
  WlOwner<wl_registry> registry_;
  std::unique_ptr<OutputTracker> tracker_ = std::make_unique<OutputTracker>();
  bool ok_ = false;
};

class WaylandMonitorWatch final : public MonitorWatch {
 public:
  WaylandMonitorWatch(std::unique_ptr<OutputConnection> c, std::function<void()> onChange)
      : conn_(std::move(c)), onChange_(std::move(onChange)), stop_(eventfd(0, EFD_CLOEXEC)) {
    // Only changes after the first description are news.
    conn_->Tracker().onChange = [this] { changed_ = true; };
    thread_ = std::thread([this] { Run(); });
  }
  ~WaylandMonitorWatch() override {
    uint64_t one = 1;
    (void)!write(stop_.Get(), &one, sizeof one);
    thread_.join();
  }

 private:
  void Run() {
    wl_display* d = conn_->Display();
    for (;;) {
      while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return;
      wl_display_flush(d);
      pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
      const int r = poll(fds, 2, -1);
      if (r > 0 && (fds[0].revents & POLLIN))
        (void)wl_display_read_events(d);
      else
        wl_display_cancel_read(d);
      if (r < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (wl_display_dispatch_pending(d) < 0) return;
      if (changed_) {
        changed_ = false;
        onChange_();
      }
      if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) return;
    }
  }

  std::unique_ptr<OutputConnection> conn_;
  std::function<void()> onChange_;
  bool changed_ = false;  // the watch thread's own
  UniqueFd stop_;
  std::thread thread_;
};

class WaylandMonitorSource final : public MonitorSource {
 public:
  explicit WaylandMonitorSource(std::string only) : only_(std::move(only)) {}
  Size ScreenSize() override { return Layout().screen; }
  std::vector<Monitor> Query() override { return Layout().monitors; }
  std::unique_ptr<MonitorWatch> Watch(std::function<void()> onChange) override {
    auto c = std::make_unique<OutputConnection>();
    if (!c->Ok()) return nullptr;
    return std::make_unique<WaylandMonitorWatch>(std::move(c), std::move(onChange));
  }

 private:
  OutputLayout Layout() {
    OutputConnection c;
    if (!c.Ok()) return {};
    return OutputsAsMonitors(c.Tracker().Outputs(), only_);
  }
  std::string only_;
};

}  // namespace

bool UseWaylandMonitors() {
  if (!OutputConnection().Ok()) {
    Log("monitors: cannot connect to the Wayland display");
    return false;
  }
  SetMonitorSource(std::make_unique<WaylandMonitorSource>(AssignedOutput()));
  return true;
}

}  // namespace platform
