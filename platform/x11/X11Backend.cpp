#include "platform/x11/X11Backend.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/Log.h"

namespace platform {

namespace {

// Keeps single requests small enough that a present never monopolises the server's queue.
constexpr size_t kMaxChunkBytes = 256 * 1024;
// A PutImage request header; the rest of a request is pixel data.
constexpr size_t kPutImageHeaderBytes = 24;

bool EnvIsOne(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

std::unique_ptr<VideoBackend> CreateX11Backend(const char* displayName) {
  return X11Backend::Open(displayName);
}

std::unique_ptr<X11Backend> X11Backend::Open(const char* displayName) {
  std::unique_ptr<X11Backend> backend(new X11Backend());
  if (!backend->Init(displayName)) return nullptr;
  return backend;
}

bool X11Backend::Init(const char* displayName) {
  int screenNumber = 0;
  if (displayName) displayName_ = displayName;
  conn_.reset(xcb_connect(displayName, &screenNumber));
  screenNumber_ = screenNumber;
  xcb_connection_t* c = conn_.get();
  if (xcb_connection_has_error(c)) {
    const char* shown = displayName ? displayName : std::getenv("DISPLAY");
    Log("x11: cannot open display '%s'", shown ? shown : "");
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    Log("x11: the display has no screen %d", screenNumber);
    return false;
  }
  screen_ = it.data;

  // Every request first, every reply after: one round trip instead of seven.
  static constexpr const char* kAtomNames[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",
                                               "UTF8_STRING"};
  xcb_intern_atom_cookie_t atomCookies[std::size(kAtomNames)];
  for (size_t i = 0; i < std::size(kAtomNames); ++i) {
    atomCookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
  }
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  xcb_prefetch_maximum_request_length(c);
  const xcb_get_keyboard_mapping_cookie_t keyboardCookie = keyboard_.Request(c);
  gc_ = xcb_generate_id(c);
  const uint32_t gcValues[] = {0};
  const xcb_void_cookie_t gcCookie =
      xcb_create_gc_checked(c, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);

  xcb_atom_t* atomSlots[] = {&atoms_.wmProtocols, &atoms_.wmDeleteWindow, &atoms_.netWmName,
                             &atoms_.utf8String};
  for (size_t i = 0; i < std::size(kAtomNames); ++i) {
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, atomCookies[i], nullptr));
    if (reply) *atomSlots[i] = reply->atom;
  }
  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
      ext && ext->present) {
    shmMajor_ = ext->major_opcode;
    shmEventBase_ = ext->first_event;
    shmErrorBase_ = ext->first_error;
    shm_ = !EnvIsOne("NOXEL_NO_SHM");
  }
  const size_t maxRequestBytes = size_t(xcb_get_maximum_request_length(c)) * 4;
  chunkBytes_ = std::min(kMaxChunkBytes, maxRequestBytes - kPutImageHeaderBytes);
  (void)keyboard_.Receive(c, keyboardCookie);
  if (X11Reply<xcb_generic_error_t> error(xcb_request_check(c, gcCookie)); error) {
    Log("x11: CreateGC failed (error %d)", error->error_code);
    return false;
  }
  if (ConnectionLost()) return false;
  formatOk_ = CheckPixelFormat();

  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake_.Get() < 0) {
    Log("x11: eventfd failed: %s", std::strerror(errno));
    return false;
  }
  Log("x11: display open, screen %dx%d, depth %d, %s presents", screen_->width_in_pixels,
      screen_->height_in_pixels, screen_->root_depth, shm_ ? "MIT-SHM" : "plain");
  return true;
}

bool X11Backend::CheckPixelFormat() {
  const xcb_setup_t* setup = xcb_get_setup(conn_.get());
  if (screen_->root_depth != 24) {
    Log("x11: root depth %d is not supported (24 bit TrueColor needed); nothing will be drawn",
        screen_->root_depth);
    return false;
  }
  int bitsPerPixel = 0;
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
       xcb_format_next(&f)) {
    if (f.data->depth == 24) bitsPerPixel = f.data->bits_per_pixel;
  }
  if (bitsPerPixel != 32) {
    Log("x11: depth 24 uses %d bits per pixel (32 needed); nothing will be drawn", bitsPerPixel);
    return false;
  }
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    Log("x11: the server wants most-significant-byte-first images; nothing will be drawn");
    return false;
  }
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen_); d.rem;
       xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
         xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen_->root_visual) continue;
      const bool xrgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                        v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                        v.data->blue_mask == 0xFF;
      if (!xrgb) Log("x11: the root visual is not 8-8-8 TrueColor; nothing will be drawn");
      return xrgb;
    }
  }
  Log("x11: the root visual is not listed by the server; nothing will be drawn");
  return false;
}

X11Backend::~X11Backend() {
  watches_.clear();
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  if (!c) return;
  windows_.clear();
  if (invisibleCursor_) xcb_free_cursor(c, invisibleCursor_);
  if (arrowCursor_) xcb_free_cursor(c, arrowCursor_);
  if (gc_) xcb_free_gc(c, gc_);
  if (serverSaverHeld_) {
    serverSaverHeld_ = false;
    HoldServerSaverLocked(false);
  }
  xcb_flush(c);
}

bool X11Backend::ConnectionLost() const { return xcb_connection_has_error(conn_.get()) != 0; }

bool X11Backend::UsesShm() const {
  std::lock_guard lock(mutex_);
  return shm_;
}

Size X11Backend::ScreenSize() {
  std::lock_guard lock(mutex_);
  return {screen_->width_in_pixels, screen_->height_in_pixels};
}

Point X11Backend::PointerPosition() {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  X11Reply<xcb_query_pointer_reply_t> reply(
      xcb_query_pointer_reply(c, xcb_query_pointer(c, screen_->root), nullptr));
  StashQueuedLocked();
  if (!reply) return {};
  return {reply->root_x, reply->root_y};
}

void X11Backend::Wake() {
  const uint64_t one = 1;
  // Only write(): this runs in signal handlers too. A full counter still wakes the loop.
  [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
}

}  // namespace platform
