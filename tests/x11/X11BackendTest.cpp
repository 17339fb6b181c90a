// The X11 backend against a real (private) Xvfb: windows, presents read back from the server,
// input faked through XTEST, foreign host windows, grabs, cursors and a dying server.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "XTestServer.h"
#include "platform/Image.h"
#include "platform/x11/X11Backend.h"

namespace {

using platform::BackendEvent;
using platform::FocusMode;
using platform::Image;
using platform::NativeWindowDesc;
using platform::Rect;
using platform::X11Backend;
using Type = BackendEvent::Type;
using x11test::TestClient;
using x11test::XvfbProcess;

constexpr uint32_t kKeysymF4 = 0xFFC1;
constexpr uint32_t kKeysymAltL = 0xFFE9;

uint32_t Pattern(int x, int y, int frame) {
  return (uint32_t(x * 7 + frame * 31) & 0xFF) << 16 | (uint32_t(y * 5) & 0xFF) << 8 |
         (uint32_t(x ^ y) & 0xFF);
}

std::unique_ptr<Image> PatternImage(int width, int height, int frame) {
  auto image = Image::Create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->Row(y)[x] = Pattern(x, y, frame);
  }
  return image;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value) setenv(name, value, 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    client_ = std::make_unique<TestClient>(server_.Display());
    ASSERT_TRUE(client_->Ok()) << "test client cannot connect to " << server_.Display();
    backend_ = X11Backend::Open(server_.Display().c_str());
    ASSERT_NE(backend_, nullptr);
  }

  NativeWindowDesc TopLevel(const Rect& rect, bool topmost = false) {
    NativeWindowDesc desc;
    desc.rect = rect;
    desc.topmost = topmost;
    desc.title = "noxel test";
    return desc;
  }

  // Pumps events until one satisfies match; every event seen is kept in seen_.
  std::optional<BackendEvent> WaitFor(const std::function<bool(const BackendEvent&)>& match,
                                      X11Backend* backend = nullptr) {
    backend = backend ? backend : backend_.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (size_t next = 0;;) {
      for (; next < seen_.size(); ++next) {
        if (match(seen_[next])) return seen_[next++];
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      if (!backend->WaitEvents(100, seen_)) return std::nullopt;
    }
  }
  std::optional<BackendEvent> WaitFor(Type type, platform::WindowId window) {
    return WaitFor([&](const BackendEvent& e) { return e.type == type && e.window == window; });
  }

  XvfbProcess server_;
  std::unique_ptr<TestClient> client_;
  std::unique_ptr<X11Backend> backend_;
  std::vector<BackendEvent> seen_;
};

TEST(X11BackendOpen, UnreachableDisplayGivesNull) {
  EXPECT_EQ(platform::CreateX11Backend(":98765"), nullptr);
}

TEST_F(X11BackendTest, ScreenSizeAndPointerMatchTheServer) {
  EXPECT_EQ(backend_->ScreenSize(), client_->ScreenSize());
  client_->WarpPointer(123, 45);
  EXPECT_EQ(backend_->PointerPosition(), (platform::Point{123, 45}));
}

struct PresentCase {
  const char* name;
  bool noShm;
  bool childOfForeign;
  // Drawn in the framebuffer the backend offers (the shared segment itself) rather than in
  // ordinary memory; without shared memory the backend offers none.
  bool framebuffer = false;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

// Writes frame f of the pattern into the part rect of image.
void PaintPattern(Image& image, const Rect& rect, int f) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) image.Row(y)[x] = Pattern(x, y, f);
  }
}

class X11PresentTest : public X11BackendTest, public ::testing::WithParamInterface<PresentCase> {};

