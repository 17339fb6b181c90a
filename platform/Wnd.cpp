#include "platform/Wnd.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/WindowState.h"

namespace platform {

using detail::CurrentBackend;

Wnd::Wnd() : state_(std::make_unique<WindowState>()) {}

Wnd::~Wnd() {
  // A window object deleted while its window lives: no handler can run on a half-destroyed
  // object, so the native window goes quietly.
  WindowState& s = *state_;
  if (s.id == 0) return;
  WindowId id = s.id;
  detail::UnregisterWindow(id);
  s.id = 0;
  if (s.surface) s.surface->SetPresenter(nullptr);
  if (VideoBackend* backend = CurrentBackend(); backend && !s.nativeGone)
    backend->DestroyWindow(id);
  detail::WindowGone(this);
}

namespace {

// The window's framebuffer: the display's own where it offers one (a present then copies
// nothing), else ordinary memory. An empty window still gets a pixel so that every DC has a
// target.
std::shared_ptr<Surface> MakeFramebuffer(VideoBackend& backend, WindowId id, Size size,
                                         bool& displays) {
  const Size pixels{std::max(size.cx, 1), std::max(size.cy, 1)};
  displays = false;
  if (auto own = Surface::Create(backend.CreateFramebuffer(id, pixels))) {
    displays = true;
    return own;
  }
  return Surface::Create(pixels.cx, pixels.cy);
}

void ConnectSurface(Surface& surface, VideoBackend* backend, WindowId id, bool displays) {
  Surface::Fence fence;
  if (displays) fence = [backend, id] { backend->WaitPresented(id); };
  surface.SetPresenter(
      [backend, id](const Image& pixels, const Rect& r) { backend->Present(id, pixels, r); },
      std::move(fence));
  if (!displays) return;
  surface.SetSwapper(
      [backend, id](Image& pixels, Region& stale, std::shared_ptr<const Image>& current) {
        return backend->SwapFramebuffer(id, pixels, stale, current);
      },
      [backend, id] { backend->PresentDone(id); });
}

}  // namespace

bool Wnd::CreateEx(uint32_t exStyle, const std::string& title, uint32_t style, const Rect& rect,
                   WindowId parent, int /*id*/, Color background) {
  VideoBackend* backend = CurrentBackend();
  if (!backend || state_->id != 0) return false;
  bool child = (style & WS_CHILD) != 0;
  if (child && parent == 0) {
    Log("CreateEx: a child window needs a parent");
    return false;
  }
  NativeWindowDesc desc;
  desc.rect = rect;
  desc.parent = child ? parent : 0;
  desc.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  desc.visible = child || (style & WS_VISIBLE) != 0;
  desc.title = title;
  Size size{std::max(rect.Width(), 0), std::max(rect.Height(), 0)};
  if (child && detail::FindWindow(parent) == nullptr && !backend->WatchWindow(parent)) {
    Log("CreateEx: parent window 0x%x does not exist", parent);
    return false;
  }
  WindowId id = backend->CreateWindow(desc);
  if (id == 0) {
    Log("CreateEx: the display refused window \"%s\"", title.c_str());
    return false;
  }
  if (!child) {
    // The display may decide a top-level window's size (a Wayland compositor configures it):
    // the framebuffer follows what the window got.
    const Size got = backend->CreatedSize(id, size);
    if (got.cx > 0 && got.cy > 0) size = got;
  }
  bool displays = false;
  auto surface = MakeFramebuffer(*backend, id, size, displays);
  if (!surface) {
    Log("CreateEx: no framebuffer of %dx%d for \"%s\"", size.cx, size.cy, title.c_str());
    backend->DestroyWindow(id);
    return false;
  }
  WindowState& s = *state_;
  s.id = id;
  s.foreignParent = child && detail::FindWindow(parent) == nullptr ? parent : 0;
  s.size = size;
  s.background = background;
  {
    std::lock_guard lock(s.surfaceMutex);
    s.surface = surface;
  }
  s.update.Clear();
  s.erasePending = false;
  s.internalPaint = false;
  s.nativeGone = false;
  s.destroying = false;
  ConnectSurface(*surface, backend, id, displays);
  detail::RegisterWindow(id, this);
  // A window that has just appeared needs a full paint with erase, as on the classic platform.
  if (desc.visible) InvalidateRect(nullptr, true);
  if (SendMessage(WM_CREATE) == -1) {
    // The object may be gone after this (PostNcDestroy), so nothing is touched afterwards.
    DestroyWindow();
    return false;
  }
  return true;
}

bool Wnd::MoveWindow(const Rect& rect) {
  VideoBackend* backend = CurrentBackend();
  WindowState& s = *state_;
  if (!backend || s.id == 0) return false;
  const WindowId id = s.id;
  backend->MoveWindow(id, rect);
  const Size size{std::max(rect.Width(), 0), std::max(rect.Height(), 0)};
  if (size.cx == s.size.cx && size.cy == s.size.cy) return true;
  // The old framebuffer is let go first (once the display no longer reads it), so that the
  // display can take its memory back for the new one. A DC still drawing into it draws nowhere.
  std::shared_ptr<Surface> old = s.Surface();
  if (old) old->SetPresenter(nullptr);
  bool displays = false;
  auto surface = MakeFramebuffer(*backend, id, size, displays);
  if (!surface) {
    Log("MoveWindow: no framebuffer of %dx%d; the window keeps its old one", size.cx, size.cy);
    if (old) ConnectSurface(*old, backend, id, false);
    return false;
  }
  {
    std::lock_guard lock(s.surfaceMutex);
    s.surface = surface;
  }
  s.size = size;
  ConnectSurface(*surface, backend, id, displays);
  s.update.Clear();
  InvalidateRect(nullptr, true);
  return true;
}

bool Wnd::DestroyWindow() {
  WindowState& s = *state_;
  if (s.id == 0 || s.destroying) return false;
  s.destroying = true;
  WindowId id = s.id;
  SendMessage(WM_DESTROY);
  // Nothing posted to the window from now on can reach it.
  detail::UnregisterWindow(id);
  if (s.surface) s.surface->SetPresenter(nullptr);
  if (VideoBackend* backend = CurrentBackend(); backend && !s.nativeGone)
    backend->DestroyWindow(id);
  SendMessage(WM_NCDESTROY);
  s.id = 0;
  s.update.Clear();
  s.erasePending = false;
  s.internalPaint = false;
  s.destroying = false;
  detail::WindowGone(this);
  PostNcDestroy();
  return true;
}

WindowId Wnd::GetSafeHwnd() const { return state_->id; }

Rect Wnd::GetClientRect() const { return state_->ClientRect(); }

void Wnd::ModifyStyleEx(uint32_t remove, uint32_t /*add*/) {
  VideoBackend* backend = CurrentBackend();
  if (!backend || state_->id == 0) return;
  if (remove & WS_EX_TOPMOST) backend->RemoveTopmost(state_->id);
}

void Wnd::InvalidateRect(const Rect* rect, bool erase) {
  WindowState& s = *state_;
  if (s.id == 0) return;
  Rect r = rect ? rect->Intersected(s.ClientRect()) : s.ClientRect();
  if (r.IsEmpty()) return;
  s.update.Unite(r);
  if (erase) s.erasePending = true;
}

void Wnd::RedrawWindow(const Rect* rect, uint32_t flags) {
  WindowState& s = *state_;
  if (s.id == 0) return;
  if (flags & RDW_INVALIDATE) InvalidateRect(rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_INTERNALPAINT) s.internalPaint = true;
  // The no-erase flag also cancels an erase that an earlier invalidation left pending.
  if (flags & RDW_NOERASE) s.erasePending = false;
  if ((flags & RDW_ERASENOW) && s.erasePending && !s.update.IsEmpty()) {
    DC dc(s.surface, s.update);
    s.erasePending = false;
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WParam>(&dc));
  }
  if ((flags & RDW_UPDATENOW) && s.NeedsPaint()) SendMessage(WM_PAINT);
}

