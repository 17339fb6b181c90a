#pragma once
// A private Xvfb for one test, and a raw XCB client on it that plays the host, the user and the
// screen reader: it creates foreign windows, fakes input through XTEST and reads pixels back.
// Every test gets its own server so that parallel tests cannot cover, focus or grab each other.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace x11test {

class XvfbProcess {
 public:
  // Starts Xvfb with one screen of the given size; Display() is empty when it did not start.
  explicit XvfbProcess(const char* size = "1024x768");
  ~XvfbProcess();
  XvfbProcess(const XvfbProcess&) = delete;
  XvfbProcess& operator=(const XvfbProcess&) = delete;

  const std::string& Display() const { return display_; }
  // Kills the server at once (no clean shutdown) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class TestClient {
 public:
  explicit TestClient(const std::string& display);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Ok() const;
  xcb_connection_t* Conn() const { return conn_; }
  xcb_window_t Root() const { return screen_->root; }
  platform::Size ScreenSize() const;

  xcb_window_t CreateWindow(xcb_window_t parent, const platform::Rect& rect,
                            bool overrideRedirect = false);
  void DestroyWindow(xcb_window_t window);
  void MapWindow(xcb_window_t window);
  void UnmapWindow(xcb_window_t window);
  // An id that names no window.
  xcb_window_t UnusedId();

  // Pixels of rect of a viewable window as 0xRRGGBB, row after row; empty on failure.
  std::vector<uint32_t> ReadPixels(xcb_window_t window, const platform::Rect& rect);

  xcb_keycode_t KeycodeFor(uint32_t keysym);
  void FakeKey(xcb_keycode_t keycode, bool press);
  void FakeButton(int button, bool press);
  void WarpPointer(int rootX, int rootY);
  void SetFocus(xcb_window_t window);
  bool GrabKeyboard(xcb_window_t window);
  void UngrabKeyboard();

  // The pointer's current cursor image (ARGB), via XFIXES; width 0 on failure.
  struct CursorImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
  };
  CursorImage CurrentCursor();

  // A round trip: the server has handled everything this client sent before.
  void Sync();

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace x11test
