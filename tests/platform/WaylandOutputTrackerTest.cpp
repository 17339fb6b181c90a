// Outputs that come and go, against a compositor of the test's own (libwayland-server over a
// socket pair) that offers wl_output globals and takes them away again: the tracker must list
// what is there, forget a removed output at once (its wl_output released, its name no longer
// found) and say so through onChange.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/WaylandOutputTracker.h"

namespace platformtest {
namespace {

using platform::OutputTracker;

// One output as the test compositor announces it: its current mode and scale.
struct FakeOutput {
  int width = 0, height = 0, scale = 1;
  wl_global* global = nullptr;
};

void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
  auto* out = static_cast<FakeOutput*>(data);
  static const struct wl_output_interface kRequests = {
      [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }};
  wl_resource* r = wl_resource_create(client, &wl_output_interface, int(version), id);
  wl_resource_set_implementation(r, &kRequests, nullptr, nullptr);
  wl_output_send_geometry(r, 0, 0, 500, 300, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Test", "Panel",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, out->width, out->height, 60000);
  if (version >= 2) wl_output_send_scale(r, out->scale);
  if (version >= 2) wl_output_send_done(r);
}

class WaylandOutputTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = wl_display_create();
    ASSERT_NE(server_, nullptr);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_NE(wl_client_create(server_, fds[0]), nullptr);
    client_ = wl_display_connect_to_fd(fds[1]);
    ASSERT_NE(client_, nullptr);
    registry_ = wl_display_get_registry(client_);
    static const wl_registry_listener kListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
          (*static_cast<std::unique_ptr<OutputTracker>*>(data))
              ->OnGlobal(registry, name, interface, version);
        },
        [](void* data, wl_registry*, uint32_t name) {
          (*static_cast<std::unique_ptr<OutputTracker>*>(data))->OnGlobalRemove(name);
        }};
    wl_registry_add_listener(registry_, &kListener, &tracker_);
    tracker_->onChange = [this] { ++changes_; };
  }

  void TearDown() override {
    if (registry_) wl_registry_destroy(registry_);
    // The tracker's objects go before the connection does.
    tracker_.reset();
    if (client_) wl_display_disconnect(client_);
    if (server_) {
      wl_display_destroy_clients(server_);
      wl_display_destroy(server_);
    }
  }

  // Lets both sides exchange what they have until neither has more to say.
  void Pump() {
    for (int round = 0; round < 10; ++round) {
      wl_display_flush(client_);
      wl_event_loop_dispatch(wl_display_get_event_loop(server_), 0);
      wl_display_flush_clients(server_);
      while (wl_display_prepare_read(client_) != 0) wl_display_dispatch_pending(client_);
      pollfd fd{wl_display_get_fd(client_), POLLIN, 0};
      if (poll(&fd, 1, 0) > 0)
        wl_display_read_events(client_);
      else
        wl_display_cancel_read(client_);
      wl_display_dispatch_pending(client_);
    }
  }

  void Add(FakeOutput& out, int width, int height, int scale = 1) {
    out.width = width, out.height = height, out.scale = scale;
    out.global = wl_global_create(server_, &wl_output_interface, 3, &out, BindOutput);
    ASSERT_NE(out.global, nullptr);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const platform::OutputInfo& o : tracker_->Outputs()) names.push_back(o.name);
    return names;
  }

  wl_display* server_ = nullptr;
  wl_display* client_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::unique_ptr<OutputTracker> tracker_ = std::make_unique<OutputTracker>();
  int changes_ = 0;
};

TEST_F(WaylandOutputTrackerTest, OutputsThatComeAndGoAreFollowed) {
  FakeOutput a, b, c;
  Add(a, 1920, 1080);
  Add(b, 2560, 1440, 2);
  Pump();
  // Without xdg-output the outputs stand side by side in their logical sizes.
  std::vector<platform::OutputInfo> two = tracker_->Outputs();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].rect, platform::Rect::FromXYWH(0, 0, 1920, 1080));
  EXPECT_EQ(two[1].rect, platform::Rect::FromXYWH(1920, 0, 1280, 720));
  const std::string first = two[0].name, second = two[1].name;
  ASSERT_NE(tracker_->Find(second), nullptr);
  EXPECT_EQ(tracker_->ScaleOf(tracker_->Find(second)), 2);
  EXPECT_GE(changes_, 2);

  // The second goes: it is gone from the list and from Find at once, and the change is told.
  const int before = changes_;
  wl_global_destroy(b.global);
  Pump();
  EXPECT_EQ(Names(), std::vector<std::string>{first});
  EXPECT_EQ(tracker_->Find(second), nullptr);
  EXPECT_NE(tracker_->Find(first), nullptr);
  EXPECT_GT(changes_, before);

  // A new one comes after it, and the first can go too.
  Add(c, 1280, 1024);
  Pump();
  ASSERT_EQ(tracker_->Outputs().size(), 2u);
  EXPECT_EQ(tracker_->Outputs()[1].rect, platform::Rect::FromXYWH(1920, 0, 1280, 1024));
  wl_global_destroy(a.global);
  Pump();
  ASSERT_EQ(tracker_->Outputs().size(), 1u);
  EXPECT_EQ(tracker_->Outputs()[0].rect, platform::Rect::FromXYWH(0, 0, 1280, 1024));
  EXPECT_EQ(tracker_->Find(first), nullptr);
  EXPECT_EQ(tracker_->At({10, 10}), tracker_->Find(tracker_->Outputs()[0].name));
  wl_global_destroy(c.global);
  Pump();
  EXPECT_TRUE(tracker_->Outputs().empty());
}

}  // namespace
}  // namespace platformtest
