#pragma once
// One MIT-SHM segment that the server reads XRGB pixels from. The segment is marked for removal
// as soon as both sides have attached it, so it goes away with the process whatever happens.
// While a put from it is in flight (busy) the client must not write into it; the server's
// completion event (or an error for that put) makes it free again.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class X11ShmSegment {
 public:
  // Null when the segment cannot be made or the server cannot attach it (a remote display).
  [[nodiscard]] static std::unique_ptr<X11ShmSegment> Create(xcb_connection_t* conn, int width,
                                                             int height);
  ~X11ShmSegment();
  X11ShmSegment(const X11ShmSegment&) = delete;
  X11ShmSegment& operator=(const X11ShmSegment&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t* Pixels() { return pixels_; }
  xcb_shm_seg_t Id() const { return seg_; }

  bool Busy() const { return busy_; }
  // The sequence of the put in flight, to match an error for it.
  uint32_t PutSequence() const { return putSequence_; }
  void MarkBusy(uint32_t sequence) {
    busy_ = true;
    putSequence_ = sequence;
  }
  void MarkFree() { busy_ = false; }

 private:
  X11ShmSegment(xcb_connection_t* conn, int width, int height)
      : conn_(conn), width_(width), height_(height) {}
  xcb_connection_t* conn_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int shmId_ = -1;
  uint32_t* pixels_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  bool attached_ = false;
  bool busy_ = false;
  uint32_t putSequence_ = 0;
};

}  // namespace platform
