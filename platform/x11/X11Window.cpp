// Windows of the X11 backend: creation (top-level, topmost or inside a foreign window), watching
// foreign windows, cursors and the input grabs of a full-screen saver.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Log.h"
#include "platform/x11/X11Backend.h"

namespace platform {

namespace {

constexpr uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION |
                                XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// Inside another program's window we draw and take no input: keys and clicks go on to the host,
// as they would if the host drew the show itself.
constexpr uint32_t kGuestEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// Another client (a menu, a drag) may hold a grab for a moment.
constexpr int kGrabTries = 10;
constexpr auto kGrabRetryPause = std::chrono::milliseconds(50);

// "left_ptr" in the standard cursor font; its mask is the next glyph.
constexpr uint16_t kArrowGlyph = 68;

}  // namespace

WindowId X11Backend::CreateWindow(const NativeWindowDesc& desc) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  if (ConnectionLost()) return 0;
  xcb_window_t parent = screen_->root;
  if (desc.parent != 0) {
    X11Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, desc.parent), nullptr));
    StashQueuedLocked();
    if (!geometry) {
      Log("x11: parent window 0x%x does not exist", desc.parent);
      return 0;
    }
    parent = desc.parent;
  }
  // A window in the root is the whole desktop's background: kept from the window manager and
  // below every other window, as a program drawing on the root itself would be.
  const bool onRoot = desc.parent == screen_->root;
  const xcb_window_t window = xcb_generate_id(c);
  // An explicit visual and colormap (with a border pixel) let a child live inside a foreign
  // window of another depth, which CopyFromParent would refuse with BadMatch.
  xcb_create_window_value_list_t values{};
  values.background_pixel = screen_->black_pixel;
  values.border_pixel = 0;
  values.override_redirect = desc.topmost || onRoot ? 1 : 0;
  const bool guest = desc.parent != 0 && !windows_.count(desc.parent);
  values.event_mask = guest ? kGuestEventMask : kEventMask;
  values.colormap = screen_->default_colormap;
  const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
  const Rect& r = desc.rect;
  X11Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_create_window_aux_checked(
             c, screen_->root_depth, window, parent, int16_t(r.left), int16_t(r.top),
             uint16_t(std::max(1, r.Width())), uint16_t(std::max(1, r.Height())), 0,
             XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, &values)));
  StashQueuedLocked();
  if (error) {
    Log("x11: CreateWindow in parent 0x%x failed (error %d)", parent, error->error_code);
    return 0;
  }
  if (desc.parent == 0) {
    SetTitleLocked(window, desc.title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms_.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                        &atoms_.wmDeleteWindow);
  }
  windows_[window];
  gone_.erase(window);
  if (desc.visible) xcb_map_window(c, window);
  if (desc.topmost || onRoot) {
    const uint32_t stack[] = {onRoot ? uint32_t(XCB_STACK_MODE_BELOW)
                                     : uint32_t(XCB_STACK_MODE_ABOVE)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, stack);
  }
  xcb_flush(c);
  return window;
}

void X11Backend::SetTitleLocked(xcb_window_t window, const std::string& title) {
  xcb_connection_t* c = conn_.get();
  const auto length = uint32_t(title.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      length, title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms_.netWmName, atoms_.utf8String, 8,
                      length, title.data());
}

void X11Backend::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  // The segments detach before the window goes; a put still in flight reads the server's own
  // mapping, which the detach does not take away before the put has run.
  windows_.erase(window);
  gone_.insert(window);
  xcb_destroy_window(conn_.get(), window);
  xcb_flush(conn_.get());
}

void X11Backend::MoveWindow(WindowId window, const Rect& rect) {
  std::lock_guard lock(mutex_);
  if (ConnectionLost() || !windows_.count(window)) return;
  const uint32_t values[] = {uint32_t(int32_t(rect.left)), uint32_t(int32_t(rect.top)),
                             uint32_t(std::max(1, rect.Width())),
                             uint32_t(std::max(1, rect.Height()))};
  xcb_configure_window(conn_.get(), window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(conn_.get());
}

Rect X11Backend::ClientRect(WindowId window) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  X11Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  StashQueuedLocked();
  if (!geometry) return {};
  return Rect::FromXYWH(0, 0, geometry->width, geometry->height);
}

