#include "platform/headless/HeadlessBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace platform {

namespace {

// Copies rect of source into target at (dx, dy), clipped to clip. Callers clip the source.
void CopyRect(const Image& source, const Rect& rect, Image& target, int dx, int dy,
              const Rect& clip) {
  Rect dst = rect.Offset(dx, dy).Intersected(clip).Intersected(target.Bounds());
  for (int y = dst.top; y < dst.bottom; ++y)
    std::memcpy(target.Row(y) + dst.left, source.Row(y - dy) + (dst.left - dx),
                size_t(dst.Width()) * 4);
}

}  // namespace

std::unique_ptr<HeadlessBackend> CreateHeadlessBackend(Size screen) {
  auto image = Image::Create(screen.cx, screen.cy);
  if (!image) return nullptr;
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    Log("headless display: eventfd failed: %s", std::strerror(errno));
    return nullptr;
  }
  return std::unique_ptr<HeadlessBackend>(new HeadlessBackend(screen, std::move(image), fd));
}

HeadlessBackend::HeadlessBackend(Size screen, std::unique_ptr<Image> screenImage, int wakeFd)
    : screenSize_(screen), screen_(std::move(screenImage)), wakeFd_(wakeFd) {}

HeadlessBackend::~HeadlessBackend() = default;

Point HeadlessBackend::PointerPosition() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

WindowId HeadlessBackend::CreateWindow(const NativeWindowDesc& desc) {
  std::lock_guard lock(mutex_);
  if (desc.parent != 0 && !windows_.count(desc.parent)) return 0;
  Window w;
  w.rect = desc.rect;
  w.parent = desc.parent;
  w.topmost = desc.topmost;
  if (!desc.rect.IsEmpty()) {
    w.pixels = Image::Create(desc.rect.Width(), desc.rect.Height());
    if (!w.pixels) return 0;
  }
  WindowId id = nextId_++;
  windows_[id] = std::move(w);
  return id;
}

void HeadlessBackend::RemoveWithChildren(WindowId window, std::vector<BackendEvent>& events) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  bool tell = !it->second.foreign || it->second.watched;
  windows_.erase(it);
  if (grab_ == window) grab_ = 0;
  std::vector<WindowId> children;
  for (auto& [id, w] : windows_)
    if (w.parent == window) children.push_back(id);
  for (WindowId child : children) RemoveWithChildren(child, events);
  if (tell) {
    BackendEvent e;
    e.type = BackendEvent::Type::Destroyed;
    e.window = window;
    events.push_back(e);
  }
}

void HeadlessBackend::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  std::vector<BackendEvent> unused;
  // Our own destruction needs no notice back, as the caller already knows.
  RemoveWithChildren(window, unused);
}

Size HeadlessBackend::ScreenSize() {
  std::lock_guard lock(mutex_);
  return screenSize_;
}

void HeadlessBackend::SetScreenSize(Size screen) {
  std::lock_guard lock(mutex_);
  auto image = Image::Create(screen.cx, screen.cy);
  if (!image) return;
  CopyRect(*screen_, screen_->Bounds(), *image, 0, 0, image->Bounds());
  screen_ = std::move(image);
  screenSize_ = screen;
}

void HeadlessBackend::MoveWindow(WindowId window, const Rect& rect) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.foreign) return;
  Window& w = it->second;
  if (rect.Width() != w.rect.Width() || rect.Height() != w.rect.Height()) {
    // As on a display server, a resized window's contents are gone until it presents again.
    w.pixels = rect.IsEmpty() ? nullptr : Image::Create(rect.Width(), rect.Height());
  }
  w.rect = rect;
}

Rect HeadlessBackend::ClientRect(WindowId window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return {};
  return {0, 0, it->second.rect.Width(), it->second.rect.Height()};
}

bool HeadlessBackend::WatchWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.watched = true;
  return true;
}

void HeadlessBackend::RemoveTopmost(WindowId window) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(window); it != windows_.end()) it->second.topmost = false;
}

void HeadlessBackend::SetCursorVisible(WindowId window, bool visible) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(window); it != windows_.end()) it->second.cursorVisible = visible;
}

bool HeadlessBackend::GrabInput(WindowId window) {
  std::lock_guard lock(mutex_);
  if (!windows_.count(window)) return false;
  grab_ = window;
  return true;
}

void HeadlessBackend::UngrabInput() {
  std::lock_guard lock(mutex_);
  grab_ = 0;
}

Point HeadlessBackend::ScreenOrigin(WindowId window) const {
  Point p;
  for (auto it = windows_.find(window); it != windows_.end();
       it = windows_.find(it->second.parent)) {
    p.x += it->second.rect.left;
    p.y += it->second.rect.top;
    if (it->second.parent == 0) break;
  }
  return p;
}

