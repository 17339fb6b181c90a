#include "platform/ScreenSaver.h"

#include "platform/Log.h"
#include "platform/Platform.h"

namespace platform {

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
  VideoBackend* backend = Backend();
  if (!backend) return false;
  if (!running) {
    backend->UngrabInput();
    return true;
  }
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

}  // namespace platform
