#include "XTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11test {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> Own(T* p) {
  return Reply<T>(p, &std::free);
}

}  // namespace

XvfbProcess::XvfbProcess(const char* size) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen = std::string(size) + "x24";
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", "+extension", "MIT-SHM", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes the display number once it accepts clients; a bounded wait, not a time limit
  // on the code under test.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbProcess::~XvfbProcess() { Kill(); }

void XvfbProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TestClient::TestClient(const std::string& display) {
  int screenNumber = 0;
  conn_ = xcb_connect(display.c_str(), &screenNumber);
  if (xcb_connection_has_error(conn_)) return;
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
}

TestClient::~TestClient() { xcb_disconnect(conn_); }

bool TestClient::Ok() const { return screen_ && !xcb_connection_has_error(conn_); }

platform::Size TestClient::ScreenSize() const {
  return {screen_->width_in_pixels, screen_->height_in_pixels};
}

xcb_window_t TestClient::CreateWindow(xcb_window_t parent, const platform::Rect& rect,
                                      bool overrideRedirect) {
  const xcb_window_t window = xcb_generate_id(conn_);
  const uint32_t values[] = {screen_->white_pixel, overrideRedirect ? 1u : 0u};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window, parent, int16_t(rect.left),
                    int16_t(rect.top), uint16_t(rect.Width()), uint16_t(rect.Height()), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(conn_, window);
  Sync();
  return window;
}

void TestClient::DestroyWindow(xcb_window_t window) {
  xcb_destroy_window(conn_, window);
  Sync();
}

void TestClient::MapWindow(xcb_window_t window) {
  xcb_map_window(conn_, window);
  Sync();
}

void TestClient::UnmapWindow(xcb_window_t window) {
  xcb_unmap_window(conn_, window);
  Sync();
}

xcb_window_t TestClient::UnusedId() { return xcb_generate_id(conn_); }

std::vector<uint32_t> TestClient::ReadPixels(xcb_window_t window, const platform::Rect& rect) {
  auto reply = Own(xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(rect.left), int16_t(rect.top),
                    uint16_t(rect.Width()), uint16_t(rect.Height()), ~0u),
      nullptr));
  if (!reply) return {};
  const size_t count = size_t(rect.Width()) * size_t(rect.Height());
  if (size_t(xcb_get_image_data_length(reply.get())) < count * 4) return {};
  std::vector<uint32_t> pixels(count);
  std::memcpy(pixels.data(), xcb_get_image_data(reply.get()), count * 4);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

xcb_keycode_t TestClient::KeycodeFor(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  auto reply = Own(xcb_get_keyboard_mapping_reply(
      conn_,
      xcb_get_keyboard_mapping(conn_, setup->min_keycode,
                               uint8_t(setup->max_keycode - setup->min_keycode + 1)),
      nullptr));
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  for (int i = 0; i < count; ++i) {
    if (syms[i] == keysym)
      return xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
  }
  return 0;
}

void TestClient::FakeKey(xcb_keycode_t keycode, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  Sync();
}

void TestClient::FakeButton(int button, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void TestClient::WarpPointer(int rootX, int rootY) {
  xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, int16_t(rootX), int16_t(rootY));
  Sync();
}

void TestClient::SetFocus(xcb_window_t window) {
  xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  Sync();
}

bool TestClient::GrabKeyboard(xcb_window_t window) {
  auto reply =
      Own(xcb_grab_keyboard_reply(conn_,
                                  xcb_grab_keyboard(conn_, 0, window, XCB_CURRENT_TIME,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                  nullptr));
  return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void TestClient::UngrabKeyboard() {
  xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
  Sync();
}

TestClient::CursorImage TestClient::CurrentCursor() {
  auto version = Own(xcb_xfixes_query_version_reply(
      conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  if (!version) return {};
  auto reply =
      Own(xcb_xfixes_get_cursor_image_reply(conn_, xcb_xfixes_get_cursor_image(conn_), nullptr));
  if (!reply) return {};
  CursorImage image;
  image.width = reply->width;
  image.height = reply->height;
  const uint32_t* data = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
  image.argb.assign(data, data + xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()));
  return image;
}

void TestClient::Sync() {
  free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace x11test