void HeadlessBackend::Present(WindowId window, const Image& pixels, const Rect& rect) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.pixels) return;
  Image& own = *it->second.pixels;
  Rect r = rect.Intersected(own.Bounds()).Intersected(pixels.Bounds());
  if (r.IsEmpty()) return;
  ++presentCount_;
  presents_.push_back({window, r});
  CopyRect(pixels, r, own, 0, 0, own.Bounds());
  if (observer_) observer_(window, own, r);
  // On screen a window shows only where each of its ancestors does.
  Rect visible = screen_->Bounds();
  for (WindowId w = window; w != 0;) {
    auto at = windows_.find(w);
    if (at == windows_.end()) return;
    Point o = ScreenOrigin(w);
    visible = visible.Intersected(
        Rect::FromXYWH(o.x, o.y, at->second.rect.Width(), at->second.rect.Height()));
    w = at->second.parent;
  }
  Point origin = ScreenOrigin(window);
  CopyRect(pixels, r, *screen_, origin.x, origin.y, visible);
}

bool HeadlessBackend::WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) {
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    if (!events_.empty() || timeoutMs == 0) {
      out.insert(out.end(), events_.begin(), events_.end());
      events_.clear();
      uint64_t drained;
      if (read(wakeFd_.Get(), &drained, sizeof drained) < 0) {
        // Nothing was signalled; EAGAIN is the normal answer of the non-blocking fd.
      }
      return true;
    }
  }
  pollfd p{wakeFd_.Get(), POLLIN, 0};
  while (poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
    // A signal handler ran; it may have woken us, which the next poll sees at once.
  }
  uint64_t drained;
  if (read(wakeFd_.Get(), &drained, sizeof drained) < 0) {
    // A timeout leaves the fd empty.
  }
  std::lock_guard lock(mutex_);
  if (!connected_) return false;
  out.insert(out.end(), events_.begin(), events_.end());
  events_.clear();
  return true;
}

void HeadlessBackend::Signal() {
  uint64_t one = 1;
  if (write(wakeFd_.Get(), &one, sizeof one) < 0) {
    // The counter is saturated, which means a wake is pending anyway.
  }
}

void HeadlessBackend::Wake() { Signal(); }

std::unique_ptr<Image> HeadlessBackend::Screen() const {
  std::lock_guard lock(mutex_);
  return screen_->Clone();
}

std::unique_ptr<Image> HeadlessBackend::WindowPixels(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.pixels) return nullptr;
  return it->second.pixels->Clone();
}

bool HeadlessBackend::WindowExists(WindowId window) const {
  std::lock_guard lock(mutex_);
  return windows_.count(window) != 0;
}

Rect HeadlessBackend::WindowScreenRect(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return {};
  Point o = ScreenOrigin(window);
  return Rect::FromXYWH(o.x, o.y, it->second.rect.Width(), it->second.rect.Height());
}

bool HeadlessBackend::IsTopmost(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.topmost;
}

bool HeadlessBackend::IsCursorVisible(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.cursorVisible;
}

void HeadlessBackend::InjectEvent(const BackendEvent& event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  Signal();
}

void HeadlessBackend::SetPointer(Point screenPoint) {
  std::lock_guard lock(mutex_);
  pointer_ = screenPoint;
}

WindowId HeadlessBackend::CreateForeignWindow(const Rect& rect) {
  std::lock_guard lock(mutex_);
  Window w;
  w.rect = rect;
  w.foreign = true;
  WindowId id = nextId_++;
  windows_[id] = std::move(w);
  return id;
}

void HeadlessBackend::DestroyForeign(WindowId window) {
  {
    std::lock_guard lock(mutex_);
    std::vector<BackendEvent> events;
    RemoveWithChildren(window, events);
    events_.insert(events_.end(), events.begin(), events.end());
  }
  Signal();
}

void HeadlessBackend::Disconnect() {
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  Signal();
}

void HeadlessBackend::SetPresentObserver(PresentObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

int HeadlessBackend::PresentCount() const {
  std::lock_guard lock(mutex_);
  return presentCount_;
}

std::vector<HeadlessBackend::PresentRecord> HeadlessBackend::PresentLog() const {
  std::lock_guard lock(mutex_);
  return presents_;
}

void HeadlessBackend::ClearPresentLog() {
  std::lock_guard lock(mutex_);
  presents_.clear();
  presentCount_ = 0;
}

WindowId HeadlessBackend::GrabWindow() const {
  std::lock_guard lock(mutex_);
  return grab_;
}

void HeadlessBackend::HoldServerSaver(bool on) {
  std::lock_guard lock(mutex_);
  serverSaverHeld_ = on;
}

uint32_t HeadlessBackend::PowerOffTimeout() {
  std::lock_guard lock(mutex_);
  return powerOffTimeout_;
}

void HeadlessBackend::PowerOffMonitor() {
  std::lock_guard lock(mutex_);
  ++powerOffs_;
}

void HeadlessBackend::SetPowerOffTimeout(uint32_t seconds) {
  std::lock_guard lock(mutex_);
  powerOffTimeout_ = seconds;
}

int HeadlessBackend::PowerOffCount() const {
  std::lock_guard lock(mutex_);
  return powerOffs_;
}

bool HeadlessBackend::ServerSaverHeld() const {
  std::lock_guard lock(mutex_);
  return serverSaverHeld_;
}

}  // namespace platform