void Wnd::UpdateWindow() {
  if (!state_->update.IsEmpty() && state_->id != 0) SendMessage(WM_PAINT);
}

uint32_t Wnd::SetTimer(uint32_t id, uint32_t intervalMs) {
  if (state_->id == 0) return 0;
  detail::SetWindowTimer(state_->id, id, intervalMs);
  return id;
}

bool Wnd::KillTimer(uint32_t id) { return detail::KillWindowTimer(state_->id, id); }

bool Wnd::PostMessage(uint32_t msg, WParam wParam, LParam lParam) {
  return platform::PostMessage(GetSafeHwnd(), msg, wParam, lParam);
}

LResult Wnd::SendMessage(uint32_t msg, WParam wParam, LParam lParam) {
  return detail::Dispatch(*this, msg, wParam, lParam);
}

std::unique_ptr<DC> Wnd::GetWindowDC() {
  // The window thread may destroy the window meanwhile; the surface outlives it.
  std::shared_ptr<Surface> surface = state_->Surface();
  if (!surface || state_->id == 0) return nullptr;
  // The DC presents what it drew when it goes, as a window DC released to the screen would.
  class WindowDC final : public DC {
   public:
    using DC::DC;
    ~WindowDC() override { PresentDirty(); }
  };
  return std::make_unique<WindowDC>(surface, Region(state_->ClientRect()));
}

