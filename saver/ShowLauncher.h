#pragma once
// Starting and ending the show of one monitor: a process of our own program drawing into a
// window the full-screen saver made for that monitor. An interface, so that the orchestration
// can be tested without processes.

#include <functional>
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

  // Wayland, where no program draws in another's window: starts show place as a full-screen
  // saver of its own on the output of that name; keyboard says whether its surface takes the
  // keys (one show's does). A handle, or -1 when it could not start.
  virtual int StartOnOutput(const std::string& output, ShowPlace place, bool keyboard) {
    (void)output;
    (void)place;
    (void)keyboard;
    return -1;
  }
  // True once a started show has ended (by its own input, or its output went) without being
  // asked to; the handle stays valid for Reap.
  [[nodiscard]] virtual bool HasEnded(int handle) {
    (void)handle;
    return false;
  }
  // Calls notify, from a thread of the launcher's own, each time a show started on an output
  // ends, so that nobody has to look for it. False when the launcher cannot tell (the caller
  // then asks HasEnded from time to time). Set once, before the first show starts.
  [[nodiscard]] virtual bool NotifyEnds(std::function<void()> notify) {
    (void)notify;
    return false;
  }
  // Calls notify, from a thread of the launcher's own, with a show's handle each time that show
  // reports its surface got (true) or lost (false) the keyboard (saver/ShowReports.h). False
  // when the shows cannot report. Set once, before the first show starts.
  [[nodiscard]] virtual bool NotifyKeyboard(std::function<void(int handle, bool has)> notify) {
    (void)notify;
    return false;
  }
};

// The real one: fork and exec of this program (SaverProgramPath, no shell) as "noxel-saver
// -window-id ID", the show's place in NOXEL_SHOW_PLACE, and a parent-death signal, so a show
// never outlives the saver.
std::unique_ptr<ShowLauncher> ProcessShowLauncher();

// The path the show processes run: the saver's own file by its real name, so that they are
// called noxel-saver as it is; /proc/self/exe when that file is no longer this program.
std::string SaverProgramPath();

// The child's command line, program path first.
std::vector<std::string> ShowCommandLine(const std::string& program, platform::WindowId window);
// The environment of an output's show: the saver's own, less any place or output it was given,
// plus the show's place, its output and, for all but the keyboard's show, no keyboard.
std::vector<std::string> OutputShowEnvironment(const std::vector<std::string>& inherited,
                                               const std::string& output, ShowPlace place,
                                               bool keyboard);

}  // namespace saver