Rect X11Backend::ScreenRect(WindowId window) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
  const xcb_translate_coordinates_cookie_t origin =
      xcb_translate_coordinates(c, window, screen_->root, 0, 0);
  X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  X11Reply<xcb_translate_coordinates_reply_t> at(
      xcb_translate_coordinates_reply(c, origin, nullptr));
  StashQueuedLocked();
  if (!geometry || !at) return {};
  return Rect::FromXYWH(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

bool X11Backend::WatchWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  // Our own windows already select StructureNotify; replacing their mask would lose input.
  if (windows_.count(window)) return true;
  const uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  X11Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, values)));
  StashQueuedLocked();
  if (error || ConnectionLost()) {
    Log("x11: cannot watch window 0x%x (error %d)", window, error ? error->error_code : -1);
    return false;
  }
  watched_.insert(window);
  gone_.erase(window);  // an id the other client has since used again
  return true;
}

void X11Backend::RemoveTopmost(WindowId window) {
  std::lock_guard lock(mutex_);
  // Takes effect at the next map; the window keeps its place in the stack now.
  const uint32_t values[] = {0};
  xcb_change_window_attributes(conn_.get(), window, XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_flush(conn_.get());
}

xcb_cursor_t X11Backend::InvisibleCursorLocked() {
  if (invisibleCursor_) return invisibleCursor_;
  xcb_connection_t* c = conn_.get();
  // A 1x1 cursor whose mask is cleared shows nothing.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 1, pixmap, screen_->root, 1, 1);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t foreground[] = {0};
  xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, foreground);
  const xcb_rectangle_t all{0, 0, 1, 1};
  xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
  xcb_free_gc(c, gc);
  invisibleCursor_ = xcb_generate_id(c);
  xcb_create_cursor(c, invisibleCursor_, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_pixmap(c, pixmap);
  return invisibleCursor_;
}

xcb_cursor_t X11Backend::ArrowCursorLocked() {
  if (arrowCursor_) return arrowCursor_;
  xcb_connection_t* c = conn_.get();
  const xcb_font_t font = xcb_generate_id(c);
  static constexpr char kCursorFont[] = "cursor";
  xcb_open_font(c, font, uint16_t(std::strlen(kCursorFont)), kCursorFont);
  arrowCursor_ = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, arrowCursor_, font, font, kArrowGlyph, kArrowGlyph + 1, 0, 0, 0,
                          0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(c, font);
  return arrowCursor_;
}

void X11Backend::SetCursorVisible(WindowId window, bool visible) {
  std::lock_guard lock(mutex_);
  const uint32_t values[] = {visible ? ArrowCursorLocked() : InvisibleCursorLocked()};
  xcb_change_window_attributes(conn_.get(), window, XCB_CW_CURSOR, values);
  xcb_flush(conn_.get());
}

bool X11Backend::GrabInput(WindowId window) {
  bool keyboard = false;
  bool pointer = false;
  for (int attempt = 0; attempt < kGrabTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kGrabRetryPause);
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = conn_.get();
    if (ConnectionLost()) return false;
    if (!keyboard) {
      X11Reply<xcb_grab_keyboard_reply_t> reply(
          xcb_grab_keyboard_reply(c,
                                  xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                  nullptr));
      keyboard = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
    if (!pointer) {
      X11Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
          c,
          xcb_grab_pointer(
              c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION,
              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
          nullptr));
      pointer = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
    StashQueuedLocked();
    if (keyboard && pointer) return true;
  }
  std::lock_guard lock(mutex_);
  Log("x11: input grab on 0x%x refused (keyboard %s, pointer %s)", window,
      keyboard ? "held" : "refused", pointer ? "held" : "refused");
  if (keyboard) xcb_ungrab_keyboard(conn_.get(), XCB_CURRENT_TIME);
  if (pointer) xcb_ungrab_pointer(conn_.get(), XCB_CURRENT_TIME);
  xcb_flush(conn_.get());
  return false;
}

void X11Backend::UngrabInput() {
  std::lock_guard lock(mutex_);
  xcb_ungrab_keyboard(conn_.get(), XCB_CURRENT_TIME);
  xcb_ungrab_pointer(conn_.get(), XCB_CURRENT_TIME);
  xcb_flush(conn_.get());
}

}  // namespace platform
