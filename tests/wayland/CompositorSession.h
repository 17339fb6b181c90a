#pragma once
// A compositor of its own for one test: a headless sway (tools/with-sway.sh) or a Weston nested
// in a private Xvfb (tools/with-weston.sh), holding the session open for as long as this
// object lives. The script's standard input is a pipe that only this object
// holds; closing it ends the session, so the compositor goes also when a test fails or the
// test process dies.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wayland {

enum class Compositor { Sway, Weston };

class CompositorSession {
 public:
  // One output per size ("1024x768"), side by side: HEADLESS-1, HEADLESS-2, ... on sway,
  // X1, X2, ... on Weston.
  explicit CompositorSession(const std::vector<std::string>& outputSizes,
                             Compositor compositor = Compositor::Sway);
  ~CompositorSession();
  CompositorSession(const CompositorSession&) = delete;
  CompositorSession& operator=(const CompositorSession&) = delete;

  bool Ok() const { return !env_.empty(); }
  // Why the session did not start (the harness's words and sway's log).
  const std::string& Error() const { return error_; }
  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK (sway) or WESTON_X_DISPLAY (Weston).
  const std::map<std::string, std::string>& Env() const { return env_; }

  // Runs a client of the session (swaymsg, grim, wtype; xdotool) with the session's variables and
  // no DISPLAY; true on exit status 0. Its standard output goes to output when given.
  bool Run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

  struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  };
  // One output as grim sees it, or on Weston its X window as ImageMagick's import takes it (empty
  // on failure).
  Screenshot Shot(const std::string& output) const;
  // One key press and release on the seat's keyboard: on sway through wtype's virtual
  // keyboard; on Weston the X server's, through xdotool, to the X window of the first output,
  // which holds the X focus.
  bool PressKey(const std::string& key) const;

 private:
  Compositor compositor_;
  pid_t pid_ = -1;
  int holdFd_ = -1;
  std::map<std::string, std::string> env_;
  std::string error_;
};

}  // namespace wayland