// Frames presented back to back, a partial update, and pixels outside the partial rect that must
// keep the previous frame: a wrong offset, stride or reused busy segment shows up as a mismatch.
TEST_P(X11PresentTest, PresentedPixelsReachTheScreen) {
  const PresentCase& c = GetParam();
  ScopedEnv env("NOXEL_NO_SHM", c.noShm ? "1" : nullptr);
  auto backend = X11Backend::Open(server_.Display().c_str());
  ASSERT_NE(backend, nullptr);
  ASSERT_EQ(backend->UsesShm(), !c.noShm) << "Xvfb runs with MIT-SHM, so only the env turns it off";

  constexpr int kWidth = 640, kHeight = 480;
  NativeWindowDesc desc = TopLevel(Rect::FromXYWH(10, 20, kWidth, kHeight));
  if (c.childOfForeign) {
    const xcb_window_t host =
        client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 800, 600));
    desc.parent = host;
    desc.rect = Rect::FromXYWH(30, 40, kWidth, kHeight);
  }
  const platform::WindowId window = backend->CreateWindow(desc);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(
      WaitFor([&](const BackendEvent& e) { return e.type == Type::Expose && e.window == window; },
              backend.get()));

  const Rect all = Rect::FromXYWH(0, 0, kWidth, kHeight);
  const Rect part = Rect::FromXYWH(101, 77, 203, 150);
  if (c.framebuffer) {
    std::unique_ptr<Image> own = backend->CreateFramebuffer(window, {kWidth, kHeight});
    if (c.noShm) {
      EXPECT_EQ(own, nullptr) << "without shared memory the window layer's memory serves";
      return;
    }
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->PixelColor(kWidth - 1, kHeight - 1), 0u) << "a new framebuffer is black";
    for (int f = 0; f < 4; ++f) {
      backend->WaitPresented(window);
      PaintPattern(*own, all, f);
      backend->Present(window, *own, all);
    }
    backend->WaitPresented(window);
    PaintPattern(*own, part, 9);
    backend->Present(window, *own, part);
  } else {
    std::unique_ptr<Image> frame;
    for (int f = 0; f < 4; ++f) {
      frame = PatternImage(kWidth, kHeight, f);
      backend->Present(window, *frame, all);
    }
    auto update = PatternImage(kWidth, kHeight, 9);
    backend->Present(window, *update, part);
  }
  // A round trip on the backend's connection: the server has run every put before it.
  (void)backend->PointerPosition();

  const std::vector<uint32_t> screen = client_->ReadPixels(window, all);
  ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
  int mismatches = 0;
  std::string first;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inPart = part.Contains({x, y});
      const uint32_t want = Pattern(x, y, inPart ? 9 : 3);
      const uint32_t got = screen[size_t(y) * kWidth + x];
      if (got != want && mismatches++ == 0) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") got " + std::to_string(got) +
                " want " + std::to_string(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first wrong pixel " << first;
}

INSTANTIATE_TEST_SUITE_P(Paths, X11PresentTest,
                         ::testing::Values(PresentCase{"ShmTopLevel", false, false},
                                           PresentCase{"PlainTopLevel", true, false},
                                           PresentCase{"ShmChildOfForeign", false, true},
                                           PresentCase{"PlainChildOfForeign", true, true},
                                           PresentCase{"ShmFramebuffer", false, false, true},
                                           PresentCase{"ShmFramebufferChildOfForeign", false, true,
                                                       true},
                                           PresentCase{"PlainNoFramebuffer", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11BackendTest, PresentClipsToTheFramebuffer) {
  const platform::WindowId window = backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 64, 48)));
  ASSERT_NE(window, 0u);
  auto frame = PatternImage(64, 48, 1);
  backend_->Present(window, *frame, Rect{-50, -50, 1000, 1000});
  (void)backend_->PointerPosition();
  const std::vector<uint32_t> screen = client_->ReadPixels(window, Rect::FromXYWH(0, 0, 64, 48));
  ASSERT_EQ(screen.size(), 64u * 48u);
  EXPECT_EQ(screen[0], Pattern(0, 0, 1));
  EXPECT_EQ(screen.back(), Pattern(63, 47, 1));
}

