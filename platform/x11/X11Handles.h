#pragma once
// RAII owners for what XCB hands out: replies and events are malloc'ed by the library and must
// be freed with free(), the connection with xcb_disconnect (file descriptors: platform/UniqueFd.h).

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/UniqueFd.h"

namespace platform {

struct X11FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using X11Reply = std::unique_ptr<T, X11FreeDeleter>;
using X11Event = std::unique_ptr<xcb_generic_event_t, X11FreeDeleter>;

struct X11ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using X11Connection = std::unique_ptr<xcb_connection_t, X11ConnectionDeleter>;

}  // namespace platform
