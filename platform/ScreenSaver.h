#pragma once
// The services a screen saver asks of the system: announcing that a saver runs, the password
// verifier, and living beside the other programs of a shared display (the host's window, roles
// that only one process may hold, the display's own screen saver and power saving).

#include <memory>

#include "platform/Types.h"

namespace platform {

// On X there is no system flag: a running saver takes the keyboard and pointer grabs, so keys
// and clicks reach it and not other programs or the window manager's shortcuts, and gives them
// back when it ends. It also resets the X server's own screen saver (a host may start us with
// the screen already blanked) and keeps it from blanking the show until the saver ends; the
// server drops that hold by itself when the process dies. Returns false when the grabs could
// not be had (the saver carries on).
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

// The client rectangle (0, 0, width, height) of any window of the display, ours or another
// program's; empty when it does not exist or there is no display.
Rect ForeignClientRect(WindowId window);
// Where any window of the display lies on the screen, in screen coordinates; empty when it does
// not exist or there is no display.
Rect ForeignScreenRect(WindowId window);
// False on Wayland: no windows of other programs exist for us there, so preview and host modes
// cannot run, and the full-screen saver runs each output's show as a process that owns a
// surface on that output (docs/wayland.md). True without a display.
bool DisplayOffersForeignWindows();
// True in a show that the saver started for one output of a Wayland display: it draws on that
// output alone, and the saver that started it holds the display-wide roles and the music.
bool RunsForOneOutput();
// The window that covers the whole screen (X: the root window); 0 without a display.
WindowId RootWindow();

// Display-wide roles: at most one process of the display holds each, until it ends.
inline constexpr const char* kMusicRole = "_NOXEL_MUSIC";  // the one show that plays music
inline constexpr const char* kFullScreenRole = "_NOXEL_FULLSCREEN";  // the full-screen saver
// False when another process holds the role.
[[nodiscard]] bool ClaimDisplayRole(const char* role);

// Ends the program (as SIGTERM does) as soon as window no longer exists, even while the window
// thread is busy painting or holding a slide; false when the window cannot be watched.
[[nodiscard]] bool EndWhenWindowGoes(WindowId window);

// The keyboard went to another client while window is still shown: asks the compositor to give
// it back (Wayland: the layer surface's exclusive keyboard asserted anew, or the toplevel
// activated through xdg-activation where the compositor offers it). The answer, if any, comes
// as a focus event; nothing happens on X11 (its grab keeps the keys) or in a show that does
// not take the keyboard.
void ReclaimKeyboard(WindowId window);

// Power saving: the seconds after which the display turns the monitor off (0: never), and
// turning it off now.
uint32_t PowerOffTimeoutSeconds();
void TurnMonitorOff();

}  // namespace platform