// A window that grows, as the saver's does when the screen grows: the new area shows what the
// new framebuffer holds, and the old framebuffer's pixels stay valid for whoever still holds them.
TEST_F(X11BackendTest, AMovedWindowTakesItsNewPlaceAndSize) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 200, 100), true));
  ASSERT_NE(window, 0u);
  std::unique_ptr<Image> small = backend_->CreateFramebuffer(window, {200, 100});
  ASSERT_NE(small, nullptr);
  PaintPattern(*small, small->Bounds(), 1);
  backend_->Present(window, *small, small->Bounds());

  backend_->MoveWindow(window, Rect::FromXYWH(10, 5, 400, 300));
  EXPECT_EQ(backend_->ClientRect(window), Rect::FromXYWH(0, 0, 400, 300));
  std::unique_ptr<Image> large = backend_->CreateFramebuffer(window, {400, 300});
  ASSERT_NE(large, nullptr);
  PaintPattern(*small, small->Bounds(), 2);  // the old one is still ours to write
  PaintPattern(*large, large->Bounds(), 3);
  backend_->Present(window, *large, large->Bounds());
  (void)backend_->PointerPosition();
  const std::vector<uint32_t> screen =
      client_->ReadPixels(client_->Root(), Rect::FromXYWH(10, 5, 400, 300));
  ASSERT_EQ(screen.size(), 400u * 300u);
  EXPECT_EQ(screen[0], Pattern(0, 0, 3));
  EXPECT_EQ(screen[size_t(299) * 400 + 399], Pattern(399, 299, 3)) << "the grown corner";
  EXPECT_EQ(screen[size_t(150) * 400 + 300], Pattern(300, 150, 3));
}

TEST_F(X11BackendTest, MapAndUncoverGiveExpose) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(100, 100, 300, 200)));
  ASSERT_NE(window, 0u);
  auto mapped = WaitFor(Type::Expose, window);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->rect, Rect::FromXYWH(0, 0, 300, 200));

  seen_.clear();
  const xcb_window_t cover =
      client_->CreateWindow(client_->Root(), Rect::FromXYWH(150, 120, 50, 40), true);
  client_->UnmapWindow(cover);
  auto uncovered = WaitFor(Type::Expose, window);
  ASSERT_TRUE(uncovered);
  EXPECT_EQ(uncovered->rect, Rect::FromXYWH(50, 20, 50, 40));
}

struct KeyCase {
  const char* name;
  uint32_t keysym;
  bool withAlt;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class X11KeyTest : public X11BackendTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(X11KeyTest, FakedKeyArrivesWithKeysymAndAlt) {
  const KeyCase& c = GetParam();
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 200, 200)));
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, window));
  client_->SetFocus(window);
  const xcb_keycode_t key = client_->KeycodeFor(c.keysym);
  const xcb_keycode_t alt = client_->KeycodeFor(kKeysymAltL);
  ASSERT_NE(key, 0) << "the server's keymap has no keysym " << c.keysym;
  ASSERT_NE(alt, 0);
  if (c.withAlt) client_->FakeKey(alt, true);
  client_->FakeKey(key, true);
  client_->FakeKey(key, false);
  if (c.withAlt) client_->FakeKey(alt, false);

  auto press = WaitFor([&](const BackendEvent& e) {
    return e.type == Type::KeyPress && e.window == window && e.keysym == c.keysym;
  });
  ASSERT_TRUE(press) << "no KeyPress with keysym " << c.keysym;
  EXPECT_EQ(press->alt, c.withAlt);
}

INSTANTIATE_TEST_SUITE_P(Keys, X11KeyTest,
                         ::testing::Values(KeyCase{"F4", kKeysymF4, false},
                                           KeyCase{"AltF4", kKeysymF4, true},
                                           KeyCase{"LetterA", 'a', false},
                                           KeyCase{"Escape", 0xFF1B, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11BackendTest, PointerMotionAndButtonsArriveInWindowCoordinates) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(200, 100, 300, 300)));
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, window));
  client_->WarpPointer(250, 160);
  auto motion = WaitFor([&](const BackendEvent& e) {
    return e.type == Type::Motion && e.window == window && e.point == platform::Point{50, 60};
  });
  EXPECT_TRUE(motion) << "no Motion at (50,60)";
  for (int button : {1, 3, 4}) {
    client_->FakeButton(button, true);
    client_->FakeButton(button, false);
    auto press = WaitFor([&](const BackendEvent& e) {
      return e.type == Type::ButtonPress && e.window == window && e.button == button;
    });
    ASSERT_TRUE(press) << "no ButtonPress for button " << button;
    EXPECT_EQ(press->point, (platform::Point{50, 60}));
  }
}

