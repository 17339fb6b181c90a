// Framebuffer to screen: wl_shm buffers per window, damage, frame callbacks.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Log.h"
#include "platform/wayland/WaylandWindow.h"

namespace platform {

struct WaylandPresentCallbacks {
  static void BufferRelease(void* data, wl_buffer*);
};

void WaylandPresentCallbacks::BufferRelease(void* data, wl_buffer*) {
  auto* buffer = static_cast<WaylandBackend::Buffer*>(data);
  buffer->busy = false;
  WaylandBackend::Window* w = buffer->owner;
  if (w->unsent.IsEmpty()) return;
  // The window layer presents this again from the framebuffer, now that a buffer is free.
  BackendEvent e;
  e.type = BackendEvent::Type::Expose;
  e.window = w->id;
  e.rect = w->unsent.Bounds();
  w->unsent.Clear();
  w->backend->QueueEventLocked(e);
}

namespace {

const wl_buffer_listener kBufferListener = {WaylandPresentCallbacks::BufferRelease};
// How long a draw waits for the compositor to give the earlier buffer back before it makes
// another, and, with every buffer made, before it draws in place.
constexpr int kReleaseWaitMs = 4;
constexpr int kBufferWaitMs = 100;

void CopyRect(uint32_t* dst, Size dstSize, const Image& src, const Rect& r) {
  const Rect clip =
      r.Intersected({0, 0, std::min(dstSize.cx, src.Width()), std::min(dstSize.cy, src.Height())});
  if (clip.IsEmpty()) return;
  const size_t bytes = size_t(clip.Width()) * 4;
  for (int y = clip.top; y < clip.bottom; ++y)
    std::memcpy(dst + size_t(y) * size_t(dstSize.cx) + size_t(clip.left), src.Row(y) + clip.left,
                bytes);
}

}  // namespace

void WaylandBackend::QueueEventLocked(const BackendEvent& e) {
  pending_.push_back(e);
  // Dispatched by another thread's present, or inside the loop's own dispatch: either way the
  // loop must look again before it sleeps.
  SignalWake();
}

WaylandBackend::Buffer* WaylandBackend::IdleBufferLocked(Window& w) {
  for (auto& b : w.buffers)
    if (!b->busy && b.get() != w.next && b.get() != w.framebuffer) return b.get();
  return nullptr;
}

WaylandBackend::Buffer* WaylandBackend::FreeBufferLocked(Window& w) {
  if (Buffer* b = IdleBufferLocked(w)) return b;
  if (w.buffers.size() >= Window::kMaxBuffers) return nullptr;
  return NewBufferLocked(w);
}

WaylandBackend::Buffer* WaylandBackend::NewBufferLocked(Window& w) {
  auto b = std::make_unique<Buffer>();
  b->owner = &w;
  b->size = w.size;
  const int stride = w.size.cx * 4;
  b->bytes = size_t(stride) * size_t(w.size.cy);
  UniqueFd fd(memfd_create("noxel-frame", MFD_CLOEXEC));
  if (!fd.Valid() || ftruncate(fd.Get(), off_t(b->bytes)) != 0) {
    Log("wayland: no shared buffer of %zu bytes", b->bytes);
    return nullptr;
  }
  void* map = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (map == MAP_FAILED) {
    Log("wayland: cannot map a shared buffer of %zu bytes", b->bytes);
    return nullptr;
  }
  // Shared with the images over it, so that a framebuffer outlives the buffer it was.
  const size_t bytes = b->bytes;
  b->mapping = std::shared_ptr<void>(map, [bytes](void* m) { munmap(m, bytes); });
  b->pixels = static_cast<uint32_t*>(map);
  wl_shm_pool* pool = wl_shm_create_pool(shm_.get(), fd.Get(), int32_t(b->bytes));
  // XRGB8888 little-endian is the framebuffers' own pixman x8r8g8b8.
  b->buffer.reset(
      wl_shm_pool_create_buffer(pool, 0, w.size.cx, w.size.cy, stride, WL_SHM_FORMAT_XRGB8888));
  wl_shm_pool_destroy(pool);
  wl_buffer_add_listener(b->buffer.get(), &kBufferListener, b.get());
  // A new buffer holds nothing yet: all of it is filled from the framebuffer first.
  b->stale = Region(Rect{0, 0, w.size.cx, w.size.cy});
  w.buffers.push_back(std::move(b));
  return w.buffers.back().get();
}

void WaylandBackend::CommitLocked(Window& w, Buffer& b, Region& damage) {
  wl_surface_attach(w.surface.get(), b.buffer.get(), 0, 0);
  if (!w.everCommitted) damage = Region(Rect{0, 0, w.size.cx, w.size.cy});
  for (const Rect& r : damage.Rects())
    wl_surface_damage_buffer(w.surface.get(), r.left, r.top, r.Width(), r.Height());
  static const wl_callback_listener kFrameListener = {[](void* data, wl_callback* cb, uint32_t) {
    auto* win = static_cast<Window*>(data);
    (void)cb;  // win->frame, which goes now
    win->frame.reset();
    // The compositor is ready for the next frame: one waiting goes out now.
    if (win->next)
      win->backend->CommitNextLocked(*win);
    else if (win->framebufferReady)
      win->backend->CommitFramebufferLocked(*win);
  }};
  w.frame.reset(wl_surface_frame(w.surface.get()));
  wl_callback_add_listener(w.frame.get(), &kFrameListener, &w);
  wl_surface_commit(w.surface.get());
  w.everCommitted = true;
  b.busy = true;
  for (auto& other : w.buffers)
    if (other.get() != &b) other->stale.Unite(damage);
  damage.Clear();
  // A full socket: the loop's wait flushes the rest once the compositor has read.
  if (wl_display_flush(display_.get()) < 0 && errno == EAGAIN) SignalWake();
}

void WaylandBackend::CommitNextLocked(Window& w) {
  Buffer* b = w.next;
  if (!b || !w.surface.get()) return;
  w.next = nullptr;
  CommitLocked(w, *b, w.nextDamage);
}

void WaylandBackend::CommitFramebufferLocked(Window& w) {
  Buffer* b = w.framebuffer;
  w.framebufferReady = false;
  if (!b || !w.surface || w.framebufferDamage.IsEmpty()) return;
  CommitLocked(w, *b, w.framebufferDamage);
}

std::unique_ptr<Image> WaylandBackend::CreateFramebuffer(WindowId window, Size size) {
  std::lock_guard lock(mutex_);
  if (ConnectionLostLocked()) return nullptr;
  Window* w = FindLocked(window);
  if (!w || !w->surface.get()) return nullptr;
  w->framebuffer = nullptr;
  w->framebufferDamage.Clear();
  w->framebufferReady = false;
  // The buffers have the window's size; another size draws in ordinary memory and is copied.
  if (size.cx != w->size.cx || size.cy != w->size.cy) return nullptr;
  Buffer* b = NewBufferLocked(*w);
  if (!b) return nullptr;
  auto image = Image::Wrap(size.cx, size.cy, b->pixels, b->mapping);
  if (!image) return nullptr;
  // Its pixels are the framebuffer's own (black, as a new mapping is).
  b->stale.Clear();
  w->framebuffer = b;
  return image;
}

bool WaylandBackend::SwapFramebuffer(WindowId window, Image& framebuffer, Region& stale,
                                     std::shared_ptr<const Image>& current) {
  std::unique_lock lock(mutex_);
  if (ConnectionLostLocked()) return false;
  Window* w = FindLocked(window);
  if (!w || !w->framebuffer || framebuffer.Bits() != w->framebuffer->pixels) return false;
  Buffer* shown = w->framebuffer;
  // Drawing begins: until the next present, the frame callback leaves this buffer alone.
  w->framebufferReady = false;
  // Not committed yet, or given back already: drawn on in place.
  if (!shown->busy) return false;
  // Waits up to ms for the compositor to give a buffer back; false when the window went, or
  // its framebuffer moved meanwhile (another thread's draw).
  Buffer* next = nullptr;
  auto waitIdle = [&](int ms) {
    (void)DispatchUntilLocked(
        lock,
        [&] {
          w = FindLocked(window);
          return !w || (next = IdleBufferLocked(*w)) != nullptr;
        },
        ms);
    return w && w->framebuffer == shown;
  };
  next = IdleBufferLocked(*w);
  // The compositor gives the earlier buffer back once it has taken the commit that replaces it
  // (sway: within a millisecond), so two buffers do where a draw follows its commit at once;
  // a third is made only when that release is slow in coming.
  if (!next && w->buffers.size() >= 2 && !waitIdle(kReleaseWaitMs)) return false;
  if (!next && w->buffers.size() < Window::kMaxBuffers) next = NewBufferLocked(*w);
  // One that holds all of them is waited for a little, then drawn over in place rather than
  // stopping the show.
  if (!next && !waitIdle(kBufferWaitMs)) return false;
  if (!next) {
    if (!toldBuffersHeld_) Log("wayland: the compositor holds every buffer; drawing in place");
    toldBuffersHeld_ = true;
    return false;
  }
  auto view = Image::Wrap(w->size.cx, w->size.cy, shown->pixels, shown->mapping);
  if (!view || !framebuffer.Rebind(next->pixels, next->mapping)) return false;
  stale = next->stale;
  next->stale.Clear();
  current = std::move(view);
  w->framebuffer = next;
  return true;
}

void WaylandBackend::PresentDone(WindowId window) {
  std::lock_guard lock(mutex_);
  if (ConnectionLostLocked()) return;
  Window* w = FindLocked(window);
  if (!w || !w->framebuffer || w->framebufferDamage.IsEmpty()) return;
  // Else the frame callback of the last commit commits it.
  w->framebufferReady = true;
  if (!w->frame.get()) CommitFramebufferLocked(*w);
}

void WaylandBackend::Present(WindowId window, const Image& pixels, const Rect& rect) {
  std::lock_guard lock(mutex_);
  if (ConnectionLostLocked()) return;
  Window* w = FindLocked(window);
  if (!w || !w->surface || !w->configured) return;
  const Rect r = rect.Intersected({0, 0, w->size.cx, w->size.cy});
  if (r.IsEmpty()) return;
  if (w->framebuffer) {
    // Drawn in the buffer itself: PresentDone commits the pieces together.
    if (pixels.Bits() == w->framebuffer->pixels) w->framebufferDamage.Unite(r);
    return;
  }
  Buffer* b = w->next ? w->next : FreeBufferLocked(*w);
  if (!b) {
    // Every buffer is the compositor's for now; its release gives this back as an exposure.
    w->unsent.Unite(r);
    return;
  }
  // What changed on the screen: this rect and what could not go out before.
  Region changed = w->unsent;
  changed.Unite(r);
  w->unsent.Clear();
  // The buffer also lacks what went out in the others since it was last filled.
  Region copy = b->stale;
  copy.Unite(changed);
  for (const Rect& piece : copy.Rects()) CopyRect(b->pixels, b->size, pixels, piece);
  b->stale.Clear();
  w->next = b;
  w->nextDamage.Unite(changed);
  // The frame callback of the last commit commits this one; before the first commit, or
  // once the callback came, it goes now.
  if (!w->frame.get()) CommitNextLocked(*w);
}

}  // namespace platform
