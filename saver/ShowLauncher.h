#pragma once
// Starting and ending the show of one monitor: a process of our own program drawing into a
// window the full-screen saver made for that monitor. An interface, so that the orchestration
// can be tested without processes.

#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "show/ShowPlace.h"

namespace saver {

class ShowLauncher {
 public:
  virtual ~ShowLauncher() = default;
  // Starts show place inside window; a handle for Stop and Reap, or -1 when it could not start.
  virtual int Start(platform::WindowId window, ShowPlace place) = 0;
  // Asks the show to end (SIGTERM); returns at once.
  virtual void Stop(int handle) = 0;
  // Waits up to timeoutMs for the show to end, then ends it by force; the handle is then spent.
  virtual void Reap(int handle, int timeoutMs) = 0;
};

// The real one: fork and exec of /proc/self/exe (no shell) with "-window-id ID", the show's
// place in NOXEL_SHOW_PLACE, and a parent-death signal, so a show never outlives the saver.
std::unique_ptr<ShowLauncher> ProcessShowLauncher();

// The child's command line, program path first.
std::vector<std::string> ShowCommandLine(const std::string& program, platform::WindowId window);

}  // namespace saver
