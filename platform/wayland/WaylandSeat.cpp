// The seat: keyboard (keymap from the compositor, keysyms through xkbcommon) and pointer
// (buttons and wheel as X numbers them, motion in window coordinates, the cursor hidden).

#include <sys/mman.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/wayland/WaylandInputMap.h"
#include "platform/wayland/WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"

namespace platform {

struct WaylandSeatCallbacks {
  static WaylandBackend* B(void* data) { return static_cast<WaylandBackend*>(data); }

  static void Push(WaylandBackend* b, BackendEvent e) { b->pending_.push_back(e); }

  // wl_seat
  static void Capabilities(void* data, wl_seat*, uint32_t caps) { B(data)->UpdateSeatLocked(caps); }
  static void SeatName(void*, wl_seat*, const char*) {}

  // wl_keyboard
  static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    UniqueFd owned(fd);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    if (!B(data)->keymap_.SetKeymap({static_cast<const char*>(map), size}))
      Log("wayland: the compositor's keymap does not compile; keys give no keysyms");
    munmap(map, size);
  }
  static void KeyboardEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface,
                            wl_array*) {
    WaylandBackend* b = B(data);
    b->keyboardSerial_ = serial;
    WaylandBackend::Window* w = b->FindSurfaceLocked(surface);
    if (!w) return;
    b->keyboardFocus_ = w->id;
    b->lastKeyboardWindow_ = w->id;
    BackendEvent e;
    e.type = BackendEvent::Type::FocusIn;
    e.window = w->id;
    Push(b, e);
  }
  static void KeyboardLeave(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface) {
    WaylandBackend* b = B(data);
    b->keyboardSerial_ = serial;
    WaylandBackend::Window* w = b->FindSurfaceLocked(surface);
    const WindowId id = w ? w->id : b->keyboardFocus_;
    b->keyboardFocus_ = 0;
    if (id == 0) return;
    BackendEvent e;
    e.type = BackendEvent::Type::FocusOut;
    e.window = id;
    Push(b, e);
  }
  static void Key(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key,
                  uint32_t state) {
    WaylandBackend* b = B(data);
    b->keyboardSerial_ = serial;
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || b->keyboardFocus_ == 0) return;
    const WaylandKeyboard::Key k = b->keymap_.Press(key);
    BackendEvent e;
    e.type = BackendEvent::Type::KeyPress;
    e.window = b->keyboardFocus_;
    e.keysym = k.keysym;
    e.alt = k.alt;
    Push(b, e);
  }
  static void Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group) {
    B(data)->keymap_.UpdateModifiers(depressed, latched, locked, group);
  }
  static void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

  // wl_pointer
  // Surface units to the window's pixels (more than one on a HiDPI output).
  static void MoveTo(WaylandBackend* b, wl_fixed_t x, wl_fixed_t y) {
    const WaylandBackend::Window* w = b->FindLocked(b->pointerFocus_);
    const double scale = w ? w->scale : 1;
    b->pointerPos_ = {int(wl_fixed_to_double(x) * scale), int(wl_fixed_to_double(y) * scale)};
  }
  static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface,
                           wl_fixed_t x, wl_fixed_t y) {
    WaylandBackend* b = B(data);
    WaylandBackend::Window* w = b->FindSurfaceLocked(surface);
    if (!w) return;
    b->pointerFocus_ = w->id;
    b->pointerSerial_ = serial;
    MoveTo(b, x, y);
    b->ApplyCursorLocked();
    if (!b->pointerOriginSet_) {
      // Where the pointer is when we first see it is where it started.
      b->pointerOrigin_ = b->pointerPos_;
      b->pointerOriginSet_ = true;
      return;
    }
    // Back over our surface from elsewhere: it moved.
    BackendEvent e;
    e.type = BackendEvent::Type::Motion;
    e.window = w->id;
    e.point = b->pointerPos_;
    Push(b, e);
  }
  static void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    B(data)->pointerFocus_ = 0;
  }
  static void Motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    WaylandBackend* b = B(data);
    MoveTo(b, x, y);
    if (!b->pointerOriginSet_) {
      b->pointerOrigin_ = b->pointerPos_;
      b->pointerOriginSet_ = true;
    }
    if (b->pointerFocus_ == 0) return;
    BackendEvent e;
    e.type = BackendEvent::Type::Motion;
    e.window = b->pointerFocus_;
    e.point = b->pointerPos_;
    Push(b, e);
  }
  static void PushButton(WaylandBackend* b, int button) {
    if (button == 0 || b->pointerFocus_ == 0) return;
    BackendEvent e;
    e.type = BackendEvent::Type::ButtonPress;
    e.window = b->pointerFocus_;
    e.button = button;
    e.point = b->pointerPos_;
    Push(b, e);
  }
  static void Button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) PushButton(B(data), XButtonOfEvdevButton(button));
  }
  static void Axis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    PushButton(B(data), XButtonOfAxis(axis, wl_fixed_to_double(value)));
  }
  static void Frame(void*, wl_pointer*) {}

  // xdg-activation: the compositor's token for our request, spent on the window it was for.
  static void ActivationDone(void* data, xdg_activation_token_v1* token, const char* name) {
    auto* w = static_cast<WaylandBackend::Window*>(data);
    WaylandBackend* b = w->backend;
    if (b->activation_ && w->surface.get())
      xdg_activation_v1_activate(b->activation_.get(), name, w->surface.get());
    (void)token;  // w->activationToken, which goes now
    w->activationToken.reset();
  }
  static void AxisSource(void*, wl_pointer*, uint32_t) {}
  static void AxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
  static void AxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
};

