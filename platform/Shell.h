#pragma once
// Starting another program, as the shell's "open" verb does for an executable.

#include <string>

namespace platform {

// Starts program (a path to an executable) with no arguments, detached: this process neither
// waits for it nor leaves a zombie behind. The path is passed to the system as it is and never
// interpreted by a shell. False when the program cannot be started.
[[nodiscard]] bool ShellOpen(const std::string& program);

}  // namespace platform
