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
// The variables of an output's show (platform/wayland/WaylandOutputs.h).
constexpr const char* kOutputVariable = "NOXEL_WAYLAND_OUTPUT";
constexpr const char* kKeyboardVariable = "NOXEL_WAYLAND_KEYBOARD";

bool IsVariable(const std::string& entry, const char* name) {
  const size_t n = std::strlen(name);
  return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

class ProcessLauncher final : public ShowLauncher {
 public:
  int Start(platform::WindowId window, ShowPlace place) override {
    std::vector<std::string> env;
    for (std::string& e : InheritedEnvironment())
      if (!IsVariable(e, kShowPlaceVariable)) env.push_back(std::move(e));
    env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
    return Spawn(ShowCommandLine(kSelf, window), std::move(env));
  }

  int StartOnOutput(const std::string& output, ShowPlace place, bool keyboard) override {
    return Spawn({kSelf, "/s"},
                 OutputShowEnvironment(InheritedEnvironment(), output, place, keyboard));
  }

  bool HasEnded(int handle) override {
    if (handle <= 0) return false;
    siginfo_t info{};
    // WNOWAIT: the process stays a zombie for Reap.
    if (waitid(P_PID, id_t(handle), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return errno == ECHILD;
    return info.si_pid != 0;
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

 private:
  static int Spawn(std::vector<std::string> args, std::vector<std::string> env) {
    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      platform::Log("monitors: cannot start a show: %s", std::strerror(errno));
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
};

}  // namespace

std::vector<std::string> ShowCommandLine(const std::string& program, platform::WindowId window) {
  return {program, "-window-id", std::to_string(window)};
}

std::vector<std::string> OutputShowEnvironment(const std::vector<std::string>& inherited,
                                               const std::string& output, ShowPlace place,
                                               bool keyboard) {
  std::vector<std::string> env;
  for (const std::string& e : inherited)
    if (!IsVariable(e, kShowPlaceVariable) && !IsVariable(e, kOutputVariable) &&
        !IsVariable(e, kKeyboardVariable))
      env.push_back(e);
  env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
  env.push_back(std::string(kOutputVariable) + "=" + output);
  if (!keyboard) env.push_back(std::string(kKeyboardVariable) + "=0");
  return env;
}

std::unique_ptr<ShowLauncher> ProcessShowLauncher() { return std::make_unique<ProcessLauncher>(); }

}  // namespace saver
