#pragma once
// Reading the command line the screen-saver host starts us with: "/s" full screen, "/p 1234"
// or "/l 1234" preview inside window 1234, "/c" or nothing the settings dialog, "/a" change the
// password. Window handles are X11 window ids in decimal.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Like CShowApp, the start-up code lives in the global namespace.
enum class CommandMode : int {
  Unrecognised = 0,
  Settings = 1,
  ChangePassword = 2,
  Preview = 3,
  FullScreen = 4,
};

// Asked only for a "/c" with nothing after it; returns the window that has the input focus.
using ForegroundWindowProvider = std::function<uint32_t()>;

// Reads the whole raw line, program name first, as BuildCommandLine makes it.
CommandMode ParseCommandLine(std::string_view commandLine, uint32_t& windowHandle,
                             const ForegroundWindowProvider& foregroundWindow);

// The program name (in double quotes when it contains a blank), then the arguments joined by
// blanks, the way the host's command line looks.
std::string BuildCommandLine(int argc, char** argv);
