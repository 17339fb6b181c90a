#include "saver/CMultiShowWnd.h"

#include "platform/Log.h"
#include "settings/LoadSettings.h"

using namespace platform;

namespace {
// A show asked to end stops within a frame; this only bounds a show that hangs.
constexpr int kReapTimeoutMs = 3000;
// Beside the frame timer (1111) and the power-off timer (1112).
constexpr uint32_t kMusicStartTimerId = 1113;
// A show's first frame tick comes this long after its first frame plus one frame interval.
constexpr uint32_t kFirstTickDelayMs = 1000;
}  // namespace

// The black window a monitor's show draws in; its own drawing is only the black background.
class CMultiShowWnd::Pane final : public Wnd {
 protected:
  LResult WindowProc(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == WM_PAINT) {
      PaintDC dc(*this);
      return 0;
    }
    return Wnd::WindowProc(msg, wParam, lParam);
  }
};

CMultiShowWnd::CMultiShowWnd(std::unique_ptr<saver::ShowLauncher> launcher)
    : launcher_(launcher ? std::move(launcher) : saver::ProcessShowLauncher()) {}

CMultiShowWnd::~CMultiShowWnd() {
  watch_.reset();
  StopShows();
  DestroyPanes();
  ReapShows();
}

bool CMultiShowWnd::Create(uint32_t exStyle, const std::string& title, uint32_t style,
                           const Rect& rect, WindowId parent, int id) {
  layout_ = Monitors();
  bool ok = false;
  settings::ShowSettings probeSettings;
  settings::PictureList probePictures;
  // The shows load their own pictures; this only asks whether there are any. Without, the
  // single show below closes the saver and says why, as on one monitor.
  if (layout_.size() > 1 && settings::LoadSettings(probeSettings, probePictures)) {
    if (!CreateEx(exStyle, title, style, rect, parent, id, /*background=*/0)) return false;
    // The shows are silent; this window plays the music, with the settings' music file.
    showSettings = probeSettings;
    StartShows();
    ScheduleMusic();
    ok = true;
  } else {
    ownShow_ = true;
    ok = CShowWnd::Create(exStyle, title, style, rect, parent, id);
  }
  if (ok && IsWindow()) {
    const WindowId self = GetSafeHwnd();
    watch_ = WatchMonitors([self] { (void)platform::PostMessage(self, WM_MONITORS_CHANGED); });
  }
  return ok;
}

std::vector<WindowId> CMultiShowWnd::PaneWindows() const {
  std::vector<WindowId> ids;
  for (const RunningShow& s : panes_)
    if (s.pane && s.pane->IsWindow()) ids.push_back(s.pane->GetSafeHwnd());
  return ids;
}

LResult CMultiShowWnd::WindowProc(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_PAINT:
      if (!ownShow_) {
        // Black, whatever the style's erase rule (Tunnel never erases).
        PaintDC dc(*this);
        dc.FillSolidRect(dc.PaintRect(), 0);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kMusicStartTimerId) {
        (void)KillTimer(kMusicStartTimerId);
        if (!closeRequested && OpenMusic(showSettings.musicFile)) (void)PlayMusic();
        return 0;
      }
      break;
    case WM_MONITORS_CHANGED:
      OnMonitorsChanged();
      return 0;
    case WM_CLOSE:
      // The gate may destroy and delete this window: nothing may follow it here.
      if (closeRequested) StopShows();
      return CFullScreenWnd::WindowProc(msg, wParam, lParam);
    case WM_DESTROY:
      watch_.reset();
      StopShows();
      // The panes go first, and the shows' windows inside them with them.
      DestroyPanes();
      break;
    default:
      break;
  }
  LResult result = CFullScreenWnd::WindowProc(msg, wParam, lParam);
  // Input on any monitor reaches this window (it holds the grabs); a close it requested ends
  // every show at once, before the close message is even handled.
  if (closeRequested) StopShows();
  return result;
}

void CMultiShowWnd::PostNcDestroy() {
  ReapShows();
  CFullScreenWnd::PostNcDestroy();
}

void CMultiShowWnd::ScheduleMusic() {
  const uint32_t interval = uint32_t(showSettings.frameBase * showSettings.speedFactor * 10);
  (void)SetTimer(kMusicStartTimerId, kFirstTickDelayMs + interval);
}

void CMultiShowWnd::PowerOff() {
  CFullScreenWnd::PowerOff();
  poweredOff_ = true;
  StopShows();
}

void CMultiShowWnd::OnMonitorsChanged() {
  // Dark monitors get no new shows; the next input closes the saver.
  if (closeRequested || poweredOff_ || !IsWindow()) return;
  // The saver's window covers the screen as it is now, so that a new monitor's area shows its
  // show and not what lies beneath.
  const Size screen = MonitorScreenSize();
  const Rect client = GetClientRect();
  const bool resized = screen.cx > 0 && screen.cy > 0 &&
                       (client.Width() != screen.cx || client.Height() != screen.cy);
  if (resized) {
    Log("monitors: the screen is %dx%d now; the saver's window follows", screen.cx, screen.cy);
    (void)MoveWindow({0, 0, screen.cx, screen.cy});
  }
  std::vector<Monitor> now = Monitors();
  if (now == layout_) {
    if (resized && !ownShow_) UpdateWindow();
    return;
  }
  Log("monitors: %zu monitor(s) now; laying the shows out anew", now.size());
  layout_ = std::move(now);
  const bool hadOwnShow = ownShow_;
  if (ownShow_) {
    // The show in this window is sized for the old screen: from now on every monitor has a pane.
    // Its music goes with it and starts again with the panes' shows.
    StopAll();
    ownShow_ = false;
    InvalidateRect(nullptr, true);
    UpdateWindow();
  }
  StopShows();
  DestroyPanes();
  ReapShows();
  StartShows();
  if (hadOwnShow) ScheduleMusic();
}

void CMultiShowWnd::StartShows() {
  const int count = int(layout_.size());
  for (int k = 0; k < count; ++k) {
    auto pane = std::make_unique<Pane>();
    if (!pane->CreateEx(0, "", WS_CHILD | WS_VISIBLE, layout_[size_t(k)].rect, GetSafeHwnd(), 0,
                        /*background=*/0))
      continue;
    const int handle = launcher_->Start(pane->GetSafeHwnd(), ShowPlace{k, count});
    panes_.push_back({std::move(pane), handle});
  }
}

void CMultiShowWnd::StopShows() {
  for (RunningShow& s : panes_) {
    if (s.handle < 0) continue;
    launcher_->Stop(s.handle);
    stopped_.push_back(s.handle);
    s.handle = -1;
  }
}

void CMultiShowWnd::DestroyPanes() {
  for (RunningShow& s : panes_)
    if (s.pane && s.pane->IsWindow()) s.pane->DestroyWindow();
}

void CMultiShowWnd::ReapShows() {
  StopShows();
  for (int handle : stopped_) launcher_->Reap(handle, kReapTimeoutMs);
  stopped_.clear();
  panes_.clear();
}
