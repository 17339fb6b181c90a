#include "platform/ScreenSaver.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/WindowState.h"

namespace platform {

using detail::CurrentBackend;

namespace {

class SessionLockerVerifier final : public PasswordVerifier {
 public:
  bool IsNtFamily() const override { return true; }
  bool Verify(WindowId) override { return true; }
};

SessionLockerVerifier defaultVerifier;
PasswordVerifier* currentVerifier = &defaultVerifier;

}  // namespace

bool SetScreenSaverRunning(WindowId window, bool running) {
  VideoBackend* backend = CurrentBackend();
  if (!backend) return false;
  if (!running) {
    backend->UngrabInput();
    backend->HoldServerSaver(false);
    return true;
  }
  backend->HoldServerSaver(true);
  if (!backend->GrabInput(window)) {
    Log("could not grab keyboard and pointer for window 0x%x; running without grabs", window);
    return false;
  }
  return true;
}

PasswordVerifier& GetPasswordVerifier() { return *currentVerifier; }
void SetPasswordVerifier(PasswordVerifier* verifier) {
  currentVerifier = verifier ? verifier : &defaultVerifier;
}

Rect ForeignClientRect(WindowId window) {
  VideoBackend* backend = CurrentBackend();
  return backend && window != 0 ? backend->ClientRect(window) : Rect{};
}

Rect ForeignScreenRect(WindowId window) {
  VideoBackend* backend = CurrentBackend();
  return backend && window != 0 ? backend->ScreenRect(window) : Rect{};
}

WindowId RootWindow() {
  VideoBackend* backend = CurrentBackend();
  return backend ? backend->RootWindow() : 0;
}

bool ClaimDisplayRole(const char* role) {
  VideoBackend* backend = CurrentBackend();
  return backend && backend->ClaimRole(role);
}

bool EndWhenWindowGoes(WindowId window) {
  VideoBackend* backend = CurrentBackend();
  return backend && backend->CallWhenGone(window, [] { RequestQuit(); });
}

uint32_t PowerOffTimeoutSeconds() {
  VideoBackend* backend = CurrentBackend();
  return backend ? backend->PowerOffTimeout() : 0;
}

void ReclaimKeyboard(WindowId window) {
  if (VideoBackend* backend = CurrentBackend()) backend->ReclaimKeyboard(window);
}

void TurnMonitorOff() {
  if (VideoBackend* backend = CurrentBackend()) backend->PowerOffMonitor();
}

}  // namespace platform