namespace {
using CB = WaylandSeatCallbacks;
const wl_seat_listener kSeatListener = {CB::Capabilities, CB::SeatName};
const wl_keyboard_listener kKeyboardListener = {CB::Keymap, CB::KeyboardEnter, CB::KeyboardLeave,
                                                CB::Key,    CB::Modifiers,     CB::RepeatInfo};
// Bound at version 7 at most, so the later events are never sent.
const wl_pointer_listener kPointerListener = {
    CB::PointerEnter, CB::PointerLeave, CB::Motion,   CB::Button,       CB::Axis,
    CB::Frame,        CB::AxisSource,   CB::AxisStop, CB::AxisDiscrete, nullptr};
constexpr uint32_t kSeatVersion = 7;
const xdg_activation_token_v1_listener kActivationListener = {CB::ActivationDone};
}  // namespace

void WaylandBackend::ReclaimKeyboard(WindowId window) {
  std::lock_guard lock(mutex_);
  if (ConnectionLostLocked() || !takesKeyboard_) return;
  Window* w = FindLocked(window);
  // Only a window whose surface had the keyboard asks, and only while the keyboard is away.
  if (!w || !w->surface || keyboardFocus_ == window || lastKeyboardWindow_ != window) return;
  if (w->layer.get()) {
    // Exclusive keyboard interactivity asserted anew: a compositor that moved the keyboard to
    // a window that opened gives it back to the overlay (one that keeps it, keeps it).
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w->layer.get(), ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(w->surface.get());
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w->layer.get(), ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(w->surface.get());
  } else if (w->toplevel && activation_ && !w->activationToken.get()) {
    // A toplevel asks to be activated, naming the keyboard's last event as the reason; the
    // compositor may refuse (its rules against stealing focus), and then nothing comes back.
    w->activationToken.reset(xdg_activation_v1_get_activation_token(activation_.get()));
    xdg_activation_token_v1_add_listener(w->activationToken.get(), &kActivationListener, w);
    if (seat_.get())
      xdg_activation_token_v1_set_serial(w->activationToken.get(), keyboardSerial_, seat_.get());
    xdg_activation_token_v1_set_surface(w->activationToken.get(), w->surface.get());
    xdg_activation_token_v1_set_app_id(w->activationToken.get(), "noxel-saver");
    xdg_activation_token_v1_commit(w->activationToken.get());
  }
  wl_display_flush(display_.get());
}

void WaylandBackend::BindSeatLocked(wl_registry* registry, uint32_t name, uint32_t version) {
  seatVersion_ = std::min(version, kSeatVersion);
  seat_.reset(
      static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seatVersion_)));
  wl_seat_add_listener(seat_.get(), &kSeatListener, this);
}

void WaylandBackend::UpdateSeatLocked(uint32_t caps) {
  Log("wayland: seat with%s keyboard, with%s pointer",
      (caps & WL_SEAT_CAPABILITY_KEYBOARD) ? "" : "out",
      (caps & WL_SEAT_CAPABILITY_POINTER) ? "" : "out");
  const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (hasKeyboard && !keyboard_.get()) {
    keyboard_.reset(wl_seat_get_keyboard(seat_.get()));
    wl_keyboard_add_listener(keyboard_.get(), &kKeyboardListener, this);
  } else if (!hasKeyboard && keyboard_.get()) {
    keyboard_.reset();
    keyboardFocus_ = 0;
  }
  if (hasPointer && !pointer_.get()) {
    pointer_.reset(wl_seat_get_pointer(seat_.get()));
    wl_pointer_add_listener(pointer_.get(), &kPointerListener, this);
  } else if (!hasPointer && pointer_.get()) {
    pointer_.reset();
    pointerFocus_ = 0;
  }
}

void WaylandBackend::ApplyCursorLocked() {
  if (!pointer_ || pointerFocus_ == 0) return;
  Window* w = FindLocked(pointerFocus_);
  // Hidden: no cursor surface. Shown: the compositor's cursor stays as it was; no arrow of our
  // own is drawn (only a password prompt would ask for it, and the session's locker asks).
  if (w && w->cursorHidden) wl_pointer_set_cursor(pointer_.get(), pointerSerial_, nullptr, 0, 0);
}

}  // namespace platform