TEST_F(X11BackendTest, HostDestructionReachesChildAndWatcher) {
  const xcb_window_t host = client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 320, 240));
  EXPECT_EQ(backend_->ClientRect(host), Rect::FromXYWH(0, 0, 320, 240));
  ASSERT_TRUE(backend_->WatchWindow(host));
  NativeWindowDesc desc;
  desc.parent = host;
  desc.rect = Rect::FromXYWH(0, 0, 320, 240);
  const platform::WindowId child = backend_->CreateWindow(desc);
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, child));

  client_->DestroyWindow(host);
  // A present racing with the destruction fails on the server; it must neither hang waiting for
  // a completion nor turn into an Error after the window was reported gone.
  auto frame = PatternImage(320, 240, 0);
  backend_->Present(child, *frame, frame->Bounds());
  backend_->Present(child, *frame, frame->Bounds());
  backend_->Present(child, *frame, frame->Bounds());
  EXPECT_TRUE(WaitFor(Type::Destroyed, child));
  EXPECT_TRUE(WaitFor(Type::Destroyed, host));
  (void)backend_->PointerPosition();
  std::vector<BackendEvent> late;
  ASSERT_TRUE(backend_->WaitEvents(0, late));
  seen_.insert(seen_.end(), late.begin(), late.end());
  for (const BackendEvent& e : seen_) {
    EXPECT_NE(e.type, Type::Error)
        << "Error for 0x" << std::hex << e.window << " after it was reported destroyed";
  }
  EXPECT_TRUE(backend_->ClientRect(host).IsEmpty());
}

TEST_F(X11BackendTest, HostResizeArrivesAsConfigure) {
  const xcb_window_t host = client_->CreateWindow(client_->Root(), Rect::FromXYWH(0, 0, 320, 240));
  ASSERT_TRUE(backend_->WatchWindow(host));
  const uint32_t size[] = {400, 300};
  xcb_configure_window(client_->Conn(), host, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       size);
  client_->Sync();
  auto configure = WaitFor(Type::Configure, host);
  ASSERT_TRUE(configure);
  EXPECT_EQ(configure->rect, Rect::FromXYWH(0, 0, 400, 300));
}

TEST_F(X11BackendTest, TopmostWindowIsOverrideRedirectAndAnswersDeleteRequests) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 100, 100), true));
  ASSERT_NE(window, 0u);
  // A round trip on the backend's connection, so its property writes are done before we read.
  (void)backend_->PointerPosition();
  xcb_connection_t* c = client_->Conn();
  const auto overrideRedirect = [&] {
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const int value = reply ? reply->override_redirect : -1;
    free(reply);
    return value;
  };
  EXPECT_EQ(overrideRedirect(), 1);
  const auto atom = [&](const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
  };
  auto* title = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(title)),
                        size_t(xcb_get_property_value_length(title))),
            "noxel test");
  free(title);

  // What a window manager sends when the user closes the window.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  client_->Sync();
  EXPECT_TRUE(WaitFor(Type::DeleteRequest, window));

  backend_->RemoveTopmost(window);
  (void)backend_->PointerPosition();
  EXPECT_EQ(overrideRedirect(), 0);
}

TEST_F(X11BackendTest, WindowsThatDoNotExistAreRefused) {
  const xcb_window_t missing = client_->UnusedId();
  NativeWindowDesc desc;
  desc.parent = missing;
  desc.rect = Rect::FromXYWH(0, 0, 10, 10);
  EXPECT_EQ(backend_->CreateWindow(desc), 0u);
  EXPECT_FALSE(backend_->WatchWindow(missing));
  EXPECT_TRUE(backend_->ClientRect(missing).IsEmpty());
  // The connection survives the refused requests.
  EXPECT_NE(backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 10, 10))), 0u);
}

TEST_F(X11BackendTest, WakeFromAnotherThreadEndsABlockedWait) {
  std::thread waker([&] { backend_->Wake(); });
  std::vector<BackendEvent> events;
  EXPECT_TRUE(backend_->WaitEvents(-1, events));
  waker.join();
  // The wake was consumed: a poll now finds nothing pending.
  events.clear();
  EXPECT_TRUE(backend_->WaitEvents(0, events));
}

