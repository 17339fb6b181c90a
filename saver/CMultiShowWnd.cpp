#include "saver/CMultiShowWnd.h"

#include "platform/Log.h"
#include "platform/ScreenSaver.h"
#include "settings/LoadSettings.h"

using namespace platform;

namespace {
// A show asked to end stops within a frame; this only bounds a show that hangs.
constexpr int kReapTimeoutMs = 3000;
// Beside the frame timer (1111) and the power-off timer (1112).
constexpr uint32_t kMusicStartTimerId = 1113;
// A show's first frame tick comes this long after its first frame plus one frame interval.
constexpr uint32_t kFirstTickDelayMs = 1000;
// Where the launcher cannot tell when a show ends, how often the saver of a show per output
// looks whether one of them did.
constexpr uint32_t kShowWatchTimerId = 1114;
constexpr uint32_t kShowWatchMs = 20;
constexpr uint32_t kKeyboardGraceTimerId = 1115;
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
  // Even one output gets a show process of its own: a second output arriving later could not
  // take over a surface this process shows, and the music stays the saver's throughout.
  outputShows_ = !DisplayOffersForeignWindows() && !RunsForOneOutput();
  // The shows load their own pictures; this only asks whether there are any. Without, the
  // single show below closes the saver and says why, as on one monitor.
  if ((layout_.size() > 1 || outputShows_) &&
      settings::LoadSettings(probeSettings, probePictures)) {
    // With a show per output this window only holds the saver's state and timers.
    const uint32_t ownStyle = outputShows_ ? style & ~WS_VISIBLE : style;
    if (!CreateEx(exStyle, title, ownStyle, rect, parent, id, /*background=*/0)) return false;
    // The shows are silent; this window plays the music, with the settings' music file.
    showSettings = probeSettings;
    if (outputShows_) {
      const WindowId self = GetSafeHwnd();
      if (!launcher_->NotifyEnds([self] { (void)platform::PostMessage(self, WM_SHOW_ENDED); }))
        (void)SetTimer(kShowWatchTimerId, kShowWatchMs);
      // Without reports each show closes when it loses the keyboard, as a single show does.
      (void)launcher_->NotifyKeyboard([self](int handle, bool has) {
        (void)platform::PostMessage(self, WM_SHOW_KEYBOARD, WParam(handle), has ? 1 : 0);
      });
    }
    StartShows();
    ScheduleMusic();
    ok = true;
  } else {
    ownShow_ = true;
    outputShows_ = false;
    ok = CShowWnd::Create(exStyle, title, style, rect, parent, id);
  }
  // A show of one output leaves its output's changes to the saver that started it, which lays
  // every show out anew.
  if (ok && IsWindow() && !RunsForOneOutput()) {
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
      if (wParam == kShowWatchTimerId) {
        CheckShowsEnded();
        return 0;
      }
      if (wParam == kKeyboardGraceTimerId) {
        OnKeyboardGraceOver();
        return 0;
      }
      if (wParam == kMusicStartTimerId) {
        (void)KillTimer(kMusicStartTimerId);
        if (!closeRequested && OpenMusic(showSettings.musicFile)) (void)PlayMusic();
        return 0;
      }
      break;
    case WM_MONITORS_CHANGED:
      OnMonitorsChanged();
      return 0;
    case WM_SHOW_ENDED:
      CheckShowsEnded();
      return 0;
    case WM_SHOW_KEYBOARD:
      OnShowKeyboard(int(wParam), lParam != 0);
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
  const uint32_t interval = settings::FrameIntervalMs(showSettings);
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

void CMultiShowWnd::CheckShowsEnded() {
  if (closeRequested || !IsWindow()) return;
  for (const RunningShow& s : panes_) {
    if (s.handle < 0 || !launcher_->HasEnded(s.handle)) continue;
    // A show whose output went ends with it: the others are laid out anew. Any other end is
    // input on that output (or a failure), which ends the saver and every show.
    if (Monitors() != layout_) {
      OnMonitorsChanged();
    } else {
      Log("monitors: a show ended; ending the saver");
      RequestClose();
      StopShows();
    }
    return;
  }
}

void CMultiShowWnd::OnShowKeyboard(int handle, bool has) {
  // A show asked to end (a layout before this one) has no say any more.
  size_t index = panes_.size();
  for (size_t k = 0; k < panes_.size(); ++k)
    if (handle >= 0 && panes_[k].handle == handle) index = k;
  if (index == panes_.size() || closeRequested) return;
  if (has) {
    Log("monitors: show %zu of %zu has the keyboard", index + 1, panes_.size());
    keyboardShows_.insert(handle);
    (void)KillTimer(kKeyboardGraceTimerId);
    return;
  }
  keyboardShows_.erase(handle);
  // The first show asks for the keyboard back meanwhile (it lost it to a sibling that mapped,
  // or to another client); another of the saver's shows taking it is just as good.
  if (keyboardShows_.empty()) (void)SetTimer(kKeyboardGraceTimerId, kKeyboardGraceMs);
}

void CMultiShowWnd::OnKeyboardGraceOver() {
  (void)KillTimer(kKeyboardGraceTimerId);
  if (closeRequested || !keyboardShows_.empty()) return;
  Log("monitors: no show has had the keyboard for %u ms; ending the saver", kKeyboardGraceMs);
  RequestClose();
  StopShows();
}

void CMultiShowWnd::StartShows() {
  const int count = int(layout_.size());
  if (outputShows_) {
    // The first show's surface takes the keyboard; two that asked for it would take it from
    // each other, and a show losing the keyboard closes.
    for (int k = 0; k < count; ++k) {
      const int handle =
          launcher_->StartOnOutput(layout_[size_t(k)].name, ShowPlace{k, count}, k == 0);
      panes_.push_back({nullptr, handle});
    }
    return;
  }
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
  keyboardShows_.clear();
  if (IsWindow()) (void)KillTimer(kKeyboardGraceTimerId);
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
