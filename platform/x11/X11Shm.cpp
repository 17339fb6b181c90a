#include "platform/x11/X11Shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Log.h"
#include "platform/x11/X11Handles.h"

namespace platform {

std::unique_ptr<X11ShmSegment> X11ShmSegment::Create(xcb_connection_t* conn, int width,
                                                     int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  std::unique_ptr<X11ShmSegment> s(new X11ShmSegment(conn, width, height));
  s->shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (s->shmId_ < 0) {
    Log("x11: shmget of %zu bytes failed: %s", bytes, std::strerror(errno));
    return nullptr;
  }
  void* addr = shmat(s->shmId_, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    Log("x11: shmat failed: %s", std::strerror(errno));
    shmctl(s->shmId_, IPC_RMID, nullptr);
    s->shmId_ = -1;
    return nullptr;
  }
  s->pixels_ =
      std::shared_ptr<uint32_t>(static_cast<uint32_t*>(addr), [](uint32_t* p) { shmdt(p); });
  s->seg_ = xcb_generate_id(conn);
  X11Reply<xcb_generic_error_t> error(
      xcb_request_check(conn, xcb_shm_attach_checked(conn, s->seg_, uint32_t(s->shmId_), 1)));
  // Both sides are attached now (or the server refused): the id is no longer needed.
  shmctl(s->shmId_, IPC_RMID, nullptr);
  if (error || xcb_connection_has_error(conn)) {
    Log("x11: the server cannot attach a shared segment (error %d); using plain puts",
        error ? error->error_code : -1);
    return nullptr;
  }
  s->attached_ = true;
  return s;
}

X11ShmSegment::~X11ShmSegment() {
  if (attached_) xcb_shm_detach(conn_, seg_);
}

bool X11ShmSegment::PutFailed(uint32_t sequence) {
  for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
    if (*it == sequence) {
      inFlight_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace platform
