// The event pump: poll() on the connection and the wake fd, drain whatever XCB has read, and
// turn X events into BackendEvents. XCB reports errors of unchecked requests as events with
// response type 0; they all end in HandleErrorLocked.

#include <poll.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/Log.h"
#include "platform/x11/X11Backend.h"

namespace platform {

namespace {

const char* CoreRequestName(uint8_t major) {
  switch (major) {
    case XCB_CREATE_WINDOW:
      return "CreateWindow";
    case XCB_CHANGE_WINDOW_ATTRIBUTES:
      return "ChangeWindowAttributes";
    case XCB_DESTROY_WINDOW:
      return "DestroyWindow";
    case XCB_MAP_WINDOW:
      return "MapWindow";
    case XCB_CONFIGURE_WINDOW:
      return "ConfigureWindow";
    case XCB_GET_GEOMETRY:
      return "GetGeometry";
    case XCB_CHANGE_PROPERTY:
      return "ChangeProperty";
    case XCB_GRAB_POINTER:
      return "GrabPointer";
    case XCB_GRAB_KEYBOARD:
      return "GrabKeyboard";
    case XCB_QUERY_POINTER:
      return "QueryPointer";
    case XCB_OPEN_FONT:
      return "OpenFont";
    case XCB_CREATE_PIXMAP:
      return "CreatePixmap";
    case XCB_CREATE_GC:
      return "CreateGC";
    case XCB_POLY_FILL_RECTANGLE:
      return "PolyFillRectangle";
    case XCB_PUT_IMAGE:
      return "PutImage";
    case XCB_CREATE_CURSOR:
      return "CreateCursor";
    case XCB_CREATE_GLYPH_CURSOR:
      return "CreateGlyphCursor";
    default:
      return "core request";
  }
}

const char* ShmRequestName(uint8_t minor) {
  switch (minor) {
    case XCB_SHM_ATTACH:
      return "ShmAttach";
    case XCB_SHM_DETACH:
      return "ShmDetach";
    case XCB_SHM_PUT_IMAGE:
      return "ShmPutImage";
    default:
      return "MIT-SHM request";
  }
}

const char* CoreErrorName(uint8_t code) {
  static constexpr const char* kNames[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < std::size(kNames) ? kNames[code] : "extension error";
}

}  // namespace

bool X11Backend::WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) {
  {
    std::lock_guard lock(mutex_);
    if (ConnectionLost()) return false;
    ClearWake();
    DrainLocked();
    if (!pending_.empty() || timeoutMs == 0) {
      TranslateLocked(out);
      StashQueuedLocked();
      return !ConnectionLost();
    }
  }
  pollfd fds[2] = {{xcb_get_file_descriptor(conn_.get()), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    Log("x11: poll failed: %s", std::strerror(errno));
    return false;
  }
  std::lock_guard lock(mutex_);
  ClearWake();
  // A hang-up is seen by XCB when it reads the closed socket.
  DrainLocked();
  TranslateLocked(out);
  StashQueuedLocked();
  if (fds[0].revents & POLLNVAL) return false;
  return !ConnectionLost();
}

void X11Backend::ClearWake() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(wake_.Get(), &count, sizeof count);
}

void X11Backend::DrainLocked() {
  while (X11Event ev{xcb_poll_for_event(conn_.get())}) (void)QueueLocked(std::move(ev));
}

void X11Backend::StashQueuedLocked() {
  bool any = false;
  while (X11Event ev{xcb_poll_for_queued_event(conn_.get())}) any |= QueueLocked(std::move(ev));
  if (any) Wake();
}

void X11Backend::TranslateLocked(std::vector<BackendEvent>& out) {
  while (!pending_.empty()) {
    X11Event ev = std::move(pending_.front());
    pending_.pop_front();
    TranslateOneLocked(*ev, out);
  }
}

void X11Backend::TranslateOneLocked(const xcb_generic_event_t& ev, std::vector<BackendEvent>& out) {
  // Segments' completions were noted when they were queued and never get here.
  const uint8_t type = ev.response_type & 0x7F;
  if (type == 0) {
    HandleErrorLocked(reinterpret_cast<const xcb_generic_error_t&>(ev), out);
    return;
  }
  BackendEvent e;
  switch (type) {
    case XCB_EXPOSE: {
      const auto& x = reinterpret_cast<const xcb_expose_event_t&>(ev);
      e.type = BackendEvent::Type::Expose;
      e.window = x.window;
      e.rect = Rect::FromXYWH(x.x, x.y, x.width, x.height);
      break;
    }
    case XCB_KEY_PRESS: {
      const auto& x = reinterpret_cast<const xcb_key_press_event_t&>(ev);
      e.type = BackendEvent::Type::KeyPress;
      e.window = x.event;
      e.keysym = keyboard_.Keysym(x.detail, x.state);
      e.alt = (x.state & XCB_MOD_MASK_1) != 0;
      e.point = {x.event_x, x.event_y};
      break;
    }
    case XCB_BUTTON_PRESS: {
      const auto& x = reinterpret_cast<const xcb_button_press_event_t&>(ev);
      e.type = BackendEvent::Type::ButtonPress;
      e.window = x.event;
      e.button = x.detail;
      e.point = {x.event_x, x.event_y};
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& x = reinterpret_cast<const xcb_motion_notify_event_t&>(ev);
      e.type = BackendEvent::Type::Motion;
      e.window = x.event;
      e.point = {x.event_x, x.event_y};
      break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto& x = reinterpret_cast<const xcb_focus_in_event_t&>(ev);
      // With the focus at PointerRoot the window under the pointer hears of every focus change
      // as a "pointer" detail; that is no change of its own focus.
      if (x.detail == XCB_NOTIFY_DETAIL_POINTER) return;
      e.type = type == XCB_FOCUS_IN ? BackendEvent::Type::FocusIn : BackendEvent::Type::FocusOut;
      e.window = x.event;
      switch (x.mode) {
        case XCB_NOTIFY_MODE_GRAB:
          e.focusMode = FocusMode::Grab;
          break;
        case XCB_NOTIFY_MODE_UNGRAB:
          e.focusMode = FocusMode::Ungrab;
          break;
        case XCB_NOTIFY_MODE_WHILE_GRABBED:
          e.focusMode = FocusMode::WhileGrabbed;
          break;
        default:
          e.focusMode = FocusMode::Normal;
          break;
      }
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto& x = reinterpret_cast<const xcb_client_message_event_t&>(ev);
      if (x.format != 32 || x.type != atoms_.wmProtocols ||
          x.data.data32[0] != atoms_.wmDeleteWindow) {
        return;
      }
      e.type = BackendEvent::Type::DeleteRequest;
      e.window = x.window;
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& x = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev);
      if (x.event != x.window) return;
      // A child of a foreign window dies with it; its segments go now.
      if (windows_.erase(x.window) + watched_.erase(x.window)) gone_.insert(x.window);
      e.type = BackendEvent::Type::Destroyed;
      e.window = x.window;
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& x = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
      if (x.event != x.window) return;
      e.type = BackendEvent::Type::Configure;
      e.window = x.window;
      e.rect = Rect::FromXYWH(0, 0, x.width, x.height);
      break;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto& x = reinterpret_cast<const xcb_mapping_notify_event_t&>(ev);
      if (x.request == XCB_MAPPING_KEYBOARD) {
        (void)keyboard_.Receive(conn_.get(), keyboard_.Request(conn_.get()));
      }
      return;
    }
    default:
      return;
  }
  out.push_back(e);
}