void Wnd::SetCursorVisible(bool visible) {
  VideoBackend* backend = CurrentBackend();
  if (backend && state_->id != 0) backend->SetCursorVisible(state_->id, visible);
}

LResult Wnd::WindowProc(uint32_t msg, WParam wParam, LParam lParam) {
  return DefWindowProc(msg, wParam, lParam);
}

LResult Wnd::Default() {
  detail::MessageContext m = detail::CurrentMessage();
  return DefWindowProc(m.msg, m.wParam, m.lParam);
}

LResult Wnd::DefWindowProc(uint32_t msg, WParam wParam, LParam /*lParam*/) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_ERASEBKGND: {
      DC* dc = reinterpret_cast<DC*>(wParam);
      if (dc) dc->FillSolidRect(dc->Clip().Bounds(), state_->background);
      return 1;
    }
    case WM_PAINT: {
      PaintDC dc(*this);
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wParam == kKeysymF4) PostMessage(WM_SYSCOMMAND, SC_CLOSE);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) PostMessage(WM_CLOSE);
      return 0;
    case WM_NCACTIVATE:
      return 1;
    default:
      return 0;
  }
}

namespace {

std::shared_ptr<Surface> PaintTarget(Wnd& wnd) {
  WindowState& s = WindowState::Of(wnd);
  if (s.surface) return s.surface;
  // Painting a window that was never created draws nowhere.
  return Surface::Create(1, 1);
}

Region PaintClip(Wnd& wnd) {
  WindowState& s = WindowState::Of(wnd);
  Region clip = s.update;
  clip.Intersect(s.ClientRect());
  return clip;
}

}  // namespace

PaintDC::PaintDC(Wnd& wnd) : DC(PaintTarget(wnd), PaintClip(wnd)) {
  WindowState& s = WindowState::Of(wnd);
  paintRect_ = Clip().Bounds();
  bool erase = s.erasePending;
  s.update.Clear();
  s.erasePending = false;
  s.internalPaint = false;
  if (erase && !Clip().IsEmpty()) wnd.SendMessage(WM_ERASEBKGND, reinterpret_cast<WParam>(this));
}

// What the paint drew goes on the screen, and nothing else: the rest of the paint rectangle is
// there already.
PaintDC::~PaintDC() { GetSurface()->Flush(); }

}  // namespace platform
