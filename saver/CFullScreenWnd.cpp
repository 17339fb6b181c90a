#include "saver/CFullScreenWnd.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "platform/ScreenSaver.h"

using namespace platform;

const char* const kApplicationName = "noxel-saver";

namespace {
constexpr const char* kScreenSaverKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Screen Savers";
// Beside the frame timer (1111); its tick turns the monitor off.
constexpr uint32_t kPowerOffTimerId = 1112;

}  // namespace

CFullScreenWnd::CFullScreenWnd() : CShowWnd(/*autoDelete=*/true) {}

CFullScreenWnd::~CFullScreenWnd() = default;

int CFullScreenWnd::CreateFullScreen() {
  Size screen = ScreenSize();
  bool ok = Create(WS_EX_TOPMOST, kApplicationName, WS_POPUP | WS_VISIBLE,
                   {0, 0, screen.cx, screen.cy}, 0, 0);
  if (!ok) {
    // Nothing was started, so there is nothing to stop: the gate handles it as a close.
    closeRequested = 1;
    (void)PostMessage(WM_CLOSE, 0, 0);
  }
  // The running saver holds the server's own saver and with it the display's power saving, so
  // it turns the monitor off itself when the display would have.
  if (ok) {
    if (uint32_t seconds = PowerOffTimeoutSeconds())
      (void)SetTimer(kPowerOffTimerId, seconds * 1000);
  }
  return ok ? 1 : 0;
}

LResult CFullScreenWnd::WindowProc(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (!busy) RequestClose();
      return Default();
    case WM_MOUSEMOVE:
      if (!busy && MouseMovedBeyondThreshold()) RequestClose();
      return Default();
    case WM_ACTIVATE:
      if (reports_)
        OnKeyboardReport((wParam & 0xFFFF) != WA_INACTIVE);
      else if (!busy && (wParam & 0xFFFF) == WA_INACTIVE)
        RequestClose();
      return Default();
    case WM_ACTIVATEAPP:
      if (!reports_ && !busy && wParam == 0) RequestClose();
      return Default();
    case WM_NCACTIVATE:
      if (!busy && wParam == 0) return 0;
      return Default();
    case WM_SYSCOMMAND:
      // Compared whole: the low four bits are not masked off.
      if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE) return 0;
      return Default();
    case WM_TIMER:
      if (wParam == kPowerOffTimerId) {
        PowerOff();
        return 0;
      }
      return CShowWnd::WindowProc(msg, wParam, lParam);
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroyFullScreen();
      return 0;
    default:
      return CShowWnd::WindowProc(msg, wParam, lParam);
  }
}

bool CFullScreenWnd::EndsWaits(uint32_t msg, WParam wParam, LParam) {
  // Exactly the messages for which WindowProc requests a close.
  if (busy) return false;
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      return true;
    case WM_MOUSEMOVE: {
      // Many moves may be queued during a hold; the pointer is asked once per millisecond.
      const uint32_t now = GetTickCount();
      if (!pointerChecked_ || now != pointerCheckTick_) {
        pointerMoved_ = MouseMovedBeyondThreshold();
        pointerCheckTick_ = now;
        pointerChecked_ = true;
      }
      return pointerMoved_;
    }
    case WM_ACTIVATE:
      return !reports_ && (wParam & 0xFFFF) == WA_INACTIVE;
    case WM_ACTIVATEAPP:
      return !reports_ && wParam == 0;
    default:
      return false;
  }
}

LResult CFullScreenWnd::OnCreate() {
  busy = 0;
  closeRequested = 0;
  if (Default() == -1) return -1;
  if (RunsForOneOutput()) reports_ = saver::ShowReports::Inherited();
  (void)SetScreenSaverRunning(GetSafeHwnd(), true);
  UpdateCursor();
  startPoint = GetCursorPos();
  startTick = GetTickCount();
  ReadScreenSaverSettings();
  return 0;
}

void CFullScreenWnd::ReadScreenSaverSettings() {
  passwordDelay = 0;
  mouseThreshold = 3;
  std::unique_ptr<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kScreenSaverKey);
  if (!key) return;
  // Values that do not fit 4 bytes, or are absent, leave the defaults.
  if (auto v = key->QueryDword("Password Delay")) passwordDelay = *v;
  if (auto v = key->QueryDword("Mouse Threshold")) mouseThreshold = int32_t(*v);
}

void CFullScreenWnd::RequestClose() {
  closeRequested = 1;
  StopAll();
  (void)PostMessage(WM_CLOSE, 0, 0);
}

bool CFullScreenWnd::MouseMovedBeyondThreshold() {
  // The pointer's position now, not the one the message carried.
  Point p = GetCursorPos();
  int64_t dx = std::abs(int64_t(p.x) - startPoint.x);
  int64_t dy = std::abs(int64_t(p.y) - startPoint.y);
  return dx > mouseThreshold || dy > mouseThreshold;
}

bool CFullScreenWnd::VerifyPassword(WindowId window) {
  PasswordVerifier& verifier = GetPasswordVerifier();
  if (verifier.IsNtFamily()) return true;
  return verifier.Verify(window);
}

void CFullScreenWnd::UpdateCursor() {
  // Hidden over the show; the standard arrow while the verifier asks.
  SetCursorVisible(busy != 0);
}

void CFullScreenWnd::OnClose() {
  if (closeRequested == 0) return;
  if (busy) {
    // A close arriving while the verifier asks (losing focus posts two) waits for that check.
    return;
  }
  uint32_t elapsed = GetTickCount() - startTick;
  uint32_t limit = passwordDelay * 1000u;
  if (elapsed > limit) {
    busy = 1;
    UpdateCursor();
    bool ok = VerifyPassword(GetSafeHwnd());
    busy = 0;
    UpdateCursor();
    startPoint = GetCursorPos();
    if (!ok) return;
  }
  Default();
}

void CFullScreenWnd::OnKeyboardReport(bool has) {
  reports_->Keyboard(has);
  // The saver closes once no show of its own has had the keyboard for a moment; until then
  // this show asks for it back (only the show whose surface takes the keyboard does).
  if (!has && !closeRequested) ReclaimKeyboard(GetSafeHwnd());
}

void CFullScreenWnd::PowerOff() {
  (void)KillTimer(kPowerOffTimerId);
  TurnMonitorOff();
  // Nothing is drawn on a dark monitor; the music is not the monitor's and plays on. Input
  // wakes the monitor and closes the saver as usual.
  if (frameTimer != 0) {
    (void)KillTimer(FRAME_TIMER_ID);
    frameTimer = 0;
  }
  if (bannerTimer != 0) {
    TimeKillEvent(bannerTimer);
    bannerTimer = 0;
  }
}

void CFullScreenWnd::OnDestroyFullScreen() {
  (void)SetScreenSaverRunning(GetSafeHwnd(), false);
  ModifyStyleEx(WS_EX_TOPMOST, 0);
  PostQuitMessage(0);
  CShowWnd::WindowProc(WM_DESTROY, 0, 0);
}
