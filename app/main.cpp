// noxel-saver: the screen saver's executable.

#include "app/CShowApp.h"
#include "app/CommandLine.h"
#include "platform/Platform.h"
#include "platform/Wnd.h"

int main(int argc, char** argv) {
  CShowApp app(BuildCommandLine(argc, argv));
  // Screen-saver hosts stop their savers with SIGTERM: end every mode promptly and cleanly.
  platform::InstallQuitOnSignals();
  if (!app.InitInstance()) {
    platform::Shutdown();
    return app.ExitCode();
  }
  int code = platform::RunMessageLoop();
  platform::Shutdown();
  return code;
}
