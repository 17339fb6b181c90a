#pragma once
// The application object: reads the command line and starts the chosen mode.

#include <string>

class CShowApp {
 public:
  explicit CShowApp(std::string commandLine) : commandLine_(std::move(commandLine)) {}

  // True keeps the process in its message loop; false ends it at once with ExitCode().
  bool InitInstance();
  int ExitCode() const { return exitCode_; }

 private:
  bool RunPreview(uint32_t hostWindow);
  bool RunFullScreen();
  bool OpenDisplay();

  std::string commandLine_;
  int exitCode_ = 0;
};
