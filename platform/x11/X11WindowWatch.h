#pragma once
// A watch on a window of another program (a screen-saver host's window): a connection and a
// thread of its own wait for the window's destruction, so that its end is noticed at once even
// while the window thread paints, decodes or holds a slide and reads no events.

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/x11/X11Handles.h"

namespace platform {

class X11WindowWatch {
 public:
  // Null when the display cannot be reached. A window that does not exist (any more) calls
  // onGone at once, on the watch's thread like every other call.
  [[nodiscard]] static std::unique_ptr<X11WindowWatch> Start(const std::string& displayName,
                                                             xcb_window_t window,
                                                             std::function<void()> onGone);
  // Stops the thread; onGone is not called after this returns.
  ~X11WindowWatch();
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;

 private:
  X11WindowWatch() = default;
  void Run(bool goneAlready);

  X11Connection conn_;
  UniqueFd stop_;
  xcb_window_t window_ = 0;
  std::function<void()> onGone_;
  std::thread thread_;
};

}  // namespace platform
