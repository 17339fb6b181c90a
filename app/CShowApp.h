#pragma once
// The application object: reads how it was started and starts the chosen mode.

#include <string>
#include <vector>

class CShowApp {
 public:
  // args: the arguments after the program name; hostWindow: XSCREENSAVER_WINDOW or null.
  CShowApp(std::vector<std::string> args, const char* hostWindow)
      : args_(std::move(args)),
        hostWindow_(hostWindow ? hostWindow : ""),
        hasHostWindow_(hostWindow != nullptr) {}

  // True keeps the process in its message loop; false ends it at once with ExitCode().
  bool InitInstance();
  int ExitCode() const { return exitCode_; }

 private:
  // A preview or a hosted show inside window.
  bool RunInWindow(uint32_t window);
  // A hosted show on one of several monitors takes that monitor's place among the shows.
  void PlaceOnMonitor(uint32_t hostWindow);
  bool RunFullScreen();
  bool OpenDisplay();
  // OpenDisplay for the modes that draw in a foreign window, which only X11 has.
  bool OpenForeignDisplay();

  std::vector<std::string> args_;
  std::string hostWindow_;
  bool hasHostWindow_ = false;
  int exitCode_ = 0;
};

// The text --help prints.
extern const char* const kUsageText;
