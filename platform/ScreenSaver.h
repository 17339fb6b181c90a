#pragma once
// The services a full-screen saver asks of the system: announcing that a saver runs, and the
// password verifier.

#include <memory>

#include "platform/Types.h"

namespace platform {

// On X there is no system flag: a running saver takes the keyboard and pointer grabs, so keys
// and clicks reach it and not other programs or the window manager's shortcuts, and gives them
// back when it ends. Returns false when the grabs could not be had (the saver carries on).
bool SetScreenSaverRunning(WindowId window, bool running);

class PasswordVerifier {
 public:
  virtual ~PasswordVerifier() = default;
  // True where the session's own locker guards the desktop, so the saver never asks.
  virtual bool IsNtFamily() const = 0;
  // Asks for the password over window; true when the window may close.
  virtual bool Verify(WindowId window) = 0;
};

// The verifier in force: by default the desktop's screen locker guards the session, so the
// saver never asks. Tests install a fake (null restores the default). Not owned.
PasswordVerifier& GetPasswordVerifier();
void SetPasswordVerifier(PasswordVerifier* verifier);

}  // namespace platform
