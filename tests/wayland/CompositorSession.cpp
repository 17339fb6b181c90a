#include "tests/wayland/CompositorSession.h"

#include "tests/e2e/E2ESupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace wayland {

namespace {

// The session's start and end are safety nets only: each wait ends as soon as it can.
constexpr int kStartMs = 30000;
constexpr int kStopMs = 20000;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The test's environment less DISPLAY, with env on top.
std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
  return e2e::EnvironmentWith(env, {"DISPLAY"});
}

// Waits up to timeoutMs for pid; true once it has ended.
bool Reap(pid_t pid, int timeoutMs, int* status = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

CompositorSession::CompositorSession(const std::vector<std::string>& outputSizes,
                                     Compositor compositor)
    : compositor_(compositor) {
  const bool sway = compositor == Compositor::Sway;
  int hold[2], report[2];
  if (pipe2(hold, O_CLOEXEC) != 0) return;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(hold[0]);
    close(hold[1]);
    return;
  }
  char errTmpl[] = "/tmp/noxel-session-stderr-XXXXXX";
  Fd err{mkstemp(errTmpl)};
  const std::string errPath = errTmpl;
  const std::string script = sway ? "tools/with-sway.sh" : "tools/with-weston.sh";
  std::vector<std::string> argv = {"bash", std::string(NOXEL_SOURCE_DIR) + "/" + script};
  for (auto& size : outputSizes) argv.insert(argv.end(), {"-o", size});
  // The command tells the session's variables, then holds it until its input closes.
  const std::string tell =
      std::string("printf '%s\\n' \"$WAYLAND_DISPLAY\" \"$XDG_RUNTIME_DIR\" ") +
      (sway ? "\"$SWAYSOCK\"" : "\"$WESTON_X_DISPLAY\"") + "; exec cat >/dev/null";
  argv.insert(argv.end(), {"--", "sh", "-c", tell});
  pid_ = e2e::Spawn(argv, Environment({}), hold[0], report[1], err.fd);
  close(hold[0]);
  close(report[1]);
  holdFd_ = hold[1];
  Fd in{report[0]};
  if (pid_ <= 0) {
    error_ = "cannot run " + script;
    return;
  }
  std::string text;
  pollfd p{in.fd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  size_t lines = 0;
  while (lines < 3 && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = read(in.fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    lines = size_t(std::count(text.begin(), text.end(), '\n'));
  }
  std::istringstream parts(text);
  std::string display, runtime, third;
  if (lines >= 3 && std::getline(parts, display) && std::getline(parts, runtime) &&
      std::getline(parts, third) && !display.empty() && !third.empty()) {
    env_ = {{"WAYLAND_DISPLAY", display},
            {"XDG_RUNTIME_DIR", runtime},
            {sway ? "SWAYSOCK" : "WESTON_X_DISPLAY", third}};
  } else {
    error_ = std::string(sway ? "headless sway" : "nested Weston") +
             " did not start: " + ReadAll(errPath);
  }
  unlink(errPath.c_str());
}

CompositorSession::~CompositorSession() {
  if (holdFd_ >= 0) close(holdFd_);
  if (pid_ <= 0) return;
  if (!Reap(pid_, kStopMs)) {
    kill(pid_, SIGTERM);
    if (!Reap(pid_, kStopMs)) {
      kill(pid_, SIGKILL);
      Reap(pid_, kStopMs);
    }
  }
}

bool CompositorSession::Run(const std::vector<std::string>& argv, std::string* output) const {
  if (!Ok()) return false;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  Fd devnull{open("/dev/null", O_RDWR | O_CLOEXEC)};
  pid_t pid = e2e::Spawn(argv, Environment(env_), devnull.fd, out[1], devnull.fd);
  close(out[1]);
  Fd in{out[0]};
  if (pid <= 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(in.fd, buf, sizeof buf)) > 0)
    if (output) output->append(buf, size_t(n));
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

CompositorSession::Screenshot CompositorSession::Shot(const std::string& output) const {
  Screenshot shot;
  std::string ppm;
  if (compositor_ == Compositor::Sway) {
    if (!Run({"grim", "-t", "ppm", "-o", output, "-"}, &ppm)) return shot;
  } else {
    // Weston's outputs are X windows, named after the output, side by side on the X screen.
    const std::string script =
        "w=$(xwininfo -display \"$WESTON_X_DISPLAY\" -root -children | sed -n "
        "'s/^ *\\(0x[0-9a-f]*\\) \"Weston Compositor - " +
        output +
        "\".*/\\1/p'); [ -n \"$w\" ] && import -display \"$WESTON_X_DISPLAY\" -window \"$w\" "
        "-depth 8 ppm:-";
    if (!Run({"sh", "-c", script}, &ppm)) return shot;
  }
  // "P6 W H 255" and one blank, then the pixels.
  std::istringstream header(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  header >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return shot;
  const size_t at = size_t(header.tellg()) + 1;
  if (ppm.size() < at + size_t(w) * size_t(h) * 3) return shot;
  shot.width = w;
  shot.height = h;
  shot.pixels.resize(size_t(w) * size_t(h));
  const auto* px = reinterpret_cast<const unsigned char*>(ppm.data() + at);
  for (size_t i = 0; i < shot.pixels.size(); ++i)
    shot.pixels[i] = uint32_t(px[3 * i]) << 16 | uint32_t(px[3 * i + 1]) << 8 | px[3 * i + 2];
  return shot;
}

}  // namespace wayland

namespace wayland {

bool CompositorSession::PressKey(const std::string& key) const {
  if (compositor_ == Compositor::Sway) return Run({"wtype", key});
  return Run({"sh", "-c", "DISPLAY=\"$WESTON_X_DISPLAY\" xdotool key \"$0\"", key});
}

}  // namespace wayland
