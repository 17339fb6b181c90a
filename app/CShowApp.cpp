#include "app/CShowApp.h"

#include <cstdio>
#include <cstdlib>

#include "NoxelVersion.h"
#include "app/CommandLine.h"
#include "app/CommandLineOverrides.h"
#include "app/HostPlace.h"
#include "dialog/CSettingsDlg.h"
#include "dialog/DialogToolkit.h"
#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/Platform.h"
#include "platform/ScreenSaver.h"
#include "platform/Wnd.h"
#include "res/Resources.h"
#include "res/Translate.h"
#include "saver/CMultiShowWnd.h"
#include "show/CShowWnd.h"

using namespace platform;

const char* const kUsageText =
    N_("Usage: noxel-saver [MODE]\n"
       "A photo slide-show screen saver.\n"
       "\n"
       "  (nothing), /c          the settings dialog (pictures, style, music, text)\n"
       "  /s                     the saver, full screen; any key, click or move ends it\n"
       "  /p ID                  a preview inside window ID (decimal, or hex as 0x...)\n"
       "  -root, --root          the saver inside the window in XSCREENSAVER_WINDOW, or on the\n"
       "                         root window when it is unset\n"
       "  -window-id ID          the saver inside window ID (also --window-id)\n"
       "  --help                 this text\n"
       "  --version              the version\n"
       "\n"
       "Started with XSCREENSAVER_WINDOW set (by XScreenSaver or xsecurelock), it draws into that\n"
       "window until the window goes or SIGTERM arrives. On Wayland (WAYLAND_DISPLAY set) /s runs\n"
       "natively and the window modes need X; NOXEL_BACKEND=x11 or wayland chooses the display.\n"
       "NOXEL_LOG=1 writes diagnostics to stderr.\n"
       "Exit status: 0 done, 1 no display or no such window, 2 an unknown switch or a bad value;\n"
       "ended by SIGTERM (or SIGINT), it stops the show and then dies by that signal, as hosts "
       "expect.\n");

namespace {

const char* const kOverridesUsageHeading =
    N_("\n"
       "With /s, /p, -root or -window-id, these settings hold for one run and win over the stored\n"
       "ones; nothing is written:\n");

void PrintLine(const char* text) { std::fprintf(stderr, "noxel-saver: %s\n", text); }

}  // namespace

bool CShowApp::InitInstance() {
  // A monitor's show gets the overrides of the saver that started it; its own come after them
  // and win.
  std::vector<std::string> args;
  if (const char* inherited = std::getenv(kOverridesVariable))
    args = SplitOverrideArguments(inherited);
  args.insert(args.end(), args_.begin(), args_.end());
  // The settings dialog does not use the foreground window, so /c needs no display.
  StartRequest request = ReadStartRequest(args, hasHostWindow_ ? hostWindow_.c_str() : nullptr,
                                          [] { return uint32_t(0); });
  settings::SetProcessOverrides(request.overrides);
  if (request.overrideArguments.empty())
    unsetenv(kOverridesVariable);
  else
    setenv(kOverridesVariable, JoinOverrideArguments(request.overrideArguments).c_str(), 1);
  switch (request.mode) {
    case CommandMode::Settings: {
      // The dialog's toolkit opens its own connection to the display.
      // GTK picks its own backend: Wayland where the session runs one, else X11.
      if (!dialog::InitToolkit()) {
        PrintLine(_("cannot open the display"));
        exitCode_ = 1;
        return false;
      }
      CSettingsDlg dlg;
      (void)dlg.DoModal();
      return false;
    }
    case CommandMode::ChangePassword:
      // The desktop's screen locker owns the password; there is nothing to change here.
      return false;
    case CommandMode::Preview:
      return RunInWindow(request.window);
    case CommandMode::Host:
      if (request.rootWindow) {
        if (!OpenForeignDisplay()) return false;
        return RunInWindow(RootWindow());
      }
      if (request.window == 0 && hasHostWindow_) {
        std::fprintf(stderr, _("noxel-saver: XSCREENSAVER_WINDOW=\"%s\" is not a window id\n"),
                     hostWindow_.c_str());
        exitCode_ = 1;
        return false;
      }
      return RunInWindow(request.window);
    case CommandMode::FullScreen:
      return RunFullScreen();
    case CommandMode::Help:
      std::fputs(_(kUsageText), stdout);
      std::fputs(_(kOverridesUsageHeading), stdout);
      std::fputs(OverridesUsage().c_str(), stdout);
      return false;
    case CommandMode::Version:
      std::printf("noxel-saver %s\n", NOXEL_VERSION);
      return false;
    default:
      if (!request.error.empty()) {
        PrintLine(request.error.c_str());
        exitCode_ = 2;
        return false;
      }
      // Still no window and at once, but not silently: a user at a terminal learns what went
      // wrong, and a host sees a status that is not success.
      std::fprintf(stderr, _("noxel-saver: unknown switch \"%s\"; noxel-saver --help lists them\n"),
                   request.badArgument.c_str());
      exitCode_ = 2;
      return false;
  }
}

