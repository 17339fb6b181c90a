#pragma once
// Reading how we were started. The classic switches come from the screen-saver host's command
// line: "/s" full screen, "/p 1234" or "/l 1234" preview inside window 1234, "/c" or nothing the
// settings dialog, "/a" change the password. X11 hosts start savers their own way: the window
// to draw in is in XSCREENSAVER_WINDOW, or the command line says -root or -window-id ID.
// Window ids are decimal, or hexadecimal with a 0x prefix.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Overrides.h"

// Like CShowApp, the start-up code lives in the global namespace.
enum class CommandMode : int {
  Unrecognised = 0,
  Settings = 1,
  ChangePassword = 2,
  Preview = 3,
  FullScreen = 4,
  // Modes of the X11 hosts and of a user at a terminal; they have no classic number.
  Host = 5,
  Help = 6,
  Version = 7,
};

// Asked only for a "/c" with nothing after it; returns the window that has the input focus.
using ForegroundWindowProvider = std::function<uint32_t()>;

// Reads the whole raw line, program name first, as BuildCommandLine makes it.
CommandMode ParseCommandLine(std::string_view commandLine, uint32_t& windowHandle,
                             const ForegroundWindowProvider& foregroundWindow);

// The program name (in double quotes when it contains a blank), then the arguments joined by
// blanks, the way the host's command line looks.
std::string BuildCommandLine(int argc, char** argv);

// A whole window id: decimal, or hexadecimal after 0x; nothing else around it. Null for text
// that is not such a number, for 0 and for values beyond 32 bits.
std::optional<uint32_t> ParseWindowId(std::string_view text);

struct StartRequest {
  CommandMode mode = CommandMode::Settings;
  // Preview and Host: the window to draw in (0 in Host mode: the id was not usable).
  uint32_t window = 0;
  // Host mode drawing on the root window (--root without XSCREENSAVER_WINDOW).
  bool rootWindow = false;
  // Unrecognised: the argument that was not understood.
  std::string badArgument;
  // The settings given for this run (CommandLineOverrides.h), and those arguments as
  // "--name[=value]" for the shows a full-screen saver starts.
  settings::Overrides overrides;
  std::vector<std::string> overrideArguments;
  // Unrecognised: a line saying which override value was bad, or that overrides need a show.
  std::string error;
};

// args are the arguments after the program name; hostWindow is XSCREENSAVER_WINDOW (null when
// unset). An explicit classic switch wins over the variable; with no arguments, or -root, the
// variable names the window.
StartRequest ReadStartRequest(const std::vector<std::string>& args, const char* hostWindow,
                              const ForegroundWindowProvider& foregroundWindow);
