// What the X11 backend does for a saver on a shared display, against a private Xvfb: roles held
// as selections, the watch on a host window, windows inside a host that leave input to it, and
// the desktop's background window on the root.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "XTestServer.h"
#include "platform/x11/X11Backend.h"

namespace {

using platform::BackendEvent;
using platform::NativeWindowDesc;
using platform::Rect;
using platform::X11Backend;
using x11test::TestClient;
using x11test::XvfbProcess;

// A safety net for waits on the server, never a limit on the code under test.
bool Eventually(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class X11SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    client_ = std::make_unique<TestClient>(server_.Display());
    ASSERT_TRUE(client_->Ok());
  }
  std::unique_ptr<X11Backend> Open() { return X11Backend::Open(server_.Display().c_str()); }

  XvfbProcess server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(X11SaverTest, ARoleHasOneHolderPerDisplayUntilItsConnectionEnds) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->ClaimRole("_NOXEL_TEST"));
  EXPECT_TRUE(first->ClaimRole("_NOXEL_TEST")) << "the holder may ask again";
  EXPECT_FALSE(second->ClaimRole("_NOXEL_TEST"));
  EXPECT_TRUE(second->ClaimRole("_NOXEL_OTHER")) << "roles are independent";
  EXPECT_FALSE(first->ClaimRole("_NOXEL_OTHER"));
  first.reset();
  EXPECT_TRUE(Eventually([&] { return second->ClaimRole("_NOXEL_TEST"); }))
      << "the role outlived its holder";
}

TEST_F(X11SaverTest, TheWatchCallsOnceWhenTheWindowGoesAndNeverAfterTheBackend) {
  auto backend = Open();
  ASSERT_TRUE(backend);
  const xcb_window_t host = client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 200, 100));
  std::atomic<int> calls{0};
  ASSERT_TRUE(backend->CallWhenGone(host, [&] { ++calls; }));
  client_->Sync();
  EXPECT_EQ(calls, 0);
  client_->DestroyWindow(host);
  EXPECT_TRUE(Eventually([&] { return calls > 0; })) << "the host's end went unnoticed";

  std::atomic<int> missingCalls{0};
  ASSERT_TRUE(backend->CallWhenGone(client_->UnusedId(), [&] { ++missingCalls; }));
  EXPECT_TRUE(Eventually([&] { return missingCalls > 0; })) << "a window that never was";

  const xcb_window_t other = client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 50, 50));
  std::atomic<int> lateCalls{0};
  ASSERT_TRUE(backend->CallWhenGone(other, [&] { ++lateCalls; }));
  backend.reset();
  client_->DestroyWindow(other);
  client_->Sync();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(missingCalls, 1);
  EXPECT_EQ(lateCalls, 0) << "a call after the backend was gone";
}

TEST_F(X11SaverTest, AWindowInsideAHostLeavesTheClicksToTheHost) {
  auto backend = Open();
  ASSERT_TRUE(backend);
  const xcb_window_t host = client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 300, 200));
  const uint32_t mask[] = {XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_change_window_attributes(client_->Conn(), host, XCB_CW_EVENT_MASK, mask);
  NativeWindowDesc desc;
  desc.parent = host;
  desc.rect = Rect::FromXYWH(0, 0, 300, 200);
  const platform::WindowId guest = backend->CreateWindow(desc);
  ASSERT_NE(guest, 0u);
  // Mapped and on screen before the click, or the host would hear it anyway.
  std::vector<BackendEvent> ours;
  ASSERT_TRUE(Eventually([&] {
    EXPECT_TRUE(backend->WaitEvents(10, ours));
    for (const BackendEvent& e : ours)
      if (e.type == BackendEvent::Type::Expose && e.window == guest) return true;
    return false;
  }));
  ours.clear();
  client_->WarpPointer(150, 100);
  client_->FakeButton(1, true);
  client_->FakeButton(1, false);
  client_->Sync();
  bool hostHeard = false;
  ASSERT_TRUE(Eventually([&] {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(client_->Conn())) {
      hostHeard |= (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
      free(ev);
    }
    return hostHeard;
  })) << "the click never reached the host";
  ASSERT_TRUE(backend->WaitEvents(0, ours));
  for (const BackendEvent& e : ours) EXPECT_NE(e.type, BackendEvent::Type::ButtonPress);
}

TEST_F(X11SaverTest, AWindowOnTheRootIsTheDesktopsBackground) {
  auto backend = Open();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->RootWindow(), client_->Root());
  const xcb_window_t other = client_->CreateWindow(client_->Root(), Rect::FromXYWH(10, 10, 50, 50));
  NativeWindowDesc desc;
  desc.parent = backend->RootWindow();
  desc.rect = Rect::FromXYWH(0, 0, 1024, 768);
  const platform::WindowId background = backend->CreateWindow(desc);
  ASSERT_NE(background, 0u);
  // A round trip of the backend's own: the server has handled its stacking request.
  (void)backend->ClientRect(background);
  xcb_connection_t* c = client_->Conn();
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, background), nullptr), &free);
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->override_redirect) << "a window manager would frame it";
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, client_->Root()), nullptr), &free);
  ASSERT_TRUE(tree);
  ASSERT_GE(xcb_query_tree_children_length(tree.get()), 2);
  // Children come bottom first.
  EXPECT_EQ(xcb_query_tree_children(tree.get())[0], background) << "it covers other windows";
  (void)other;
}

}  // namespace