bool CShowApp::OpenDisplay() {
  if (InitDisplay()) return true;
  // A command-line user needs to know why nothing happened.
  PrintLine(_("cannot open the display"));
  exitCode_ = 1;
  return false;
}

bool CShowApp::OpenForeignDisplay() {
  if (!OpenDisplay()) return false;
  if (DisplayOffersForeignWindows()) return true;
  PrintLine(
      _("the preview and host modes draw in another program's window, which Wayland does not "
        "allow; they need an X display (noxel-saver /s runs on Wayland)"));
  exitCode_ = 1;
  return false;
}

bool CShowApp::RunInWindow(uint32_t hostWindow) {
  if (!OpenForeignDisplay()) return false;
  Rect hostRect = ForeignClientRect(hostWindow);
  if (hostWindow == 0 || hostRect.IsEmpty()) {
    std::fprintf(stderr, _("noxel-saver: no window with id %u (0x%x) to draw in\n"), hostWindow,
                 hostWindow);
    exitCode_ = 1;
    return false;
  }
  // The host ends us by destroying its window or with SIGTERM. The loop notices a host that
  // goes, but only between messages, and the first frame, the creation pause and every slide
  // hold the window thread for a second or more.
  if (hostWindow != RootWindow() && !EndWhenWindowGoes(hostWindow))
    Log("app: no watch on host window 0x%x; its end is seen between frames", hostWindow);
  PlaceOnMonitor(hostWindow);
  auto* wnd = new CShowWnd(/*autoDelete=*/true);
  // Without pictures the window stays, black, with the credit line and a line saying why.
  (void)wnd->Create(0, res::LoadString(res::IDS_PREVIEW_TITLE), WS_CHILD | WS_VISIBLE, hostRect,
                    hostWindow, 0);
  if (!wnd->IsWindow()) {
    delete wnd;
    PrintLine(_("could not create a window inside the host's window"));
    exitCode_ = 1;
    return false;
  }
  // A host with several monitors runs one of us per monitor; one music is enough. The show
  // makes its one attempt at the first frame tick, which has not come yet.
  // A show that is silent anyway (one of a full-screen saver's several) leaves the role
  // to the one that is not.
  if (!wnd->showSettings.musicFile.empty() && !ClaimDisplayRole(kMusicRole)) {
    Log("app: another show on this display plays the music; this show is silent");
    wnd->showSettings.musicFile.clear();
  }
  // Our own window is watched too: a host (or anyone) may destroy it without its parent.
  if (!EndWhenWindowGoes(wnd->GetSafeHwnd()))
    Log("app: no watch on window 0x%x; its end is seen between frames", wnd->GetSafeHwnd());
  SetMainWindow(wnd);
  return true;
}

void CShowApp::PlaceOnMonitor(uint32_t hostWindow) {
  // A show the full-screen saver started knows its place already.
  if (ProcessShowPlace().count > 1) return;
  // The same discovery as the full-screen saver's, so show k here is show k there.
  if (!UseDisplayMonitors()) return;
  const Rect onScreen = ForeignScreenRect(hostWindow);
  const std::vector<Monitor> monitors = Monitors();
  const ShowPlace place = HostShowPlace(onScreen, monitors);
  SetMonitorSource(nullptr);
  if (place.count <= 1) return;
  Log("app: host window 0x%x lies on monitor %d of %d: show %s", hostWindow, place.index + 1,
      place.count, FormatShowPlace(place).c_str());
  SetProcessShowPlace(place);
}

bool CShowApp::RunFullScreen() {
  if (!OpenDisplay()) return false;
  // A second saver would stack a show without grabs over the first. The show of one output
  // runs under the saver that holds the role.
  const bool oneOutput = RunsForOneOutput();
  if (!oneOutput && !ClaimDisplayRole(kFullScreenRole)) {
    Log("app: a full-screen saver already runs on this display");
    return false;
  }
  // One show per monitor; without the monitor list the whole screen is one.
  (void)UseDisplayMonitors();
  auto* wnd = new CMultiShowWnd();
  const bool shown = wnd->CreateFullScreen() != 0;
  if (!wnd->IsWindow()) {
    delete wnd;
    exitCode_ = 1;
    return false;
  }
  // The saver that started this show plays the music. The show's one attempt comes at its
  // first frame tick, which has not come yet.
  if (oneOutput) wnd->showSettings.musicFile.clear();
  // It closes itself; the user at a terminal learns why.
  if (!shown && !wnd->NoPicturesText().empty()) PrintLine(wnd->NoPicturesText().c_str());
  SetMainWindow(wnd);
  return true;
}
