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

WaylandBackend::Buffer::~Buffer() {
  if (buffer) wl_buffer_destroy(buffer);
  if (pixels) munmap(pixels, bytes);
}

void WaylandBackend::QueueEventLocked(const BackendEvent& e) {
  pending_.push_back(e);
  // Dispatched by another thread's present, or inside the loop's own dispatch: either way the
  // loop must look again before it sleeps.
  SignalWake();
}

WaylandBackend::Buffer* WaylandBackend::FreeBufferLocked(Window& w) {
  for (auto& b : w.buffers)
    if (!b->busy && b.get() != w.next) return b.get();
  if (w.buffers.size() >= Window::kMaxBuffers) return nullptr;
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
  b->pixels = static_cast<uint32_t*>(map);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd.Get(), int32_t(b->bytes));
  // XRGB8888 little-endian is the framebuffers' own pixman x8r8g8b8.
  b->buffer =
      wl_shm_pool_create_buffer(pool, 0, w.size.cx, w.size.cy, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  wl_buffer_add_listener(b->buffer, &kBufferListener, b.get());
  // A new buffer holds nothing yet: all of it is filled from the framebuffer first.
  b->stale = Region(Rect{0, 0, w.size.cx, w.size.cy});
  w.buffers.push_back(std::move(b));
  return w.buffers.back().get();
}

void WaylandBackend::CommitLocked(Window& w) {
  Buffer* b = w.next;
  if (!b || !w.surface) return;
  wl_surface_attach(w.surface, b->buffer, 0, 0);
  for (const Rect& r : w.nextDamage.Rects())
    wl_surface_damage_buffer(w.surface, r.left, r.top, r.Width(), r.Height());
  static const wl_callback_listener kFrameListener = {[](void* data, wl_callback* cb, uint32_t) {
    auto* win = static_cast<Window*>(data);
    wl_callback_destroy(cb);
    win->frame = nullptr;
    // The compositor is ready for the next frame: one waiting goes out now.
    if (win->next) win->backend->CommitLocked(*win);
  }};
  w.frame = wl_surface_frame(w.surface);
  wl_callback_add_listener(w.frame, &kFrameListener, &w);
  wl_surface_commit(w.surface);
  w.everCommitted = true;
  b->busy = true;
  for (auto& other : w.buffers)
    if (other.get() != b) other->stale.Unite(w.nextDamage);
  w.next = nullptr;
  w.nextDamage.Clear();
  // A full socket: the loop's wait flushes the rest once the compositor has read.
  if (wl_display_flush(display_) < 0 && errno == EAGAIN) SignalWake();
}

void WaylandBackend::Present(WindowId window, const Image& pixels, const Rect& rect) {
  std::lock_guard lock(mutex_);
  if (ConnectionLostLocked()) return;
  Window* w = FindLocked(window);
  if (!w || !w->surface || !w->configured) return;
  const Rect r = rect.Intersected({0, 0, w->size.cx, w->size.cy});
  if (r.IsEmpty()) return;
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
  w->nextDamage.Unite(w->everCommitted ? changed : Region(Rect{0, 0, w->size.cx, w->size.cy}));
  // The frame callback of the last commit commits this one; before the first commit, or
  // once the callback came, it goes now.
  if (!w->frame) CommitLocked(*w);
}

}  // namespace platform
