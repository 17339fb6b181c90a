#include "app/CShowApp.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "dialog/CSettingsDlg.h"
#include "dialog/DialogToolkit.h"
#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/Platform.h"
#include "platform/Wnd.h"
#include "res/Resources.h"
#include "saver/CMultiShowWnd.h"
#include "show/CShowWnd.h"

using namespace platform;

bool CShowApp::InitInstance() {
  uint32_t handle = 0;
  // The settings dialog does not use the foreground window, so /c needs no display.
  CommandMode mode = ParseCommandLine(commandLine_, handle, [] { return uint32_t(0); });
  switch (mode) {
    case CommandMode::Settings: {
      // The dialog's toolkit opens its own connection to the display.
      if (!dialog::InitToolkit()) {
        std::fprintf(stderr, "noxel-saver: cannot open the X display\n");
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
      return RunPreview(handle);
    case CommandMode::FullScreen:
      return RunFullScreen();
    default:
      return false;
  }
}

bool CShowApp::OpenDisplay() {
  if (InitX11()) return true;
  // A command-line user needs to know why nothing happened.
  std::fprintf(stderr, "noxel-saver: cannot open the X display\n");
  exitCode_ = 1;
  return false;
}

bool CShowApp::RunPreview(uint32_t hostWindow) {
  if (!OpenDisplay()) return false;
  Rect host = Backend()->ClientRect(hostWindow);
  if (hostWindow == 0 || host.IsEmpty()) {
    std::fprintf(stderr, "noxel-saver: no window with id %u to draw the preview in\n", hostWindow);
    exitCode_ = 1;
    return false;
  }
  auto* wnd = new CShowWnd(/*autoDelete=*/true);
  // Without pictures the preview stays, black, with the credit line only.
  (void)wnd->Create(0, res::LoadString(res::IDS_PREVIEW_TITLE), WS_CHILD | WS_VISIBLE, host,
                    hostWindow, 0);
  if (!wnd->IsWindow()) {
    delete wnd;
    std::fprintf(stderr, "noxel-saver: could not create the preview window\n");
    exitCode_ = 1;
    return false;
  }
  SetMainWindow(wnd);
  return true;
}

bool CShowApp::RunFullScreen() {
  if (!OpenDisplay()) return false;
  // One show per monitor; without the monitor list the whole screen is one.
  (void)UseX11Monitors();
  auto* wnd = new CMultiShowWnd();
  (void)wnd->CreateFullScreen();
  if (!wnd->IsWindow()) {
    delete wnd;
    exitCode_ = 1;
    return false;
  }
  SetMainWindow(wnd);
  return true;
}
