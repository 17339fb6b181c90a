// noxel-saver: the screen saver's executable.

#include <cstdlib>
#include <string>
#include <vector>

#include "app/CShowApp.h"
#include "platform/Platform.h"
#include "platform/Wnd.h"
#include "res/Translate.h"

int main(int argc, char** argv) {
  res::InitTranslations();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CShowApp app(std::move(args), std::getenv("XSCREENSAVER_WINDOW"));
  // Screen-saver hosts stop their savers with SIGTERM: end every mode promptly and cleanly.
  platform::InstallQuitOnSignals();
  if (!app.InitInstance()) {
    platform::Shutdown();
    platform::EndBySignal();
    return app.ExitCode();
  }
  int code = platform::RunMessageLoop();
  platform::Shutdown();
  // A host that stopped us with SIGTERM expects us to die by it: with the show stopped and the
  // display closed, the signal ends the process with its default action.
  platform::EndBySignal();
  return code;
}