void X11Backend::HandleErrorLocked(const xcb_generic_error_t& error,
                                   std::vector<BackendEvent>& out) {
  const bool gone = error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE;
  const WindowId window = error.resource_id;
  if (gone && gone_.count(window)) return;
  char request[48];
  if (shmMajor_ && error.major_code == shmMajor_) {
    std::snprintf(request, sizeof request, "%s (minor %d)", ShmRequestName(error.minor_code),
                  error.minor_code);
  } else if (error.major_code >= 128) {
    std::snprintf(request, sizeof request, "extension request %d.%d", error.major_code,
                  error.minor_code);
  } else {
    std::snprintf(request, sizeof request, "%s", CoreRequestName(error.major_code));
  }
  const char* name = shmErrorBase_ && error.error_code == shmErrorBase_ + XCB_SHM_BAD_SEG
                         ? "BadShmSeg"
                         : CoreErrorName(error.error_code);
  Log("x11: %s (code %d) from %s (major %d), resource 0x%x, sequence %u", name, error.error_code,
      request, error.major_code, error.resource_id, unsigned(error.full_sequence));
  // The window layer takes an Error as "the window is gone", so only the errors that mean that
  // count, and only for windows it knows of; the rest are logged and nothing more.
  if (!gone || (!windows_.count(window) && !watched_.count(window))) return;
  BackendEvent e;
  e.type = BackendEvent::Type::Error;
  e.window = window;
  out.push_back(e);
}

}  // namespace platform