TEST_F(X11BackendTest, GrabSucceedsOnTopmostWindowAndFocusFollows) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 1024, 768), true));
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, window));
  ASSERT_TRUE(backend_->GrabInput(window));
  auto focus = WaitFor([&](const BackendEvent& e) {
    return e.type == Type::FocusIn && e.window == window && e.focusMode == FocusMode::Grab;
  });
  EXPECT_TRUE(focus) << "no FocusIn with Grab mode";
  // Keys now reach the grab window even with the focus elsewhere.
  const xcb_keycode_t key = client_->KeycodeFor('q');
  client_->FakeKey(key, true);
  client_->FakeKey(key, false);
  EXPECT_TRUE(WaitFor([&](const BackendEvent& e) {
    return e.type == Type::KeyPress && e.window == window && e.keysym == 'q';
  }));
  backend_->UngrabInput();
  EXPECT_TRUE(WaitFor([&](const BackendEvent& e) {
    return e.type == Type::FocusOut && e.window == window && e.focusMode == FocusMode::Ungrab;
  }));
}

TEST_F(X11BackendTest, GrabHeldByAnotherClientIsRefusedUntilReleased) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 200, 200), true));
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, window));
  const xcb_window_t other = client_->CreateWindow(client_->Root(), Rect::FromXYWH(300, 0, 50, 50));
  ASSERT_TRUE(client_->GrabKeyboard(other));
  EXPECT_FALSE(backend_->GrabInput(window));
  client_->UngrabKeyboard();
  EXPECT_TRUE(backend_->GrabInput(window));
}

TEST_F(X11BackendTest, CursorHidesAndComesBack) {
  const platform::WindowId window =
      backend_->CreateWindow(TopLevel(Rect::FromXYWH(0, 0, 200, 200)));
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor(Type::Expose, window));
  client_->WarpPointer(100, 100);
  const auto opaquePixels = [](const TestClient::CursorImage& image) {
    int n = 0;
    for (uint32_t p : image.argb) n += (p >> 24) != 0;
    return n;
  };
  backend_->SetCursorVisible(window, false);
  (void)backend_->PointerPosition();
  const TestClient::CursorImage hidden = client_->CurrentCursor();
  ASSERT_GT(hidden.width, 0) << "XFIXES cursor image unavailable";
  EXPECT_EQ(opaquePixels(hidden), 0) << "the hidden cursor shows pixels";
  backend_->SetCursorVisible(window, true);
  (void)backend_->PointerPosition();
  const TestClient::CursorImage arrow = client_->CurrentCursor();
  EXPECT_GT(opaquePixels(arrow), 10) << "the arrow cursor is not shown";
}

TEST(X11BackendHangUp, DeadServerEndsTheLoopWithoutCrash) {
  XvfbProcess server;
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  auto backend = X11Backend::Open(server.Display().c_str());
  ASSERT_NE(backend, nullptr);
  NativeWindowDesc desc;
  desc.rect = Rect::FromXYWH(0, 0, 100, 100);
  const platform::WindowId window = backend->CreateWindow(desc);
  ASSERT_NE(window, 0u);
  auto frame = PatternImage(100, 100, 0);
  backend->Present(window, *frame, frame->Bounds());

  server.Kill();
  std::vector<BackendEvent> events;
  bool alive = true;
  for (int i = 0; i < 50 && alive; ++i) alive = backend->WaitEvents(200, events);
  EXPECT_FALSE(alive) << "WaitEvents kept returning true after the server died";
  // Every entry point stays safe on the dead connection.
  for (int i = 0; i < 3; ++i) backend->Present(window, *frame, frame->Bounds());
  EXPECT_EQ(backend->CreateWindow(desc), 0u);
  EXPECT_TRUE(backend->ClientRect(window).IsEmpty());
  EXPECT_FALSE(backend->GrabInput(window));
  EXPECT_FALSE(backend->WaitEvents(0, events));
  backend->DestroyWindow(window);
}

}  // namespace

// The session's resource database on the root window, as xrdb sets it, gives the text scale.
TEST_F(X11BackendTest, TextScaleFollowsXftDpi) {
  EXPECT_EQ(backend_->TextScalePercent(0), 100) << "no database: as at 96 dpi";
  struct Case {
    const char* resources;
    double percent;
  } cases[] = {{"Xft.dpi: 192\n", 200},
               {"Xft.dpi: 96\n", 100},
               {"Xft.dpi: 144\nXcursor.size: 48\n", 150},
               {"Xcursor.size: 48\n", 100}};
  for (const Case& c : cases) {
    const std::string command = "printf '" + std::string(c.resources) + "' | xrdb -display " +
                                server_.Display() + " -load -";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_DOUBLE_EQ(backend_->TextScalePercent(0), c.percent) << c.resources;
  }
}
