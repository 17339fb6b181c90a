#pragma once
// One MIT-SHM segment that the server reads XRGB pixels from. The segment is marked for removal
// as soon as both sides have attached it, so it goes away with the process whatever happens.
// While a put from it is in flight (busy) the client must not write into it; the server's
// completion event (or an error for that put) ends each put. The server's attachment ends with
// this object; our mapping ends when the last holder of Mapping() lets go, so that pixels
// handed out as a window's framebuffer stay valid for as long as the window layer keeps them.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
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
  uint32_t* Pixels() { return pixels_.get(); }
  // Keeps our mapping of the pixels alive.
  std::shared_ptr<void> Mapping() const { return pixels_; }
  xcb_shm_seg_t Id() const { return seg_; }

  bool Busy() const { return !inFlight_.empty(); }
  // A put from the segment went out with this request sequence.
  void PutSent(uint32_t sequence) { inFlight_.push_back(sequence); }
  // The server's completions come in the order of the puts.
  void PutDone() {
    if (!inFlight_.empty()) inFlight_.pop_front();
  }
  // The put of this sequence failed and sends no completion; false when it is not ours.
  bool PutFailed(uint32_t sequence);

 private:
  X11ShmSegment(xcb_connection_t* conn, int width, int height)
      : conn_(conn), width_(width), height_(height) {}
  xcb_connection_t* conn_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int shmId_ = -1;
  std::shared_ptr<uint32_t> pixels_;
  xcb_shm_seg_t seg_ = 0;
  bool attached_ = false;
  std::deque<uint32_t> inFlight_;
};

}  // namespace platform
