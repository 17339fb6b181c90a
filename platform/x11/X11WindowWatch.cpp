#include "platform/x11/X11WindowWatch.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>

#include "platform/Log.h"

namespace platform {

std::unique_ptr<X11WindowWatch> X11WindowWatch::Start(const std::string& displayName,
                                                      xcb_window_t window,
                                                      std::function<void()> onGone) {
  std::unique_ptr<X11WindowWatch> watch(new X11WindowWatch());
  watch->conn_.reset(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr));
  xcb_connection_t* c = watch->conn_.get();
  if (xcb_connection_has_error(c)) {
    Log("x11: no connection for the watch on window 0x%x", window);
    return nullptr;
  }
  watch->stop_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (watch->stop_.Get() < 0) return nullptr;
  watch->window_ = window;
  watch->onGone_ = std::move(onGone);
  const uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  X11Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, values)));
  const bool goneAlready = error != nullptr;
  X11WindowWatch* self = watch.get();
  watch->thread_ = std::thread([self, goneAlready] { self->Run(goneAlready); });
  return watch;
}

X11WindowWatch::~X11WindowWatch() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(stop_.Get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void X11WindowWatch::Run(bool goneAlready) {
  xcb_connection_t* c = conn_.get();
  if (goneAlready) {
    Log("x11: window 0x%x is gone", window_);
    onGone_();
    return;
  }
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    while (X11Event ev{xcb_poll_for_event(c)}) {
      const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(*ev);
      if ((ev->response_type & 0x7F) == XCB_DESTROY_NOTIFY && destroy.window == window_) {
        Log("x11: window 0x%x was destroyed", window_);
        onGone_();
        return;
      }
    }
    // The server went away: the window thread learns that from its own connection.
    if (xcb_connection_has_error(c)) return;
  }
}

}  // namespace platform
