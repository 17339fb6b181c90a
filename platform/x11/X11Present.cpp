// Putting a window's framebuffer on the screen. Where the server can attach a shared segment,
// the framebuffer is that segment and a present is a put without a copy; a framebuffer in
// ordinary memory is copied into one of two segments per window; without shared memory, plain
// PutImage requests cut to stay below the request size limit.

#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/x11/X11Backend.h"

namespace platform {

namespace {

constexpr size_t kSegmentsPerWindow = 2;

}  // namespace

void X11Backend::Present(WindowId window, const Image& pixels, const Rect& rect) {
  std::lock_guard lock(mutex_);
  if (!formatOk_ || ConnectionLost()) return;
  auto own = windows_.find(window);
  if (own == windows_.end()) return;
  const Rect r = rect.Intersected(pixels.Bounds());
  if (r.IsEmpty()) return;
  X11ShmSegment* framebuffer = own->second.framebuffer.get();
  if (framebuffer && framebuffer->Pixels() == pixels.Bits() &&
      framebuffer->Width() == pixels.Width() && framebuffer->Height() == pixels.Height()) {
    PutSegmentLocked(window, *framebuffer, r);
  } else if (!shm_ || !PresentShmLocked(own->second, window, pixels, r)) {
    PresentPlainLocked(window, pixels, r);
  }
  xcb_flush(conn_.get());
  StashQueuedLocked();
}

std::unique_ptr<Image> X11Backend::CreateFramebuffer(WindowId window, Size size) {
  std::lock_guard lock(mutex_);
  if (!shm_ || !formatOk_ || ConnectionLost()) return nullptr;
  auto own = windows_.find(window);
  if (own == windows_.end()) return nullptr;
  if (own->second.framebuffer) {
    // The window layer is done with the old one once the server is.
    (void)WaitSegmentLocked(*own->second.framebuffer);
    own->second.framebuffer.reset();
  }
  // A new segment's pages are zero: a black framebuffer.
  auto segment = X11ShmSegment::Create(conn_.get(), size.cx, size.cy);
  StashQueuedLocked();
  if (!segment) {
    if (!shmAttachedOnce_) shm_ = false;
    return nullptr;
  }
  shmAttachedOnce_ = true;
  auto image = Image::Wrap(size.cx, size.cy, segment->Pixels(), segment->Mapping());
  if (!image) return nullptr;
  // Nothing is copied for this window any more.
  own->second.segments.clear();
  own->second.framebuffer = std::move(segment);
  return image;
}

void X11Backend::WaitPresented(WindowId window) {
  std::lock_guard lock(mutex_);
  auto own = windows_.find(window);
  if (own == windows_.end() || !own->second.framebuffer) return;
  (void)WaitSegmentLocked(*own->second.framebuffer);
}

bool X11Backend::WaitSegmentLocked(X11ShmSegment& segment) {
  if (!segment.Busy()) return true;
  // The completion has usually arrived by the time the next frame draws.
  bool queued = false;
  while (segment.Busy()) {
    X11Event ev(xcb_poll_for_event(conn_.get()));
    if (!ev) break;
    queued |= QueueLocked(std::move(ev));
  }
  while (segment.Busy() && !ConnectionLost()) {
    X11Event ev(xcb_wait_for_event(conn_.get()));
    if (!ev) break;
    queued |= QueueLocked(std::move(ev));
  }
  if (queued) Wake();
  return !segment.Busy();
}

bool X11Backend::QueueLocked(X11Event ev) {
  // A completion concerns only the segments; an error goes on to the loop, which reports it.
  if (NoteSegmentEventLocked(*ev) && ev->response_type != 0) return false;
  pending_.push_back(std::move(ev));
  return true;
}

X11ShmSegment* X11Backend::FreeSegmentLocked(OwnWindow& own, const Image& pixels) {
  auto& segments = own.segments;
  if (!segments.empty() &&
      (segments[0]->Width() != pixels.Width() || segments[0]->Height() != pixels.Height())) {
    segments.clear();
  }
  for (auto& s : segments) {
    if (!s->Busy()) return s.get();
  }
  if (segments.size() < kSegmentsPerWindow) {
    auto s = X11ShmSegment::Create(conn_.get(), pixels.Width(), pixels.Height());
    if (!s) return nullptr;
    shmAttachedOnce_ = true;
    segments.push_back(std::move(s));
    return segments.back().get();
  }
  // Both are being read: wait for the server to finish with one. Other events that arrive
  // meanwhile are kept for the loop.
  while (true) {
    for (auto& s : segments) {
      if (!s->Busy()) return s.get();
    }
    X11Event ev(xcb_wait_for_event(conn_.get()));
    if (!ev) return nullptr;
    if (QueueLocked(std::move(ev))) Wake();
  }
}

bool X11Backend::PresentShmLocked(OwnWindow& own, xcb_window_t window, const Image& pixels,
                                  const Rect& r) {
  X11ShmSegment* segment = FreeSegmentLocked(own, pixels);
  if (!segment) {
    if (ConnectionLost()) return true;
    // A server that never attached a segment (a remote display) gets plain puts from now on;
    // after a passing shortage only this present goes the plain way.
    if (!shmAttachedOnce_) shm_ = false;
    return false;
  }
  const int width = pixels.Width();
  if (r.Width() == width) {
    std::memcpy(segment->Pixels() + size_t(r.top) * size_t(width), pixels.Row(r.top),
                size_t(r.Height()) * size_t(width) * 4);
  } else {
    for (int y = r.top; y < r.bottom; ++y) {
      std::memcpy(segment->Pixels() + size_t(y) * size_t(width) + size_t(r.left),
                  pixels.Row(y) + r.left, size_t(r.Width()) * 4);
    }
  }
  PutSegmentLocked(window, *segment, r);
  return true;
}

void X11Backend::PutSegmentLocked(xcb_window_t window, X11ShmSegment& segment, const Rect& r) {
  const xcb_void_cookie_t cookie = xcb_shm_put_image(
      conn_.get(), window, gc_, uint16_t(segment.Width()), uint16_t(segment.Height()),
      uint16_t(r.left), uint16_t(r.top), uint16_t(r.Width()), uint16_t(r.Height()), int16_t(r.left),
      int16_t(r.top), screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment.Id(), 0);
  segment.PutSent(cookie.sequence);
}

void X11Backend::PresentPlainLocked(xcb_window_t window, const Image& pixels, const Rect& r) {
  const size_t rowBytes = size_t(r.Width()) * 4;
  if (rowBytes > chunkBytes_) {
    Log("x11: a row of %d pixels exceeds the request limit; present refused", r.Width());
    return;
  }
  const int rowsPerChunk = int(chunkBytes_ / rowBytes);
  const bool wholeRows = r.left == 0 && r.Width() == pixels.Width();
  for (int top = r.top; top < r.bottom; top += rowsPerChunk) {
    const int rows = std::min(rowsPerChunk, r.bottom - top);
    const uint32_t* data = pixels.Row(top);
    if (!wholeRows) {
      scratch_.resize(size_t(rows) * size_t(r.Width()));
      for (int y = 0; y < rows; ++y) {
        std::memcpy(scratch_.data() + size_t(y) * size_t(r.Width()), pixels.Row(top + y) + r.left,
                    rowBytes);
      }
      data = scratch_.data();
    }
    xcb_put_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, uint16_t(r.Width()),
                  uint16_t(rows), int16_t(r.left), int16_t(top), 0, screen_->root_depth,
                  uint32_t(size_t(rows) * rowBytes), reinterpret_cast<const uint8_t*>(data));
  }
}

bool X11Backend::NoteSegmentEventLocked(const xcb_generic_event_t& ev) {
  if (!shmMajor_) return false;
  if (ev.response_type == 0) {
    // A failed put (its window gone, say) sends no completion; the error frees the segment.
    const auto& error = reinterpret_cast<const xcb_generic_error_t&>(ev);
    if (error.major_code != shmMajor_ || error.minor_code != XCB_SHM_PUT_IMAGE) return false;
    for (auto& [id, own] : windows_) {
      if (own.framebuffer && own.framebuffer->PutFailed(error.full_sequence)) return true;
      for (auto& s : own.segments) {
        if (s->PutFailed(error.full_sequence)) return true;
      }
    }
    return false;
  }
  if ((ev.response_type & 0x7F) != shmEventBase_ + XCB_SHM_COMPLETION) return false;
  const auto& done = reinterpret_cast<const xcb_shm_completion_event_t&>(ev);
  for (auto& [id, own] : windows_) {
    if (own.framebuffer && own.framebuffer->Id() == done.shmseg) own.framebuffer->PutDone();
    for (auto& s : own.segments) {
      if (s->Id() == done.shmseg) s->PutDone();
    }
  }
  return true;
}

}  // namespace platform
