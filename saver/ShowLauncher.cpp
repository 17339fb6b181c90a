#include "saver/ShowLauncher.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Log.h"

extern char** environ;

namespace saver {

namespace {

constexpr const char* kSelf = "/proc/self/exe";
constexpr int kReapPollMs = 10;

class ProcessLauncher final : public ShowLauncher {
 public:
  int Start(platform::WindowId window, ShowPlace place) override {
    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<std::string> args = ShowCommandLine(kSelf, window);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string placeVar = std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place);
    std::vector<char*> envp;
    const size_t nameLen = std::strlen(kShowPlaceVariable);
    for (char** e = environ; *e; ++e)
      if (!(std::strncmp(*e, kShowPlaceVariable, nameLen) == 0 && (*e)[nameLen] == '='))
        envp.push_back(*e);
    envp.push_back(placeVar.data());
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      platform::Log("monitors: cannot start the show of window 0x%x: %s", window,
                    std::strerror(errno));
      return -1;
    }
    if (pid == 0) {
      // The show dies with the saver, even when the saver is killed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
      // No descriptor of the saver (its display connection above all) may outlive it here.
      syscall(SYS_close_range, 3u, ~0u, 0u);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(kSelf, argv.data(), envp.data());
      _exit(127);
    }
    return int(pid);
  }

  void Stop(int handle) override {
    if (handle > 0) kill(pid_t(handle), SIGTERM);
  }

  void Reap(int handle, int timeoutMs) override {
    if (handle <= 0) return;
    for (int waited = 0;; waited += kReapPollMs) {
      pid_t r = waitpid(pid_t(handle), nullptr, WNOHANG);
      if (r != 0) return;  // ended, or not ours any more
      if (waited >= timeoutMs) break;
      usleep(kReapPollMs * 1000);
    }
    platform::Log("monitors: show process %d did not end; killing it", handle);
    kill(pid_t(handle), SIGKILL);
    (void)waitpid(pid_t(handle), nullptr, 0);
  }
};

}  // namespace

std::vector<std::string> ShowCommandLine(const std::string& program, platform::WindowId window) {
  return {program, "-window-id", std::to_string(window)};
}

std::unique_ptr<ShowLauncher> ProcessShowLauncher() { return std::make_unique<ProcessLauncher>(); }

}  // namespace saver
